/*
 * Maps the field types of the data-access library to the program's smaller set of value kinds, and
 * maps kinds back to types and names. Many types share one kind, so the way back gives one
 * representative: ftWord becomes rftInteger, which returns as ftInteger.
 */
#include "data/field_kind.h"

namespace pellorin {

TReadDataFieldType FieldKindOfOrdinal(uint8_t ordinal) {
  using enum uni::TFieldType;
  // The top bit is masked off before the comparison, so 0x83 is treated like 0x03.
  switch (static_cast<uni::TFieldType>(ordinal & 0x7F)) {
    // An unknown type is carried as text, so rftUnknown does not survive a round trip: it gives
    // ftUnknown, which gives rftString.
    case ftUnknown: case ftString: case ftFixedChar: case ftWideString: case ftFixedWideChar:
      return rftString;
    case ftSmallint: case ftInteger: case ftWord: case ftAutoInc: case ftLongWord: case ftShortint: case ftByte:
      return rftInteger;
    case ftExtended: return rftExtended;
    case ftLargeint: return rftInt64;
    case ftBoolean: return rftBoolean;
    case ftFloat: case ftCurrency: return rftFloat;
    case ftBCD: case ftFMTBcd: return rftBCD;
    case ftDate: return rftDate;
    case ftTime: return rftTime;
    case ftDateTime: return rftDateTime;
    case ftTimeStamp: case ftOraTimeStamp: case ftOraInterval: return rttTimeStamp;
    case ftBytes: case ftVarBytes: return rftBytes;
    case ftMemo: case ftFmtMemo: case ftOraClob: case ftWideMemo: return rftMemo;
    case ftBlob: case ftGraphic: case ftTypedBinary: case ftOraBlob: case ftStream: return rftBlob;
    default: return rftUnknown;
  }
}

TReadDataFieldType FieldKindOf(uni::TFieldType type) { return FieldKindOfOrdinal(static_cast<uint8_t>(type)); }

uni::TFieldType FieldTypeOfKind(TReadDataFieldType kind) {
  using enum uni::TFieldType;
  // Indexed by the kind's ordinal, so the entries have to follow the order of TReadDataFieldType.
  static constexpr uni::TFieldType kTypes[] = {ftUnknown, ftString, ftInteger, ftExtended, ftLargeint,
                                               ftBoolean, ftFloat,  ftBCD,     ftDate,     ftTime,
                                               ftDateTime, ftTimeStamp, ftBytes, ftMemo, ftBlob};
  return kind < std::size(kTypes) ? kTypes[kind] : ftUnknown;
}

std::string_view FieldKindName(TReadDataFieldType kind) {
  static constexpr std::string_view kNames[] = {
      "rftUnknown", "rftString", "rftInteger", "rftExtended", "rftInt64", "rftBoolean", "rftFloat", "rftBCD",
      "rftDate", "rftTime", "rftDateTime", "rttTimeStamp", "rftBytes", "rftMemo", "rftBlob"};
  // A value beyond the table, such as a damaged byte from a file, gives an empty name.
  return kind < std::size(kNames) ? kNames[kind] : std::string_view();
}

}  // namespace pellorin
