// SQLite: a fresh database file per test run. Quirks: NUMERIC columns keep 15 significant
// digits (their values become doubles); dates are ISO text.
#include <stdlib.h>

#include "tests/uni/driver_context.h"

namespace pellorin::testing {
namespace {

using enum TTestType;
using uni::TFieldType;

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

TFieldType FieldType(TTestType type) {
  switch (type) {
    case kSmallInt: return TFieldType::ftSmallint;
    case kInteger: return TFieldType::ftInteger;
    case kBigInt: return TFieldType::ftLargeint;
    case kDouble: return TFieldType::ftFloat;
    case kDecimal: return TFieldType::ftFMTBcd;
    case kBoolean: return TFieldType::ftBoolean;
    case kDate: return TFieldType::ftDate;
    case kTime: return TFieldType::ftTime;
    case kDateTime: return TFieldType::ftDateTime;
    case kVarChar: return TFieldType::ftWideString;
    case kMemo: return TFieldType::ftWideMemo;
    case kBlob: return TFieldType::ftBlob;
    case kVarBinary: return TFieldType::ftVarBytes;
  }
  return TFieldType::ftUnknown;
}

std::optional<uni::TConnectionParams> Params(std::string&) {
  static const std::string file = [] {
    char pattern[] = "/tmp/pellorin-sqlite-XXXXXX";
    return std::string(mkdtemp(pattern)) + "/conformance.db";
  }();
  uni::TConnectionParams params;
  params.ProviderName = "SQLite";
  params.Database = file;
  params.SpecificOptions = {"SQLite.ForceCreateDatabase=True"};
  return params;
}

const TRegisterContext kSQLite({.name = "SQLite",
                                .params = Params,
                                .columnType = ColumnType,
                                .fieldType = FieldType,
                                .decimalDigits = 15,
                                .timeFractions = true,
                                .notNullViolationCode = 1299,  // SQLITE_CONSTRAINT_NOTNULL
                                .breakParams = [](uni::TConnectionParams p) {
                                  p.Database = "/nonexistent/folder/x.db";
                                  return p;
                                }});

}  // namespace
}  // namespace pellorin::testing
