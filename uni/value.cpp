/*
 * Converts a tagged value between integers, floats, decimals, dates, booleans and text. The kind
 * decides which stored field a conversion reads, and a pair of kinds with no sensible conversion
 * ends in EConvertError. The text parsers report failure by returning false, and the As... methods
 * turn that into an exception naming the text. Narrow conversions build on wide ones: AsInteger
 * checks the result of AsLargeInt, AsSQLTimeStamp goes through AsDateTime, and AsBytes falls back
 * on AsString. Timestamps pass through TDateTime, so one pair of ISO routines handles the text of
 * both date kinds.
 */
#include "uni/value.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>

#include "platform/exception.h"
#include "platform/text.h"

namespace pellorin::uni {
namespace {

// For a value whose kind could convert but whose content does not fit. CannotConvert is for kinds
// that never convert. Both are noreturn, so the switches that end in them need no return value
// afterwards.
[[noreturn]] void NotA(std::string_view text, std::string_view what) {
  throw EConvertError("'" + std::string(text) + "' is not a valid " + std::string(what));
}

[[noreturn]] void CannotConvert(std::string_view from, std::string_view to) {
  throw EConvertError("Cannot convert a " + std::string(from) + " value to " + std::string(to));
}

// Succeeds only if the whole trimmed text is one number in range: "4x" stops at the x and fails,
// and so does an overflow. A leading plus is skipped here because std::from_chars rejects it.
// After a failure the caller must not read value, which may never have been set.
bool ParseInt64(std::string_view text, int64_t& value) {
  const std::string_view t = Trim(text);
  const char* begin = t.data();
  if (!t.empty() && t[0] == '+') ++begin;
  const auto [end, error] = std::from_chars(begin, t.data() + t.size(), value);
  return !t.empty() && error == std::errc() && end == t.data() + t.size();
}

// Same contract as ParseInt64. std::from_chars ignores the locale, so the decimal separator is "."
// everywhere.
bool ParseDouble(std::string_view text, double& value) {
  const std::string_view t = Trim(text);
  const char* begin = t.data();
  if (!t.empty() && t[0] == '+') ++begin;
  const auto [end, error] = std::from_chars(begin, t.data() + t.size(), value);
  return !t.empty() && error == std::errc() && end == t.data() + t.size();
}

int64_t WholeOrFail(double v, std::string_view to) {
  // The range must be checked before the cast, which is undefined for a double outside int64_t.
  // The bound is 2^63: its negative is a valid int64_t and passes, while 2^63 itself is one too
  // large, hence >= on that side. For 2.5, trunc gives 2, which differs, so it throws.
  if (!std::isfinite(v) || std::trunc(v) != v || v < -9.2233720368547758e18 || v >= 9.2233720368547758e18) {
    throw EConvertError("'" + FloatToText(v) + "' is not a valid " + std::string(to));
  }
  return static_cast<int64_t>(v);
}

std::string_view KindName(TValueKind kind) {
  switch (kind) {
    case TValueKind::kNull: return "null";
    case TValueKind::kInteger: return "integer";
    case TValueKind::kLargeInt: return "large integer";
    case TValueKind::kFloat: return "float";
    case TValueKind::kBcd: return "decimal";
    case TValueKind::kDateTime: return "date-time";
    case TValueKind::kTimeStamp: return "timestamp";
    case TValueKind::kBoolean: return "boolean";
    case TValueKind::kString: return "text";
    case TValueKind::kBytes: return "bytes";
  }
  return "value";
}

// Needs exactly count digits and leaves i just behind them, so "2012-1-5" fails at the month. On
// failure i may have moved part of the way, so callers give up instead of trying another form.
bool ParseDigits(std::string_view t, size_t& i, int count, int& value) {
  value = 0;
  for (int k = 0; k < count; ++k, ++i) {
    if (i >= t.size() || t[i] < '0' || t[i] > '9') return false;
    value = value * 10 + (t[i] - '0');
  }
  return true;
}

// Reads hh:nn with optional seconds and fraction from position i and stops at the first character
// it cannot use. Trailing text is not an error here; the caller must compare i with the length.
bool ParseTime(std::string_view t, size_t& i, TDateTimeParts& p) {
  if (!ParseDigits(t, i, 2, p.hour) || i >= t.size() || t[i++] != ':' || !ParseDigits(t, i, 2, p.minute)) {
    return false;
  }
  if (i < t.size() && t[i] == ':') {
    ++i;
    if (!ParseDigits(t, i, 2, p.second)) return false;
    if (i < t.size() && t[i] == '.') {
      ++i;
      int digits = 0;
      double fraction = 0, scale = 0.1;
      // Each digit adds at a tenth of the previous scale, so ".5" gives 500 milliseconds and
      // ".250" gives 0.2 + 0.05, or 250. Rounding rather than truncating absorbs the binary error
      // of these sums.
      while (i < t.size() && t[i] >= '0' && t[i] <= '9') {
        fraction += (t[i++] - '0') * scale;
        scale /= 10;
        ++digits;
      }
      if (digits == 0) return false;
      p.millisecond = static_cast<int>(std::lround(fraction * 1000));
    }
  }
  return p.hour < 24 && p.minute < 60 && p.second < 60;
}

}  // namespace

TSQLTimeStamp DateTimeToSQLTimeStamp(TDateTime value) {
  const TDateTimeParts p = DecodeDateTime(value);
  TSQLTimeStamp ts;
  ts.Year = static_cast<int16_t>(p.year);
  ts.Month = static_cast<uint16_t>(p.month);
  ts.Day = static_cast<uint16_t>(p.day);
  ts.Hour = static_cast<uint16_t>(p.hour);
  ts.Minute = static_cast<uint16_t>(p.minute);
  ts.Second = static_cast<uint16_t>(p.second);
  ts.Fractions = static_cast<uint32_t>(p.millisecond);
  return ts;
}

TDateTime SQLTimeStampToDateTime(const TSQLTimeStamp& ts) {
  return EncodeDateTime({ts.Year, ts.Month, ts.Day, ts.Hour, ts.Minute, ts.Second, static_cast<int>(ts.Fractions)});
}

std::string FloatToText(double value) {
  if (std::isnan(value)) return "NAN";
  if (std::isinf(value)) return value > 0 ? "INF" : "-INF";
  char buffer[64];
  // to_chars writes no terminating zero, so the string is built from the returned end pointer. The
  // shortest form of a double fits easily in 64 characters.
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  return std::string(buffer, static_cast<size_t>(result.ptr - buffer));
}

std::string DateTimeToIsoText(TDateTime value) {
  const TDateTimeParts p = DecodeDateTime(value);
  char buffer[64];
  // The shortest form that loses nothing is chosen: date only at midnight, seconds when there are
  // no milliseconds, otherwise three fraction digits. A time-only value lies on day zero, so it
  // prints with the date 1899-12-30.
  if (p.hour == 0 && p.minute == 0 && p.second == 0 && p.millisecond == 0) {
    std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02d", p.year, p.month, p.day);
  } else if (p.millisecond == 0) {
    std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02d %02d:%02d:%02d", p.year, p.month, p.day, p.hour,
                  p.minute, p.second);
  } else {
    std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02d %02d:%02d:%02d.%03d", p.year, p.month, p.day,
                  p.hour, p.minute, p.second, p.millisecond);
  }
  return buffer;
}

bool TryIsoTextToDateTime(std::string_view text, TDateTime& value) {
  const std::string_view t = Trim(text);
  TDateTimeParts p;
  size_t i = 0;
  // A colon in third place marks a time without a date, since a date has a year digit there. The
  // date is set to 1899-12-30, day number 0, so the result is just the fraction of the day.
  if (t.size() >= 5 && t[2] == ':') {
    p.year = 1899, p.month = 12, p.day = 30;
    if (!ParseTime(t, i, p) || i != t.size()) return false;
    value = EncodeDateTime(p);
    return true;
  }
  bool negativeYear = false;
  if (i < t.size() && t[i] == '-') negativeYear = true, ++i;
  if (negativeYear || !ParseDigits(t, i, 4, p.year) || i >= t.size() || t[i++] != '-' ||
      !ParseDigits(t, i, 2, p.month) || i >= t.size() || t[i++] != '-' || !ParseDigits(t, i, 2, p.day)) {
    return false;
  }
  // The digits alone would let 2012-02-30 through, so the calendar is checked before encoding.
  // value is written only once everything has been accepted.
  if (!IsValidDate(p.year, p.month, p.day)) return false;
  if (i < t.size()) {
    if (t[i] != ' ' && t[i] != 'T') return false;
    ++i;
    if (!ParseTime(t, i, p) || i != t.size()) return false;
  }
  value = EncodeDateTime(p);
  return true;
}

std::string TValue::AsString() const {
  switch (kind_) {
    case TValueKind::kNull: return {};
    case TValueKind::kInteger:
    case TValueKind::kLargeInt: return std::to_string(int_);
    case TValueKind::kFloat: return FloatToText(float_);
    case TValueKind::kBcd: return BcdToString(bcd_);
    case TValueKind::kDateTime: return DateTimeToIsoText(float_);
    case TValueKind::kTimeStamp: return DateTimeToIsoText(SQLTimeStampToDateTime(ts_));
    case TValueKind::kBoolean: return int_ ? "True" : "False";
    case TValueKind::kString:
    case TValueKind::kBytes: return text_;
  }
  return {};
}

// Dates, timestamps and bytes throw. Text must be a plain integer: "3.0" fails as text although
// the float 3.0 converts.
int64_t TValue::AsLargeInt() const {
  switch (kind_) {
    case TValueKind::kNull: return 0;
    case TValueKind::kInteger:
    case TValueKind::kLargeInt:
    case TValueKind::kBoolean: return int_;
    case TValueKind::kFloat: return WholeOrFail(float_, "integer value");
    case TValueKind::kBcd: {
      int64_t v;
      if (!TryBcdToInt64(bcd_, v)) NotA(BcdToString(bcd_), "integer value");
      return v;
    }
    case TValueKind::kString: {
      int64_t v;
      if (!ParseInt64(text_, v)) NotA(text_, "integer value");
      return v;
    }
    default: CannotConvert(KindName(kind_), "an integer");
  }
}

int32_t TValue::AsInteger() const {
  const int64_t v = AsLargeInt();
  // The check comes before the narrowing cast, which would otherwise silently change the number:
  // 2^40 would become 0.
  if (v < std::numeric_limits<int32_t>::min() || v > std::numeric_limits<int32_t>::max()) {
    NotA(std::to_string(v), "32-bit integer value");
  }
  return static_cast<int32_t>(v);
}

double TValue::AsFloat() const {
  switch (kind_) {
    case TValueKind::kNull: return 0;
    case TValueKind::kInteger:
    case TValueKind::kLargeInt:
    case TValueKind::kBoolean: return static_cast<double>(int_);
    case TValueKind::kFloat:
    case TValueKind::kDateTime: return float_;
    case TValueKind::kBcd: return BcdToDouble(bcd_);
    case TValueKind::kTimeStamp: return SQLTimeStampToDateTime(ts_);
    case TValueKind::kString: {
      double v;
      if (!ParseDouble(text_, v)) NotA(text_, "floating point value");
      return v;
    }
    default: CannotConvert(KindName(kind_), "a floating point number");
  }
}

TBcd TValue::AsBcd() const {
  switch (kind_) {
    case TValueKind::kNull: return BcdFromInt64(0);
    case TValueKind::kInteger:
    case TValueKind::kLargeInt:
    case TValueKind::kBoolean: return BcdFromInt64(int_);
    case TValueKind::kFloat: return BcdFromDouble(float_);
    case TValueKind::kBcd: return bcd_;
    case TValueKind::kString: return StringToBcd(text_);
    default: CannotConvert(KindName(kind_), "a decimal");
  }
}

// Numbers are taken as day numbers, so the integer 2 means two days after 1899-12-30. Booleans and
// bytes throw.
TDateTime TValue::AsDateTime() const {
  switch (kind_) {
    case TValueKind::kNull: return 0;
    case TValueKind::kDateTime: return float_;
    case TValueKind::kTimeStamp: return SQLTimeStampToDateTime(ts_);
    case TValueKind::kString: {
      TDateTime v;
      if (!TryIsoTextToDateTime(text_, v)) NotA(text_, "date and time");
      return v;
    }
    case TValueKind::kInteger:
    case TValueKind::kLargeInt: return static_cast<double>(int_);
    case TValueKind::kFloat: return float_;
    case TValueKind::kBcd: return BcdToDouble(bcd_);
    default: CannotConvert(KindName(kind_), "a date and time");
  }
}

TSQLTimeStamp TValue::AsSQLTimeStamp() const {
  if (kind_ == TValueKind::kTimeStamp) return ts_;
  // Without this line a NULL would go through AsDateTime as day 0 and come back as 1899-12-30;
  // instead every field is zero.
  if (kind_ == TValueKind::kNull) return {};
  return DateTimeToSQLTimeStamp(AsDateTime());
}

bool TValue::AsBoolean() const {
  switch (kind_) {
    case TValueKind::kNull: return false;
    case TValueKind::kBoolean:
    case TValueKind::kInteger:
    case TValueKind::kLargeInt: return int_ != 0;
    case TValueKind::kFloat: return float_ != 0;
    case TValueKind::kBcd: return BcdToDouble(bcd_) != 0;
    case TValueKind::kString: {
      const std::string_view t = Trim(text_);
      // The words are tried before the number, since ParseDouble would reject them. Other text
      // counts as true when its number is not zero, so "0" is false and "2.5" is true.
      if (SameText(t, "True") || SameText(t, "t")) return true;
      if (SameText(t, "False") || SameText(t, "f")) return false;
      double v;
      if (!ParseDouble(t, v)) NotA(text_, "boolean value");
      return v != 0;
    }
    default: CannotConvert(KindName(kind_), "a boolean");
  }
}

std::string TValue::AsBytes() const {
  return kind_ == TValueKind::kString || kind_ == TValueKind::kBytes ? text_ : AsString();
}

bool TValue::operator==(const TValue& other) const {
  // Kinds must match first, so integer 1 and large integer 1 differ. After that only the field
  // belonging to the kind counts, because setters leave the other fields with whatever an earlier
  // value put there.
  if (kind_ != other.kind_) return false;
  switch (kind_) {
    case TValueKind::kNull: return true;
    case TValueKind::kInteger:
    case TValueKind::kLargeInt:
    case TValueKind::kBoolean: return int_ == other.int_;
    case TValueKind::kFloat:
    // NaN is unequal to itself in plain comparison; the extra test makes two NaN values equal, so
    // a copy of a value equals its source.
    case TValueKind::kDateTime: return float_ == other.float_ || (std::isnan(float_) && std::isnan(other.float_));
    case TValueKind::kBcd: return bcd_ == other.bcd_;
    case TValueKind::kTimeStamp: return ts_ == other.ts_;
    case TValueKind::kString:
    case TValueKind::kBytes: return text_ == other.text_;
  }
  return false;
}

}  // namespace pellorin::uni
