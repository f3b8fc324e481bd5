#ifndef PELLORIN_UNI_FIELD_TYPE_H_
#define PELLORIN_UNI_FIELD_TYPE_H_

#include <cstdint>
#include <optional>
#include <string_view>

namespace pellorin::uni {

// The data-set field types of result columns and parameters. The ordinals are stored in binary
// files (record streams) and the names key the type tables; both are fixed.
enum class TFieldType : uint8_t {
  ftUnknown = 0, ftString, ftSmallint, ftInteger, ftWord, ftBoolean, ftFloat, ftCurrency, ftBCD,
  ftDate, ftTime, ftDateTime, ftBytes, ftVarBytes, ftAutoInc, ftBlob, ftMemo, ftGraphic,
  ftFmtMemo, ftParadoxOle, ftDBaseOle, ftTypedBinary, ftCursor, ftFixedChar, ftWideString,
  ftLargeint, ftADT, ftArray, ftReference, ftDataSet, ftOraBlob, ftOraClob, ftVariant,
  ftInterface, ftIDispatch, ftGuid, ftTimeStamp, ftFMTBcd, ftFixedWideChar, ftWideMemo,
  ftOraTimeStamp, ftOraInterval, ftLongWord, ftShortint, ftByte, ftExtended, ftConnection,
  ftParams, ftStream,
};

constexpr int kFieldTypeCount = 49;

// "ftString" for TFieldType::ftString; empty for an ordinal outside the enumeration.
std::string_view FieldTypeName(TFieldType type);
// The type of a name, compared without regard to ASCII case.
std::optional<TFieldType> FieldTypeFromName(std::string_view name);

// Large-object columns: memo and binary large objects, Oracle LOBs, streams.
bool IsLobType(TFieldType type);
// Text columns (fixed, variable and wide), memo types included.
bool IsTextType(TFieldType type);
bool IsMemoType(TFieldType type);

}  // namespace pellorin::uni

#endif  // PELLORIN_UNI_FIELD_TYPE_H_
