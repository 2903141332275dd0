// The system clock and waits. The real clock sleeps; the test clock advances
// virtual time and returns at once.
#pragma once

#include <cstdint>
#include <string>

namespace ncw {

class Clock {
 public:
  virtual ~Clock() = default;
  virtual std::string Date() = 0;      // "MM-DD-YYYY"
  virtual std::string Time() = 0;      // "HH:MM:SS"
  virtual int64_t Millis() = 0;        // monotonic milliseconds
  virtual void SleepMs(int64_t ms) = 0;
};

class SystemClock : public Clock {
 public:
  std::string Date() override;
  std::string Time() override;
  int64_t Millis() override;
  void SleepMs(int64_t ms) override;
};

class VirtualClock : public Clock {
 public:
  VirtualClock();  // starts at 06-15-1987 08:00:00
  void Set(int year, int month, int day, int hour, int minute, int second);
  void Advance(int64_t ms) { now_ += ms; }
  std::string Date() override;
  std::string Time() override;
  int64_t Millis() override { return now_; }
  void SleepMs(int64_t ms) override {
    if (ms > 0) now_ += ms;
  }

 private:
  int64_t base_ = 0;  // seconds since the epoch at Millis() == 0
  int64_t now_ = 0;
};

}  // namespace ncw
