/*
 * Builds column lists from a catalog result, an opened query or a tagged stream, and moves index
 * descriptions to and from the same kind of stream. A saved list opens with a begin marker that
 * carries its class id and closes with an end marker; an index inside an index list repeats that
 * frame, while fields follow a plain count without one. Loading from a stream clears the list and
 * then appends an element only once it has been read whole, but loading from a catalog result
 * appends to what is there. References and pointers handed out by the lookups last only until
 * Clear or the next stream load.
 */
#include "data/metadata.h"

#include <cstdio>

#include "data/db_kind.h"
#include "data/type_tables.h"
#include "platform/exception.h"
#include "platform/text.h"
#include "store/object_frame.h"

namespace pellorin {
namespace {

// Being noreturn, it lets the callers go straight on to the element access after their range
// check.
[[noreturn]] void ListIndexError(int index) {
  throw EListError("List index out of bounds (" + std::to_string(index) + ")");
}

// A count read from a stream: each item takes at least one byte, so a count beyond the bytes
// that remain is damage, caught before anything is built.
int32_t ReadCount(TValueReader& reader) {
  const int32_t count = reader.ReadInteger();
  if (count < 0) throw EStreamError("Invalid property value");
  // Runs before the caller's loop, so a damaged count fails here and not after many elements have
  // been built.
  reader.RequireRemaining(static_cast<uint64_t>(count));
  return count;
}

// The number between the first "(" and the first ")" of a type text, or the current value.
int32_t NumberInParentheses(std::string_view typeText, int32_t current) {
  // "varchar(50)" has its parentheses at 7 and 10, so the two characters from 8 on give 50;
  // "varchar" and "varchar(x)" keep the current value.
  const size_t open = typeText.find('(');
  const size_t close = typeText.find(')');
  if (open == std::string_view::npos || close == std::string_view::npos || close < open) return current;
  int32_t value;
  return TryStrToDecimalInt(typeText.substr(open + 1, close - open - 1), value) ? value : current;
}

// -1 marks a size the database did not report, which keeps it apart from a real 0.
int32_t IntegerOrUnknown(const uni::TField& field) { return field.IsNull() ? -1 : field.AsInteger(); }

}  // namespace

// These ids are part of the stored form: WriteBeginMarker puts them at its head, the first group
// in little-endian order (A190D2EB becomes EB D2 90 A1). With another id, streams saved earlier no
// longer match.
const TGuid TFieldMetadataList::kClassId = TGuid::FromText("{A190D2EB-0D12-4E80-9390-4C5E64E768BF}");
const TGuid IIndexMetadata::kClassId = TGuid::FromText("{0A6E0F71-C724-43F2-9D21-634218053875}");
const TGuid IIndexMetadataList::kClassId = TGuid::FromText("{47EF3AF4-5521-4978-9940-3090E674D7D8}");

// Has to mirror saveToStream value for value. A field has neither marker nor version of its own,
// so one value more or less shifts everything that follows it in the list.
void TFieldMetadata::loadFromStream(TValueReader& reader) {
  FieldName = reader.ReadString();
  TypeName = reader.ReadString();
  NotNull = reader.ReadBoolean();
  Precision = reader.ReadInteger();
  Length = reader.ReadInteger();
  Scale = reader.ReadInteger();
}

void TFieldMetadata::saveToStream(TValueWriter& writer) const {
  writer.WriteString(FieldName);
  writer.WriteString(TypeName);
  writer.WriteBoolean(NotNull);
  writer.WriteInteger(Precision);
  writer.WriteInteger(Length);
  writer.WriteInteger(Scale);
}

std::unique_ptr<IFieldMetadata> TFieldMetadata::Clone() const { return std::make_unique<TFieldMetadata>(*this); }

IFieldMetadata& TFieldMetadataList::GetItem(int index) const {
  if (index < 0 || index >= GetCount()) ListIndexError(index);
  return *fields_[static_cast<size_t>(index)];
}

// A linear search; the list keeps ownership of the result. Duplicate names are not prevented by
// Add, and then the earliest one wins.
IFieldMetadata* TFieldMetadataList::FindField(std::string_view name) const {
  for (const auto& field : fields_) {
    if (SameText(field->GetFieldName(), name)) return field.get();
  }
  return nullptr;
}

void TFieldMetadataList::Add(std::unique_ptr<IFieldMetadata> field) {
  if (field) fields_.push_back(std::move(field));
}

// Pass markerRead as true when the caller has already consumed the begin marker, for example to
// find out which class follows; reading it twice would fail.
void TFieldMetadataList::loadFromStream(TValueReader& reader, bool markerRead) {
  Clear();
  if (!markerRead) ReadBeginMarker(reader, kClassId);
  const int32_t count = ReadCount(reader);
  for (int32_t i = 0; i < count; ++i) {
    auto field = std::make_unique<TFieldMetadata>();
    // Read before it is appended, so a field cut off halfway never enters the list.
    field->loadFromStream(reader);
    fields_.push_back(std::move(field));
  }
  ReadEndMarker(reader, "TFieldMetadataList");
}

void TFieldMetadataList::saveToStream(TValueWriter& writer) const {
  WriteBeginMarker(writer, kClassId);
  writer.WriteInteger(GetCount());
  for (const auto& field : fields_) field->saveToStream(writer);
  WriteEndMarker(writer);
}

// Rewinds the rows first and leaves them at their end, so one result can be loaded several times
// if its cursor can go back. The sizes come from the numeric columns and are then refined from the
// MySQL type text where that column exists.
void TFieldMetadataList::LoadFromMetadata(uni::TDataSet& rows, int dbKind, const TTypeNameNormalizer& normalizer) {
  const bool hasMySqlType = rows.FieldIndex("MySQL_Type") >= 0;
  for (rows.First(); !rows.Eof(); rows.Next()) {
    auto field = std::make_unique<TFieldMetadata>();
    field->FieldName = rows.FieldByName("Column_Name").AsString();
    const std::string reported = rows.FieldByName("Data_Type").AsString();
    // An empty normalizer keeps the reported name. The order matters: TypeScopeKind below is asked
    // about the normalized name, not the reported one.
    field->TypeName = normalizer ? normalizer(dbKind, reported) : reported;
    field->Length = IntegerOrUnknown(rows.FieldByName("Data_Length"));
    field->Precision = IntegerOrUnknown(rows.FieldByName("Data_Precision"));
    field->Scale = IntegerOrUnknown(rows.FieldByName("Data_Scale"));
    const uni::TField nullable = rows.FieldByName("NullAble");
    const int32_t nullableValue = nullable.IsNull() ? -1 : nullable.AsInteger();
    // A NULL in NullAble becomes -1, which matches neither rule, so such a column counts as
    // nullable.
    field->NotNull = dbKind == kDBAccess ? nullableValue == 1 : nullableValue == 0;
    if (hasMySqlType) {
      const std::string typeText = rows.FieldByName("MySQL_Type").AsString();
      switch (TypeScopeKind(dbKind, field->TypeName)) {
        case kScopeLength:
          field->Length = NumberInParentheses(typeText, field->Length);
          break;
        case kScopeInteger:
          field->Precision = NumberInParentheses(typeText, field->Precision);
          break;
        case kScopeScope: {
          // Both numbers are needed here: "decimal(10,2)" gives the inner text "10,2" and so
          // precision 10 and scale 2, while "decimal(10)" has no comma and keeps the catalog's
          // sizes. Each side is parsed by itself, so an unreadable one leaves just its own value
          // unchanged.
          const size_t open = typeText.find('(');
          const size_t close = typeText.find(')');
          // Leaves the switch and not the row loop: the field is still appended, with the sizes
          // from the catalog.
          if (open == std::string::npos || close == std::string::npos || close < open) break;
          const std::string inner = typeText.substr(open + 1, close - open - 1);
          const size_t comma = inner.find(',');
          if (comma == std::string::npos) break;
          int32_t v;
          if (TryStrToDecimalInt(inner.substr(0, comma), v)) field->Precision = v;
          if (TryStrToDecimalInt(inner.substr(comma + 1), v)) field->Scale = v;
          break;
        }
        default:
          break;
      }
    }
    fields_.push_back(std::move(field));
  }
}

// Works from the column definitions alone and moves no cursor. Length and scale are set to -1
// because they are not taken from the definition.
std::unique_ptr<TFieldMetadataList> TFieldMetadataList::CreateFromQuery(const uni::TDataSet& query,
                                                                        const TStrings& typeMapping) {
  auto list = std::make_unique<TFieldMetadataList>();
  for (const uni::TFieldDef& def : query.FieldDefs()) {
    auto field = std::make_unique<TFieldMetadata>();
    field->FieldName = def.Name;
    field->TypeName = GetValue(typeMapping, uni::FieldTypeName(def.DataType));
    field->NotNull = def.Required;
    field->Length = -1;
    field->Precision = def.Precision;
    field->Scale = -1;
    list->fields_.push_back(std::move(field));
  }
  return list;
}

std::unique_ptr<TFieldMetadataList> TFieldMetadataList::Clone() const {
  auto copy = std::make_unique<TFieldMetadataList>();
  // Goes through the virtual Clone, so an element added through Add keeps its own class in the
  // copy.
  for (const auto& field : fields_) copy->fields_.push_back(field->Clone());
  return copy;
}

std::string TFieldMetadataList::ToString() const {
  std::string text;
  for (const auto& f : fields_) {
    text += Format("fieldname=%s\ttype=%s\tlength=%d\tprecision=%d\tscale=%d\tnotNull=%s\r\n",
                   {f->GetFieldName(), f->GetTypeName(), int64_t{f->GetLength()}, int64_t{f->GetPrecision()},
                    int64_t{f->GetScale()}, std::string(f->GetNotNull() ? "True" : "False")});
  }
  return text;
}

TTableMetadata& TTableMetadataList::GetItem(int index) const {
  if (index < 0 || index >= GetCount()) ListIndexError(index);
  return *tables_[static_cast<size_t>(index)];
}

IIndexField& IIndexMetadata::GetField(int index) const {
  if (index < 0 || index >= GetFieldCount()) ListIndexError(index);
  return *Fields[static_cast<size_t>(index)];
}

// One column without a destination name rules out the whole index; it is not reduced to its
// remaining columns.
bool IIndexMetadata::CanCreate() const {
  if (Skip || Fields.empty()) return false;
  for (const auto& field : Fields) {
    if (IsBlank(field->DestFieldName)) return false;
  }
  return true;
}

// Order counts: (X, Y) and (Y, X) differ. Names, uniqueness, the primary flag and sort direction
// are not compared, so two indexes that differ just in those are the same here.
bool IIndexMetadata::SameFields(const IIndexMetadata& other) const {
  if (Skip || other.Skip || Fields.size() != other.Fields.size()) return false;
  for (size_t i = 0; i < Fields.size(); ++i) {
    if (!SameText(Fields[i]->DestFieldName, other.Fields[i]->DestFieldName)) return false;
  }
  return true;
}

// Clear empties just the columns; the name and the flags are overwritten as they are read. After
// an error the object may therefore hold a mixture of new and old values.
void IIndexMetadata::loadFromStream(TValueReader& reader, bool markerRead) {
  Clear();
  if (!markerRead) ReadBeginMarker(reader, kClassId);
  ReadVersion(reader, ClassName(), 1);
  IndexName = reader.ReadString();
  IsPrimary = reader.ReadBoolean();
  IsUnique = reader.ReadBoolean();
  Skip = reader.ReadBoolean();
  reader.ReadListBegin();
  // The columns carry no count; the end-of-list mark ends them. CreateField lets a derived index
  // supply its own column class.
  while (!reader.EndOfList()) {
    auto field = CreateField();
    field->FieldName = reader.ReadString();
    field->DestFieldName = reader.ReadString();
    // The stream stores "ascending", the opposite of the member, so the value is negated here and
    // in saveToStream. Changing one side alone would reverse the sort order of every loaded
    // column.
    field->Descending = !reader.ReadBoolean();
    Fields.push_back(std::move(field));
  }
  reader.ReadListEnd();
  ReadEndMarker(reader, ClassName());
}

void IIndexMetadata::saveToStream(TValueWriter& writer) const {
  WriteBeginMarker(writer, kClassId);
  WriteVersion(writer, 1);
  writer.WriteString(IndexName);
  writer.WriteBoolean(IsPrimary);
  writer.WriteBoolean(IsUnique);
  writer.WriteBoolean(Skip);
  writer.WriteListBegin();
  for (const auto& field : Fields) {
    writer.WriteString(field->FieldName);
    writer.WriteString(field->DestFieldName);
    writer.WriteBoolean(!field->Descending);
  }
  writer.WriteListEnd();
  WriteEndMarker(writer);
}

IIndexMetadata& IIndexMetadataList::GetIndex(int index) const {
  if (index < 0 || index >= GetCount()) ListIndexError(index);
  return *Indexes[static_cast<size_t>(index)];
}

IIndexMetadata* IIndexMetadataList::FindPrimaryKey() const {
  for (const auto& index : Indexes) {
    if (index->IsPrimary) return index.get();
  }
  return nullptr;
}

void IIndexMetadataList::loadFromStream(TValueReader& reader, bool markerRead) {
  Clear();
  if (!markerRead) ReadBeginMarker(reader, kClassId);
  ReadVersion(reader, "TIndexMetadataList", 1);
  reader.ReadListBegin();
  while (!reader.EndOfList()) {
    auto index = CreateIndex();
    // Each inner index was saved with its own begin marker, hence false. If it fails, the indexes
    // before it stay in the list.
    index->loadFromStream(reader, false);
    Indexes.push_back(std::move(index));
  }
  reader.ReadListEnd();
  ReadEndMarker(reader, "TIndexMetadataList");
}

void IIndexMetadataList::saveToStream(TValueWriter& writer) const {
  WriteBeginMarker(writer, kClassId);
  WriteVersion(writer, 1);
  writer.WriteListBegin();
  for (const auto& index : Indexes) index->saveToStream(writer);
  writer.WriteListEnd();
  WriteEndMarker(writer);
}

}  // namespace pellorin
