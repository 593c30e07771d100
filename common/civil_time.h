// Seconds since 1970 of a calendar date and time read as UTC, for turning
// DOS times (local time) into system times with one zone offset look-up
// instead of a mktime() call, which reads the time zone anew each time.
// Fields out of range carry over as mktime() carries them (31 February is
// 3 March, hour 24 the next day).
#pragma once
#include <cstdint>

namespace civil {

// Days from 1970-01-01 of year-month-day (month 1..12, any day count).
constexpr int64_t DaysFromCivil(int64_t year, unsigned month, int64_t day) {
  year -= month <= 2 ? 1 : 0;
  const int64_t era = (year >= 0 ? year : year - 399) / 400;
  const int64_t yearOfEra = year - era * 400;
  const int64_t dayOfYear = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5;
  const int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
  return era * 146097 + dayOfEra - 719468 + (day - 1);
}

constexpr int64_t SecondsAsUtc(int64_t year, unsigned month, int64_t day, int64_t hour, int64_t minute,
                               int64_t second) {
  return DaysFromCivil(year, month, day) * 86400 + hour * 3600 + minute * 60 + second;
}

static_assert(DaysFromCivil(1970, 1, 1) == 0);
static_assert(DaysFromCivil(2000, 3, 1) == 11017);
static_assert(DaysFromCivil(1980, 2, 30) == DaysFromCivil(1980, 3, 1));

}  // namespace civil
