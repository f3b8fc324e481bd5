/*
 * Converts decimal numbers between text, 64-bit integers, doubles and the packed TBcd form. Values
 * are built from a string of digits, a scale and a sign, which Assemble normalizes, checks and
 * packs; reading starts from DigitsOf, which unpacks them again. Doubles travel through their
 * decimal text in both directions. TryStringToBcd refuses more than 63 decimal places, and
 * BcdFromDouble relies on that refusal to switch to its own path that shortens the digits.
 */
#include "uni/bcd.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

#include "platform/exception.h"

namespace pellorin::uni {
namespace {

// Counts control characters as blanks too. The cast keeps bytes from 0x80 up from turning negative
// and passing as blanks.
bool IsBlankChar(char c) { return static_cast<unsigned char>(c) <= 0x20; }

// Builds a TBcd from a digit string, its scale and sign; digits may carry leading zeros, which
// are dropped from the integer part. False when it does not fit.
bool Assemble(std::string digits, int scale, bool negative, TBcd& value) {
  // Guarantees at least as many digits as decimal places, so "5" with scale 4 becomes "0005".
  // Without it the count of integer digits below would wrap around.
  if (static_cast<int>(digits.size()) < scale) digits.insert(0, static_cast<size_t>(scale) - digits.size(), '0');
  while (scale > TBcd::kMaxScale) {
    // Round half away from zero at the last place kept.
    const char dropped = digits.back();
    digits.pop_back();
    --scale;
    if (dropped >= '5') {
      int i = static_cast<int>(digits.size()) - 1;
      while (i >= 0 && digits[i] == '9') digits[i--] = '0';
      if (i >= 0) {
        ++digits[i];
      } else {
        // The carry ran through nothing but nines, which are now zeros, so 99 becomes 100.
        digits.insert(digits.begin(), '1');
      }
    }
  }
  size_t lead = 0;
  // Only zeros before the decimal point may go. For "007.50" the digits are 00750 with scale 2, so
  // three are integer digits, two of them are dropped and 750 remains. The zero in "0.05" after
  // the point stays.
  const size_t intDigits = digits.size() - static_cast<size_t>(scale);
  while (lead < intDigits && digits[lead] == '0') ++lead;
  digits.erase(0, lead);
  // An integer zero loses all its digits above; one is put back so that Precision is at least 1.
  if (digits.empty()) digits = "0";
  // Checked after the leading zeros are gone, so they do not count towards the 64 digits.
  if (static_cast<int>(digits.size()) > TBcd::kMaxDigits) return false;
  TBcd result;
  result.Precision = static_cast<uint8_t>(digits.size());
  // Zero is stored without a sign, so "-0.00" and "0.00" give the same bytes.
  const bool zero = digits.find_first_not_of('0') == std::string::npos;
  // The scale is at most 63 here and fits the low six bits; -123.45 gives 0x82.
  result.SignSpecialPlaces = static_cast<uint8_t>(scale | (negative && !zero ? 0x80 : 0));
  for (size_t i = 0; i < digits.size(); ++i) {
    const auto d = static_cast<uint8_t>(digits[i] - '0');
    // Even positions fill the high nibble. The OR needs Fraction to start zeroed, and unused
    // nibbles stay zero, which the byte comparison in operator== depends on.
    result.Fraction[i / 2] |= (i & 1) ? d : static_cast<uint8_t>(d << 4);
  }
  value = result;
  return true;
}

// Limits the count to 64 and each nibble to 9, so odd record bytes can neither read past Fraction
// nor yield a character that is not a digit. A Precision of 0 gives an empty string, which callers
// must handle.
std::string DigitsOf(const TBcd& value) {
  std::string digits;
  const int precision = std::min<int>(value.Precision, TBcd::kMaxDigits);
  for (int i = 0; i < precision; ++i) digits += static_cast<char>('0' + std::min(value.Digit(i), 9));
  return digits;
}

}  // namespace

// Compares the stored form, not the numeric value: 1.5 and 1.50 differ in precision and scale and
// are not equal.
bool TBcd::operator==(const TBcd& other) const {
  return Precision == other.Precision && SignSpecialPlaces == other.SignSpecialPlaces &&
         std::memcmp(Fraction, other.Fraction, sizeof Fraction) == 0;
}

bool TryStringToBcd(std::string_view text, TBcd& value, char decimalSeparator) {
  size_t i = 0;
  while (i < text.size() && IsBlankChar(text[i])) ++i;
  size_t end = text.size();
  while (end > i && IsBlankChar(text[end - 1])) --end;
  bool negative = false;
  if (i < end && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  std::string digits;
  int scale = 0;
  // One digit on either side of the separator is enough, so ".5" and "5." pass while "-" does not.
  bool any = false;
  for (; i < end && text[i] >= '0' && text[i] <= '9'; ++i) digits += text[i], any = true;
  if (i < end && text[i] == decimalSeparator) {
    for (++i; i < end && text[i] >= '0' && text[i] <= '9'; ++i) digits += text[i], ++scale, any = true;
  }
  if (!any) return false;
  if (i < end && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    bool expNegative = false;
    if (i < end && (text[i] == '+' || text[i] == '-')) expNegative = text[i++] == '-';
    int exponent = 0;
    bool expAny = false;
    for (; i < end && text[i] >= '0' && text[i] <= '9'; ++i) {
      exponent = exponent * 10 + (text[i] - '0');
      // Keeps the exponent from overflowing int and limits how many zeros can be appended below.
      if (exponent > 1000) return false;
      expAny = true;
    }
    if (!expAny) return false;
    // The exponent only moves the decimal point. "1.5E-3" has digits 15 and scale 1, which becomes
    // 4; "1.5e3" uses up the one place, appends two zeros and gives 1500.
    if (expNegative) {
      scale += exponent;
    } else if (exponent <= scale) {
      scale -= exponent;
    } else {
      digits.append(static_cast<size_t>(exponent - scale), '0');
      scale = 0;
    }
  }
  // Whatever is left over, such as the second point in "1.2.3", makes the text invalid.
  if (i != end) return false;
  if (static_cast<int>(digits.size()) < scale) digits.insert(0, static_cast<size_t>(scale) - digits.size(), '0');
  if (scale > TBcd::kMaxScale) return false;
  return Assemble(std::move(digits), scale, negative, value);
}

TBcd StringToBcd(std::string_view text, char decimalSeparator) {
  TBcd value;
  if (!TryStringToBcd(text, value, decimalSeparator)) {
    throw EConvertError("'" + std::string(text) + "' is not a valid BCD value");
  }
  return value;
}

std::string BcdToString(const TBcd& value, char decimalSeparator) {
  std::string digits = DigitsOf(value);
  // Limits the scale to the digits present, so the subtraction below cannot wrap when a record
  // claims more places than digits.
  const int scale = std::min(value.Scale(), static_cast<int>(digits.size()));
  const bool zero = digits.find_first_not_of('0') == std::string::npos;
  std::string intPart = digits.substr(0, digits.size() - static_cast<size_t>(scale));
  const size_t lead = intPart.find_first_not_of('0');
  // A value such as 0.5 stores no integer digit at all, so the zero before the point is supplied
  // here.
  intPart = lead == std::string::npos ? "0" : intPart.substr(lead);
  std::string text = value.Negative() && !zero ? "-" : "";
  text += intPart;
  if (scale > 0) {
    text += decimalSeparator;
    text += digits.substr(digits.size() - static_cast<size_t>(scale));
  }
  return text;
}

TBcd BcdFromInt64(int64_t number) {
  TBcd value;
  // Negating the smallest int64 directly would overflow. Adding 1 first, negating and then adding
  // 1 as unsigned gives 9223372036854775808. At most 19 digits result, so Assemble cannot fail.
  Assemble(std::to_string(number < 0 ? -(number + 1) + 1ull : static_cast<uint64_t>(number)), 0,
           number < 0, value);
  return value;
}

TBcd BcdFromDouble(double number) {
  if (!std::isfinite(number)) throw EConvertError("Invalid floating point value for a decimal");
  char buffer[64];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, number, std::chars_format::scientific);
  TBcd value;
  if (!TryStringToBcd(std::string_view(buffer, static_cast<size_t>(result.ptr - buffer)), value)) {
    // Too many decimal places: round the digits to the places a decimal can hold.
    const std::string text(buffer, static_cast<size_t>(result.ptr - buffer));
    const size_t e = text.find('e');
    const int exponent = std::stoi(text.substr(e + 1));
    std::string mantissa = text.substr(0, e);
    const bool negative = mantissa[0] == '-';
    if (negative) mantissa.erase(0, 1);
    mantissa.erase(std::remove(mantissa.begin(), mantissa.end(), '.'), mantissa.end());
    // The mantissa has one digit before its point, so the places are the remaining digits minus
    // the exponent: 1e-70 gives 0 + 70 = 70.
    const int scale = static_cast<int>(mantissa.size()) - 1 - exponent;
    // A scale within the limit means the text was refused for too many integer digits, which
    // shortening the decimals cannot cure.
    if (scale <= TBcd::kMaxScale || !Assemble(mantissa, scale, negative, value)) {
      throw EConvertError("Floating point value " + text + " does not fit in a decimal");
    }
  }
  return value;
}

double BcdToDouble(const TBcd& value) {
  const std::string text = BcdToString(value);
  double result = 0;
  std::from_chars(text.data(), text.data() + text.size(), result);
  return result;
}

bool TryBcdToInt64(const TBcd& value, int64_t& result) {
  const std::string digits = DigitsOf(value);
  const size_t intDigits = digits.size() - std::min<size_t>(static_cast<size_t>(value.Scale()), digits.size());
  // Any digit other than zero after the point means the value is not whole: 2.000 passes, 1.5 does
  // not.
  if (digits.find_first_not_of('0', intDigits) != std::string::npos) return false;
  constexpr uint64_t kLimit = uint64_t{1} << 63;  // the magnitude of the smallest int64
  uint64_t magnitude = 0;
  for (size_t i = 0; i < intDigits; ++i) {
    const auto digit = static_cast<uint64_t>(digits[i] - '0');
    // Tests for overflow before multiplying. With 922337203685477580 so far, a next digit of 8
    // just reaches the limit and is accepted, while 9 is refused.
    if (magnitude > (kLimit - digit) / 10) return false;
    magnitude = magnitude * 10 + digit;
  }
  if (value.Negative()) {
    // Unsigned subtraction lets a magnitude of 2^63 become the smallest int64 without signed
    // overflow. The positive side stops one short of that, hence the check below.
    result = static_cast<int64_t>(0 - magnitude);
    return true;
  }
  if (magnitude == kLimit) return false;
  result = static_cast<int64_t>(magnitude);
  return true;
}

}  // namespace pellorin::uni
