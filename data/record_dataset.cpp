/*
 * Serves field values from the current row of an open query, through the same interface that
 * detached records offer. The record takes ownership of the query and its metadata and builds one
 * field per column. A field holds pointers, an index and a type ordinal but no value: its getters
 * fetch the column anew, so after the query moves to another row the same fields give that row's
 * values. The fields must not outlive the record that owns the query.
 */
#include "data/record.h"

#include "platform/exception.h"
#include "platform/text.h"

namespace pellorin {

TReadDataField_DataSet::TReadDataField_DataSet(const uni::TDataSet* dataSet, const IFieldMetadata* metadata, int index)
    : DataSet(dataSet), Metadata(metadata), Index(index) {
  if (dataSet == nullptr || index < 0 || index >= dataSet->FieldCount()) {
    throw Exception("not found field,filed index=\"" + std::to_string(index) + "\"");
  }
  // The metadata name wins over the position: the ordinal comes from the column of that name, or
  // from the column at index when there is no metadata or no such name.
  const int named = metadata ? dataSet->FieldIndex(metadata->GetFieldName()) : -1;
  typeOrdinal_ = static_cast<uint8_t>(dataSet->FieldDefs()[static_cast<size_t>(named >= 0 ? named : index)].DataType);
}

TReadDataFieldType TReadDataField_DataSet::GetDataType() const {
  const uni::TField column = Column();
  const TReadDataFieldType kind = FieldKindOf(column.DataType());
  if (kind == rftUnknown) {
    throw Exception(Format("Can't convert field type  field name=%s field type=%s",
                           {column.FieldName(), std::string(uni::FieldTypeName(column.DataType()))}));
  }
  return kind;
}

std::string TReadDataField_DataSet::GetFieldName() const { return Column().FieldName(); }

std::string TReadDataField_DataSet::GetAsBytes() const {
  const uni::TField column = Column();
  // Text columns give their text as UTF-16 code units, as a detached field stores it.
  if (uni::IsTextType(column.DataType())) return Utf8ToUtf16LeBytes(column.AsString());
  return column.AsBytes();
}

int64_t TReadDataField_DataSet::GetAsLargeInt() const {
  const uni::TField column = Column();
  // Only ftLargeint is read through the 64-bit getter; each other column type goes through
  // AsInteger.
  return column.DataType() == uni::TFieldType::ftLargeint ? column.AsLargeInt() : column.AsInteger();
}

bool TReadDataField_DataSet::HasValue() const {
  const uni::TField column = Column();
  if (column.IsNull()) return false;
  // Non-NULL is not enough here: empty text or zero-length bytes give false, while a number such
  // as 0 reaches the default case and gives true.
  if (column.IsBlob()) return column.BlobSize() > 0;
  switch (FieldKindOf(column.DataType())) {
    case rftString:
    case rftMemo: return !column.AsString().empty();
    case rftBytes:
    case rftBlob: return !column.AsBytes().empty();
    default: return true;
  }
}

void TReadDataField_DataSet::saveToStream(TValueWriter& writer, int index) const {
  const bool isNull = IsNull();
  WriteFieldForm(writer, index, typeOrdinal_, isNull, isNull ? std::string() : CaptureRawValue(*this));
}

TReadDataRecord_DataSet::TReadDataRecord_DataSet(std::unique_ptr<uni::TDataSet> query,
                                                 std::unique_ptr<TFieldMetadataList> metadata)
    : query_(std::move(query)), metadata_(metadata ? std::move(metadata) : std::make_unique<TFieldMetadataList>()) {
  // By now the parameter query has been moved from, so the loop must use query_.
  for (int i = 0; i < query_->FieldCount(); ++i) {
    const IFieldMetadata* field = metadata_->FindField(query_->FieldDefs()[static_cast<size_t>(i)].Name);
    fields_.push_back(std::make_unique<TReadDataField_DataSet>(query_.get(), field, i));
  }
}

IReadDataField* TReadDataRecord_DataSet::FieldByName(std::string_view name) const {
  for (const auto& field : fields_) {
    // A column without metadata is skipped, so it can be reached by index only.
    if (field->Metadata != nullptr && SameText(field->Metadata->GetFieldName(), name)) return field.get();
  }
  return nullptr;
}

IReadDataField& TReadDataRecord_DataSet::GetField(int index) const {
  if (index < 0 || index >= GetFieldCount()) throw EListError("List index out of bounds (" + std::to_string(index) + ")");
  return *fields_[static_cast<size_t>(index)];
}

}  // namespace pellorin
