/*
 * Keeps rows detached from their query: a layout list describes the columns, and a record holds
 * one field object per definition, with the value as raw bytes. Values enter by capture from
 * another field, by parsing text or from a stream, and leave through getters that decode the bytes
 * by the kind in the field's definition and convert to the requested type. Saving and loading are
 * mirror images and must change together. Fields point into the layout list and records point at
 * the list, so the list has to outlive its records and stay unmodified while they exist.
 */
#include "data/record.h"

#include <cmath>
#include <cstring>
#include <limits>

#include "data/locale_text.h"
#include "platform/exception.h"
#include "platform/text.h"
#include "store/global_options.h"
#include "store/object_frame.h"

namespace pellorin {
namespace {

// Marked noreturn so that callers can go straight on to the element access after the range test.
[[noreturn]] void ListIndexError(int index) {
  throw EListError("List index out of bounds (" + std::to_string(index) + ")");
}

// Copies the in-memory bytes, so T has to be trivially copyable and the result follows the byte
// order of the machine: int32_t 5 gives 05 00 00 00 on x86.
template <class T>
std::string RawOf(const T& value) {
  return std::string(reinterpret_cast<const char*>(&value), sizeof(T));
}

// A long double occupies more than its 10 value bytes, and the rest is padding with no defined
// content. Cutting it off keeps the padding out of the stream and out of the byte comparison in
// CompareValue.
std::string RawOfExtended(TExtended value) {
  char bytes[sizeof(TExtended)] = {};
  std::memcpy(bytes, &value, sizeof value);
  return std::string(bytes, 10);
}

// floor(size / 2) code units, ending at the first zero unit.
std::string TextOfUtf8ToUtf16LeBytes(std::string_view bytes) {
  std::u16string units;
  // Testing i + 1 drops an odd last byte and also copes with empty input, where size() - 1 would
  // wrap around. The bytes 41 00 42 00 43 give the units 0041 and 0042, so the text is "AB".
  for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
    // Going through unsigned char matters: a plain char of 0x80 or above could be sign-extended
    // and set the bits of the other half.
    const auto unit = static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                            (static_cast<unsigned char>(bytes[i + 1]) << 8));
    if (unit == 0) break;
    units += unit;
  }
  return Utf16ToUtf8(units);
}

[[noreturn]] void UnsupportedType(const std::string& name, uint8_t type) {
  throw Exception(Format("Can't convert field type  field name=%s field type=%s",
                         {name, std::string(uni::FieldTypeName(static_cast<uni::TFieldType>(type)))}));
}

// The finite test is needed because trunc of an infinity equals itself and would pass as whole.
bool IsWhole(double v) { return std::isfinite(v) && std::trunc(v) == v; }

}  // namespace

// These ids are written as the begin marker of a saved list or record and expected again on
// loading, so changing one makes data already saved unreadable.
const TGuid TDatasetFieldDefList::kClassId = TGuid::FromText("{67EEDC05-210B-4662-A9A3-4530CD5FFD89}");
const TGuid IReadDataRecord::kClassId = TGuid::FromText("{949152D8-7D47-4321-929C-DA434C0D4E51}");

// ---- field definitions ------------------------------------------------------------------------

void TDatasetFieldDefList::LoadFromQuery(const uni::TDataSet& query) {
  Clear();
  // The list is emptied before this test, so an inactive query leaves no columns instead of those
  // of an earlier query.
  if (!query.Active()) return;
  for (const uni::TFieldDef& def : query.FieldDefs()) {
    defs_.push_back({def.Name, static_cast<uint8_t>(def.DataType), def.Required});
  }
}

const TDatasetFieldDef& TDatasetFieldDefList::GetItem(int index) const {
  if (index < 0 || index >= GetCount()) ListIndexError(index);
  return defs_[static_cast<size_t>(index)];
}

// Linear search; when two columns share a name, the first one wins and the later one can be
// reached by index only.
int TDatasetFieldDefList::IndexOf(std::string_view name) const {
  for (size_t i = 0; i < defs_.size(); ++i) {
    if (SameText(defs_[i].Name, name)) return static_cast<int>(i);
  }
  return -1;
}

// The pointer goes into the vector, so it holds only until the list is next added to, cleared or
// loaded.
const TDatasetFieldDef* TDatasetFieldDefList::FindByName(std::string_view name) const {
  const int i = IndexOf(name);
  return i < 0 ? nullptr : &defs_[static_cast<size_t>(i)];
}

void TDatasetFieldDefList::loadFromStream(TValueReader& reader, bool markerRead) {
  Clear();
  // markerRead is true when the caller has already consumed the marker, for example to find out
  // which class follows; reading it again would shift all later reads.
  if (!markerRead) ReadBeginMarker(reader, kClassId);
  ReadVersion(reader, "TDatasetFieldDefList", 1);
  const int32_t count = reader.ReadInteger();
  if (count < 0) throw EStreamError("Invalid property value");
  // A definition takes at least one byte, so a count beyond the remaining input is refused before
  // the loop starts.
  reader.RequireRemaining(static_cast<uint64_t>(count));
  for (int32_t i = 0; i < count; ++i) {
    ReadVersion(reader, "TDatasetFieldDef", 1);
    TDatasetFieldDef def;
    def.Name = reader.ReadString();
    const int32_t type = reader.ReadInteger();
    // DataType is a single byte; without this test 256 would be stored as 0 and pass for another
    // type.
    if (type < 0 || type > 255) throw EStreamError("Invalid property value");
    def.DataType = static_cast<uint8_t>(type);
    def.Required = reader.ReadBoolean();
    defs_.push_back(std::move(def));
  }
  ReadEndMarker(reader, "TDatasetFieldDefList");
}

// The list has a version of its own and so does each definition, in the order loadFromStream
// expects.
void TDatasetFieldDefList::saveToStream(TValueWriter& writer) const {
  WriteBeginMarker(writer, kClassId);
  WriteVersion(writer, 1);
  writer.WriteInteger(GetCount());
  for (const TDatasetFieldDef& def : defs_) {
    WriteVersion(writer, 1);
    writer.WriteString(def.Name);
    writer.WriteInteger(def.DataType);
    writer.WriteBoolean(def.Required);
  }
  WriteEndMarker(writer);
}

// ---- capture and records ----------------------------------------------------------------------

std::string CaptureRawValue(const IReadDataField& field) {
  // The source's own kind selects the encoding, and ValueText and the getters rely on the same
  // one. NULL is not looked at here, so AssignFrom and CompareValue test it first.
  switch (field.GetDataType()) {
    case rftString: return Utf8ToUtf16LeBytes(field.GetAsString());
    case rftInteger: return RawOf(field.GetAsInteger());
    case rftExtended: return RawOfExtended(field.GetAsExtended());
    case rftInt64: return RawOf(field.GetAsLargeInt());
    case rftBoolean: return std::string(1, field.GetAsBoolean() ? '\1' : '\0');
    case rftFloat: return RawOf(field.GetAsFloat());
    case rftBCD: return RawOf(field.GetAsBCD());
    // The three date kinds share one 8-byte double; the kind decides only how it is shown as text.
    case rftDate:
    case rftTime:
    case rftDateTime: return RawOf(field.GetAsDateTime());
    case rttTimeStamp: return RawOf(field.GetAsSQLTimeStamp());
    // Memos, bytes and blobs pass through unchanged, whereas strings are re-encoded as UTF-16LE
    // above.
    default: return field.GetAsBytes();
  }
}

void WriteFieldForm(TValueWriter& writer, int index, uint8_t type, bool isNull, std::string_view data) {
  WriteVersion(writer, 1);
  writer.WriteInteger(index);
  writer.WriteInteger(type);
  writer.WriteBoolean(isNull);
  // A NULL field ends after the flag, with no size; TReadDataField_Hash::loadFromStream returns at
  // the same point.
  if (isNull) return;
  writer.WriteInteger(static_cast<int32_t>(data.size()));
  writer.Write(data.data(), data.size());
}

void IReadDataRecord::saveToStream(TValueWriter& writer) const {
  WriteBeginMarker(writer, kClassId);
  WriteVersion(writer, 1);
  // No field count is written. The reader takes the count from its own layout, so it needs the
  // same columns in the same order.
  for (int i = 0; i < GetFieldCount(); ++i) GetField(i).saveToStream(writer, i);
  WriteEndMarker(writer);
}

// FieldDefs is set before the body runs, so GetFieldCount already sees the layout; a null layout
// gives a record without fields.
TReadDataRecord_Hash::TReadDataRecord_Hash(const TDatasetFieldDefList* defs) : FieldDefs(defs) {
  for (int i = 0; i < GetFieldCount(); ++i) fields_.push_back(std::make_unique<TReadDataField_Hash>(&defs->GetItem(i)));
}

TReadDataField_Hash& TReadDataRecord_Hash::GetField(int index) const {
  // Tests the fields actually held, not the layout: after a load that threw midway there can be
  // fewer fields than definitions.
  if (index < 0 || index >= static_cast<int>(fields_.size())) ListIndexError(index);
  return *fields_[static_cast<size_t>(index)];
}

IReadDataField* TReadDataRecord_Hash::FieldByName(std::string_view name) const {
  const int i = IndexOfField(name);
  return i < 0 || i >= static_cast<int>(fields_.size()) ? nullptr : fields_[static_cast<size_t>(i)].get();
}

void TReadDataRecord_Hash::AssignFrom(const IReadDataRecord& record) {
  // The new fields are built aside and moved in at the end, so an exception during capture leaves
  // the old values in place. Success replaces the field objects, which resets their Changed marks
  // and invalidates pointers obtained earlier from FieldByName or GetField.
  std::vector<std::unique_ptr<TReadDataField_Hash>> fields;
  for (int i = 0; i < GetFieldCount(); ++i) {
    auto field = std::make_unique<TReadDataField_Hash>(&FieldDefs->GetItem(i));
    if (const IReadDataField* source = record.FieldByName(field->FieldDef->Name)) field->AssignFrom(*source);
    fields.push_back(std::move(field));
  }
  fields_ = std::move(fields);
}

void TReadDataRecord_Hash::MarkChanges(const IReadDataRecord& record) {
  for (int i = 0; i < static_cast<int>(fields_.size()); ++i) {
    // A field with no counterpart in the other record is skipped and keeps the Changed and NewData
    // of an earlier comparison.
    if (const IReadDataField* other = record.FieldByName(FieldDefs->GetItem(i).Name)) fields_[i]->CompareValue(*other);
  }
}

void TReadDataRecord_Hash::loadFromStream(TValueReader& reader, bool markerRead) {
  fields_.clear();
  // The stream does not describe its columns, so without a layout there would be nothing to read
  // the fields against.
  if (FieldDefs == nullptr) throw Exception("Record has no field definitions");
  if (!markerRead) ReadBeginMarker(reader, kClassId);
  ReadVersion(reader, "TReadDataRecord_Hash", 1);
  for (int i = 0; i < FieldDefs->GetCount(); ++i) {
    fields_.push_back(std::make_unique<TReadDataField_Hash>(&FieldDefs->GetItem(i)));
    fields_.back()->loadFromStream(reader, i);
  }
  ReadEndMarker(reader, "TReadDataRecord_Hash");
}

// ---- detached fields --------------------------------------------------------------------------

TReadDataFieldType TReadDataField_Hash::GetDataType() const {
  // FieldKindOfOrdinal reports an unsupported type as rftUnknown; getters that come through here
  // turn that into an exception, while ValueText calls the function directly and falls back to
  // text.
  const TReadDataFieldType kind = FieldKindOfOrdinal(FieldDef->DataType);
  if (kind == rftUnknown) UnsupportedType(FieldDef->Name, FieldDef->DataType);
  return kind;
}

// Clears Data together with the flag, because a NULL field is expected to hold no bytes.
void TReadDataField_Hash::SetNull() {
  Null = true;
  Data.clear();
}

void TReadDataField_Hash::AssignFrom(const IReadDataField& field) {
  if (field.IsNull()) {
    SetNull();
    return;
  }
  // The bytes follow the source's kind, but the getters decode them by this field's definition, so
  // the two kinds need the same byte layout. Null is cleared last, so a failing capture leaves the
  // field as it was.
  Data = CaptureRawValue(field);
  Null = false;
}

// Leaves Null and Data alone and records only the difference. NewIsNull is also true when nothing
// changed, so read Changed first: only with Changed set does NewIsNull mean that the new value is
// NULL.
void TReadDataField_Hash::CompareValue(const IReadDataField& field) {
  NewIsNull = field.IsNull();
  NewData.clear();
  if (NewIsNull) {
    Changed = !Null;
    return;
  }
  NewData = CaptureRawValue(field);
  // Compares representation, not numeric value: 5 held as a 4-byte integer differs from 5 captured
  // from an rftInt64 field as 8 bytes, and 0.0 differs from -0.0.
  if (NewData.size() == Data.size() && NewData == Data) {
    Changed = false;
    NewData.clear();
    NewIsNull = true;
  } else {
    Changed = true;
  }
}

void TReadDataField_Hash::saveToStream(TValueWriter& writer, int index) const {
  WriteFieldForm(writer, index, FieldDef->DataType, Null, Data);
}

void TReadDataField_Hash::loadFromStream(TValueReader& reader, int index) {
  ReadVersion(reader, "TReadDataField_Hash", 1);
  const int32_t found = reader.ReadInteger();
  // The stored position must match the one being read, which exposes a reader that has lost its
  // place or a layout in another order.
  if (found != index) {
    throw EStreamError(Format("TReadDataField_Hash.loadFromStream read index flage error! need=%d found=%d",
                              {int64_t{index}, int64_t{found}}));
  }
  const int32_t type = reader.ReadInteger();
  // The type has to be identical, not merely convertible, since the bytes below are kept without
  // conversion.
  if (type != FieldDef->DataType) {
    throw EStreamError(Format("TReadDataField_Hash.loadFromStream read datatype error! need=%s found=%s",
                              {std::string(uni::FieldTypeName(FieldDef->Type())),
                               type >= 0 && type < 256 ? std::string(uni::FieldTypeName(static_cast<uni::TFieldType>(type)))
                                                       : std::to_string(type)}));
  }
  Null = reader.ReadBoolean();
  Data.clear();
  if (Null) return;
  const int32_t size = reader.ReadInteger();
  if (size < 0) throw EStreamError("Stream read error");
  // Checked before the resize, so a damaged size does not lead to a huge allocation.
  reader.RequireRemaining(static_cast<uint64_t>(size));
  Data.resize(static_cast<size_t>(size));
  reader.Read(Data.data(), Data.size());
}

std::string TReadDataField_Hash::ValueText() const {
  // Yields a zero value when the size does not match instead of throwing, because Raw and
  // ConversionError call ValueText while composing their messages. Three bytes in an integer field
  // show as "0".
  const auto fixed = [&](auto value) -> decltype(value) {
    if (Data.size() != sizeof value) return decltype(value){};
    std::memcpy(&value, Data.data(), sizeof value);
    return value;
  };
  switch (FieldKindOfOrdinal(FieldDef->DataType)) {
    case rftInteger: return std::to_string(fixed(int32_t{}));
    case rftInt64: return std::to_string(fixed(int64_t{}));
    case rftExtended: {
      TExtended v = 0;
      if (Data.size() == 10) std::memcpy(&v, Data.data(), 10);
      return ExtendedToText(v);
    }
    case rftFloat: return FloatToText(fixed(double{}));
    case rftBoolean: return !Data.empty() && Data[0] != 0 ? "True" : "False";
    case rftBCD: return Data.size() == sizeof(uni::TBcd) ? BcdToText(fixed(uni::TBcd{})) : std::string();
    case rftDate: return DateToText(fixed(double{}));
    case rftTime: return TimeToText(fixed(double{}));
    case rftDateTime: return DateTimeToText(fixed(double{}));
    case rttTimeStamp: return DateTimeToText(uni::SQLTimeStampToDateTime(fixed(uni::TSQLTimeStamp{})));
    // Strings, memos, bytes, blobs and unknown kinds are all shown as UTF-16LE text.
    default: return TextOfUtf8ToUtf16LeBytes(Data);
  }
}

namespace {

// Reads the raw value of a fixed-size kind; a size that does not fit is damage and fails as a
// conversion error.
template <class T>
T Raw(const TReadDataField_Hash& f, TReadDataFieldType requested) {
  // Starts from zero so that, for an extended value, the bytes after the 10 copied ones are
  // defined.
  T value{};
  // A NULL field holds no bytes and fails here too, so test IsNull before using a getter on a
  // fixed-size kind.
  if (f.Data.size() < (std::is_same_v<T, TExtended> ? 10 : sizeof(T))) {
    throw EConvertError(Format("Error field data,source type=%s dest type=%s value=\"%s\"",
                               {std::string(FieldKindName(f.GetDataType())), std::string(FieldKindName(requested)),
                                f.ValueText()}));
  }
  std::memcpy(&value, f.Data.data(), std::is_same_v<T, TExtended> ? 10 : sizeof(T));
  return value;
}

[[noreturn]] void ConversionError(const TReadDataField_Hash& f, TReadDataFieldType requested) {
  throw EConvertError(Format("Error field data,source type=%s dest type=%s value=\"%s\"",
                             {std::string(FieldKindName(f.GetDataType())), std::string(FieldKindName(requested)),
                              f.ValueText()}));
}

// Bytes and blobs hold a value of the requested kind when their size is its size.
template <class T>
T FromBytes(const TReadDataField_Hash& f, TReadDataFieldType requested, size_t size = sizeof(T)) {
  // The size must match exactly: an 8-byte blob read as a 32-bit integer is an error, not its
  // first four bytes. Extended callers pass 10, since sizeof would count the padding.
  if (f.Data.size() != size) ConversionError(f, requested);
  T value{};
  std::memcpy(&value, f.Data.data(), size);
  return value;
}

// Serves the getters that can accept a double. Dates come out as their day number and booleans as
// 1 or 0; text and byte kinds must be handled by the caller beforehand, as they end in the error
// branch.
double NumberOf(const TReadDataField_Hash& f, TReadDataFieldType requested) {
  switch (f.GetDataType()) {
    case rftInteger: return Raw<int32_t>(f, requested);
    case rftInt64: return static_cast<double>(Raw<int64_t>(f, requested));
    case rftExtended: return static_cast<double>(Raw<TExtended>(f, requested));
    case rftFloat:
    case rftDate:
    case rftTime:
    case rftDateTime: return Raw<double>(f, requested);
    case rftBCD: return uni::BcdToDouble(Raw<uni::TBcd>(f, requested));
    case rftBoolean: return Raw<uint8_t>(f, requested) ? 1.0 : 0.0;
    case rttTimeStamp: return uni::SQLTimeStampToDateTime(Raw<uni::TSQLTimeStamp>(f, requested));
    default: ConversionError(f, requested);
  }
}

// A whole number from a stored value for the integer and boolean getters: integers as they are,
// floats and decimals when they have no fraction (decimals exactly), within the given range.
int64_t WholeOf(const TReadDataField_Hash& f, TReadDataFieldType requested, int64_t low, int64_t high) {
  int64_t v = 0;
  switch (f.GetDataType()) {
    case rftInteger: v = Raw<int32_t>(f, requested); break;
    case rftInt64: v = Raw<int64_t>(f, requested); break;
    case rftBoolean: v = Raw<uint8_t>(f, requested) ? 1 : 0; break;
    case rftExtended:
    case rftFloat: {
      const double d = f.GetDataType() == rftFloat ? Raw<double>(f, requested)
                                                   : static_cast<double>(Raw<TExtended>(f, requested));
      // The upper bound is exclusive because 2^63 is exact as a double but one more than int64_t
      // can hold, and casting an out-of-range double is undefined. So 3.0 gives 3, while 2.5, NaN
      // and 2^63 fail.
      if (!IsWhole(d) || d < -9.2233720368547758e18 || d >= 9.2233720368547758e18) ConversionError(f, requested);
      v = static_cast<int64_t>(d);
      break;
    }
    case rftBCD:
      if (!uni::TryBcdToInt64(Raw<uni::TBcd>(f, requested), v)) ConversionError(f, requested);
      break;
    // Date and timestamp kinds end here: they have no whole-number reading, although NumberOf
    // accepts them.
    default: ConversionError(f, requested);
  }
  // Narrows to the caller's range, so a stored 64-bit 2147483648 is fine for GetAsLargeInt but an
  // error for GetAsInteger, not a wrapped negative number.
  if (v < low || v > high) ConversionError(f, requested);
  return v;
}

}  // namespace

int32_t TReadDataField_Hash::GetAsInteger() const {
  switch (GetDataType()) {
    case rftString:
    case rftMemo: return TextToInteger(ValueText());
    case rftBytes:
    case rftBlob: return FromBytes<int32_t>(*this, rftInteger);
    default: return static_cast<int32_t>(WholeOf(*this, rftInteger, INT32_MIN, INT32_MAX));
  }
}

int64_t TReadDataField_Hash::GetAsLargeInt() const {
  switch (GetDataType()) {
    case rftString:
    case rftMemo: return TextToInt64(ValueText());
    case rftBytes:
    case rftBlob: return FromBytes<int64_t>(*this, rftInt64);
    default: return WholeOf(*this, rftInt64, INT64_MIN, INT64_MAX);
  }
}

bool TReadDataField_Hash::GetAsBoolean() const {
  switch (GetDataType()) {
    case rftString:
    case rftMemo: return TextToBool(ValueText());
    // Any non-zero byte counts as true in boolean, byte and blob fields.
    case rftBoolean: return Raw<uint8_t>(*this, rftBoolean) != 0;
    case rftBytes:
    case rftBlob: return FromBytes<uint8_t>(*this, rftBoolean) != 0;
    // Numbers are stricter than stored booleans: 0 and 1 convert, while 2 or -1 raises the
    // conversion error.
    default: return WholeOf(*this, rftBoolean, 0, 1) == 1;
  }
}

double TReadDataField_Hash::GetAsFloat() const {
  switch (GetDataType()) {
    case rftString:
    case rftMemo: return TextToFloat(ValueText());
    case rftBytes:
    case rftBlob: return FromBytes<double>(*this, rftFloat);
    default: return NumberOf(*this, rftFloat);
  }
}

TExtended TReadDataField_Hash::GetAsExtended() const {
  switch (GetDataType()) {
    case rftString:
    case rftMemo: return TextToExtended(ValueText());
    // Read directly, because NumberOf would round the value to a double.
    case rftExtended: return Raw<TExtended>(*this, rftExtended);
    // The 64-bit mantissa holds any int64_t exactly; by way of a double, 9007199254740993 would
    // become 9007199254740992.
    case rftInt64: return static_cast<TExtended>(Raw<int64_t>(*this, rftExtended));
    case rftBytes:
    case rftBlob: return FromBytes<TExtended>(*this, rftExtended, 10);
    default: return NumberOf(*this, rftExtended);
  }
}

TDateTime TReadDataField_Hash::GetAsDateTime() const {
  switch (GetDataType()) {
    case rftString:
    case rftMemo: return TextToDateTime(ValueText());
    // Refused explicitly, since NumberOf would turn true into day number 1.0. ConversionError does
    // not return, so control cannot run into the next case.
    case rftBoolean: ConversionError(*this, rftDateTime);
    case rftBytes:
    case rftBlob: return FromBytes<double>(*this, rftDateTime);
    default: return NumberOf(*this, rftDateTime);
  }
}

uni::TSQLTimeStamp TReadDataField_Hash::GetAsSQLTimeStamp() const {
  switch (GetDataType()) {
    case rftString:
    case rftMemo: return uni::DateTimeToSQLTimeStamp(TextToDateTime(ValueText()));
    // Copied as stored, without the detour through a floating-point day number that the other
    // kinds take.
    case rttTimeStamp: return Raw<uni::TSQLTimeStamp>(*this, rttTimeStamp);
    case rftBoolean: ConversionError(*this, rttTimeStamp);
    case rftBytes:
    case rftBlob: return FromBytes<uni::TSQLTimeStamp>(*this, rttTimeStamp);
    default: return uni::DateTimeToSQLTimeStamp(NumberOf(*this, rttTimeStamp));
  }
}

uni::TBcd TReadDataField_Hash::GetAsBCD() const {
  switch (GetDataType()) {
    case rftString:
    case rftMemo: return TextToBcd(ValueText());
    case rftBCD: return Raw<uni::TBcd>(*this, rftBCD);
    // Integers are converted without passing through a double, which keeps all digits of large
    // 64-bit values; kinds without a case of their own go through NumberOf.
    case rftInteger: return uni::BcdFromInt64(Raw<int32_t>(*this, rftBCD));
    case rftInt64: return uni::BcdFromInt64(Raw<int64_t>(*this, rftBCD));
    case rftBoolean: return uni::BcdFromInt64(Raw<uint8_t>(*this, rftBCD) ? 1 : 0);
    case rftBytes:
    case rftBlob: return FromBytes<uni::TBcd>(*this, rftBCD);
    default: return uni::BcdFromDouble(NumberOf(*this, rftBCD));
  }
}

std::string TReadDataField_Hash::GetAsString() const {
  // Tested before the type, so a NULL field of an unsupported type gives an empty string instead
  // of an exception.
  if (Null) return {};
  // Called only for its exception: ValueText alone would show an unsupported type as text.
  GetDataType();
  return ValueText();
}

void TReadDataField_Hash::SetAsText(std::string_view text) {
  // The option is looked up only for blank text. When it is off, a blank is stored as it stands in
  // string and memo fields and goes to the parser for the other parsed kinds.
  if (IsBlank(text) && GetGlobalBool("BlankStrIsNull")) {
    SetNull();
    return;
  }
  Null = false;
  const TReadDataFieldType kind = FieldKindOfOrdinal(FieldDef->DataType);
  // The encodings have to match those of CaptureRawValue, otherwise CompareValue would report a
  // change for a typed value equal to the captured one.
  switch (kind) {
    case rftString:
    case rftMemo: Data = Utf8ToUtf16LeBytes(text); break;
    case rftInteger: Data = RawOf(TextToInteger(text)); break;
    case rftExtended: Data = RawOfExtended(TextToExtended(text)); break;
    case rftInt64: Data = RawOf(TextToInt64(text)); break;
    case rftBoolean: Data = std::string(1, TextToBool(text) ? '\1' : '\0'); break;
    case rftFloat: Data = RawOf(TextToFloat(text)); break;
    case rftBCD: Data = RawOf(TextToBcd(text)); break;
    case rftDate: Data = RawOf(TextToDate(text)); break;
    case rftTime: Data = RawOf(TextToTime(text)); break;
    case rftDateTime: Data = RawOf(TextToDateTime(text)); break;
    case rttTimeStamp: Data = RawOf(uni::DateTimeToSQLTimeStamp(TextToDateTime(text))); break;
    default: break;  // unknown kinds, bytes and blobs keep their bytes
  }
}

}  // namespace pellorin
