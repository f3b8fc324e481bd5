/*
 * Answers requests for column and index metadata by querying information_schema and reshaping the
 * answer into rows with a fixed set of fields. Metadata picks the query by kind, and the chosen
 * function builds a TRestriction from the caller's options, which supplies the WHERE clause and
 * runs the statement through OpenCursor. The result is read to its end before it is converted and
 * handed out in a TRowsCursor, so it no longer occupies the connection when the caller starts
 * reading. Errors from the server pass through to the caller as they are.
 */
#include <mysql.h>

#include <optional>

#include "platform/text.h"
#include "uni/drivers/mysql/mysql_driver.h"

namespace pellorin::uni::mysql {
namespace {

using enum TFieldType;

// The WHERE clause of the restrictions, their values bound as parameters. Names compare exactly:
// information_schema compares without regard to case, so the plain comparison (which lets the
// server open just the named table) is followed by a binary one.
class TRestriction {
 public:
  explicit TRestriction(const TStrings& restrictions) {
    const std::string schema = UnquoteIdentifier(OptionValue(restrictions, "TABLE_SCHEMA"));
    const std::string table = UnquoteIdentifier(OptionValue(restrictions, "TABLE_NAME"));
    if (schema.empty()) {
      // Without a schema the search stays in the connection's current database. When none is
      // selected, DATABASE() is NULL, the comparison is never true and the result is empty.
      where_ = " WHERE TABLE_SCHEMA = DATABASE()";
    } else {
      // Each name fills two markers, hence the two Add calls; markers are matched by position, so
      // the calls must follow the order in which the clauses are appended.
      where_ = " WHERE TABLE_SCHEMA = ? AND CAST(TABLE_SCHEMA AS BINARY) = CAST(? AS BINARY)";
      Add(schema);
      Add(schema);
    }
    if (!table.empty()) {
      where_ += " AND TABLE_NAME = ? AND CAST(TABLE_NAME AS BINARY) = CAST(? AS BINARY)";
      Add(table);
      Add(table);
    }
  }

  // Rows of "SELECT ... FROM view" with the restriction, then the rest of the statement.
  std::vector<std::vector<TValue>> Rows(const SessionPtr& session, const std::string& select, const std::string& rest) {
    TBoundSql sql;
    sql.Text = sql.Original = select + where_ + rest;
    // The statement gets pointers into params_, so they are taken only after the constructor's
    // last Add, and this object has to live until the cursor is done.
    for (int i = 0; i < params_.Count(); ++i) sql.Params.push_back(&params_[i]);
    auto cursor = OpenCursor(session, sql, false);
    std::vector<std::vector<TValue>> rows;
    std::vector<TValue> row;
    while (cursor->Fetch(row)) rows.push_back(row);
    return rows;
  }

 private:
  void Add(const std::string& value) { params_.Add("p" + std::to_string(params_.Count())).SetString(value); }

  std::string where_;
  TParams params_;
};

// A whole number from information_schema, whose unsigned BIGINT columns read as decimals.
TValue Whole(const TValue& value) {
  if (value.IsNull()) return TValue();
  int64_t number = 0;
  if (value.Kind() == TValueKind::kBcd) {
    // A decimal that does not fit in 64 bits is handed back unchanged rather than cut.
    if (!TryBcdToInt64(value.AsBcd(), number)) return value;
  } else {
    number = value.AsLargeInt();
  }
  // Narrows to the smaller kind where the number fits: a precision of 10 becomes an Integer, while
  // the LONGTEXT length 4294967295 stays a LargeInt.
  if (number >= INT32_MIN && number <= INT32_MAX) return TValue::Integer(static_cast<int32_t>(number));
  return TValue::LargeInt(number);
}

TValue Text(const TValue& value) { return value.IsNull() ? TValue() : TValue::String(value.AsString()); }

std::unique_ptr<IDriverCursor> Columns(const SessionPtr& session, const TStrings& restrictions) {
  std::vector<TFieldDef> fields = {{"TABLE_NAME", ftWideString},   {"Column_Name", ftWideString},
                                   {"Data_Type", ftWideString},    {"Data_Length", ftInteger},
                                   {"Data_Precision", ftInteger}, {"Data_Scale", ftInteger},
                                   {"NullAble", ftInteger},        {"POSITION", ftInteger}};
  std::vector<std::vector<TValue>> rows;
  TRestriction restriction(restrictions);
  for (const auto& r : restriction.Rows(session,
                                        "SELECT TABLE_NAME, COLUMN_NAME, DATA_TYPE, CHARACTER_MAXIMUM_LENGTH, "
                                        "NUMERIC_PRECISION, NUMERIC_SCALE, IS_NULLABLE, ORDINAL_POSITION FROM "
                                        "information_schema.COLUMNS",
                                        " ORDER BY TABLE_NAME, ORDINAL_POSITION")) {
    // IS_NULLABLE arrives as the text YES or NO and is turned into 1 or 0.
    rows.push_back({Text(r[0]), Text(r[1]), Text(r[2]), Whole(r[3]), Whole(r[4]), Whole(r[5]),
                    TValue::Integer(SameText(r[6].AsString(), "YES") ? 1 : 0), Whole(r[7])});
  }
  return std::make_unique<TRowsCursor>(std::move(fields), std::move(rows));
}

// The primary key first, then the other indexes by name.
constexpr char kIndexOrder[] = " ORDER BY TABLE_NAME, INDEX_NAME <> 'PRIMARY', INDEX_NAME";

std::unique_ptr<IDriverCursor> Indexes(const SessionPtr& session, const TStrings& restrictions) {
  std::vector<TFieldDef> fields = {{"TABLE_NAME", ftWideString}, {"INDEX_NAME", ftWideString},
                                   {"UNIQUE", ftInteger}, {"PRIMARY_KEY", ftInteger}};
  std::vector<std::vector<TValue>> rows;
  TRestriction restriction(restrictions);
  // STATISTICS has one row per indexed column, so the grouping folds an index of three columns
  // into one row. In kIndexOrder the comparison with 'PRIMARY' yields 0 for the primary key and 1
  // for the rest, which sorts the key first.
  for (const auto& r : restriction.Rows(
           session, "SELECT TABLE_NAME, INDEX_NAME, MIN(NON_UNIQUE) FROM information_schema.STATISTICS",
           std::string(" GROUP BY TABLE_NAME, INDEX_NAME") + kIndexOrder)) {
    const std::string name = r[1].AsString();
    // The server reports NON_UNIQUE, so the flag is inverted here: 0 becomes UNIQUE = 1.
    rows.push_back({Text(r[0]), TValue::String(name), TValue::Integer(r[2].AsLargeInt() == 0 ? 1 : 0),
                    TValue::Integer(name == "PRIMARY" ? 1 : 0)});
  }
  return std::make_unique<TRowsCursor>(std::move(fields), std::move(rows));
}

std::unique_ptr<IDriverCursor> IndexColumns(const SessionPtr& session, const TStrings& restrictions) {
  std::vector<TFieldDef> fields = {{"TABLE_NAME", ftWideString},   {"INDEX_NAME", ftWideString},
                                   {"COLUMN_NAME", ftWideString},  {"COLUMN_POSITION", ftInteger},
                                   {"SORT_ORDER", ftWideString}};
  std::vector<std::vector<TValue>> rows;
  TRestriction restriction(restrictions);
  // No grouping here, as every column of an index is wanted; SEQ_IN_INDEX is added to the shared
  // order to keep them in key order.
  for (const auto& r : restriction.Rows(session,
                                        "SELECT TABLE_NAME, INDEX_NAME, COLUMN_NAME, SEQ_IN_INDEX, COLLATION FROM "
                                        "information_schema.STATISTICS",
                                        std::string(kIndexOrder) + ", SEQ_IN_INDEX")) {
    const char* order = r[4].AsString() == "D" ? "DESC" : "ASC";
    rows.push_back({Text(r[0]), Text(r[1]), Text(r[2]), Whole(r[3]), TValue::String(order)});
  }
  return std::make_unique<TRowsCursor>(std::move(fields), std::move(rows));
}

}  // namespace

std::unique_ptr<IDriverCursor> Metadata(const SessionPtr& session, std::string_view kind,
                                        const TStrings& restrictions) {
  if (SameText(kind, "COLUMNS")) return Columns(session, restrictions);
  if (SameText(kind, "Indexes")) return Indexes(session, restrictions);
  if (SameText(kind, "IndexColumns")) return IndexColumns(session, restrictions);
  // The code is the library's own and the SQL state is empty, because the server was never asked.
  throw EDatabaseError(kProvider, kLibraryError, "", "Unknown metadata kind \"" + std::string(kind) + "\"");
}

}  // namespace pellorin::uni::mysql
