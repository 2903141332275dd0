/*
 * Turns broken-down times into fixed-width text and reads the system's clocks. Dates, times of day
 * and epoch seconds come from the wall clock, which can be set back or forward; the millisecond
 * and microsecond readings come from monotonic clocks, so differences between them measure elapsed
 * time.
 */
#include "platform/clock.h"

#include <cerrno>
#include <cstdio>
#include <ctime>

namespace ncw {

std::string DateText(const std::tm& t) {
  char buf[48];
  // tm_mon counts from 0 and tm_year from 1900: 0, 5 and 125 give "01-05-2025".
  std::snprintf(buf, sizeof buf, "%02d-%02d-%04d", t.tm_mon + 1, t.tm_mday, t.tm_year + 1900);
  return buf;
}

std::string TimeText(const std::tm& t) {
  char buf[48];
  std::snprintf(buf, sizeof buf, "%02d:%02d:%02d", t.tm_hour, t.tm_min, t.tm_sec);
  return buf;
}

namespace {

std::tm LocalNow() {
  std::time_t now = std::time(nullptr);
  std::tm t{};
  localtime_r(&now, &t);
  return t;
}

}  // namespace

std::string SystemClock::Date() { return DateText(LocalNow()); }
std::string SystemClock::Time() { return TimeText(LocalNow()); }

int64_t MonotonicUs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
}

int64_t MonotonicMs() { return MonotonicUs() / 1000; }

int64_t SystemClock::Millis() { return MonotonicMs(); }

int64_t SystemClock::EpochSeconds() { return static_cast<int64_t>(std::time(nullptr)); }

int64_t SystemClock::GlanceMillis() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC_COARSE, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

void SystemClock::SleepMs(int64_t ms) {
  if (ms <= 0) return;
  timespec req{static_cast<time_t>(ms / 1000), static_cast<long>((ms % 1000) * 1000000)};
  // An interrupted nanosleep leaves the unslept time in req, so the next turn sleeps only the
  // rest.
  while (nanosleep(&req, &req) != 0 && errno == EINTR) {
  }
}

}  // namespace ncw
