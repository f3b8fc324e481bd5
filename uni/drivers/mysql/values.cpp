/*
 * Translates between the program's values and field types and those of the MySQL client library.
 * On the way in, BindKindOf picks the bind for a single value, and DayNumberToTime or
 * TimeStampToTime fills the MYSQL_TIME for date and time kinds. On the way out, FieldDefOf
 * describes a result column and TimeToDayNumber turns a received time into a day number. Day
 * numbers count from 1899-12-30, with the fraction as the time of day even when the number is
 * negative.
 */
#include <mysql.h>

#include <cmath>

#include "uni/drivers/mysql/mysql_driver.h"

namespace pellorin::uni::mysql {
namespace {

using enum TFieldType;

// Binary and text columns share type codes, and the charset number is what separates them.
constexpr int kBinaryCharset = 63;
constexpr long long kMicrosecondsPerDay = 86400LL * 1000000;

bool IsDateType(TFieldType type) {
  return type == ftDate || type == ftTime || type == ftDateTime || type == ftTimeStamp;
}

bool IsBinaryType(TFieldType type) {
  switch (type) {
    case ftBytes:
    case ftVarBytes:
    case ftBlob:
    case ftGraphic:
    case ftTypedBinary:
    case ftOraBlob:
    case ftParadoxOle:
    case ftDBaseOle:
      return true;
    default:
      return false;
  }
}

// Any type other than a pure date or time gets the full date and time, so neither part is lost.
TBindKind DateKind(TFieldType type) {
  if (type == ftDate) return TBindKind::kDate;
  if (type == ftTime) return TBindKind::kTime;
  return TBindKind::kDateTime;
}

// Characters of a text column: the connector reports bytes, the most a character can take times
// the characters.
int Characters(const MYSQL_FIELD& field) {
  unsigned perCharacter = 1;
  if (const MARIADB_CHARSET_INFO* charset = mariadb_get_charset_by_nr(field.charsetnr)) {
    perCharacter = charset->char_maxlen > 0 ? charset->char_maxlen : 1;
  }
  const unsigned long characters = field.length / perCharacter;
  return characters > INT32_MAX ? 0 : static_cast<int>(characters);
}

}  // namespace

// The value's own kind decides first; the declared type matters only for floats, dates and
// strings.
TBindKind BindKindOf(TFieldType type, const TValue& value) {
  switch (value.Kind()) {
    case TValueKind::kNull: return TBindKind::kNull;
    case TValueKind::kInteger: return TBindKind::kLong;
    case TValueKind::kLargeInt: return TBindKind::kLongLong;
    case TValueKind::kBoolean: return TBindKind::kTiny;
    case TValueKind::kFloat:
      // A float in a date or time parameter is a day number, so it must not be sent as a plain
      // double.
      if (IsDateType(type)) return DateKind(type);
      // A double for an exact column goes as its shortest text, which the server reads exactly.
      if (type == ftFMTBcd || type == ftBCD || type == ftCurrency) return TBindKind::kDecimal;
      return TBindKind::kDouble;
    case TValueKind::kBcd: return TBindKind::kDecimal;
    case TValueKind::kDateTime:
    case TValueKind::kTimeStamp: return DateKind(type);
    case TValueKind::kString: return IsBinaryType(type) ? TBindKind::kBinary : TBindKind::kText;
    case TValueKind::kBytes: return TBindKind::kBinary;
  }
  return TBindKind::kText;
}

TFieldDef FieldDefOf(const MYSQL_FIELD& field, bool enableBoolean) {
  TFieldDef def;
  def.Name.assign(field.name, field.name_length);
  def.Required = (field.flags & NOT_NULL_FLAG) != 0;
  const bool isUnsigned = (field.flags & UNSIGNED_FLAG) != 0;
  const bool binary = field.charsetnr == kBinaryCharset;
  switch (field.type) {
    case MYSQL_TYPE_TINY:
      // A display length of 1, as in TINYINT(1), is the convention for booleans and is tested
      // before signedness.
      if (field.length == 1) {
        def.DataType = enableBoolean ? ftBoolean : ftSmallint;
      } else {
        def.DataType = isUnsigned ? ftByte : ftShortint;
      }
      break;
    case MYSQL_TYPE_SHORT: def.DataType = isUnsigned ? ftWord : ftSmallint; break;
    case MYSQL_TYPE_YEAR: def.DataType = ftSmallint; break;
    case MYSQL_TYPE_INT24: def.DataType = ftInteger; break;
    // Unsigned values reach 4294967295, beyond a signed 32-bit integer. INT24 fits either way.
    case MYSQL_TYPE_LONG: def.DataType = isUnsigned ? ftLargeint : ftInteger; break;
    case MYSQL_TYPE_LONGLONG:
      // Unsigned values reach 18446744073709551615, which has 20 digits and overflows a signed
      // 64-bit integer.
      if (isUnsigned) {
        def.DataType = ftFMTBcd;
        def.Precision = 20;
      } else {
        def.DataType = ftLargeint;
      }
      break;
    case MYSQL_TYPE_BIT: def.DataType = ftLargeint; break;
    case MYSQL_TYPE_FLOAT:
    case MYSQL_TYPE_DOUBLE: def.DataType = ftFloat; break;
    case MYSQL_TYPE_DECIMAL:
    case MYSQL_TYPE_NEWDECIMAL: {
      def.DataType = ftFMTBcd;
      def.Scale = static_cast<int>(field.decimals);
      // The display length counts a sign unless unsigned, and a point when there is a scale.
      long precision = static_cast<long>(field.length) - (def.Scale > 0 ? 1 : 0) - (isUnsigned ? 0 : 1);
      def.Precision = precision > 0 ? static_cast<int>(precision) : 0;
      break;
    }
    case MYSQL_TYPE_DATE:
    case MYSQL_TYPE_NEWDATE: def.DataType = ftDate; break;
    case MYSQL_TYPE_TIME: def.DataType = ftTime; break;
    case MYSQL_TYPE_DATETIME:
    case MYSQL_TYPE_TIMESTAMP: def.DataType = ftDateTime; break;
    case MYSQL_TYPE_STRING:
      // ENUM and SET columns can arrive with the plain string type and are known by their flags,
      // so this test precedes the fixed-width cases.
      if ((field.flags & (ENUM_FLAG | SET_FLAG)) != 0) {
        def.DataType = ftWideString;
        def.Size = Characters(field);
      } else if (binary) {
        def.DataType = ftBytes;
        def.Size = static_cast<int>(field.length);
      } else {
        def.DataType = ftFixedWideChar;
        def.Size = Characters(field);
      }
      break;
    case MYSQL_TYPE_VARCHAR:
    case MYSQL_TYPE_VAR_STRING:
    case MYSQL_TYPE_ENUM:
    case MYSQL_TYPE_SET:
      if (binary && field.type != MYSQL_TYPE_ENUM && field.type != MYSQL_TYPE_SET) {
        def.DataType = ftVarBytes;
        def.Size = static_cast<int>(field.length);
      } else {
        def.DataType = ftWideString;
        def.Size = Characters(field);
      }
      break;
    case MYSQL_TYPE_TINY_BLOB:
    case MYSQL_TYPE_MEDIUM_BLOB:
    case MYSQL_TYPE_LONG_BLOB:
    case MYSQL_TYPE_BLOB: def.DataType = binary ? ftBlob : ftWideMemo; break;
    case MYSQL_TYPE_JSON: def.DataType = ftWideMemo; break;
    case MYSQL_TYPE_GEOMETRY: def.DataType = ftBlob; break;
    default:
      // NULL literals and types this driver does not know read as text.
      def.DataType = ftWideString;
      break;
  }
  return def;
}

// A TIME becomes a signed count of days: 1 day and 12 hours gives 1.5. Returns false and leaves
// value untouched for dates without a day number.
bool TimeToDayNumber(const MYSQL_TIME& time, TDateTime& value) {
  const double seconds = (time.hour * 60.0 + time.minute) * 60.0 + time.second + time.second_part / 1e6;
  if (time.time_type == MYSQL_TIMESTAMP_TIME) {
    const double days = (time.day * 86400.0 + seconds) / 86400.0;
    value = time.neg ? -days : days;
    return true;
  }
  // The server can hold dates with a zero month or day, such as 0000-00-00.
  if (time.month == 0 || time.day == 0) return false;
  const TDateTime date = EncodeDateTime({static_cast<int>(time.year), static_cast<int>(time.month),
                                         static_cast<int>(time.day)});
  const double fraction = time.time_type == MYSQL_TIMESTAMP_DATE ? 0.0 : seconds / 86400.0;
  // Before day 0 the fraction is subtracted: 1899-12-29 06:00 is -1 - 0.25 = -1.25.
  value = date >= 0 ? date + fraction : date - fraction;
  return true;
}

// Rounds to whole microseconds before splitting into units, so a carry reaches seconds, minutes
// and hours by itself. For kTime the sign goes into neg and the magnitude is split: -1.5 becomes
// neg, day 1, hour 12.
MYSQL_TIME DayNumberToTime(TDateTime value, TBindKind kind) {
  MYSQL_TIME time{};
  long long micro;
  if (kind == TBindKind::kTime) {
    time.time_type = MYSQL_TIMESTAMP_TIME;
    time.neg = value < 0;
    micro = std::llround(std::fabs(value) * static_cast<double>(kMicrosecondsPerDay));
  } else {
    // The fraction counts forward from the day's midnight, also before 1899-12-30.
    double whole = std::trunc(value);
    micro = std::llround(std::fabs(value - whole) * static_cast<double>(kMicrosecondsPerDay));
    // A fraction such as 0.999999999999 rounds up to a full day. Without this carry the hour would
    // come out as 24; with it the result is midnight of the next day, for kDate too.
    if (micro >= kMicrosecondsPerDay) {
      micro -= kMicrosecondsPerDay;
      whole += 1;
    }
    const TDateTimeParts date = DecodeDateTime(whole);
    time.year = static_cast<unsigned>(date.year);
    time.month = static_cast<unsigned>(date.month);
    time.day = static_cast<unsigned>(date.day);
    time.time_type = kind == TBindKind::kDate ? MYSQL_TIMESTAMP_DATE : MYSQL_TIMESTAMP_DATETIME;
    if (kind == TBindKind::kDate) return time;
  }
  time.second_part = static_cast<unsigned long>(micro % 1000000);
  micro /= 1000000;
  time.second = static_cast<unsigned>(micro % 60);
  micro /= 60;
  time.minute = static_cast<unsigned>(micro % 60);
  micro /= 60;
  // The binary protocol sends a TIME's hours in one byte, whole days apart.
  if (kind == TBindKind::kTime) {
    time.day = static_cast<unsigned>(micro / 24);
    micro %= 24;
  }
  time.hour = static_cast<unsigned>(micro);
  return time;
}

MYSQL_TIME TimeStampToTime(const TSQLTimeStamp& value, TBindKind kind) {
  MYSQL_TIME time{};
  if (kind != TBindKind::kTime) {
    // The target field is unsigned, so a negative year would wrap to a huge number.
    time.year = static_cast<unsigned>(value.Year < 0 ? 0 : value.Year);
    time.month = value.Month;
    time.day = value.Day;
    time.time_type = kind == TBindKind::kDate ? MYSQL_TIMESTAMP_DATE : MYSQL_TIMESTAMP_DATETIME;
    if (kind == TBindKind::kDate) return time;
  } else {
    // The date part is dropped, and neg stays 0 from the initialization.
    time.time_type = MYSQL_TIMESTAMP_TIME;
  }
  time.hour = value.Hour;
  time.minute = value.Minute;
  time.second = value.Second;
  // Milliseconds to microseconds: 250 becomes 250000.
  time.second_part = value.Fractions * 1000UL;
  return time;
}

}  // namespace pellorin::uni::mysql
