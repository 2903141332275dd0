// Key input from a terminal: the bytes of xterm/VT sequences, terminfo keys,
// Alt as an ESC prefix and UTF-8 text turned into PC keys, and the wait that
// tells a lone ESC from the start of a sequence. No I/O: tests feed bytes.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/clock.h"
#include "platform/keys.h"

namespace ncw {

// xterm modifier parameters: 1 none, 2 Shift, 3 Alt, 5 Ctrl.
constexpr int kModNone = 1, kModShift = 2, kModAlt = 3, kModCtrl = 5;

// The PC scan code of function key n (1-12) with an xterm modifier; 0 where
// the PC has none.
uint8_t FunctionScan(int n, int mod);

// Turns the bytes a terminal sends into PC keys.
class KeyDecoder {
 public:
  KeyDecoder();
  // Adds a terminfo sequence for a key (besides the built-in xterm table).
  void AddSequence(std::string_view seq, Key key);
  // Feeds bytes. Complete keys are appended to `out`. An incomplete escape
  // sequence is held until more bytes come or Timeout() is called.
  void Feed(std::string_view bytes, std::vector<Key>& out);
  // No further byte came within the ESC wait: a held lone ESC becomes the ESC
  // key; a held partial sequence becomes its bytes.
  void Timeout(std::vector<Key>& out);
  bool Holding() const { return !held_.empty(); }

 private:
  struct Seq {
    std::string bytes;
    Key key;
  };
  void Drain(std::vector<Key>& out, bool timedOut);
  // The longest table sequence the held bytes begin with (null: none);
  // `longer` tells whether a longer one may still be completing.
  const Seq* LongestMatch(bool& longer) const;
  std::vector<Seq> table_;
  std::string held_;
};

// The escape wait: an ESC followed by another byte within this time is Alt+key
// or a sequence; alone, it is the ESC key.
constexpr int kEscWaitMs = 40;

// Tells a lone ESC from ESC and a byte by time: the decoder holds an ESC (or a
// partial sequence) for the next byte; when none has come `waitMs` after the
// last byte, what is held is released as typed.
class EscapeTiming {
 public:
  EscapeTiming(KeyDecoder& decoder, Clock& clock, int64_t waitMs = kEscWaitMs)
      : decoder_(decoder), clock_(clock), waitMs_(waitMs) {}
  // Bytes as they arrive; complete keys are appended to `out`.
  void Feed(std::string_view bytes, std::vector<Key>& out);
  // Releases what is held once the wait has passed; returns whether it did.
  bool Release(std::vector<Key>& out);
  // Milliseconds until held bytes are due (0: due now); -1 when none are held.
  int64_t MsLeft() const;
  // Drops whatever is held.
  void Forget();

 private:
  KeyDecoder& decoder_;
  Clock& clock_;
  int64_t waitMs_;
  int64_t lastByteMs_ = 0;
};

}  // namespace ncw
