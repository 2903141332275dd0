// The terminal backend: ncursesw output of the Screen model (CP437 as Unicode,
// PC colours, blink, cursor shape, key label line, graphics plane in Braille
// cells) and key input decoded from xterm/VT sequences and terminfo keys.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/display.h"
#include "platform/keys.h"

namespace ncw {

// Turns the bytes a terminal sends into PC keys. Pure: no I/O, so tests can
// feed it sequences.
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
  std::vector<Seq> table_;
  std::string held_;
};

// The escape wait: an ESC followed by another byte within this time is Alt+key
// or a sequence; alone, it is the ESC key.
constexpr int kEscWaitMs = 40;

class TerminalDisplay;

// Opens the terminal (stdin/stdout) for full-screen use. Both objects belong to
// the caller; the terminal is restored when the display is destroyed.
struct Terminal {
  std::unique_ptr<Display> display;
  std::unique_ptr<KeySource> keys;
};
Terminal OpenTerminal();

}  // namespace ncw
