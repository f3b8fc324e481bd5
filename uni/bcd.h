#ifndef PELLORIN_UNI_BCD_H_
#define PELLORIN_UNI_BCD_H_

#include <cstdint>
#include <string>
#include <string_view>

namespace pellorin::uni {

// An exact decimal number in 34 bytes, the form that detached records store: the number of
// digits, sign and scale in one byte (bit 7 set for negative, low 6 bits the digits after the
// decimal point), then up to 64 digits, two per byte, the first digit in the high nibble.
struct TBcd {
  static constexpr int kMaxDigits = 64;
  static constexpr int kMaxScale = 63;

  uint8_t Precision = 1;
  uint8_t SignSpecialPlaces = 0;
  uint8_t Fraction[32] = {};

  bool Negative() const { return (SignSpecialPlaces & 0x80) != 0; }
  int Scale() const { return SignSpecialPlaces & 0x3F; }
  int Digit(int i) const { return (i & 1) ? Fraction[i / 2] & 0x0F : Fraction[i / 2] >> 4; }
  bool operator==(const TBcd& other) const;
};
static_assert(sizeof(TBcd) == 34);

// Parses [blanks][sign]digits[separator digits][e|E[sign]digits][blanks]. The integer part loses
// its leading zeros; the digits after the separator are kept as written, so "0.50" keeps scale 2.
// False when the text is not such a number or does not fit in 64 digits with a scale up to 63.
bool TryStringToBcd(std::string_view text, TBcd& value, char decimalSeparator = '.');
// Throws EConvertError "'<text>' is not a valid BCD value" when TryStringToBcd fails.
TBcd StringToBcd(std::string_view text, char decimalSeparator = '.');

// "-123.450", "0.5", "0"; a zero value never carries a sign.
std::string BcdToString(const TBcd& value, char decimalSeparator = '.');

TBcd BcdFromInt64(int64_t value);
// The shortest decimal that reads back as the same double ("0.1" for 0.1). Throws EConvertError
// for infinities and NaN, and for values whose digits do not fit (beyond 10^64); digits beyond
// the 63rd decimal place are rounded.
TBcd BcdFromDouble(double value);
// The nearest double.
double BcdToDouble(const TBcd& value);
// The whole value when it has no fractional part (trailing zero decimals allowed) and fits.
bool TryBcdToInt64(const TBcd& value, int64_t& result);

}  // namespace pellorin::uni

#endif  // PELLORIN_UNI_BCD_H_
