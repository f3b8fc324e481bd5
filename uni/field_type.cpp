/*
 * Maps field types to their names and back through one table indexed by ordinal, and sorts the
 * types into large-object, memo and text groups.
 */
#include "uni/field_type.h"

#include "platform/text.h"

namespace pellorin::uni {
namespace {

// The position is the ordinal, so the order must match the enumeration. A name left out would
// still compile: later names would shift by one and the last entry would be empty.
constexpr std::string_view kNames[kFieldTypeCount] = {
    "ftUnknown", "ftString", "ftSmallint", "ftInteger", "ftWord", "ftBoolean", "ftFloat",
    "ftCurrency", "ftBCD", "ftDate", "ftTime", "ftDateTime", "ftBytes", "ftVarBytes", "ftAutoInc",
    "ftBlob", "ftMemo", "ftGraphic", "ftFmtMemo", "ftParadoxOle", "ftDBaseOle", "ftTypedBinary",
    "ftCursor", "ftFixedChar", "ftWideString", "ftLargeint", "ftADT", "ftArray", "ftReference",
    "ftDataSet", "ftOraBlob", "ftOraClob", "ftVariant", "ftInterface", "ftIDispatch", "ftGuid",
    "ftTimeStamp", "ftFMTBcd", "ftFixedWideChar", "ftWideMemo", "ftOraTimeStamp", "ftOraInterval",
    "ftLongWord", "ftShortint", "ftByte", "ftExtended", "ftConnection", "ftParams", "ftStream",
};

}  // namespace

std::string_view FieldTypeName(TFieldType type) {
  const auto i = static_cast<size_t>(type);
  return i < std::size(kNames) ? kNames[i] : std::string_view();
}

std::optional<TFieldType> FieldTypeFromName(std::string_view name) {
  // A linear search; the index of the match is the ordinal, and an unknown name gives nullopt.
  for (size_t i = 0; i < std::size(kNames); ++i) {
    if (SameText(kNames[i], name)) return static_cast<TFieldType>(i);
  }
  return std::nullopt;
}

// The groups overlap: ftWideMemo is a large object, a memo and text, while ftBlob is a large
// object alone.
bool IsLobType(TFieldType type) {
  using enum TFieldType;
  switch (type) {
    case ftBlob: case ftMemo: case ftGraphic: case ftFmtMemo: case ftParadoxOle: case ftDBaseOle:
    case ftTypedBinary: case ftOraBlob: case ftOraClob: case ftWideMemo: case ftStream:
      return true;
    default:
      return false;
  }
}

bool IsMemoType(TFieldType type) {
  using enum TFieldType;
  return type == ftMemo || type == ftFmtMemo || type == ftOraClob || type == ftWideMemo;
}

bool IsTextType(TFieldType type) {
  using enum TFieldType;
  // Memo types come in through IsMemoType, so a type added there becomes text as well.
  return type == ftString || type == ftFixedChar || type == ftWideString ||
         type == ftFixedWideChar || IsMemoType(type);
}

}  // namespace pellorin::uni
