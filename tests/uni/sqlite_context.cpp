// SQLite: a fresh database file per test run. Quirks: NUMERIC columns keep 15 significant
// digits (their values become doubles); dates are ISO text.
#include <stdlib.h>

#include "tests/uni/driver_context.h"

namespace pellorin::testing {
namespace {

using enum TTestType;
using uni::TFieldType;

// SQLite takes only an affinity from these names: DECIMAL(28,10) means NUMERIC, and its 28 digits
// are not enforced.
std::string ColumnType(TTestType type) {
  switch (type) {
    case kSmallInt: return "SMALLINT";
    case kInteger: return "INT";
    case kBigInt: return "BIGINT";
    case kDouble: return "DOUBLE";
    case kDecimal: return "DECIMAL(28,10)";
    case kBoolean: return "BOOLEAN";
    case kDate: return "DATE";
    case kTime: return "TIME";
    case kDateTime: return "DATETIME";
    case kVarChar: return "VARCHAR(200)";
    case kMemo: return "TEXT";
    case kBlob: return "BLOB";
    case kVarBinary: return "VARBINARY(50)";
  }
  return {};
}

std::optional<uni::TConnectionParams> Params(std::string&) {
  // Made once per process, so every call returns the same file and a later connection finds the
  // tables of an earlier one. The pattern is a local array because mkdtemp writes the folder's
  // name into it.
  static const std::string file = [] {
    char pattern[] = "/tmp/pellorin-sqlite-XXXXXX";
    return std::string(mkdtemp(pattern)) + "/conformance.db";
  }();
  uni::TConnectionParams params;
  params.ProviderName = "SQLite";
  params.Database = file;
  // Only the folder exists at this point, not the database file.
  params.SpecificOptions = {"SQLite.ForceCreateDatabase=True"};
  return params;
}

// 1299 is SQLite's extended result code, 19 + 5 * 256; the plain constraint code 19 would not tell
// NOT NULL from other constraints.
const TRegisterContext kSQLite({.name = "SQLite",
                                .params = Params,
                                .columnType = ColumnType,
                                .fieldType = StandardFieldType,
                                .decimalDigits = 15,
                                .timeFractions = true,
                                .notNullViolationCode = 1299,  // SQLITE_CONSTRAINT_NOTNULL
                                .breakParams = [](uni::TConnectionParams p) {
                                  // The create option stays in p, but SQLite does not create
                                  // missing folders, so opening still fails.
                                  p.Database = "/nonexistent/folder/x.db";
                                  return p;
                                }});

}  // namespace
}  // namespace pellorin::testing
