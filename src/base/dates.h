// Local date and time as a count of seconds since 1 January 1970 00:00:00, and back. There is
// no time zone and no daylight-saving correction; every fourth year is a leap year (2100 too).
#pragma once

#include <cstdint>

namespace kelmo {

// Seconds since 1970 in local time. 64 bits, so that dates after January 2038 count on.
using SecondsCount = std::int64_t;

// The broken-down form the conversion from seconds answers.
struct DateTimeFields {
  std::uint16_t year = 1970;  // full year
  std::uint16_t month = 1;    // 1..12
  std::uint16_t day = 1;      // 1..31
  std::uint16_t hour = 0;
  std::uint16_t minute = 0;
  std::uint16_t second = 0;
  friend bool operator==(const DateTimeFields&, const DateTimeFields&) = default;
};

// The input of the conversion to seconds, in the layout of the C library's broken-down time.
struct DateTimeInput {
  std::uint16_t second = 0;
  std::uint16_t minute = 0;
  std::uint16_t hour = 0;
  std::uint16_t day = 1;             // day of the month, 1-based
  std::uint16_t months_elapsed = 0;  // 0 for January
  std::uint16_t years_since_1900 = 70;
};

constexpr bool IsLeapYear(unsigned year) {
  return year % 4 == 0;
}
// Days of month 1..12 of the year.
unsigned DaysInMonth(unsigned year, unsigned month);

// Years before 1970 add nothing; a day of 0 counts as the first.
SecondsCount DateTimeToSeconds(const DateTimeInput& t);
// The fields of a seconds count; a negative count gives 1 January 1970 00:00:00, and counts
// beyond the year 60000 give its last second.
DateTimeFields SecondsToDateTime(SecondsCount s);
// The current local date and time.
SecondsCount NowSeconds();

// The input record of the fields (month - 1, year - 1900).
DateTimeInput InputOf(const DateTimeFields& f);

}  // namespace kelmo
