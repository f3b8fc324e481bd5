#ifndef PELLORIN_UNI_DRIVERS_SQLITE_SQLITE_DRIVER_H_
#define PELLORIN_UNI_DRIVERS_SQLITE_SQLITE_DRIVER_H_

#include <memory>
#include <string>
#include <string_view>

#include "uni/driver.h"
#include "uni/error.h"

struct sqlite3;
struct sqlite3_stmt;

// The "SQLite" driver over libsqlite3. Dates and times are stored as ISO 8601 text; on reading,
// ISO text, Julian day numbers (REAL) and Unix times (INTEGER) are understood.
namespace pellorin::uni::sqlite {

// Owns a prepared statement.
struct StatementDeleter {
  void operator()(sqlite3_stmt* statement) const;
};
using StatementPtr = std::unique_ptr<sqlite3_stmt, StatementDeleter>;

// The error of the connection's last call.
EDatabaseError LastError(sqlite3* db, std::string_view sql);
// Prepares one statement; throws EDatabaseError.
StatementPtr Prepare(sqlite3* db, std::string_view sql, const char** tail = nullptr);
// Binds the parameters of a bound statement in marker order; throws EDatabaseError.
void BindParams(sqlite3* db, sqlite3_stmt* statement, const TBoundSql& sql);
// Binds one value for a column of the given type at a 1-based position.
void BindValue(sqlite3* db, sqlite3_stmt* statement, int position, TFieldType type, const TValue& value,
               std::string_view sql);

// The field type and size, precision and scale of a declared column type ("VARCHAR(50)",
// "DECIMAL(10,2)", "INTEGER"); the storage class of a first value serves when there is none.
TFieldDef FieldDefFromDeclaredType(std::string name, std::string_view declared, int storageClass);
// Reads column i of the current row into value, by the column's field type.
void ReadColumn(sqlite3_stmt* statement, int i, const TFieldDef& def, TValue& value);

// A cursor over a prepared, bound statement, positioned before its first step.
std::unique_ptr<IDriverCursor> OpenCursor(sqlite3* db, StatementPtr statement, std::string sql);

std::unique_ptr<IDriverCursor> Metadata(sqlite3* db, std::string_view kind, const TStrings& restrictions);

std::unique_ptr<IDriverBulkInsert> NewBulkInsert(sqlite3* db, const TBulkInsertSpec& target);

}  // namespace pellorin::uni::sqlite

#endif  // PELLORIN_UNI_DRIVERS_SQLITE_SQLITE_DRIVER_H_
