// The test keyboard: a script of keys. A plain key is typed when the program
// waits for a key; a timed key arrives once virtual time has passed its moment,
// at any poll or wait; a polled key arrives at a given count of looks at the
// keyboard without waiting; a check runs when the program next waits for a key.
// When a program waits for a key after the script has run out, ScriptEnded is
// thrown and the session ends.
#pragma once

#include <deque>
#include <functional>
#include <string_view>

#include "platform/clock.h"
#include "platform/keys.h"

namespace ncw {

// Thrown by a scripted key source when a program waits for a key after the
// script has run out: the session ends cleanly.
struct ScriptEnded {};

class ScriptedKeys : public KeySource {
 public:
  explicit ScriptedKeys(Clock& clock) : clock_(clock) {}

  void Press(Key k);
  void Type(std::string_view text);  // each byte a key; '\r' is Enter
  void Line(std::string_view text);  // Type, then Enter
  // A key that arrives afterMs of virtual time after the previous item was taken.
  void Timed(int afterMs, Key k);
  // A key that arrives at the polls-th look without waiting (a read with a
  // timeout of 0) after the previous item was taken; a wait for a key takes it
  // at once.
  void Polled(int polls, Key k);
  // Runs when the program next waits for a key, before it gets one.
  void Check(std::function<void()> fn);

  bool Next(Key& key, int timeoutMs) override;
  void Discard() override;
  bool Empty() const { return items_.empty(); }
  size_t Remaining() const { return items_.size(); }
  // Checks in the script that have not run yet.
  size_t PendingChecks() const;

 private:
  struct Item {
    Key key;
    int afterMs = -1;  // -1: typed when the program waits for a key
    int polls = 0;     // > 0: a polled key
    std::function<void()> check;
  };
  std::deque<Item> items_;
  Clock& clock_;
  int64_t lastTaken_ = 0;
  int pollsSinceTaken_ = 0;
  bool started_ = false;
};

}  // namespace ncw
