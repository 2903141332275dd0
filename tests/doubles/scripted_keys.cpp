/*
 * The script is a queue whose front item alone decides what Next does: run a check, hand over a
 * key, or let the timeout pass on the clock and return false. A negative timeout is a wait without
 * limit. Timed and polled items count from lastTaken_ and pollsSinceTaken_, which start afresh
 * whenever a key leaves the queue.
 */
#include "doubles/scripted_keys.h"

namespace ncw {

void ScriptedKeys::Press(Key k) { items_.push_back(Item{k, -1, 0, nullptr}); }

void ScriptedKeys::Type(std::string_view text) {
  for (unsigned char c : text) Press(Key::Char(c));
}

void ScriptedKeys::Line(std::string_view text) {
  Type(text);
  Press(Key::Char(13));
}

void ScriptedKeys::Timed(int afterMs, Key k) { items_.push_back(Item{k, afterMs, 0, nullptr}); }

// At least 1, since an item with 0 polls counts as a plain typed key.
void ScriptedKeys::Polled(int polls, Key k) { items_.push_back(Item{k, -1, polls < 1 ? 1 : polls, nullptr}); }

void ScriptedKeys::Check(std::function<void()> fn) { items_.push_back(Item{Key{}, -1, 0, std::move(fn)}); }

bool ScriptedKeys::Next(Key& key, int timeoutMs) {
  // A timed first item counts from the first read, not from construction.
  if (!started_) {
    started_ = true;
    lastTaken_ = clock_.Millis();
  }
  if (timeoutMs == 0) ++pollsSinceTaken_;
  for (;;) {
    if (items_.empty()) {
      if (timeoutMs < 0) throw ScriptEnded{};
      clock_.SleepMs(timeoutMs);
      return false;
    }
    Item& head = items_.front();
    if (head.check) {
      // Checks run only when the program waits for a key.
      if (timeoutMs >= 0) {
        clock_.SleepMs(timeoutMs);
        return false;
      }
      // Taken off the queue before it runs, so the check may add to the script.
      auto fn = std::move(head.check);
      items_.pop_front();
      fn();
      continue;
    }
    if (head.polls > 0) {
      if (timeoutMs >= 0 && pollsSinceTaken_ < head.polls) {
        clock_.SleepMs(timeoutMs);
        return false;
      }
    } else if (head.afterMs < 0) {
      // A typed key: only a blocking read takes it.
      if (timeoutMs >= 0) {
        clock_.SleepMs(timeoutMs);
        return false;
      }
    } else {
      int64_t due = lastTaken_ + head.afterMs;
      int64_t now = clock_.Millis();
      if (due > now) {
        // With a key due at 1300 and now 1100, a timeout of 100 runs out at 1200, while one of 200
        // gets the key.
        if (timeoutMs >= 0 && due > now + timeoutMs) {
          clock_.SleepMs(timeoutMs);
          return false;
        }
        clock_.SleepMs(due - now);
      }
    }
    key = head.key;
    items_.pop_front();
    lastTaken_ = clock_.Millis();
    pollsSinceTaken_ = 0;
    return true;
  }
}

size_t ScriptedKeys::PendingChecks() const {
  size_t n = 0;
  for (const auto& item : items_)
    if (item.check) ++n;
  return n;
}

void ScriptedKeys::Discard() {
  // Timed and polled keys that have already arrived are thrown away, as
  // typed-ahead keys are; keys still to be typed stay in the script.
  int64_t now = clock_.Millis();
  for (;;) {
    if (items_.empty() || items_.front().check) return;
    const Item& head = items_.front();
    // A plain key never counts as arrived, so it ends the loop.
    const bool arrived = head.polls > 0 ? pollsSinceTaken_ >= head.polls
                                        : head.afterMs >= 0 && lastTaken_ + head.afterMs <= now;
    if (!arrived) return;
    items_.pop_front();
    lastTaken_ = now;
    pollsSinceTaken_ = 0;
  }
}

}  // namespace ncw
