#ifndef PELLORIN_TABLES_BUILTIN_TABLES_H_
#define PELLORIN_TABLES_BUILTIN_TABLES_H_

#include <span>
#include <string_view>

namespace pellorin::tables {

// One built-in table file as compiled into the program: tables/<module>/<store>.txt. The text
// is in the table file form described in docs/formats.md ("Built-in table files"); the store
// layer parses it (store/data_module.h).
struct BuiltinTable {
  std::string_view module;
  std::string_view store;
  std::string_view text;
};

// Every compiled-in table, ordered by path. The texts live for the whole program.
std::span<const BuiltinTable> BuiltinTables();

}  // namespace pellorin::tables

#endif  // PELLORIN_TABLES_BUILTIN_TABLES_H_
