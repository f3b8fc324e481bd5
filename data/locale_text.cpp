/*
 * Turns numbers, booleans, dates and times into text and back, following the separators and
 * formats in FormatSettings(). Real numbers are written through Shortest and LayOut and read
 * through ParseReal; dates and times are read through TryParseDateTime. These parsers report
 * failure as false, and the public TextTo functions turn that into an EConvertError by way of
 * NotValid. The settings are looked up on every call, so text reads back reliably only under the
 * settings it was written with.
 */
#include "data/locale_text.h"

#include <charconv>
#include <cmath>
#include <cstdio>

#include "platform/exception.h"
#include "platform/locale_formats.h"
#include "platform/text.h"
#include "uni/value.h"

namespace pellorin {
namespace {

// Quotes the text as the caller passed it, before trimming. It does not return, so callers may use
// their value right after the check.
[[noreturn]] void NotValid(std::string_view text, std::string_view what) {
  throw EConvertError("'" + std::string(text) + "' is not a valid " + std::string(what));
}

char Separator() { return FormatSettings().DecimalSeparator; }

// Digits and exponent of a shortest round-trip rendering, laid out as described above.
std::string LayOut(std::string scientific) {
  // The sign of a NaN is dropped, while infinity keeps its sign.
  if (scientific == "nan" || scientific == "-nan") return "NAN";
  if (scientific == "inf") return "INF";
  if (scientific == "-inf") return "-INF";
  const size_t e = scientific.find('e');
  // For 123.45 the input is "1.2345e+02", so the exponent is 2 and the digits collected below are
  // "12345".
  const int exponent = std::stoi(scientific.substr(e + 1));
  std::string mantissa = scientific.substr(0, e);
  const bool negative = mantissa[0] == '-';
  if (negative) mantissa.erase(0, 1);
  std::string digits;
  for (char c : mantissa) {
    if (c != '.') digits += c;
  }
  std::string out;
  // Plain notation covers exponents from -5 to 14: 0.00001 is written out, while 1e-6 becomes
  // "1E-6" and 1e15 becomes "1E15".
  if (exponent >= -5 && exponent < 15) {
    if (exponent < 0) {
      // 0.00125 has digits "125" and exponent -3, so two zeros go between the separator and the
      // digits.
      out = "0" + std::string(1, Separator()) + std::string(static_cast<size_t>(-exponent - 1), '0') + digits;
    } else if (static_cast<int>(digits.size()) <= exponent + 1) {
      // A whole number: 1200 has digits "12" and exponent 3, so it is filled up with zeros to four
      // places.
      out = digits + std::string(static_cast<size_t>(exponent + 1) - digits.size(), '0');
    } else {
      out = digits.substr(0, static_cast<size_t>(exponent + 1)) + Separator() +
            digits.substr(static_cast<size_t>(exponent + 1));
    }
  } else {
    out = digits.substr(0, 1);
    if (digits.size() > 1) out += Separator() + digits.substr(1);
    out += "E" + std::to_string(exponent);
  }
  return negative ? "-" + out : out;
}

template <class T>
std::string Shortest(T value) {
  // Without a precision, to_chars writes the fewest digits that read back as the same value of
  // type T. It adds no terminating zero, so the length comes from r.ptr.
  char buffer[128];
  const auto r = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
  return LayOut(std::string(buffer, static_cast<size_t>(r.ptr - buffer)));
}

template <class T>
bool ParseReal(std::string_view text, T& value) {
  std::string t(Trim(text));
  // The comma operator stores the value first and then returns true.
  if (SameText(t, "INF") || SameText(t, "+INF")) return value = INFINITY, true;
  if (SameText(t, "-INF")) return value = -INFINITY, true;
  if (SameText(t, "NAN")) return value = NAN, true;
  const char sep = Separator();
  // from_chars knows only the point, so the local separator is replaced by one. With a comma as
  // separator, "1,5" gives 1.5 and "1.5" is refused.
  for (char& c : t) {
    if (c == sep) {
      c = '.';
    } else if (c == '.' && sep != '.') {
      return false;
    }
  }
  const char* begin = t.data();
  // from_chars does not accept a leading plus, so it is skipped.
  if (!t.empty() && t[0] == '+') ++begin;
  // from_chars reads words such as "infinity" by itself; a text starting with i or n after the
  // optional plus is refused here.
  if (begin < t.data() + t.size() && (*begin == 'i' || *begin == 'I' || *begin == 'n' || *begin == 'N')) return false;
  const auto [end, error] = std::from_chars(begin, t.data() + t.size(), value);
  // The number has to fill the whole text; trailing characters and values out of range both fail.
  return !t.empty() && error == std::errc() && end == t.data() + t.size();
}

// The order of year, month and day in the short date format ("dmy", "mdy", "ymd").
std::string DateOrder() {
  // Keeps the first occurrence of each letter: "dd/mm/yyyy" gives "dmy". A format that lacks one
  // of the three falls back to "ymd".
  std::string order;
  for (char c : AsciiLowerCase(FormatSettings().ShortDateFormat)) {
    if ((c == 'y' || c == 'm' || c == 'd') && order.find(c) == std::string::npos) order += c;
  }
  return order.size() == 3 ? order : "ymd";
}

// Stops after maxDigits and leaves further digits unread, so the caller's next check fails on
// them. The callers ask for at most four digits, which cannot overflow.
bool ReadNumber(std::string_view t, size_t& i, int& value, int maxDigits) {
  value = 0;
  int digits = 0;
  while (i < t.size() && t[i] >= '0' && t[i] <= '9' && digits < maxDigits) value = value * 10 + (t[i++] - '0'), ++digits;
  return digits > 0;
}

// Reads hour and minute, then optional seconds, fraction and am/pm, moving i along. Other trailing
// text is left unread, and the callers refuse it by comparing i with the length.
bool ParseTimePart(std::string_view t, size_t& i, TDateTimeParts& p) {
  if (!ReadNumber(t, i, p.hour, 2)) return false;
  if (i >= t.size() || (t[i] != ':' && t[i] != FormatSettings().TimeSeparator)) return false;
  ++i;
  if (!ReadNumber(t, i, p.minute, 2)) return false;
  if (i < t.size() && (t[i] == ':' || t[i] == FormatSettings().TimeSeparator)) {
    ++i;
    if (!ReadNumber(t, i, p.second, 2)) return false;
    if (i < t.size() && (t[i] == '.' || t[i] == Separator())) {
      ++i;
      int digits = 0;
      double fraction = 0, scale = 0.1;
      while (i < t.size() && t[i] >= '0' && t[i] <= '9') fraction += (t[i++] - '0') * scale, scale /= 10, ++digits;
      if (digits == 0) return false;
      // The fraction is rounded to milliseconds, so ".25" gives 250.
      p.millisecond = static_cast<int>(std::lround(fraction * 1000));
    }
  }
  while (i < t.size() && t[i] == ' ') ++i;
  const std::string rest = AsciiLowerCase(t.substr(i));
  if (rest == "am" || rest == "pm") {
    // On the 12-hour clock, 12 am is hour 0, 12 pm stays 12 and 1 pm becomes 13.
    if (p.hour < 1 || p.hour > 12) return false;
    if (rest == "pm" && p.hour != 12) p.hour += 12;
    if (rest == "am" && p.hour == 12) p.hour = 0;
    i = t.size();
  }
  return p.hour < 24 && p.minute < 60 && p.second < 60 && p.millisecond < 1000;
}

bool ParseLocaleDate(std::string_view t, size_t& i, TDateTimeParts& p) {
  int parts[3];
  for (int k = 0; k < 3; ++k) {
    // The year may stand first or last, so those parts take four digits and the middle one takes
    // two.
    if (!ReadNumber(t, i, parts[k], k == 0 || k == 2 ? 4 : 2)) return false;
    if (k < 2) {
      if (i >= t.size() || (t[i] != FormatSettings().DateSeparator && t[i] != '/' && t[i] != '-' && t[i] != '.')) {
        return false;
      }
      ++i;
    }
  }
  const std::string order = DateOrder();
  for (int k = 0; k < 3; ++k) {
    switch (order[static_cast<size_t>(k)]) {
      case 'y': p.year = parts[k]; break;
      case 'm': p.month = parts[k]; break;
      default: p.day = parts[k]; break;
    }
  }
  // Two-digit years split at 50: 49 means 2049 and 50 means 1950.
  if (p.year < 100) p.year += p.year < 50 ? 2000 : 1900;
  return IsValidDate(p.year, p.month, p.day);
}

enum class Want { kDate, kTime, kDateTime };

bool TryParseDateTime(std::string_view text, Want want, TDateTime& value) {
  const std::string_view t = Trim(text);
  if (t.empty()) return false;
  TDateTimeParts p;
  size_t i = 0;
  bool ok;
  if (want == Want::kTime) {
    // 1899-12-30 is day zero of a TDateTime, so the result holds nothing but the time of day.
    p.year = 1899, p.month = 12, p.day = 30;
    ok = ParseTimePart(t, i, p) && i == t.size();
  } else {
    ok = ParseLocaleDate(t, i, p);
    if (ok && i < t.size()) {
      if (t[i] != ' ' && t[i] != 'T') {
        ok = false;
      } else {
        ++i;
        ok = want == Want::kDateTime && ParseTimePart(t, i, p) && i == t.size();
      }
    }
  }
  if (ok) {
    value = EncodeDateTime(p);
    return true;
  }
  // Text that does not fit the local format gets a second try as ISO. With the order "dmy",
  // "2024-03-05" fails above because 2024 is no day, and is then read here.
  return uni::TryIsoTextToDateTime(t, value);
}

}  // namespace

std::string FloatToText(double value) { return Shortest(value); }
std::string ExtendedToText(long double value) { return Shortest(value); }
std::string BcdToText(const uni::TBcd& value) { return uni::BcdToString(value, Separator()); }

std::string DateToText(TDateTime value) { return FormatDateTime(FormatSettings().ShortDateFormat, value); }
std::string TimeToText(TDateTime value) { return FormatDateTime(FormatSettings().LongTimeFormat, value); }

std::string DateTimeToText(TDateTime value) {
  const TDateTimeParts p = DecodeDateTime(value);
  // Midnight is written as the date alone, and TextToDateTime accepts such a text because the time
  // part is optional there.
  if (p.hour == 0 && p.minute == 0 && p.second == 0 && p.millisecond == 0) return DateToText(value);
  return DateToText(value) + " " + TimeToText(value);
}

int32_t TextToInteger(std::string_view text) {
  int32_t value;
  if (!TryStrToInt(Trim(text), value)) NotValid(text, "integer value");
  return value;
}

int64_t TextToInt64(std::string_view text) {
  const std::string_view t = Trim(text);
  int64_t value;
  const char* begin = t.data();
  if (!t.empty() && t[0] == '+') ++begin;
  const auto [end, error] = std::from_chars(begin, t.data() + t.size(), value);
  if (t.empty() || error != std::errc() || end != t.data() + t.size()) {
    // This fallback fills an int32_t, so hexadecimal text is limited to the 32-bit range.
    int32_t small;
    if (TryStrToInt(t, small)) return small;  // hexadecimal forms
    NotValid(text, "integer value");
  }
  return value;
}

double TextToFloat(std::string_view text) {
  double value;
  if (!ParseReal(text, value)) NotValid(text, "floating point value");
  return value;
}

long double TextToExtended(std::string_view text) {
  long double value;
  if (!ParseReal(text, value)) NotValid(text, "floating point value");
  return value;
}

uni::TBcd TextToBcd(std::string_view text) {
  uni::TBcd value;
  if (!uni::TryStringToBcd(text, value, Separator())) NotValid(text, "BCD value");
  return value;
}

bool TextToBool(std::string_view text) {
  const std::string_view t = Trim(text);
  if (SameText(t, "True")) return true;
  if (SameText(t, "False")) return false;
  double number;
  // Any number but zero counts as true, so "-1" gives true and "0" false; NaN is neither and is
  // refused.
  if (!ParseReal(t, number) || std::isnan(number)) NotValid(text, "boolean value");
  return number != 0;
}

TDateTime TextToDate(std::string_view text) {
  TDateTime value;
  if (!TryParseDateTime(text, Want::kDate, value)) NotValid(text, "date");
  return value;
}

TDateTime TextToTime(std::string_view text) {
  TDateTime value;
  if (!TryParseDateTime(text, Want::kTime, value)) NotValid(text, "time");
  return value;
}

TDateTime TextToDateTime(std::string_view text) {
  TDateTime value;
  if (!TryParseDateTime(text, Want::kDateTime, value)) NotValid(text, "date and time");
  return value;
}

}  // namespace pellorin
