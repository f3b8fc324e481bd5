#include "data/record.h"

#include "platform/exception.h"
#include "platform/text.h"
#include "store/object_frame.h"

namespace pellorin {

TReadDataField_DataSet::TReadDataField_DataSet(const uni::TDataSet* dataSet, const IFieldMetadata* metadata, int index)
    : DataSet(dataSet), Metadata(metadata), Index(index) {
  if (dataSet == nullptr || index < 0 || index >= dataSet->FieldCount()) {
    throw Exception("not found field,filed index=\"" + std::to_string(index) + "\"");
  }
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
  return column.DataType() == uni::TFieldType::ftLargeint ? column.AsLargeInt() : column.AsInteger();
}

bool TReadDataField_DataSet::HasValue() const {
  const uni::TField column = Column();
  if (column.IsNull()) return false;
  if (column.IsBlob()) return column.BlobSize() > 0;
  switch (FieldKindOf(column.DataType())) {
    case rftString:
    case rftMemo: return !column.AsString().empty();
    case rftBytes:
    case rftBlob: return !column.AsBytes().empty();
    default: return true;
  }
}

uint8_t TReadDataField_DataSet::GetFieldTypeOrdinal() const {
  if (Metadata != nullptr) {
    const int i = DataSet->FieldIndex(Metadata->GetFieldName());
    if (i >= 0) return static_cast<uint8_t>(DataSet->FieldDefs()[static_cast<size_t>(i)].DataType);
  }
  return static_cast<uint8_t>(Column().DataType());
}

void TReadDataField_DataSet::saveToStream(TValueWriter& writer, int index) const {
  WriteVersion(writer, 1);
  writer.WriteInteger(index);
  writer.WriteInteger(GetFieldTypeOrdinal());
  const bool isNull = IsNull();
  writer.WriteBoolean(isNull);
  if (isNull) return;
  const std::string data = CaptureRawValue(*this);
  writer.WriteInteger(static_cast<int32_t>(data.size()));
  writer.Write(data.data(), data.size());
}

TReadDataRecord_DataSet::TReadDataRecord_DataSet(std::unique_ptr<uni::TDataSet> query,
                                                 std::unique_ptr<TFieldMetadataList> metadata)
    : query_(std::move(query)), metadata_(metadata ? std::move(metadata) : std::make_unique<TFieldMetadataList>()) {
  for (int i = 0; i < query_->FieldCount(); ++i) {
    const IFieldMetadata* field = metadata_->FindField(query_->FieldDefs()[static_cast<size_t>(i)].Name);
    fields_.push_back(std::make_unique<TReadDataField_DataSet>(query_.get(), field, i));
  }
}

IReadDataField* TReadDataRecord_DataSet::FieldByName(std::string_view name) const {
  for (const auto& field : fields_) {
    if (field->Metadata != nullptr && SameText(field->Metadata->GetFieldName(), name)) return field.get();
  }
  return nullptr;
}

IReadDataField& TReadDataRecord_DataSet::GetField(int index) const {
  if (index < 0 || index >= GetFieldCount()) throw EListError("List index out of bounds (" + std::to_string(index) + ")");
  return *fields_[static_cast<size_t>(index)];
}

}  // namespace pellorin
