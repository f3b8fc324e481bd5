/*
 * Turns the server's values into TValue and parameters into what libpq sends. For reading,
 * FieldDefOf picks the field type from the column's type and modifier, and ReadValue parses the
 * text by the same type, keeping it as a string when it does not parse. For writing, ParamType
 * names the type to declare, AppendText writes the value's text, and TPgParams gathers the pieces
 * in parallel arrays. Dates pass through whole days and microseconds into the day, a form that
 * DayNumber and SplitDayNumber convert to and from TDateTime.
 */
#include "uni/drivers/postgresql/postgresql_driver.h"

#include <charconv>
#include <cmath>
#include <cstdio>

#include "platform/date_time.h"

namespace pellorin::uni::postgresql {
namespace {

using enum TFieldType;

constexpr int64_t kMicrosPerDay = 86400000000;
constexpr int kVarHeaderSize = 4;  // type modifiers of char, varchar and numeric count it in
// The longest text form of an interval, in the most verbose IntervalStyle, is 82 characters.
constexpr int kIntervalTextSize = 100;

bool IsDateType(TFieldType type) {
  return type == ftDate || type == ftTime || type == ftDateTime || type == ftTimeStamp || type == ftOraTimeStamp;
}

bool IsNumberType(TFieldType type) {
  switch (type) {
    case ftSmallint: case ftInteger: case ftWord: case ftAutoInc: case ftLargeint: case ftLongWord:
    case ftShortint: case ftByte: case ftFloat: case ftExtended: case ftCurrency: case ftBCD: case ftFMTBcd:
      return true;
    default:
      return false;
  }
}

// --- Day numbers, split into whole days since 1899-12-30 and microseconds into the day.

TDateTime DayNumber(int64_t days, int64_t micros) {
  // Before 1899-12-30 the time counts away from zero: day -2 at 06:00 is -2.25, not -1.75.
  const double fraction = static_cast<double>(micros) / static_cast<double>(kMicrosPerDay);
  const auto whole = static_cast<double>(days);
  return days >= 0 ? whole + fraction : whole - fraction;
}

void AppendDate(int64_t days, std::string& out) {
  const TDateTimeParts p = DecodeDateTime(static_cast<double>(days));
  char buffer[32];
  // PostgreSQL has no year 0: the year before 1 AD is 1 BC.
  const bool bc = p.year <= 0;
  // Year 0 prints as 0001 BC and year -43 as 0044 BC; DaysOf does the reverse.
  std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02d", bc ? 1 - p.year : p.year, p.month, p.day);
  out += buffer;
  if (bc) out += " BC";
}

void AppendClock(int64_t micros, std::string& out) {
  const int64_t seconds = micros / 1000000;
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%02d:%02d:%02d", static_cast<int>(seconds / 3600),
                static_cast<int>(seconds / 60 % 60), static_cast<int>(seconds % 60));
  out += buffer;
  // Whole seconds print no fraction; otherwise trailing zeros go, so 500000 microseconds print as
  // ".5". The fraction is not zero, so the trimming stops at a digit.
  if (const int64_t fraction = micros % 1000000) {
    std::snprintf(buffer, sizeof buffer, ".%06d", static_cast<int>(fraction));
    std::string_view digits(buffer);
    while (digits.back() == '0') digits.remove_suffix(1);
    out += digits;
  }
}

// A date, a time or both, as the field type asks (a date and time for other types).
void AppendDayNumber(TFieldType type, int64_t days, int64_t micros, std::string& out) {
  if (type == ftTime) return AppendClock(micros, out);
  if (type == ftDate) return AppendDate(days, out);
  std::string date;
  AppendDate(days, date);
  // The era belongs after the clock: "0044-03-15 BC" at noon becomes "0044-03-15 12:00:00 BC".
  // Without an era, era is npos and the whole date is copied.
  const size_t era = date.find(' ');
  out.append(date, 0, era);
  out += ' ';
  AppendClock(micros, out);
  if (era != std::string::npos) out.append(date, era);
}

// --- Parsing the text forms the server prints (DateStyle ISO).

class TScanner {
 public:
  // Walks over a text from left to right. A failed Take leaves the position alone, so alternatives
  // and optional parts can be tried one after another; Number skips no sign or blanks.
  explicit TScanner(std::string_view text) : text_(text) {}
  bool AtEnd() const { return i_ >= text_.size(); }
  bool Peek(char c) const { return i_ < text_.size() && text_[i_] == c; }
  bool Take(char c) {
    if (!Peek(c)) return false;
    ++i_;
    return true;
  }
  bool Take(std::string_view s) {
    if (text_.substr(i_, s.size()) != s) return false;
    i_ += s.size();
    return true;
  }
  // At least one digit; count receives the number of digits read.
  bool Number(int64_t& value, int* count = nullptr) {
    const size_t start = i_;
    value = 0;
    // Eighteen digits cannot overflow an int64_t; a nineteenth stays unread, and the scan fails on
    // it later.
    while (i_ < text_.size() && text_[i_] >= '0' && text_[i_] <= '9' && i_ - start < 18) {
      value = value * 10 + (text_[i_++] - '0');
    }
    if (count) *count = static_cast<int>(i_ - start);
    return i_ > start;
  }

 private:
  std::string_view text_;
  size_t i_ = 0;
};

// "yyyy-mm-dd" (the year may have more digits); the era follows later in the text.
bool ScanDate(TScanner& s, int64_t& year, int64_t& month, int64_t& day) {
  return s.Number(year) && s.Take('-') && s.Number(month) && s.Take('-') && s.Number(day);
}

// "hh:mm:ss[.ffffff]"; micros reaches a whole day for 24:00:00.
bool ScanClock(TScanner& s, int64_t& micros) {
  int64_t h, m, sec, fraction = 0;
  // Hour 24 passes here for the sake of 24:00:00, which the last line lets through; 24:00:01
  // exceeds a day and fails.
  if (!s.Number(h) || h > 24 || !s.Take(':') || !s.Number(m) || !s.Take(':') || !s.Number(sec)) return false;
  if (s.Take('.')) {
    int digits;
    if (!s.Number(fraction, &digits) || digits > 6) return false;
    // Scales to microseconds: ".25" is read as 25 with 2 digits and becomes 250000.
    for (; digits < 6; ++digits) fraction *= 10;
  }
  micros = ((h * 60 + m) * 60 + sec) * 1000000 + fraction;
  return m < 60 && sec < 60 && micros <= kMicrosPerDay;
}

// "+hh[:mm[:ss]]" or "-hh...", skipped: the server already printed the local time.
bool SkipOffset(TScanner& s) {
  if (!s.Take('+') && !s.Take('-')) return true;
  int64_t part;
  if (!s.Number(part)) return false;
  while (s.Take(':')) {
    if (!s.Number(part)) return false;
  }
  return true;
}

bool DaysOf(int64_t year, int64_t month, int64_t day, bool bc, int64_t& days) {
  // 1 BC becomes year 0 and 44 BC year -43, the numbering that AppendDate undoes when it prints.
  const int64_t astronomical = bc ? 1 - year : year;
  if (month < 1 || month > 12 || day < 1 || day > 31 || astronomical < -4713 || astronomical > 5874897) return false;
  days = static_cast<int64_t>(EncodeDateTime({static_cast<int>(astronomical), static_cast<int>(month),
                                              static_cast<int>(day)}));
  return true;
}

bool ParseDate(std::string_view text, TDateTime& value) {
  TScanner s(text);
  int64_t y, m, d, days;
  if (!ScanDate(s, y, m, d)) return false;
  const bool bc = s.Take(" BC");
  if (!s.AtEnd() || !DaysOf(y, m, d, bc, days)) return false;
  value = DayNumber(days, 0);
  return true;
}

bool ParseTime(std::string_view text, TDateTime& value) {
  TScanner s(text);
  int64_t micros;
  // 24:00:00 has no place within a day number's fraction: it would read as midnight of the next
  // day, so it is left to the text form.
  if (!ScanClock(s, micros) || !SkipOffset(s) || !s.AtEnd() || micros >= kMicrosPerDay) return false;
  value = DayNumber(0, micros);
  return true;
}

bool ParseTimestamp(std::string_view text, TDateTime& value) {
  TScanner s(text);
  int64_t y, m, d, micros, days;
  if (!ScanDate(s, y, m, d) || !s.Take(' ') || !ScanClock(s, micros) || !SkipOffset(s)) return false;
  // The era stands at the very end, after clock and offset, as in "0044-03-15 12:00:00+00 BC".
  const bool bc = s.Take(" BC");
  if (!s.AtEnd() || micros >= kMicrosPerDay || !DaysOf(y, m, d, bc, days)) return false;
  value = DayNumber(days, micros);
  return true;
}

bool ParseDouble(std::string_view text, double& value) {
  if (text == "NaN") return value = std::nan(""), true;
  if (text == "Infinity") return value = HUGE_VAL, true;
  if (text == "-Infinity") return value = -HUGE_VAL, true;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  return error == std::errc() && end == text.data() + text.size();
}

// The whole text has to be a number that fits T; trailing characters or an overflow give false.
template <typename T>
bool ParseInteger(std::string_view text, T& value) {
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  return error == std::errc() && end == text.data() + text.size();
}

// Money as the session prints it ("-$1,234.56", "1.234,56 €", "($5.00)"): the digits, the sign,
// and the decimal point of the session's format.
bool ParseMoney(std::string_view text, const TMoneyFormat& format, TBcd& value) {
  // Separators and currency signs drop out: "-$1,234.56" leaves the digits 123456 and, with '.' as
  // the decimal point, point 4, so the number becomes "-1234.56".
  std::string digits;
  size_t point = std::string::npos;
  bool negative = false;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c >= '0' && c <= '9') {
      digits += c;
    } else if (c == '-' || c == '(') {
      negative = true;
    } else if (c == format.decimalPoint && format.fractionDigits > 0 && i + 1 < text.size() && text[i + 1] >= '0' &&
               text[i + 1] <= '9') {
      point = digits.size();
    }
  }
  if (digits.empty()) return false;
  std::string number = negative ? "-" : "";
  if (point == std::string::npos) {
    number += digits;
  } else {
    // A differing number of decimals means the text and the format do not belong together, so no
    // amount is guessed: two digits after the point are refused when the format has three.
    if (digits.size() - point != static_cast<size_t>(format.fractionDigits)) return false;
    number += digits.substr(0, point) + "." + digits.substr(point);
  }
  return TryStringToBcd(number, value);
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool IsOctal(char c) { return c >= '0' && c <= '7'; }

// bytea in its hex form ("\x00ff") or its escape form ("\000\\a").
bool DecodeBytea(std::string_view text, std::string& bytes) {
  bytes.clear();
  if (text.substr(0, 2) == "\\x") {
    // Also keeps text[i + 1] below within the text. "\x00ff" has 6 characters and gives 6 / 2 - 1
    // = 2 bytes.
    if (text.size() % 2 != 0) return false;
    bytes.reserve(text.size() / 2 - 1);
    for (size_t i = 2; i < text.size(); i += 2) {
      const int high = HexDigit(text[i]), low = HexDigit(text[i + 1]);
      if (high < 0 || low < 0) return false;
      bytes += static_cast<char>(high << 4 | low);
    }
    return true;
  }
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\') {
      bytes += text[i];
    } else if (i + 1 < text.size() && text[i + 1] == '\\') {
      bytes += '\\';
      ++i;
    } else if (i + 3 < text.size() && IsOctal(text[i + 1]) && IsOctal(text[i + 2]) && IsOctal(text[i + 3])) {
      // Three octal digits make one byte: "\101" is 1 << 6 | 0 << 3 | 1 = 65, the letter A.
      bytes += static_cast<char>((text[i + 1] - '0') << 6 | (text[i + 2] - '0') << 3 | (text[i + 3] - '0'));
      i += 3;
    } else {
      return false;
    }
  }
  return true;
}

void AppendFloat(double v, std::string& out) {
  if (std::isnan(v)) {
    out += "NaN";
  } else if (std::isinf(v)) {
    out += v > 0 ? "Infinity" : "-Infinity";
  } else {
    char buffer[32];
    // Without a precision to_chars writes the shortest text that reads back as the same double,
    // such as 0.1, and 32 characters hold any of them.
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, v);
    out.append(buffer, result.ptr);
  }
}

void AppendInteger(int64_t v, std::string& out) {
  char buffer[24];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, v);
  out.append(buffer, result.ptr);
}

}  // namespace

TFieldDef FieldDefOf(std::string name, Oid type, int modifier) {
  TFieldDef def;
  def.Name = std::move(name);
  // A varchar(20) comes with modifier 24 and gives 20; a column without a length has -1 and gives
  // 0.
  const int length = modifier >= kVarHeaderSize ? modifier - kVarHeaderSize : 0;
  switch (type) {
    case kBoolOid: def.DataType = ftBoolean; break;
    case kInt2Oid: def.DataType = ftSmallint; break;
    case kInt4Oid: def.DataType = ftInteger; break;
    case kInt8Oid:
    case kOidOid: def.DataType = ftLargeint; break;
    case kFloat4Oid:
    case kFloat8Oid: def.DataType = ftFloat; break;
    case kNumericOid:
      def.DataType = ftFMTBcd;
      if (modifier >= kVarHeaderSize) {
        // numeric(10,2) has length 10 * 65536 + 2: the precision sits in the high 16 bits, the
        // scale in the low 11.
        def.Precision = (length >> 16) & 0xFFFF;
        // For -2 the low bits are 0x7FE; flipping the sign bit gives 1022, and 1022 - 1024 is -2.
        def.Scale = ((length & 0x7FF) ^ 0x400) - 0x400;  // an 11-bit signed number
        if (def.Scale < 0) {
          // numeric(5,-2) holds up to 7 integer digits, the last two of them zero.
          def.Precision -= def.Scale;
          def.Scale = 0;
        }
      }
      break;
    case kMoneyOid: def.DataType = ftCurrency; break;
    case kBpcharOid:
      def.DataType = ftFixedWideChar;
      def.Size = length;
      break;
    case kVarcharOid:
      // varchar without a length is as unbounded as text.
      def.DataType = length > 0 ? ftWideString : ftWideMemo;
      def.Size = length;
      break;
    case kNameOid:
      def.DataType = ftWideString;
      def.Size = 63;
      break;
    case kUuidOid:
      def.DataType = ftWideString;
      def.Size = 36;
      break;
    case kIntervalOid:
      def.DataType = ftWideString;
      def.Size = kIntervalTextSize;
      break;
    case kByteaOid: def.DataType = ftBlob; break;
    case kDateOid: def.DataType = ftDate; break;
    case kTimeOid:
    case kTimeTzOid: def.DataType = ftTime; break;
    case kTimestampOid:
    case kTimestampTzOid: def.DataType = ftDateTime; break;
    default: def.DataType = ftWideMemo; break;  // text, json, xml, arrays, enums, ...: their text form
  }
  return def;
}

// Takes no parse failure as an error: a branch that parses returns on success, and a break leads
// to the last line, which stores the text as it came. A date of "infinity" therefore arrives as a
// string in a date field.
void ReadValue(Oid type, std::string_view text, const TMoneyFormat& money, TValue& value) {
  switch (type) {
    case kBoolOid:
      return value.SetBoolean(text == "t");
    case kInt2Oid:
    case kInt4Oid: {
      int32_t v;
      if (ParseInteger(text, v)) return value.SetInteger(v);
      break;
    }
    case kInt8Oid:
    case kOidOid: {
      // An oid is unsigned and reaches 4294967295, too much for the 32-bit branch.
      int64_t v;
      if (ParseInteger(text, v)) return value.SetLargeInt(v);
      break;
    }
    case kFloat4Oid:
    case kFloat8Oid: {
      double v;
      if (ParseDouble(text, v)) return value.SetFloat(v);
      break;
    }
    case kNumericOid: {
      TBcd v;
      if (TryStringToBcd(text, v)) return value.SetBcd(v);
      break;
    }
    case kMoneyOid: {
      TBcd v;
      if (ParseMoney(text, money, v)) return value.SetBcd(v);
      break;
    }
    case kDateOid: {
      TDateTime v;
      if (ParseDate(text, v)) return value.SetDateTime(v);
      break;
    }
    case kTimeOid:
    case kTimeTzOid: {
      TDateTime v;
      if (ParseTime(text, v)) return value.SetDateTime(v);
      break;
    }
    case kTimestampOid:
    case kTimestampTzOid: {
      TDateTime v;
      if (ParseTimestamp(text, v)) return value.SetDateTime(v);
      break;
    }
    case kByteaOid:
      // Decodes straight into the value's own buffer; on failure the SetString below replaces
      // whatever was written there.
      if (DecodeBytea(text, value.MutableText(TValueKind::kBytes))) return;
      break;
    default:
      break;
  }
  value.SetString(text);
}

void SplitDayNumber(TDateTime value, int64_t& days, int64_t& micros) {
  // The reverse of DayNumber: -2.25 gives day -2 and 21600000000 microseconds, with the time never
  // negative.
  double whole = std::trunc(value);
  micros = std::llround(std::fabs(value - whole) * static_cast<double>(kMicrosPerDay));
  // Rounding can fill up the day: 1.9999999999999 gives 86400000000 microseconds, which is carried
  // into day 2 at midnight. Its negative carries away from zero, to day -2.
  if (micros >= kMicrosPerDay) {
    micros -= kMicrosPerDay;
    whole += value >= 0 ? 1 : -1;
  }
  days = static_cast<int64_t>(whole);
}

// The declared type decides; the kind of the value counts only for ftUnknown. A result of 0 leaves
// the type for the server to infer from the statement.
Oid ParamType(TFieldType type, TValueKind kind) {
  switch (type) {
    case ftSmallint: case ftShortint: case ftByte: return kInt2Oid;
    // Unsigned types go one size up: a word reaches 65535, which int2 cannot hold, and a long word
    // 4294967295, beyond int4.
    case ftInteger: case ftWord: case ftAutoInc: return kInt4Oid;
    case ftLargeint: case ftLongWord: return kInt8Oid;
    case ftFloat: case ftExtended: return kFloat8Oid;
    // Currency goes as numeric: it is assigned to money columns too, and its text does not
    // depend on lc_monetary.
    case ftCurrency: case ftBCD: case ftFMTBcd: return kNumericOid;
    case ftBoolean: return kBoolOid;
    case ftDate: return kDateOid;
    case ftTime: return kTimeOid;
    case ftDateTime: case ftTimeStamp: case ftOraTimeStamp: return kTimestampOid;
    case ftBytes: case ftVarBytes: case ftBlob: case ftGraphic: case ftParadoxOle: case ftDBaseOle:
    case ftTypedBinary: case ftOraBlob: case ftStream: return kByteaOid;
    case ftUnknown: break;
    default: return 0;
  }
  switch (kind) {
    case TValueKind::kInteger: return kInt4Oid;
    case TValueKind::kLargeInt: return kInt8Oid;
    case TValueKind::kFloat: return kFloat8Oid;
    case TValueKind::kBcd: return kNumericOid;
    case TValueKind::kDateTime: case TValueKind::kTimeStamp: return kTimestampOid;
    case TValueKind::kBoolean: return kBoolOid;
    case TValueKind::kBytes: return kByteaOid;
    default: return 0;
  }
}

void AppendText(TFieldType type, const TValue& value, std::string& out) {
  switch (value.Kind()) {
    case TValueKind::kNull:
      // Nothing to write: TPgParams keeps a null flag beside the text, which tells a null from an
      // empty string.
      return;
    case TValueKind::kInteger:
    case TValueKind::kLargeInt:
      return AppendInteger(value.AsLargeInt(), out);
    case TValueKind::kBoolean:
      // The server reads no "true" as a number, so numeric parameters get 1 or 0.
      if (IsNumberType(type)) return out.push_back(value.AsBoolean() ? '1' : '0');
      out += value.AsBoolean() ? "true" : "false";
      return;
    case TValueKind::kFloat:
      if (!IsDateType(type)) return AppendFloat(value.AsFloat(), out);
      [[fallthrough]];
    case TValueKind::kDateTime: {
      int64_t days, micros;
      SplitDayNumber(value.AsDateTime(), days, micros);
      return AppendDayNumber(type, days, micros, out);
    }
    case TValueKind::kTimeStamp: {
      const TSQLTimeStamp ts = value.AsSQLTimeStamp();
      const auto days = static_cast<int64_t>(EncodeDateTime({ts.Year, ts.Month, ts.Day}));
      // Fractions are milliseconds. The 64-bit factor matters, as a day's microseconds do not fit
      // 32 bits: 01:00:01.500 gives 3601 * 1000000 + 500 * 1000 = 3601500000.
      const int64_t micros = ((ts.Hour * 60 + ts.Minute) * 60 + ts.Second) * int64_t{1000000} + ts.Fractions * 1000;
      return AppendDayNumber(type, days, micros, out);
    }
    case TValueKind::kBcd:
      out += BcdToString(value.AsBcd());
      return;
    case TValueKind::kString:
    case TValueKind::kBytes:
      out += value.Text();
      return;
  }
}

void TPgParams::Add(Oid type, TFieldType fieldType, const TValue& value) {
  std::string text;
  int format = 0;
  if (type == kByteaOid && !value.IsNull()) {
    // Bytes go in binary format, with their length, so zero bytes and backslashes need no
    // escaping.
    text = value.AsBytes();
    format = 1;
  } else {
    AppendText(fieldType, value, text);
    // libpq takes a text value up to its first zero byte, so the rest would be lost. Thrown before
    // the arrays grow, which keeps them at equal length.
    if (text.find('\0') != std::string::npos) {
      throw EDatabaseError(kProvider, SqlStateNativeCode("22021"), "22021",
                           "invalid byte sequence for encoding \"UTF8\": 0x00 (a text value holds a zero byte)");
    }
  }
  types_.push_back(type);
  nulls_.push_back(value.IsNull());
  lengths_.push_back(static_cast<int>(text.size()));
  formats_.push_back(format);
  texts_.push_back(std::move(text));
}

void TPgParams::Clear() {
  types_.clear();
  texts_.clear();
  nulls_.clear();
  values_.clear();
  lengths_.clear();
  formats_.clear();
}

const char* const* TPgParams::Values() {
  values_.resize(texts_.size());
  // Pointers are taken here and not in Add, because a growing texts_ moves its strings. They hold
  // until the next Add or Clear.
  for (size_t i = 0; i < texts_.size(); ++i) values_[i] = nulls_[i] ? nullptr : texts_[i].c_str();
  return values_.empty() ? nullptr : values_.data();
}

}  // namespace pellorin::uni::postgresql
