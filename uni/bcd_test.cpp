/*
 * Checks TBcd conversions by round trips through text, integers and doubles, by the exact bytes of
 * one value, and by texts that must be normalized or refused. The limits of 64 digits, 63 places
 * and the int64 range are tested on both sides.
 */
#include "uni/bcd.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "platform/exception.h"

namespace pellorin::uni {
namespace {

TEST(BcdTest, TextRoundTripsForEveryPrecisionAndScale) {
  for (int precision = 1; precision <= TBcd::kMaxDigits; ++precision) {
    // Steps by 7 above 20 digits to keep the number of combinations down.
    for (int scale = 0; scale <= std::min(precision, TBcd::kMaxScale); scale += (precision > 20 ? 7 : 1)) {
      std::string digits;
      // Gives digits 1 to 9 and never 0, so no leading zero is dropped and the text must come back
      // unchanged.
      for (int i = 0; i < precision; ++i) digits += static_cast<char>('1' + (i * 7) % 9);
      std::string text = digits.substr(0, static_cast<size_t>(precision - scale));
      // With as many places as digits there is no integer part, and BcdToString writes a zero
      // there.
      if (text.empty()) text = "0";
      if (scale > 0) text += "." + digits.substr(static_cast<size_t>(precision - scale));
      for (const std::string& t : {text, "-" + text}) {
        const TBcd bcd = StringToBcd(t);
        EXPECT_EQ(BcdToString(bcd), t);
        EXPECT_EQ(bcd.Scale(), scale);
      }
    }
  }
}

TEST(BcdTest, LayoutOfTheThirtyFourBytes) {
  const TBcd bcd = StringToBcd("-123.45");
  EXPECT_EQ(bcd.Precision, 5);
  // The sign bit 0x80 plus a scale of 2.
  EXPECT_EQ(bcd.SignSpecialPlaces, 0x82);
  EXPECT_EQ(bcd.Fraction[0], 0x12);
  EXPECT_EQ(bcd.Fraction[1], 0x34);
  // The fifth digit sits alone in the high nibble; the low one stays zero.
  EXPECT_EQ(bcd.Fraction[2], 0x50);
  EXPECT_EQ(bcd.Fraction[3], 0);
}

TEST(BcdTest, ParsingNormalizesAndRejects) {
  const struct {
    const char* text;
    const char* expected;  // nullptr: rejected
  } cases[] = {
      {"007.50", "7.50"},   {" +1 ", "1"},        {"-0", "0"},          {"-0.00", "0.00"},
      {".5", "0.5"},        {"5.", "5"},          {"1.5e3", "1500"},    {"1.5E-3", "0.0015"},
      {"12e0", "12"},       {"", nullptr},        {"-", nullptr},       {"1.2.3", nullptr},
      {"1e", nullptr},      {"abc", nullptr},     {"1,5", nullptr},     {"0.", "0"},
      {"1e5000", nullptr},
  };
  for (const auto& c : cases) {
    TBcd bcd;
    const bool ok = TryStringToBcd(c.text, bcd);
    EXPECT_EQ(ok, c.expected != nullptr) << c.text;
    if (ok && c.expected) {
      EXPECT_EQ(BcdToString(bcd), c.expected) << c.text;
    }
  }
  TBcd scratch;
  EXPECT_FALSE(TryStringToBcd(std::string(65, '9'), scratch));
  TBcd bcd;
  EXPECT_FALSE(TryStringToBcd("0." + std::string(64, '1'), bcd));  // scale above 63
  EXPECT_TRUE(TryStringToBcd("1,5", bcd, ','));
  EXPECT_EQ(BcdToString(bcd, ','), "1,5");
  EXPECT_THROW(StringToBcd("x"), EConvertError);
}

TEST(BcdTest, IntegersAndDoubles) {
  for (int64_t v : {int64_t{0}, int64_t{-1}, int64_t{42}, INT64_MAX, INT64_MIN}) {
    int64_t back = 0;
    EXPECT_TRUE(TryBcdToInt64(BcdFromInt64(v), back));
    EXPECT_EQ(back, v);
    EXPECT_EQ(BcdToString(BcdFromInt64(v)), std::to_string(v));
  }
  int64_t back;
  // This is 2^63, one above the largest int64; the same magnitude with a minus sign fits.
  EXPECT_FALSE(TryBcdToInt64(StringToBcd("9223372036854775808"), back));
  EXPECT_TRUE(TryBcdToInt64(StringToBcd("-9223372036854775808"), back));
  EXPECT_FALSE(TryBcdToInt64(StringToBcd("1.5"), back));
  EXPECT_TRUE(TryBcdToInt64(StringToBcd("2.000"), back));
  EXPECT_EQ(back, 2);
  for (double d : {0.1, -2.5, 1e20, 123456.789, 5e-20, std::numeric_limits<double>::max()}) {
    SCOPED_TRACE(d);
    if (d == std::numeric_limits<double>::max()) {
      EXPECT_THROW(BcdFromDouble(d), EConvertError);  // 309 digits
      continue;
    }
    // Exact equality is right here, because the shortest text of a double reads back as the same
    // double.
    EXPECT_EQ(BcdToDouble(BcdFromDouble(d)), d);
  }
  EXPECT_EQ(BcdToString(BcdFromDouble(0.1)), "0.1");
  EXPECT_EQ(BcdToString(BcdFromDouble(1e20)), "100000000000000000000");
  EXPECT_THROW(BcdFromDouble(std::nan("")), EConvertError);
  EXPECT_EQ(BcdToString(BcdFromDouble(1e-70)), "0." + std::string(63, '0'));  // rounded to 63 places
}

}  // namespace
}  // namespace pellorin::uni
