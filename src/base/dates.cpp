/*
 * Converts between calendar fields and a count of seconds from the start of 1970, using
 * fixed-length days and a leap year every fourth year. Going to seconds, whole years are computed
 * directly and then months, days and the time of day are added. Going back, whole four-year cycles
 * are divided out first, then single years and months are stepped off. Both directions share the
 * same year and month lengths, which keeps them inverse for valid dates from 1970 on.
 */
#include "base/dates.h"

#include <algorithm>
#include <array>
#include <ctime>

namespace kelmo {

namespace {

constexpr SecondsCount kDay = 86400;
constexpr SecondsCount kYear = 365 * kDay;
constexpr SecondsCount kLeapYear = 366 * kDay;
// 1970 starts a run of four years with exactly one leap year (1972) in it, and so does every
// fourth year after it.
constexpr SecondsCount kFourYears = 3 * kYear + kLeapYear;
// Must stay below 65536, since the year is returned in a 16-bit field.
constexpr unsigned kLastYear = 60000;

constexpr std::array<unsigned, 12> kMonthDays = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};

SecondsCount YearLength(unsigned year) {
  return IsLeapYear(year) ? kLeapYear : kYear;
}

// Seconds from 1970 to the start of the year.
SecondsCount YearStart(unsigned year) {
  if (year <= 1970) return 0;
  const SecondsCount years = year - 1970;
  // Leap years among 1970 .. year - 1: the multiples of 4 from 1972 on.
  const SecondsCount leaps = (year - 1) / 4 - 1969 / 4;
  return years * kYear + leaps * kDay;
}

}  // namespace

unsigned DaysInMonth(unsigned year, unsigned month) {
  if (month < 1 || month > 12) return 0;
  return month == 2 && IsLeapYear(year) ? 29 : kMonthDays[month - 1];
}

SecondsCount DateTimeToSeconds(const DateTimeInput& t) {
  const unsigned year = t.years_since_1900 + 1900u;
  SecondsCount s = YearStart(year);
  // The cap keeps the month passed to DaysInMonth within 1..12. Days and times are not capped: day
  // 32 of January lands on 1 February.
  const unsigned months = std::min<unsigned>(t.months_elapsed, 12);
  for (unsigned m = 1; m <= months; ++m) s += DaysInMonth(year, m) * kDay;
  if (t.day > 1) s += (t.day - 1) * kDay;
  return s + t.hour * SecondsCount{3600} + t.minute * SecondsCount{60} + t.second;
}

DateTimeFields SecondsToDateTime(SecondsCount s) {
  static const SecondsCount kEnd = YearStart(kLastYear + 1);
  s = std::clamp<SecondsCount>(s, 0, kEnd - 1);
  DateTimeFields f;
  unsigned year = 1970;
  SecondsCount start = 0;
  const SecondsCount cycles = s / kFourYears;
  year += static_cast<unsigned>(cycles * 4);
  start = cycles * kFourYears;
  // Less than one cycle remains, so this takes at most three steps. Day offset 789 passes 1970 and
  // 1971 (730 days), then January (31), leaving 28: 29 February 1972.
  while (s >= start + YearLength(year)) {
    start += YearLength(year);
    ++year;
  }
  unsigned month = 1;
  while (month < 12 && s >= start + DaysInMonth(year, month) * kDay) {
    start += DaysInMonth(year, month) * kDay;
    ++month;
  }
  const SecondsCount in_month = s - start;
  f.year = static_cast<std::uint16_t>(year);
  f.month = static_cast<std::uint16_t>(month);
  f.day = static_cast<std::uint16_t>(1 + in_month / kDay);
  f.hour = static_cast<std::uint16_t>(in_month % kDay / 3600);
  // Days and hours are multiples of 3600, so the remainder needs no earlier subtraction.
  f.minute = static_cast<std::uint16_t>(in_month % 3600 / 60);
  f.second = static_cast<std::uint16_t>(in_month % 60);
  return f;
}

DateTimeInput InputOf(const DateTimeFields& f) {
  DateTimeInput t;
  t.second = f.second;
  t.minute = f.minute;
  t.hour = f.hour;
  t.day = f.day;
  // The guards here and below stop an unsigned wrap: month 0 becomes January, and years before
  // 1900 become 1900.
  t.months_elapsed = static_cast<std::uint16_t>(f.month > 0 ? f.month - 1 : 0);
  t.years_since_1900 = static_cast<std::uint16_t>(f.year >= 1900 ? f.year - 1900 : 0);
  return t;
}

SecondsCount NowSeconds() {
  // One reading of the clock for date and time alike: no day lost at midnight.
  const std::time_t now = std::time(nullptr);
  std::tm tm{};
  // The local fields are encoded as they stand, so the result differs from now by the zone's
  // offset.
  localtime_r(&now, &tm);
  DateTimeInput t;
  t.second = static_cast<std::uint16_t>(std::min(tm.tm_sec, 59));  // a leap second is the 59th
  t.minute = static_cast<std::uint16_t>(tm.tm_min);
  t.hour = static_cast<std::uint16_t>(tm.tm_hour);
  t.day = static_cast<std::uint16_t>(tm.tm_mday);
  t.months_elapsed = static_cast<std::uint16_t>(tm.tm_mon);
  t.years_since_1900 = static_cast<std::uint16_t>(std::max(tm.tm_year, 0));
  return DateTimeToSeconds(t);
}

}  // namespace kelmo
