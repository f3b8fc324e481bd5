/*
 * Checks the day-number conversions, the picture tokens and the leap-year rules against fixed
 * values. The conversion cases run both ways from one table, so an error that encoding and
 * decoding share still shows.
 */
#include "platform/date_time.h"

#include <gtest/gtest.h>

namespace pellorin {
namespace {

TEST(DateTimeTest, DayNumbersMatchTheCalendar) {
  // The cases lie on both sides of day 0. At -36522.5 the half is noon of 1800-01-01, not noon of
  // the day before.
  const struct {
    TDateTimeParts parts;
    TDateTime value;
  } cases[] = {
      {{1899, 12, 30, 0, 0, 0, 0}, 0.0},
      {{1900, 1, 1, 0, 0, 0, 0}, 2.0},
      {{1899, 12, 29, 6, 0, 0, 0}, -1.25},
      {{1800, 1, 1, 12, 0, 0, 0}, -36522.5},
      {{2012, 1, 5, 10, 11, 12, 0}, 40913.0 + (10 * 3600 + 11 * 60 + 12) / 86400.0},
      {{2040, 2, 29, 0, 0, 0, 0}, 51195.0},
  };
  for (const auto& c : cases) {
    EXPECT_DOUBLE_EQ(EncodeDateTime(c.parts), c.value) << c.parts.year;
    const TDateTimeParts back = DecodeDateTime(c.value);
    EXPECT_EQ(back.year, c.parts.year);
    EXPECT_EQ(back.month, c.parts.month);
    EXPECT_EQ(back.day, c.parts.day);
    EXPECT_EQ(back.hour, c.parts.hour);
    EXPECT_EQ(back.minute, c.parts.minute);
    EXPECT_EQ(back.second, c.parts.second);
  }
}

TEST(DateTimeTest, PicturesRenderEveryToken) {
  // The 7 milliseconds make "zzz" prove its zero padding and the rounding in DecodeDateTime.
  const TDateTime t = EncodeDateTime({2012, 1, 5, 10, 11, 12, 7});
  const struct {
    const char* picture;
    const char* expected;
  } cases[] = {
      {"yyyy-mm-dd hh:nn:ss", "2012-01-05 10:11:12"},
      {"yyyy-mm-dd hh_nn_ss", "2012-01-05 10_11_12"},
      {"yyyy-mm-dd@hh_nn", "2012-01-05@10_11"},
      {"hh:mm", "10:11"},  // "mm" after an hour means minutes
      {"d/m/yy", "5/1/12"},
      {"yyyymmddhhnn", "201201051011"},
      {"ss.zzz", "12.007"},
      {"'at' hh", "at 10"},
      {"h:nn am/pm", "10:11 am"},
  };
  for (const auto& c : cases) EXPECT_EQ(FormatDateTime(c.picture, t), c.expected) << c.picture;
  // Midnight is hour 0, which the 12-hour clock has to show as 12.
  EXPECT_EQ(FormatDateTime("h am/pm", EncodeDateTime({2012, 1, 5, 0, 0, 0, 0})), "12 am");
}

TEST(DateTimeTest, ValidDates) {
  // 2000 is a leap year because 400 divides it; 1900, divisible by 100 alone, is not.
  EXPECT_TRUE(IsValidDate(2000, 2, 29));
  EXPECT_FALSE(IsValidDate(1900, 2, 29));
  EXPECT_FALSE(IsValidDate(2021, 4, 31));
  EXPECT_FALSE(IsValidDate(2021, 13, 1));
}

}  // namespace
}  // namespace pellorin
