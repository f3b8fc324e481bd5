// PostgreSQL: the server scripts/test-servers starts (PELLORIN_TEST_PG_*). Quirks: bytea is the
// only binary type, so the short-binary column is a bytea too and reads back as ftBlob; NOT
// NULL violations are SQLSTATE 23502, whose number stands in for a native code.
#include <cstdlib>

#include "tests/support/test_servers.h"
#include "tests/uni/driver_context.h"

namespace pellorin::testing {
namespace {

using enum TTestType;
using uni::TFieldType;

std::string ColumnType(TTestType type) {
  switch (type) {
    case kSmallInt: return "SMALLINT";
    case kInteger: return "INTEGER";
    case kBigInt: return "BIGINT";
    case kDouble: return "DOUBLE PRECISION";
    case kDecimal: return "NUMERIC(28,10)";
    case kBoolean: return "BOOLEAN";
    case kDate: return "DATE";
    case kTime: return "TIME";
    case kDateTime: return "TIMESTAMP";
    case kVarChar: return "VARCHAR(200)";
    case kMemo: return "TEXT";
    case kBlob: return "BYTEA";
    case kVarBinary: return "BYTEA";
  }
  return {};
}

// bytea is the only binary type, so the short-binary column reads back as ftBlob too.
TFieldType FieldType(TTestType type) { return type == kVarBinary ? TFieldType::ftBlob : StandardFieldType(type); }

std::optional<uni::TConnectionParams> Params(std::string& whyNot) {
  return TestServerParams(TTestServer::kPostgreSQL, whyNot);
}

const TRegisterContext kPostgreSQL({.name = "PostgreSQL",
                                    .params = Params,
                                    .columnType = ColumnType,
                                    .fieldType = FieldType,
                                    .decimalDigits = 28,
                                    .timeFractions = true,
                                    .notNullViolationCode = uni::SqlStateNativeCode("23502"),
                                    .breakParams = [](uni::TConnectionParams p) {
                                      p.Password += "-wrong";
                                      return p;
                                    }});

}  // namespace
}  // namespace pellorin::testing
