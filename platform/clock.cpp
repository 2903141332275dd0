#include "platform/clock.h"

#include <cerrno>
#include <cstdio>
#include <ctime>

namespace ncw {
namespace {

std::string FormatDate(const std::tm& t) {
  char buf[48];
  std::snprintf(buf, sizeof buf, "%02d-%02d-%04d", t.tm_mon + 1, t.tm_mday, t.tm_year + 1900);
  return buf;
}

std::string FormatTime(const std::tm& t) {
  char buf[48];
  std::snprintf(buf, sizeof buf, "%02d:%02d:%02d", t.tm_hour, t.tm_min, t.tm_sec);
  return buf;
}

std::tm LocalNow() {
  std::time_t now = std::time(nullptr);
  std::tm t{};
  localtime_r(&now, &t);
  return t;
}

std::tm FromSeconds(int64_t secs) {
  std::time_t tt = static_cast<std::time_t>(secs);
  std::tm t{};
  gmtime_r(&tt, &t);
  return t;
}

}  // namespace

std::string SystemClock::Date() { return FormatDate(LocalNow()); }
std::string SystemClock::Time() { return FormatTime(LocalNow()); }

int64_t SystemClock::Millis() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

void SystemClock::SleepMs(int64_t ms) {
  if (ms <= 0) return;
  timespec req{static_cast<time_t>(ms / 1000), static_cast<long>((ms % 1000) * 1000000)};
  while (nanosleep(&req, &req) != 0 && errno == EINTR) {
  }
}

VirtualClock::VirtualClock() { Set(1987, 6, 15, 8, 0, 0); }

void VirtualClock::Set(int year, int month, int day, int hour, int minute, int second) {
  std::tm t{};
  t.tm_year = year - 1900;
  t.tm_mon = month - 1;
  t.tm_mday = day;
  t.tm_hour = hour;
  t.tm_min = minute;
  t.tm_sec = second;
  base_ = static_cast<int64_t>(timegm(&t)) - now_ / 1000;
}

std::string VirtualClock::Date() { return FormatDate(FromSeconds(base_ + now_ / 1000)); }
std::string VirtualClock::Time() { return FormatTime(FromSeconds(base_ + now_ / 1000)); }

}  // namespace ncw
