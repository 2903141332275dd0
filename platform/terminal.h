// The terminal backend: ncursesw output of the Screen model (CP437 in the
// locale's encoding, with the line-drawing set or ASCII standing in for what
// it lacks; PC colours, blink, cursor shape, key label line; the graphics
// plane as one sixel picture where the terminal shows them, else in cells of
// Braille, half blocks or ASCII) and key input read from the terminal,
// decoded by KeyDecoder (platform/key_decoder.h).
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/clock.h"
#include "platform/display.h"
#include "platform/key_decoder.h"
#include "platform/keys.h"

namespace ncw {

class TerminalDisplay;

// The keyboard of a terminal: bytes read from `fd` (the terminal's input),
// decoded into PC keys. Waits sleep in poll() on the clock's milliseconds.
class TerminalKeys : public KeySource {
 public:
  TerminalKeys(int fd, Clock& clock) : fd_(fd), clock_(clock), timing_(decoder_, clock) {}
  // Adds the current terminal's own key sequences (terminfo must be set up).
  void AddTerminfoKeys();
  bool Next(Key& key, int timeoutMs) override { return NextOrInput(key, timeoutMs, -1); }
  bool NextOrInput(Key& key, int timeoutMs, int fd) override;
  void Discard() override;
  // Bytes read from the terminal elsewhere (while its answer to a question
  // was awaited), taken as typed.
  void Typed(std::string_view bytes);
  // The poll() calls made so far: a wait is one, or a few when bytes come.
  int64_t Polls() const { return polls_; }

  // Set by the terminal. `wake` runs before every wait and after every
  // interrupted one (a changed terminal size is noticed there); while
  // `ignoreKeys` says so, typed keys are dropped as they are read.
  std::function<void()> wake;
  std::function<bool()> ignoreKeys;

 private:
  // Waits up to waitMs (negative: forever) for input and decodes it.
  // Returns true when bytes came; sets otherReady when `fd` (if not -1)
  // polled readable.
  bool ReadInput(int64_t waitMs, int fd, bool& otherReady);
  void Queue();  // scratch_ into queue_
  void TerminalGone();

  int fd_;
  Clock& clock_;
  KeyDecoder decoder_;
  EscapeTiming timing_;
  std::deque<Key> queue_;
  std::vector<Key> scratch_;
  bool eof_ = false;
  int64_t polls_ = 0;
  int64_t lastLookMs_ = -1;  // the millisecond of the last look that asked the terminal
};

// Opens the terminal (stdin/stdout) for full-screen use. Both objects belong to
// the caller; the terminal is restored when the display is destroyed.
struct Terminal {
  std::unique_ptr<Display> display;
  std::unique_ptr<KeySource> keys;
  // Hands the terminal back to the shell's settings (before another program
  // is started in this one's place), and takes it again, drawing the last
  // frame afresh (when that start failed).
  std::function<void()> suspend, resume;
};
Terminal OpenTerminal(Clock& clock);

}  // namespace ncw
