#ifndef PELLORIN_DATA_DB_KIND_H_
#define PELLORIN_DATA_DB_KIND_H_

#include <string>
#include <string_view>

namespace pellorin {

// Database kinds. The codes are stored in error files and dumps; they never change.
enum TDBKind : int {
  kDBMySQL = 1,
  kDBOracle = 2,
  kDBDB2 = 3,
  kDBAccess = 4,
  kDBMSSQL = 5,
  kDBPostgreSQL = 6,
  kDBFirebird = 7,
  kDBSQLite = 8,
  kDBExcel = 9,
  kDBUnknown = 255,
  // Not a database: marks a failure of the field conversion stage in error entries.
  kDBConvertFieldType = 10000,
};

// "MySQL" .. "Excel" for codes 1..9; empty for any other code.
std::string DBKindName(int code);
// The code of a kind name (ASCII case ignored); 255 for a name not in the table.
int DBKindCode(std::string_view name);

}  // namespace pellorin

#endif  // PELLORIN_DATA_DB_KIND_H_
