#ifndef PELLORIN_TESTS_UNI_DRIVER_CONTEXT_H_
#define PELLORIN_TESTS_UNI_DRIVER_CONTEXT_H_

#include <functional>
#include <ostream>
#include <optional>
#include <string>
#include <vector>

#include "uni/connection.h"

// What the driver conformance suite needs to know about one driver: how to reach a database,
// how to spell each test column type, and the database's quirks, declared and explained here
// instead of being special-cased in the tests.
namespace pellorin::testing {

// The kinds of test column, each written and read back by the suite.
enum class TTestType {
  kSmallInt, kInteger, kBigInt, kDouble, kDecimal, kBoolean, kDate, kTime, kDateTime,
  kVarChar, kMemo, kBlob, kVarBinary,
};

struct TDriverContext {
  std::string name;  // the provider name, also the test's parameter name
  // Connection parameters of a scratch database, or nullopt with the reason to skip.
  std::function<std::optional<uni::TConnectionParams>(std::string& whyNot)> params;
  // The declared type of a test column ("VARCHAR(200)"); empty when the database has none.
  std::function<std::string(TTestType)> columnType;
  // The field type such a column reads back as.
  std::function<uni::TFieldType(TTestType)> fieldType;
  // Significant digits a decimal column keeps (SQLite stores NUMERIC values as doubles).
  int decimalDigits = 28;
  // Whether a time column keeps milliseconds.
  bool timeFractions = true;
  // The database refuses a NULL in a NOT NULL column with this native code (a failing row).
  int notNullViolationCode = 0;
  // The database cannot be written through this driver (Access files): the tests that create
  // tables skip and say so.
  bool readOnly = false;
  // Parameters that cannot connect (a missing file, a wrong password).
  std::function<uni::TConnectionParams(uni::TConnectionParams)> breakParams;
  // A table that already holds rows, for the suite's reading tests on databases it cannot
  // write (Access files); empty: those tests create and fill a scratch table instead.
  std::string existingTable{};
};

inline void PrintTo(const TDriverContext& context, std::ostream* os) { *os << context.name; }

// The field types most databases read the test columns back as: ftSmallint, ftInteger,
// ftLargeint, ftFloat, ftFMTBcd, ftBoolean, ftDate, ftTime, ftDateTime, ftWideString,
// ftWideMemo, ftBlob, ftVarBytes.
uni::TFieldType StandardFieldType(TTestType type);

// Contexts register themselves from their own files.
std::vector<TDriverContext>& DriverContexts();
struct TRegisterContext {
  explicit TRegisterContext(TDriverContext context) { DriverContexts().push_back(std::move(context)); }
};

}  // namespace pellorin::testing

#endif  // PELLORIN_TESTS_UNI_DRIVER_CONTEXT_H_
