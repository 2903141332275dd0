/*
 * Date and time are base_ plus the whole seconds of now_, converted as UTC both ways, so the
 * host's time zone has no effect.
 */
#include "doubles/virtual_clock.h"

#include <ctime>

namespace ncw {
namespace {

std::tm FromSeconds(int64_t secs) {
  std::time_t tt = static_cast<std::time_t>(secs);
  std::tm t{};
  gmtime_r(&tt, &t);
  return t;
}

}  // namespace

VirtualClock::VirtualClock() { Set(1987, 6, 15, 8, 0, 0); }

void VirtualClock::Set(int year, int month, int day, int hour, int minute, int second) {
  std::tm t{};
  t.tm_year = year - 1900;
  t.tm_mon = month - 1;
  t.tm_mday = day;
  t.tm_hour = hour;
  t.tm_min = minute;
  t.tm_sec = second;
  // Millis() does not jump: with now_ at 5000, base_ is the given time less 5 s.
  base_ = static_cast<int64_t>(timegm(&t)) - now_ / 1000;
}

std::string VirtualClock::Date() { return DateText(FromSeconds(base_ + now_ / 1000)); }
std::string VirtualClock::Time() { return TimeText(FromSeconds(base_ + now_ / 1000)); }

}  // namespace ncw
