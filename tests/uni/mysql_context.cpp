// MySQL and MariaDB: the server that scripts/test-servers starts (PELLORIN_TEST_MYSQL_*).
// Quirks: TIME and DATETIME keep milliseconds only when declared with a fraction, so the columns
// are TIME(3) and DATETIME(3); TEXT and BLOB hold 64 KiB, so large values go to LONGTEXT and
// LONGBLOB; BOOLEAN is TINYINT(1), read as ftBoolean.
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
    case kInteger: return "INT";
    case kBigInt: return "BIGINT";
    case kDouble: return "DOUBLE";
    case kDecimal: return "DECIMAL(28,10)";
    case kBoolean: return "BOOLEAN";
    case kDate: return "DATE";
    case kTime: return "TIME(3)";
    case kDateTime: return "DATETIME(3)";
    case kVarChar: return "VARCHAR(200)";
    case kMemo: return "LONGTEXT";
    case kBlob: return "LONGBLOB";
    case kVarBinary: return "VARBINARY(50)";
  }
  return {};
}

std::optional<uni::TConnectionParams> Params(std::string& whyNot) {
  return TestServerParams(TTestServer::kMySQL, whyNot);
}

const TRegisterContext kMySQL({.name = "MySQL",
                               .params = Params,
                               .columnType = ColumnType,
                               .fieldType = StandardFieldType,
                               .decimalDigits = 28,
                               .timeFractions = true,
                               .notNullViolationCode = 1048,  // ER_BAD_NULL_ERROR
                               .breakParams = [](uni::TConnectionParams p) {
                                 p.Password += "-wrong";
                                 return p;
                               }});

}  // namespace
}  // namespace pellorin::testing
