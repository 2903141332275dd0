// The test clock: virtual time that a test sets and advances; a wait
// advances it and returns at once.
#pragma once

#include <cstdint>
#include <string>

#include "platform/clock.h"

namespace ncw {

class VirtualClock : public Clock {
 public:
  VirtualClock();  // starts at 06-15-1987 08:00:00
  void Set(int year, int month, int day, int hour, int minute, int second);
  void Advance(int64_t ms) { now_ += ms; }
  std::string Date() override;
  std::string Time() override;
  int64_t Millis() override { return now_; }
  int64_t EpochSeconds() override { return base_ + now_ / 1000; }
  void SleepMs(int64_t ms) override {
    if (ms > 0) now_ += ms;
  }

 private:
  int64_t base_ = 0;  // seconds since the epoch at Millis() == 0
  int64_t now_ = 0;
};

}  // namespace ncw
