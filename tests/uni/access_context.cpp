// Access: the real test file testV2003.mdb (Jet 4) from ../shared/testdata/access, opened
// read-only. Quirks: the driver cannot write, so the suite's writing tests skip; its read-only
// tests use the existing table Table1.
#include <unistd.h>

#include "tests/uni/driver_context.h"

namespace pellorin::testing {
namespace {

using uni::TFieldType;

std::optional<uni::TConnectionParams> Params(std::string& whyNot) {
  const std::string file =
      std::string(PELLORIN_SOURCE_DIR) + "/../shared/testdata/access/testV2003.mdb";
  if (access(file.c_str(), R_OK) != 0) {
    whyNot = "the Access test files are absent (" + file + ")";
    return std::nullopt;
  }
  uni::TConnectionParams params;
  params.ProviderName = "Access";
  params.Database = file;
  return params;
}

const TRegisterContext kAccess({.name = "Access",
                                .params = Params,
                                .columnType = [](TTestType) { return std::string(); },
                                .fieldType = [](TTestType) { return TFieldType::ftUnknown; },
                                .readOnly = true,
                                .breakParams =
                                    [](uni::TConnectionParams p) {
                                      p.Database = "/nonexistent/folder/missing.mdb";
                                      return p;
                                    },
                                .existingTable = "Table1"});

}  // namespace
}  // namespace pellorin::testing
