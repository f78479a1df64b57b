// Seconds since 1970 in local time and back, with every fourth year a leap year.
#include <gtest/gtest.h>

#include <ctime>

#include "base/dates.h"

namespace kelmo {
namespace {

DateTimeFields Fields(int y, int mo, int d, int h = 0, int mi = 0, int s = 0) {
  return {static_cast<std::uint16_t>(y),  static_cast<std::uint16_t>(mo),
          static_cast<std::uint16_t>(d),  static_cast<std::uint16_t>(h),
          static_cast<std::uint16_t>(mi), static_cast<std::uint16_t>(s)};
}

std::string Show(const DateTimeFields& f) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%04u-%02u-%02u %02u:%02u:%02u", f.year, f.month, f.day, f.hour,
                f.minute, f.second);
  return buf;
}

TEST(Dates, KnownInstants) {
  struct Case {
    DateTimeFields fields;
    SecondsCount seconds;
  };
  const Case cases[] = {
      {Fields(1970, 1, 1), 0},
      {Fields(1972, 3, 1), 68256000},  // 730 + 31 + 29 days
      {Fields(1972, 2, 29, 23, 59, 59), 68255999},
      {Fields(1970, 12, 31, 23, 59, 59), 31535999},
      {Fields(2000, 3, 1), 951868800},
      {Fields(2038, 1, 19, 3, 14, 8), 2147483648},  // past the signed 32-bit end
      {Fields(2099, 12, 31, 23, 59, 59), 4102444799},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DateTimeToSeconds(InputOf(c.fields)), c.seconds) << Show(c.fields);
    EXPECT_EQ(Show(SecondsToDateTime(c.seconds)), Show(c.fields)) << c.seconds;
  }
}

// 1970 through 2099 the leap rule agrees with the calendar's, so the C library's UTC
// conversion is an independent reference; dense steps plus the edges of every month.
TEST(Dates, AgreeWithTheCalendarAndRoundTripThrough2099) {
  const SecondsCount end = DateTimeToSeconds(InputOf(Fields(2100, 1, 1)));
  ASSERT_EQ(end, 4102444800);
  const auto check = [](SecondsCount s) {
    const DateTimeFields f = SecondsToDateTime(s);
    const std::time_t t = static_cast<std::time_t>(s);
    std::tm tm{};
    gmtime_r(&t, &tm);
    const DateTimeFields ref =
        Fields(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
    if (f != ref) return ::testing::AssertionFailure() << s << ": " << Show(f) << " " << Show(ref);
    if (DateTimeToSeconds(InputOf(f)) != s) return ::testing::AssertionFailure() << s << " back";
    return ::testing::AssertionSuccess();
  };
  for (SecondsCount s = 0; s < end; s += 2999) ASSERT_TRUE(check(s));
  for (int y = 1970; y < 2100; ++y) {
    for (int m = 1; m <= 12; ++m) {
      const SecondsCount start = DateTimeToSeconds(InputOf(Fields(y, m, 1)));
      for (SecondsCount s : {start - 1, start, start + 1, start + 86399, start + 86400}) {
        if (s >= 0 && s < end) {
          ASSERT_TRUE(check(s));
        }
      }
    }
  }
  ASSERT_TRUE(check(end - 1));
}

TEST(Dates, EveryFourthYearIsLeapAndSo2100) {
  EXPECT_TRUE(IsLeapYear(2000));
  EXPECT_TRUE(IsLeapYear(2100));
  EXPECT_FALSE(IsLeapYear(2101));
  EXPECT_EQ(DaysInMonth(2100, 2), 29u);
  const SecondsCount feb28 = DateTimeToSeconds(InputOf(Fields(2100, 2, 28)));
  const SecondsCount mar1 = DateTimeToSeconds(InputOf(Fields(2100, 3, 1)));
  EXPECT_EQ(mar1 - feb28, 2 * 86400);
  EXPECT_EQ(Show(SecondsToDateTime(feb28 + 86400 + 43200)), "2100-02-29 12:00:00");
  EXPECT_EQ(DateTimeToSeconds(InputOf(Fields(2101, 1, 1))) -
                DateTimeToSeconds(InputOf(Fields(2100, 1, 1))),
            366 * 86400);
  // Round trip over the whole year 2100 and into 2101.
  for (SecondsCount s = DateTimeToSeconds(InputOf(Fields(2100, 1, 1)));
       s < DateTimeToSeconds(InputOf(Fields(2101, 2, 1))); s += 3593) {
    ASSERT_EQ(DateTimeToSeconds(InputOf(SecondsToDateTime(s))), s);
  }
}

TEST(Dates, InputsOutsideTheRange) {
  DateTimeInput t;
  t.years_since_1900 = 60;  // 1960 adds nothing for its years
  t.months_elapsed = 1;
  t.day = 2;
  EXPECT_EQ(DateTimeToSeconds(t), (31 + 1) * 86400);  // 1960 was a leap year: its January
  t = DateTimeInput{};
  t.day = 0;  // counts as the first
  EXPECT_EQ(DateTimeToSeconds(t), 0);
  EXPECT_EQ(Show(SecondsToDateTime(-1)), "1970-01-01 00:00:00");
  EXPECT_EQ(SecondsToDateTime(INT64_MAX), Fields(60000, 12, 31, 23, 59, 59));
  // Archive time stamps are unsigned 32-bit: the largest is in 2106 (a day before the
  // calendar's, 2100 having had a 29 February).
  EXPECT_EQ(Show(SecondsToDateTime(0xFFFFFFFFll)), "2106-02-06 06:28:15");
}

TEST(Dates, NowIsTheLocalDateAndTime) {
  for (int attempt = 0; attempt < 3; ++attempt) {
    const std::time_t before = std::time(nullptr);
    const SecondsCount now = NowSeconds();
    std::tm tm{};
    localtime_r(&before, &tm);
    const SecondsCount expected = static_cast<SecondsCount>(timegm(&tm));
    if (now - expected <= 1 && now >= expected) return;
  }
  FAIL() << "NowSeconds is not the local time as seconds";
}

}  // namespace
}  // namespace kelmo
