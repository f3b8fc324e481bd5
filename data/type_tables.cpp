/*
 * Combines the built-in type table of a database kind with the shared defaults and looks up in the
 * result which scope kind a column type has.
 */
#include "data/type_tables.h"

#include "data/db_kind.h"
#include "platform/text.h"
#include "store/data_module.h"

namespace pellorin {

TStrings MergedTypeTable(std::string_view store, int dbKind) {
  const TLumStringsComponet* table = BuiltinStore("MainDataModule", store);
  if (table == nullptr) return {};
  TStrings merged;
  if (const TStrings* defaults = table->FindSection("Default")) merged = *defaults;
  if (const TStrings* kind = table->FindSection(DBKindName(dbKind))) {
    for (const std::string& line : *kind) {
      // Splits at the first equals sign, so "A=b=c" sets A to "b=c"; a line without one is
      // skipped.
      const size_t eq = line.find('=');
      if (eq == std::string::npos) continue;
      SetValue(merged, std::string_view(line).substr(0, eq), std::string_view(line).substr(eq + 1));
    }
  }
  return merged;
}

TScopeKind ScopeKindOfWord(std::string_view word) {
  static constexpr std::string_view kWords[] = {"type", "length", "integer", "scope", "AutoDetect"};
  for (int i = 0; i < 5; ++i) {
    // The word order must match TScopeKind: "length" at index 1 gives 2, kScopeLength.
    if (SameText(kWords[i], word)) return static_cast<TScopeKind>(i + 1);
  }
  return kScopeNone;
}

TScopeKind TypeScopeKind(int dbKind, std::string_view typeName) {
  return ScopeKindOfWord(GetValue(MergedTypeTable("creatTableFieldScopeDef", dbKind), typeName));
}

}  // namespace pellorin
