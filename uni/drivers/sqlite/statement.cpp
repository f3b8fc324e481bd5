/*
 * Carries values between the library's types and SQLite statements in both directions. On the way
 * in, Prepare compiles the text and BindParams hands each parameter to BindValue, which picks the
 * bind call from the value's kind and the field type. On the way out, OpenCursor makes a
 * TSQLiteCursor, whose constructor takes the first step and describes the columns through
 * FieldDefFromDeclaredType; Fetch then reads rows through ReadColumn with those definitions.
 * Parameters must be bound before the cursor is opened, because opening it already runs the
 * statement.
 */
#include <sqlite3.h>

#include <cmath>
#include <cstdio>

#include "platform/text.h"
#include "uni/drivers/sqlite/sqlite_driver.h"

namespace pellorin::uni::sqlite {
namespace {

using enum TFieldType;

constexpr double kJulianDayOfDelphiEpoch = 2415018.5;  // 1899-12-30 00:00
// 1970-01-01 in days since 1899-12-30: its Julian day 2440587.5 less 2415018.5 is 25569.
constexpr double kUnixEpochDay = 25569.0;

bool Contains(const std::string& upper, const char* part) { return upper.find(part) != std::string::npos; }

// Reads "(a)" or "(a,b)" after the type name.
void ReadSizes(std::string_view declared, int& first, int& second) {
  // -1 means absent or not a number. "VARCHAR(50)" gives 50 and -1, "DECIMAL(10,2)" gives 10 and
  // 2, and a type without parentheses gives -1 twice.
  first = second = -1;
  const size_t open = declared.find('(');
  const size_t close = declared.find(')', open);
  if (open == std::string_view::npos || close == std::string_view::npos) return;
  const std::string inner(declared.substr(open + 1, close - open - 1));
  int32_t a = 0, b = 0;
  const size_t comma = inner.find(',');
  // Without a comma, substr(0, npos) takes the whole inner text.
  if (TryStrToInt(Trim(inner.substr(0, comma)), a)) first = a;
  if (comma != std::string::npos && TryStrToInt(Trim(inner.substr(comma + 1)), b)) second = b;
}

// Fixed-width, zero-padded fields make the text sort in time order. Any type other than ftDate and
// ftTime gets the full date and time, so a date value bound with an unspecified type loses neither
// part.
std::string DateText(TDateTime value, TFieldType type) {
  const TDateTimeParts p = DecodeDateTime(value);
  char buffer[64];
  if (type == ftDate) {
    std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02d", p.year, p.month, p.day);
  } else if (type == ftTime) {
    std::snprintf(buffer, sizeof buffer, "%02d:%02d:%02d.%03d", p.hour, p.minute, p.second, p.millisecond);
  } else {
    std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02d %02d:%02d:%02d.%03d", p.year, p.month, p.day, p.hour,
                  p.minute, p.second, p.millisecond);
  }
  return buffer;
}

// Call it straight after the bind: LastError reads the connection's most recent error, which
// another call on the connection could replace.
void CheckBind(sqlite3* db, int rc, std::string_view sql) {
  if (rc != SQLITE_OK) throw LastError(db, sql);
}

// Owns its statement but not the connection, which must stay open as long as the cursor is used. A
// statement that fails on its first step throws from the constructor, so no cursor exists for it.
class TSQLiteCursor : public IDriverCursor {
 public:
  TSQLiteCursor(sqlite3* db, StatementPtr statement, std::string sql)
      : db_(db), statement_(std::move(statement)), sql_(std::move(sql)) {
    // The first step tells the storage class of columns that have no declared type.
    const int rc = sqlite3_step(statement_.get());
    if (rc != SQLITE_ROW && rc != SQLITE_DONE) throw LastError(db_, sql_);
    pending_ = rc == SQLITE_ROW;
    const int count = sqlite3_column_count(statement_.get());
    for (int i = 0; i < count; ++i) {
      // An expression has no declared type: count(*) arrives here as null and becomes ftLargeint
      // from the INTEGER in the first row. If there is no first row, it becomes ftWideMemo.
      const char* declared = sqlite3_column_decltype(statement_.get(), i);
      TFieldDef def = FieldDefFromDeclaredType(sqlite3_column_name(statement_.get(), i), declared ? declared : "",
                                               pending_ ? sqlite3_column_type(statement_.get(), i) : SQLITE_NULL);
      const char* table = sqlite3_column_table_name(statement_.get(), i);
      const char* column = sqlite3_column_origin_name(statement_.get(), i);
      int notNull = 0, primaryKey = 0;
      // Table and column names are null for expressions, which have no constraint to look up, so
      // Required keeps its default for them.
      if (table != nullptr && column != nullptr &&
          sqlite3_table_column_metadata(db_, sqlite3_column_database_name(statement_.get(), i), table, column,
                                        nullptr, nullptr, &notNull, &primaryKey, nullptr) == SQLITE_OK) {
        def.Required = notNull != 0;
      }
      fields_.push_back(std::move(def));
    }
  }

  const std::vector<TFieldDef>& Fields() const override { return fields_; }

  bool Fetch(std::vector<TValue>& row) override {
    // The constructor has already stepped onto the first row when pending_ is set. Stepping again
    // before reading it would lose that row.
    if (!pending_) {
      if (done_) return false;
      const int rc = sqlite3_step(statement_.get());
      if (rc == SQLITE_DONE) {
        done_ = true;
        return false;
      }
      if (rc != SQLITE_ROW) throw LastError(db_, sql_);
    }
    pending_ = false;
    // Values are written into the caller's row in place, so passing the same vector to each Fetch
    // reuses its elements.
    row.resize(fields_.size());
    for (size_t i = 0; i < fields_.size(); ++i) ReadColumn(statement_.get(), static_cast<int>(i), fields_[i], row[i]);
    return true;
  }

 private:
  sqlite3* db_;
  StatementPtr statement_;
  std::string sql_;
  std::vector<TFieldDef> fields_;
  // True while the statement stands on the row found by the constructor and Fetch has not yet
  // delivered it.
  bool pending_ = false;
  bool done_ = false;
};

}  // namespace

void StatementDeleter::operator()(sqlite3_stmt* statement) const { sqlite3_finalize(statement); }

// Compiles the first statement in sql; tail, if given, is set to point into sql's own buffer just
// past it. Empty or comment-only text succeeds without producing a statement, so the returned
// pointer can be null.
StatementPtr Prepare(sqlite3* db, std::string_view sql, const char** tail) {
  sqlite3_stmt* statement = nullptr;
  const int rc = sqlite3_prepare_v2(db, sql.data(), static_cast<int>(sql.size()), &statement, tail);
  if (rc != SQLITE_OK) {
    // SQLite leaves the statement null on failure, so this does nothing and the error that
    // LastError reads next is kept.
    sqlite3_finalize(statement);
    throw LastError(db, sql);
  }
  return StatementPtr(statement);
}

// The value's kind decides the storage class, and the field type refines it where one kind can
// mean two things: a number may be a date, a string may hold binary data.
void BindValue(sqlite3* db, sqlite3_stmt* statement, int position, TFieldType type, const TValue& value,
               std::string_view sql) {
  int rc = SQLITE_OK;
  switch (value.Kind()) {
    case TValueKind::kNull:
      rc = sqlite3_bind_null(statement, position);
      break;
    case TValueKind::kInteger:
    case TValueKind::kLargeInt:
    case TValueKind::kBoolean:
      rc = sqlite3_bind_int64(statement, position, value.AsLargeInt());
      break;
    case TValueKind::kFloat:
      // A plain number given for a date type is taken as a TDateTime, so 25569.0 bound as ftDate
      // is stored as "1970-01-01", not as a REAL that ReadColumn would take for a Julian day.
      if (type == ftDate || type == ftTime || type == ftDateTime || type == ftTimeStamp) {
        const std::string text = DateText(value.AsFloat(), type);
        // SQLITE_TRANSIENT makes SQLite take its own copy; text is gone at the end of this block,
        // long before the statement is stepped.
        rc = sqlite3_bind_text(statement, position, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
      } else {
        rc = sqlite3_bind_double(statement, position, value.AsFloat());
      }
      break;
    case TValueKind::kBcd: {
      // SQLite has no decimal storage class, so text carries the digits exactly. A column with
      // numeric affinity may still store them as INTEGER or REAL, and ReadColumn accepts all
      // three.
      const std::string text = value.AsString();
      rc = sqlite3_bind_text(statement, position, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
      break;
    }
    case TValueKind::kDateTime:
    case TValueKind::kTimeStamp: {
      const std::string text = DateText(value.AsDateTime(), type);
      rc = sqlite3_bind_text(statement, position, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
      break;
    }
    case TValueKind::kString:
      // SQLite never treats a BLOB and a TEXT as equal, even with the same bytes, so string data
      // for a binary column has to be bound as a blob.
      if (type == ftBlob || type == ftBytes || type == ftVarBytes || type == ftOraBlob || type == ftGraphic) {
        rc = sqlite3_bind_blob64(statement, position, value.Text().data(), value.Text().size(), SQLITE_TRANSIENT);
      } else {
        rc = sqlite3_bind_text64(statement, position, value.Text().data(), value.Text().size(), SQLITE_TRANSIENT,
                                 SQLITE_UTF8);
      }
      break;
    case TValueKind::kBytes:
      rc = sqlite3_bind_blob64(statement, position, value.Text().data(), value.Text().size(), SQLITE_TRANSIENT);
      break;
  }
  CheckBind(db, rc, sql);
}

void BindParams(sqlite3* db, sqlite3_stmt* statement, const TBoundSql& sql) {
  // The loop stops at the shorter of the two counts: surplus parameters are ignored, and a marker
  // that is never bound counts as NULL in SQLite. Positions start at 1, hence i + 1.
  const int expected = sqlite3_bind_parameter_count(statement);
  for (int i = 0; i < expected && i < static_cast<int>(sql.Params.size()); ++i) {
    const TParam& param = *sql.Params[static_cast<size_t>(i)];
    BindValue(db, statement, i + 1, param.DataType, param.Value, sql.Original);
  }
}

TFieldDef FieldDefFromDeclaredType(std::string name, std::string_view declared, int storageClass) {
  TFieldDef def;
  def.Name = std::move(name);
  const std::string upper = AsciiUpperCase(Trim(declared));
  const std::string base = std::string(Trim(upper.substr(0, upper.find('('))));
  int first, second;
  ReadSizes(upper, first, second);
  // storageClass matters in this branch alone; a declared type always wins over what the first row
  // holds.
  if (upper.empty()) {
    switch (storageClass) {
      case SQLITE_INTEGER: def.DataType = ftLargeint; break;
      case SQLITE_FLOAT: def.DataType = ftFloat; break;
      case SQLITE_BLOB: def.DataType = ftBlob; break;
      default: def.DataType = ftWideMemo; break;
    }
    return def;
  }
  // The order of the tests matters: exact names come before substring tests. SMALLINT contains
  // "INT" and would become ftLargeint if that test came first, and BINARY(16) would become ftBlob
  // instead of ftBytes with size 16.
  if (base == "BOOLEAN" || base == "BOOL" || base == "BIT") {
    def.DataType = ftBoolean;
  } else if (base == "TINYINT") {
    def.DataType = ftShortint;
  } else if (base == "SMALLINT" || base == "INT2") {
    def.DataType = ftSmallint;
  } else if (base == "INT" || base == "MEDIUMINT" || base == "INT4") {
    def.DataType = ftInteger;
  } else if (Contains(upper, "INT")) {
    def.DataType = ftLargeint;  // INTEGER, BIGINT, INT8: SQLite integers hold 64 bits
  } else if (base == "DATE") {
    def.DataType = ftDate;
  } else if (base == "TIME") {
    def.DataType = ftTime;
  } else if (base == "DATETIME" || base == "TIMESTAMP") {
    def.DataType = ftDateTime;
  } else if (base == "MONEY" || base == "CURRENCY") {
    def.DataType = ftCurrency;
  } else if (base == "DECIMAL" || base == "NUMERIC" || base == "NUMBER") {
    def.DataType = ftFMTBcd;
    // The -1 of a missing size becomes 0, so 0 stands for "not declared", and Columns in the
    // metadata code reports it as null.
    def.Precision = first > 0 ? first : 0;
    def.Scale = second > 0 ? second : 0;
  } else if (Contains(upper, "CLOB") || base == "TEXT" || Contains(base, "MEMO") || base == "LONGTEXT" ||
             base == "MEDIUMTEXT") {
    def.DataType = ftWideMemo;
  } else if (Contains(upper, "CHAR")) {
    // Fixed-length names are matched exactly and everything else containing CHAR is variable:
    // CHAR(10) is ftFixedWideChar, NVARCHAR(10) is ftWideString.
    def.DataType = base == "CHAR" || base == "NCHAR" || base == "CHARACTER" ? ftFixedWideChar : ftWideString;
    def.Size = first > 0 ? first : 0;
  } else if (base == "BINARY" || base == "VARBINARY") {
    def.DataType = base == "BINARY" ? ftBytes : ftVarBytes;
    def.Size = first > 0 ? first : 0;
  } else if (Contains(upper, "BLOB") || Contains(upper, "BINARY") || base == "BYTEA" || base == "IMAGE") {
    def.DataType = ftBlob;
  } else if (Contains(upper, "REAL") || Contains(upper, "FLOA") || Contains(upper, "DOUB")) {
    def.DataType = ftFloat;
  } else if (base == "GUID" || base == "UUID") {
    def.DataType = ftGuid;
    def.Size = 38;
  } else {
    def.DataType = ftWideMemo;  // any other declared type keeps its values as text
  }
  return def;
}

// SQLite lets a row hold any storage class whatever the column declares, so each case takes the
// storage it can convert and otherwise breaks out to the fallback at the end.
void ReadColumn(sqlite3_stmt* statement, int i, const TFieldDef& def, TValue& value) {
  // Read before any other accessor: sqlite3_column_text and its kin may convert the value, after
  // which its type is no longer reliable.
  const int storage = sqlite3_column_type(statement, i);
  if (storage == SQLITE_NULL) {
    value.SetNull();
    return;
  }
  const auto text = [&] {
    const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(statement, i));
    // The byte count is asked for after the text, so it is the length of the UTF-8 form. The view
    // lasts until the next step or conversion, so value has to take the text now.
    return std::string_view(p ? p : "", static_cast<size_t>(sqlite3_column_bytes(statement, i)));
  };
  switch (def.DataType) {
    case ftBoolean:
      if (storage == SQLITE_INTEGER) return value.SetBoolean(sqlite3_column_int64(statement, i) != 0);
      break;
    case ftShortint:
    case ftSmallint:
    case ftInteger:
      if (storage == SQLITE_INTEGER) {
        const int64_t v = sqlite3_column_int64(statement, i);
        // SQLite does not enforce integer ranges: 5000000000 in an INT column exceeds 2147483647
        // and is returned as a large integer, not cut short.
        if (v >= INT32_MIN && v <= INT32_MAX) return value.SetInteger(static_cast<int32_t>(v));
        return value.SetLargeInt(v);
      }
      break;
    case ftLargeint:
      if (storage == SQLITE_INTEGER) return value.SetLargeInt(sqlite3_column_int64(statement, i));
      break;
    case ftFloat:
    case ftCurrency:
      if (storage == SQLITE_INTEGER || storage == SQLITE_FLOAT) return value.SetFloat(sqlite3_column_double(statement, i));
      break;
    case ftFMTBcd: {
      if (storage == SQLITE_INTEGER) return value.SetBcd(BcdFromInt64(sqlite3_column_int64(statement, i)));
      if (storage == SQLITE_FLOAT) return value.SetBcd(BcdFromDouble(sqlite3_column_double(statement, i)));
      TBcd bcd;
      // Text that is no number falls through and is returned as a string.
      if (storage == SQLITE_TEXT && TryStringToBcd(text(), bcd)) return value.SetBcd(bcd);
      break;
    }
    case ftDate:
    case ftTime:
    case ftDateTime: {
      if (storage == SQLITE_FLOAT) {
        // Julian day 2440587.5 gives 25569.0, which is 1970-01-01 00:00.
        return value.SetDateTime(sqlite3_column_double(statement, i) - kJulianDayOfDelphiEpoch);
      }
      if (storage == SQLITE_INTEGER) {
        // Unix time 86400 gives 25569 + 1 = 25570, which is 1970-01-02 00:00.
        return value.SetDateTime(kUnixEpochDay + static_cast<double>(sqlite3_column_int64(statement, i)) / 86400.0);
      }
      TDateTime dt;
      if (storage == SQLITE_TEXT && TryIsoTextToDateTime(text(), dt)) return value.SetDateTime(dt);
      break;
    }
    case ftBlob:
    case ftBytes:
    case ftVarBytes: {
      const auto* p = static_cast<const char*>(sqlite3_column_blob(statement, i));
      // A zero-length blob comes back as a null pointer, so an empty literal takes its place; it
      // stays an empty value, distinct from the NULL handled above.
      return value.SetBytes(std::string_view(p ? p : "", static_cast<size_t>(sqlite3_column_bytes(statement, i))));
    }
    default:
      break;
  }
  // A value whose storage does not fit the declared type keeps its own kind, so nothing is lost.
  switch (storage) {
    case SQLITE_INTEGER: return value.SetLargeInt(sqlite3_column_int64(statement, i));
    case SQLITE_FLOAT: return value.SetFloat(sqlite3_column_double(statement, i));
    case SQLITE_BLOB: {
      // Binary data in a text column is handed over as a string, so such a column does not switch
      // to bytes from one row to the next.
      if (IsTextType(def.DataType)) return value.SetString(text());
      const auto* p = static_cast<const char*>(sqlite3_column_blob(statement, i));
      return value.SetBytes(std::string_view(p ? p : "", static_cast<size_t>(sqlite3_column_bytes(statement, i))));
    }
    default: return value.SetString(text());
  }
}

std::unique_ptr<IDriverCursor> OpenCursor(sqlite3* db, StatementPtr statement, std::string sql) {
  return std::make_unique<TSQLiteCursor>(db, std::move(statement), std::move(sql));
}

}  // namespace pellorin::uni::sqlite
