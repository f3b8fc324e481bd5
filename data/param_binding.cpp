/*
 * Binds one source field to one query parameter, choosing the setter by the destination kind and,
 * for blob destinations, by the source kind. NULLs and, on request, blank texts are settled first,
 * so the switch sees only values to convert. SetNullParam and BindText keep the large-object type
 * consistent between NULL and filled values.
 */
#include "data/record.h"

#include "platform/text.h"
#include "store/string_utils.h"

namespace pellorin {
namespace {

using uni::TFieldType;

// The large-object type applies only to large objects: a memo with ftOraClob gets a NULL of that
// type, an integer gets the type of its kind. IsLob is read before SetNull and set again after it,
// so the mark does not depend on what SetNull does.
void SetNullParam(uni::TParam& param, TReadDataFieldType destKind, TFieldType lobType) {
  const bool lob = param.IsLob || destKind == rftMemo || destKind == rftBlob;
  param.SetNull(lobType != TFieldType::ftUnknown && lob ? lobType : FieldTypeOfKind(destKind));
  if (lob) param.IsLob = true;
}

bool IsTextKind(TReadDataFieldType kind) { return kind == rftString || kind == rftMemo; }

// Text as large-object content, or the empty string for an empty text.
void BindText(uni::TParam& param, const std::string& text, TFieldType lobType) {
  if (text.empty()) {
    param.SetString("");
  } else {
    param.LoadLob(Utf8ToUtf16LeBytes(text), TFieldType::ftWideMemo);
    // Changes the declared type alone; the content stays UTF-16LE.
    if (lobType != TFieldType::ftUnknown) param.DataType = lobType;
  }
}

}  // namespace

void SetParamFromField(uni::TParam& param, TReadDataFieldType destKind, bool blankIsNull, TFieldType lobType,
                       const IReadDataField& field, bool destNotNull) {
  const bool dateKind = destKind == rftDate || destKind == rftTime || destKind == rftDateTime;
  if (field.IsNull() && (!dateKind || !destNotNull)) {
    SetNullParam(param, destKind, lobType);
    return;
  }
  if (field.IsNull()) {
    // A NOT NULL date column gets the date-time 0 (1899-12-30 00:00) for a NULL.
    param.SetDateTime(0, FieldTypeOfKind(destKind));
    return;
  }
  const TReadDataFieldType sourceKind = field.GetDataType();
  // Without blankIsNull, or for a source that is not text, blank and empty stay false and the
  // value goes straight to its conversion.
  const bool textSource = blankIsNull && IsTextKind(sourceKind);
  const std::string text = textSource ? field.GetAsString() : std::string();
  const bool blank = textSource && IsBlank(text);
  const bool empty = textSource && text.empty();
  const bool oracleClob = destKind == rftMemo && lobType == TFieldType::ftOraClob;
  // Two blanks become NULL for an integer but are kept for a string, where only "" becomes NULL.
  // The kinds exempted here decide for themselves in the switch.
  if (blank && destKind != rftString && destKind != rftBytes && destKind != rftBlob && !oracleClob) {
    SetNullParam(param, destKind, lobType);
    return;
  }
  switch (destKind) {
    case rftString:
      if (empty) return SetNullParam(param, destKind, lobType);
      return param.SetString(textSource ? text : field.GetAsString());
    case rftInteger: return param.SetInteger(field.GetAsInteger());
    case rftExtended:
    case rftFloat: return param.SetFloat(field.GetAsFloat());
    case rftInt64: return param.SetLargeInt(field.GetAsLargeInt());
    case rftBoolean: return param.SetBoolean(field.GetAsBoolean());
    case rftBCD: return param.SetBcd(field.GetAsBCD());
    case rftDate:
    case rftTime:
    case rftDateTime: return param.SetDateTime(field.GetAsDateTime(), FieldTypeOfKind(destKind));
    case rttTimeStamp: return param.SetTimeStamp(field.GetAsSQLTimeStamp());
    case rftBytes: return param.SetBytes(field.GetAsBytes());
    case rftMemo: {
      const std::string value = textSource ? text : field.GetAsString();
      // Loaded as the string stands, without the UTF-16LE conversion that BindText makes.
      if (oracleClob) return param.LoadLob(value, TFieldType::ftOraClob);
      return BindText(param, value, TFieldType::ftUnknown);
    }
    case rftBlob:
      // A blob destination takes the value in the source's own type, so a number is bound as a
      // number and not as text.
      switch (sourceKind) {
        case rftString: return param.SetString(field.GetAsString());
        case rftInteger: return param.SetInteger(field.GetAsInteger());
        case rftInt64: return param.SetLargeInt(field.GetAsLargeInt());
        case rftBoolean: return param.SetBoolean(field.GetAsBoolean());
        case rftFloat:
        case rftExtended: return param.SetFloat(field.GetAsFloat());
        case rftBCD: {
          const uni::TBcd bcd = field.GetAsBCD();
          // Binds the memory image of the struct, so the bytes follow the layout of uni::TBcd.
          return param.SetBytes(std::string_view(reinterpret_cast<const char*>(&bcd), sizeof bcd));
        }
        case rftDate:
        case rftTime:
        case rftDateTime: return param.SetDateTime(field.GetAsDateTime());
        case rttTimeStamp: return param.SetTimeStamp(field.GetAsSQLTimeStamp());
        case rftBytes: return param.SetBytes(field.GetAsBytes());
        case rftMemo:
          if (blank) return SetNullParam(param, destKind, lobType);
          return BindText(param, field.GetAsString(), lobType == TFieldType::ftUnknown ? TFieldType::ftWideMemo : lobType);
        default:
          return param.LoadLob(field.GetAsBytes(), lobType == TFieldType::ftUnknown ? TFieldType::ftBlob : lobType);
      }
    default:
      SetNullParam(param, destKind, lobType);
  }
}

}  // namespace pellorin
