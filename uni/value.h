#ifndef PELLORIN_UNI_VALUE_H_
#define PELLORIN_UNI_VALUE_H_

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/date_time.h"
#include "uni/bcd.h"

namespace pellorin::uni {

// A timestamp in 16 bytes: year, month, day, hour, minute, second, and milliseconds.
struct TSQLTimeStamp {
  int16_t Year = 0;
  uint16_t Month = 0, Day = 0, Hour = 0, Minute = 0, Second = 0;
  uint32_t Fractions = 0;  // milliseconds
  bool operator==(const TSQLTimeStamp&) const = default;
};
static_assert(sizeof(TSQLTimeStamp) == 16);

TSQLTimeStamp DateTimeToSQLTimeStamp(TDateTime value);
TDateTime SQLTimeStampToDateTime(const TSQLTimeStamp& value);

enum class TValueKind : uint8_t {
  kNull, kInteger, kLargeInt, kFloat, kBcd, kDateTime, kTimeStamp, kBoolean, kString, kBytes,
};

// One value of a column or a parameter. Text is UTF-8; bytes are raw. A date, a time and a date
// and time are all day numbers (TDateTime); the column's field type tells them apart.
//
// The As... conversions follow the usual rules of database access components: numbers convert
// between each other (a fractional value to an integer fails), text parses (locale-independent:
// "." as the decimal separator, ISO dates), booleans are 0 and 1 or "True" and "False". A value
// that cannot convert throws EConvertError. A NULL reads as 0, false, an empty text.
class TValue {
 public:
  TValue() = default;
  static TValue Integer(int32_t v) { TValue x; x.kind_ = TValueKind::kInteger; x.int_ = v; return x; }
  static TValue LargeInt(int64_t v) { TValue x; x.kind_ = TValueKind::kLargeInt; x.int_ = v; return x; }
  static TValue Float(double v) { TValue x; x.kind_ = TValueKind::kFloat; x.float_ = v; return x; }
  static TValue Bcd(const TBcd& v) { TValue x; x.kind_ = TValueKind::kBcd; x.bcd_ = v; return x; }
  static TValue DateTime(TDateTime v) { TValue x; x.kind_ = TValueKind::kDateTime; x.float_ = v; return x; }
  static TValue TimeStamp(const TSQLTimeStamp& v) { TValue x; x.kind_ = TValueKind::kTimeStamp; x.ts_ = v; return x; }
  static TValue Boolean(bool v) { TValue x; x.kind_ = TValueKind::kBoolean; x.int_ = v; return x; }
  static TValue String(std::string v) { TValue x; x.kind_ = TValueKind::kString; x.text_ = std::move(v); return x; }
  static TValue Bytes(std::string v) { TValue x; x.kind_ = TValueKind::kBytes; x.text_ = std::move(v); return x; }

  TValueKind Kind() const { return kind_; }
  bool IsNull() const { return kind_ == TValueKind::kNull; }

  // Setters that keep the text buffer's capacity (drivers reuse one value per column and row).
  void SetNull() { kind_ = TValueKind::kNull; text_.clear(); }
  void SetInteger(int32_t v) { kind_ = TValueKind::kInteger; int_ = v; }
  void SetLargeInt(int64_t v) { kind_ = TValueKind::kLargeInt; int_ = v; }
  void SetFloat(double v) { kind_ = TValueKind::kFloat; float_ = v; }
  void SetBcd(const TBcd& v) { kind_ = TValueKind::kBcd; bcd_ = v; }
  void SetDateTime(TDateTime v) { kind_ = TValueKind::kDateTime; float_ = v; }
  void SetTimeStamp(const TSQLTimeStamp& v) { kind_ = TValueKind::kTimeStamp; ts_ = v; }
  void SetBoolean(bool v) { kind_ = TValueKind::kBoolean; int_ = v; }
  void SetString(std::string_view v) { kind_ = TValueKind::kString; text_.assign(v); }
  void SetBytes(std::string_view v) { kind_ = TValueKind::kBytes; text_.assign(v); }
  // The buffer of a text or bytes value, for drivers that decode into it in place.
  std::string& MutableText(TValueKind kind) { kind_ = kind; return text_; }

  std::string AsString() const;
  int32_t AsInteger() const;
  int64_t AsLargeInt() const;
  double AsFloat() const;
  TBcd AsBcd() const;
  TDateTime AsDateTime() const;
  TSQLTimeStamp AsSQLTimeStamp() const;
  bool AsBoolean() const;
  // The raw bytes of text and bytes values; the text form of any other value.
  std::string AsBytes() const;
  // The text or bytes held, without a copy; empty for other kinds.
  const std::string& Text() const { return text_; }

  bool operator==(const TValue& other) const;

 private:
  TValueKind kind_ = TValueKind::kNull;
  int64_t int_ = 0;
  double float_ = 0;
  TBcd bcd_;
  TSQLTimeStamp ts_;
  std::string text_;
};

// Text forms used by AsString and by drivers that exchange values as text.
std::string FloatToText(double value);  // shortest text that reads back as the same double
std::string DateTimeToIsoText(TDateTime value);  // "yyyy-mm-dd hh:nn:ss[.zzz]"; the time part
                                                 // is left out at midnight
// Parses "yyyy-mm-dd", "yyyy-mm-dd hh:nn[:ss[.fff]]" (also with "T"), or "hh:nn[:ss[.fff]]".
bool TryIsoTextToDateTime(std::string_view text, TDateTime& value);

}  // namespace pellorin::uni

#endif  // PELLORIN_UNI_VALUE_H_
