#ifndef PELLORIN_DATA_FIELD_KIND_H_
#define PELLORIN_DATA_FIELD_KIND_H_

#include <cstdint>
#include <string_view>

#include "uni/field_type.h"

namespace pellorin {

// The program's own value kinds; the ordinals are stored in files.
enum TReadDataFieldType : uint8_t {
  rftUnknown = 0, rftString, rftInteger, rftExtended, rftInt64, rftBoolean, rftFloat, rftBCD,
  rftDate, rftTime, rftDateTime, rttTimeStamp, rftBytes, rftMemo, rftBlob,
};

// The kind of a data-set field type (only its low 7 bits count); rftUnknown for types the
// program does not carry (ftGuid, ftADT, ...).
TReadDataFieldType FieldKindOf(uni::TFieldType type);
TReadDataFieldType FieldKindOfOrdinal(uint8_t ordinal);
// The data-set field type a kind is given as a parameter type (rftString: ftString, ...).
uni::TFieldType FieldTypeOfKind(TReadDataFieldType kind);
// The enumeration name: "rftString", "rttTimeStamp".
std::string_view FieldKindName(TReadDataFieldType kind);

}  // namespace pellorin

#endif  // PELLORIN_DATA_FIELD_KIND_H_
