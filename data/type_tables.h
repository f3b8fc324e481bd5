#ifndef PELLORIN_DATA_TYPE_TABLES_H_
#define PELLORIN_DATA_TYPE_TABLES_H_

#include <string>
#include <string_view>

#include "store/string_utils.h"

// The per-dialect type tables of the main data module ("FieldMapping", "creatTableFieldScopeDef",
// ...): one section per database kind name, some with a "Default" section.
namespace pellorin {

// The section of the kind merged over the store's "Default" section: the Default lines, then
// every line of the kind's section set by name (replacing in place, an empty value removing the
// line). Empty when the store is not built in.
TStrings MergedTypeTable(std::string_view store, int dbKind);

// Scope kinds of a column type: 1 "type", 2 "length", 3 "integer", 4 "scope", 5 "AutoDetect",
// 0 for any other word (ASCII case ignored).
enum TScopeKind { kScopeNone = 0, kScopeType = 1, kScopeLength = 2, kScopeInteger = 3, kScopeScope = 4, kScopeAutoDetect = 5 };
TScopeKind ScopeKindOfWord(std::string_view word);
// The scope kind of a type name for a database kind, from "creatTableFieldScopeDef".
TScopeKind TypeScopeKind(int dbKind, std::string_view typeName);

}  // namespace pellorin

#endif  // PELLORIN_DATA_TYPE_TABLES_H_
