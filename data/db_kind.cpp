/*
 * Converts between database kind codes and names through one table in code order: code n sits at
 * index n - 1, so 6 gives kNames[5], "PostgreSQL".
 */
#include "data/db_kind.h"

#include "platform/text.h"

namespace pellorin {
namespace {

constexpr std::string_view kNames[] = {"MySQL", "Oracle", "DB2", "Access", "MSSQL", "PostgreSQL", "Firebird",
                                       "SQLite", "Excel"};

}  // namespace

std::string DBKindName(int code) {
  return code >= 1 && code <= 9 ? std::string(kNames[code - 1]) : std::string();
}

int DBKindCode(std::string_view name) {
  for (int i = 0; i < 9; ++i) {
    if (SameText(kNames[i], name)) return i + 1;
  }
  return kDBUnknown;
}

}  // namespace pellorin
