#ifndef PELLORIN_UNI_PARAMS_H_
#define PELLORIN_UNI_PARAMS_H_

#include <string>
#include <string_view>
#include <vector>

#include "uni/field_type.h"
#include "uni/value.h"

namespace pellorin::uni {

// One statement parameter: a name (without the colon), a data-set field type and a value.
class TParam {
 public:
  explicit TParam(std::string name = {}) : Name(std::move(name)) {}

  std::string Name;
  TFieldType DataType = TFieldType::ftUnknown;
  TValue Value;
  // Set when the value was given as large-object content (LoadLob).
  bool IsLob = false;

  bool IsNull() const { return Value.IsNull(); }
  // A NULL of the given type. A large-object parameter stays one.
  void SetNull(TFieldType type);
  void SetString(std::string_view text) { Set(TFieldType::ftString, TValue::String(std::string(text))); }
  void SetInteger(int32_t v) { Set(TFieldType::ftInteger, TValue::Integer(v)); }
  void SetLargeInt(int64_t v) { Set(TFieldType::ftLargeint, TValue::LargeInt(v)); }
  void SetFloat(double v) { Set(TFieldType::ftFloat, TValue::Float(v)); }
  void SetBcd(const TBcd& v) { Set(TFieldType::ftFMTBcd, TValue::Bcd(v)); }
  void SetBoolean(bool v) { Set(TFieldType::ftBoolean, TValue::Boolean(v)); }
  // type is ftDate, ftTime or ftDateTime.
  void SetDateTime(TDateTime v, TFieldType type = TFieldType::ftDateTime) { Set(type, TValue::DateTime(v)); }
  void SetTimeStamp(const TSQLTimeStamp& v) { Set(TFieldType::ftTimeStamp, TValue::TimeStamp(v)); }
  void SetBytes(std::string_view bytes) { Set(TFieldType::ftVarBytes, TValue::Bytes(std::string(bytes))); }
  // Large-object content from bytes: ftWideMemo reads them as UTF-16LE text, the other memo
  // types (ftMemo, ftFmtMemo, ftOraClob) as UTF-8 text, every other type as binary.
  void LoadLob(std::string_view bytes, TFieldType lobType);

 private:
  void Set(TFieldType type, TValue value) {
    DataType = type;
    Value = std::move(value);
    IsLob = false;
  }
};

// The parameters of a statement, in the order of their first marker.
class TParams {
 public:
  int Count() const { return static_cast<int>(items_.size()); }
  TParam& operator[](int index);
  const TParam& operator[](int index) const;
  TParam& Add(std::string name);
  // The first parameter of that name (ASCII case ignored), or nullptr.
  TParam* FindParam(std::string_view name);
  const TParam* FindParam(std::string_view name) const;
  // Throws EDatabaseError "Parameter '<name>' not found".
  TParam& ParamByName(std::string_view name);
  void Clear() { items_.clear(); }
  std::vector<TParam>::iterator begin() { return items_.begin(); }
  std::vector<TParam>::iterator end() { return items_.end(); }
  std::vector<TParam>::const_iterator begin() const { return items_.begin(); }
  std::vector<TParam>::const_iterator end() const { return items_.end(); }

 private:
  std::vector<TParam> items_;
};

// How a driver writes parameter markers.
enum class TPlaceholderStyle {
  kQuestion,      // ?            (SQLite, MySQL, ODBC)
  kDollarNumber,  // $1, $2, ...  (PostgreSQL)
  kColonNumber,   // :1, :2, ...  (Oracle)
};

// A statement split at its parameter markers: ":name" (letters, digits, "_"), "::" for a literal
// colon; markers inside '...', "...", `...` and [...] quotes and inside -- and /* */ comments are
// text. Names holds one entry per marker, in order (a name may repeat).
struct TParsedSql {
  std::string Text;
  std::vector<std::string> Names;
};

TParsedSql ParseSqlParameters(std::string_view sql, TPlaceholderStyle style);
// The distinct parameter names of a statement, in the order of their first marker.
std::vector<std::string> SqlParameterNames(std::string_view sql);

}  // namespace pellorin::uni

#endif  // PELLORIN_UNI_PARAMS_H_
