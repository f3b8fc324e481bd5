/*
 * Maps the suite's column types to field types and holds the list of driver contexts that the
 * tests run over.
 */
#include "tests/uni/driver_context.h"

namespace pellorin::testing {

// The list is built on first call, so it exists before any TRegisterContext in another file adds
// to it during static initialization, whatever order those files start in.
std::vector<TDriverContext>& DriverContexts() {
  static std::vector<TDriverContext> contexts;
  return contexts;
}

uni::TFieldType StandardFieldType(TTestType type) {
  using enum TTestType;
  using uni::TFieldType;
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
  // Reached only by a value outside the enumeration.
  return TFieldType::ftUnknown;
}

}  // namespace pellorin::testing
