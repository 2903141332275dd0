// The system clock and waits. The real clock sleeps; the test clock advances
// virtual time and returns at once.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>

namespace ncw {

class Clock {
 public:
  virtual ~Clock() = default;
  virtual std::string Date() = 0;  // "MM-DD-YYYY"
  virtual std::string Time() = 0;  // "HH:MM:SS"
  virtual int64_t Millis() = 0;    // monotonic milliseconds
  // The wall-clock time in seconds since 1970-01-01 00:00 UTC, for records
  // that other programs and hosts read.
  virtual int64_t EpochSeconds() = 0;
  // The same clock read cheaply, at the resolution of the system's tick (a
  // few milliseconds, lagging Millis by less than one): for running work's
  // looks at the keyboard and the screen, many thousand times a second.
  virtual int64_t GlanceMillis() { return Millis(); }
  virtual void SleepMs(int64_t ms) = 0;
};

// The monotonic clock (from an arbitrary start) in microseconds, and in its
// whole milliseconds.
int64_t MonotonicUs();
int64_t MonotonicMs();

// "MM-DD-YYYY" and "HH:MM:SS" of a broken-down time.
std::string DateText(const std::tm& t);
std::string TimeText(const std::tm& t);

class SystemClock : public Clock {
 public:
  std::string Date() override;
  std::string Time() override;
  int64_t Millis() override;
  int64_t EpochSeconds() override;
  int64_t GlanceMillis() override;
  void SleepMs(int64_t ms) override;
};

}  // namespace ncw
