#ifndef PELLORIN_DATA_RECORD_H_
#define PELLORIN_DATA_RECORD_H_

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "data/field_kind.h"
#include "data/metadata.h"
#include "platform/date_time.h"
#include "platform/guid.h"
#include "store/tagged_value.h"
#include "uni/connection.h"

// Records: the rows that travel through the program. A live record (…_DataSet) shows the current
// row of an open query; a detached record (…_Hash) holds its values as raw bytes of each field's
// kind and can be streamed (docs/formats.md, "Metadata and records"). A record is used by one thread at a time.
namespace pellorin {

// The x87 80-bit extended real, as long double holds it on this platform.
static_assert(sizeof(long double) >= 10 && __LDBL_MANT_DIG__ == 64, "long double must be the x87 extended type");
using TExtended = long double;

// One column of a detached record's layout.
struct TDatasetFieldDef {
  std::string Name;
  uint8_t DataType = 0;  // data-set field type ordinal
  bool Required = false;
  uni::TFieldType Type() const { return static_cast<uni::TFieldType>(DataType); }
};

class TDatasetFieldDefList {
 public:
  static const TGuid kClassId;  // {67EEDC05-210B-4662-A9A3-4530CD5FFD89}

  // Clears, then one definition per column of an open data set (name, type, required).
  void LoadFromQuery(const uni::TDataSet& query);
  int GetCount() const { return static_cast<int>(defs_.size()); }
  // Throws EListError for an index out of range.
  const TDatasetFieldDef& GetItem(int index) const;
  const TDatasetFieldDef* FindByName(std::string_view name) const;
  int IndexOf(std::string_view name) const;
  void Add(TDatasetFieldDef def) { defs_.push_back(std::move(def)); }
  void Clear() { defs_.clear(); }
  void loadFromStream(TValueReader& reader, bool markerRead);
  void saveToStream(TValueWriter& writer) const;

 private:
  std::vector<TDatasetFieldDef> defs_;
};

class IReadDataField {
 public:
  virtual ~IReadDataField() = default;
  virtual bool IsNull() const = 0;
  virtual std::string GetAsAnsiString() const = 0;
  virtual uni::TBcd GetAsBCD() const = 0;
  virtual bool GetAsBoolean() const = 0;
  virtual std::string GetAsBytes() const = 0;
  virtual TDateTime GetAsDateTime() const = 0;
  virtual TExtended GetAsExtended() const = 0;
  virtual double GetAsFloat() const = 0;
  virtual int32_t GetAsInteger() const = 0;
  virtual uni::TSQLTimeStamp GetAsSQLTimeStamp() const = 0;
  virtual std::string GetAsString() const = 0;
  virtual std::string GetText() const = 0;
  // Throws Exception "Can't convert field type  field name=%s field type=%s" for a type the
  // program does not carry.
  virtual TReadDataFieldType GetDataType() const = 0;
  virtual std::string GetFieldName() const = 0;
  virtual bool IsBlob() const = 0;
  virtual int64_t GetAsLargeInt() const = 0;
  // Writes the field form with its position in the record.
  virtual void saveToStream(TValueWriter& writer, int index) const = 0;
  // Not NULL and not empty.
  virtual bool HasValue() const = 0;
  // The data-set field type ordinal the field is written with.
  virtual uint8_t GetFieldTypeOrdinal() const = 0;
};

class IReadDataRecord {
 public:
  static const TGuid kClassId;  // {949152D8-7D47-4321-929C-DA434C0D4E51}

  virtual ~IReadDataRecord() = default;
  virtual int GetFieldCount() const = 0;
  // The field of that name (ASCII case ignored), or nullptr.
  virtual IReadDataField* FieldByName(std::string_view name) const = 0;
  // Throws EListError for an index out of range.
  virtual IReadDataField& GetField(int index) const = 0;
  virtual void saveToStream(TValueWriter& writer) const;
};

// The raw value of a field captured by its own kind (writing a record, AssignFrom, CompareValue).
std::string CaptureRawValue(const IReadDataField& field);
// Writes the field form: version, position, type ordinal, NULL flag and, when not NULL, the size
// and the raw bytes.
void WriteFieldForm(TValueWriter& writer, int index, uint8_t type, bool isNull, std::string_view data);

// A detached field over one definition of its record's layout.
class TReadDataField_Hash : public IReadDataField {
 public:
  explicit TReadDataField_Hash(const TDatasetFieldDef* def) : FieldDef(def) {}

  const TDatasetFieldDef* FieldDef;  // not owned
  bool Null = true;
  std::string Data;  // the raw value by the kind; empty when NULL
  bool Changed = false;
  bool NewIsNull = true;
  std::string NewData;

  bool IsNull() const override { return Null; }
  std::string GetAsAnsiString() const override { return GetAsString(); }
  uni::TBcd GetAsBCD() const override;
  bool GetAsBoolean() const override;
  std::string GetAsBytes() const override { return Data; }
  TDateTime GetAsDateTime() const override;
  TExtended GetAsExtended() const override;
  double GetAsFloat() const override;
  int32_t GetAsInteger() const override;
  uni::TSQLTimeStamp GetAsSQLTimeStamp() const override;
  std::string GetAsString() const override;
  std::string GetText() const override { return GetAsString(); }
  TReadDataFieldType GetDataType() const override;
  std::string GetFieldName() const override { return FieldDef->Name; }
  bool IsBlob() const override { return GetDataType() == rftBlob; }
  int64_t GetAsLargeInt() const override;
  void saveToStream(TValueWriter& writer, int index) const override;
  bool HasValue() const override { return !Null && !Data.empty(); }
  uint8_t GetFieldTypeOrdinal() const override { return FieldDef->DataType; }

  size_t DataSize() const { return Data.size(); }
  void SetNull();
  // Takes the other field's value captured by the other field's kind.
  void AssignFrom(const IReadDataField& field);
  // Stores a text the user typed, by this field's kind; a blank text is NULL when the global
  // option "BlankStrIsNull" is on. Parser errors propagate (EConvertError).
  void SetAsText(std::string_view text);
  // Compares with another field's value: sets Changed, NewIsNull and NewData.
  void CompareValue(const IReadDataField& field);
  void loadFromStream(TValueReader& reader, int index);
  // The text form of the stored raw value.
  std::string ValueText() const;
};

class TReadDataRecord_Hash : public IReadDataRecord {
 public:
  // An empty record without a layout (only from the class registry).
  TReadDataRecord_Hash() = default;
  // A record over a layout, which must outlive it, with one NULL field per definition.
  explicit TReadDataRecord_Hash(const TDatasetFieldDefList* defs);

  const TDatasetFieldDefList* FieldDefs = nullptr;

  int GetFieldCount() const override { return FieldDefs ? FieldDefs->GetCount() : 0; }
  IReadDataField* FieldByName(std::string_view name) const override;
  TReadDataField_Hash& GetField(int index) const override;
  int IndexOfField(std::string_view name) const { return FieldDefs ? FieldDefs->IndexOf(name) : -1; }
  // For every definition: a new field takes the value of record.FieldByName(definition name)
  // (NULL when the record has no such field).
  void AssignFrom(const IReadDataRecord& record);
  // For every definition: CompareValue with record.FieldByName(definition name).
  void MarkChanges(const IReadDataRecord& record);
  // Frees the fields, then reads the record form over FieldDefs (the begin marker unless
  // markerRead). Throws "Record has no field definitions" without a layout.
  void loadFromStream(TValueReader& reader, bool markerRead);

 private:
  std::vector<std::unique_ptr<TReadDataField_Hash>> fields_;
};

// A live field: column Index of an open data set.
class TReadDataField_DataSet : public IReadDataField {
 public:
  // Throws Exception "not found field,filed index="<index>"" for an index out of range.
  TReadDataField_DataSet(const uni::TDataSet* dataSet, const IFieldMetadata* metadata, int index);

  const uni::TDataSet* DataSet;     // not owned
  const IFieldMetadata* Metadata;  // not owned; may be null
  int Index;

  bool IsNull() const override { return Column().IsNull(); }
  std::string GetAsAnsiString() const override { return GetAsString(); }
  uni::TBcd GetAsBCD() const override { return Column().AsBcd(); }
  bool GetAsBoolean() const override { return Column().AsBoolean(); }
  std::string GetAsBytes() const override;
  TDateTime GetAsDateTime() const override { return Column().AsDateTime(); }
  TExtended GetAsExtended() const override { return Column().AsFloat(); }
  double GetAsFloat() const override { return Column().AsFloat(); }
  int32_t GetAsInteger() const override { return Column().AsInteger(); }
  uni::TSQLTimeStamp GetAsSQLTimeStamp() const override { return Column().AsSQLTimeStamp(); }
  std::string GetAsString() const override { return Column().AsString(); }
  std::string GetText() const override { return Column().AsString(); }
  TReadDataFieldType GetDataType() const override;
  std::string GetFieldName() const override;
  bool IsBlob() const override { return Column().IsBlob(); }
  int64_t GetAsLargeInt() const override;
  void saveToStream(TValueWriter& writer, int index) const override;
  bool HasValue() const override;
  uint8_t GetFieldTypeOrdinal() const override { return typeOrdinal_; }

 private:
  uni::TField Column() const { return DataSet->Field(Index); }
  uint8_t typeOrdinal_;  // the written type: of the column the metadata names, else this one
};

// A live record over an open query, which it owns together with the query's field metadata.
// The record always shows the query's current row.
class TReadDataRecord_DataSet : public IReadDataRecord {
 public:
  TReadDataRecord_DataSet(std::unique_ptr<uni::TDataSet> query, std::unique_ptr<TFieldMetadataList> metadata);

  int GetFieldCount() const override { return static_cast<int>(fields_.size()); }
  // Matches the metadata names of the fields; a field without metadata never matches.
  IReadDataField* FieldByName(std::string_view name) const override;
  IReadDataField& GetField(int index) const override;
  uni::TDataSet& DataSet() const { return *query_; }
  const TFieldMetadataList& Metadata() const { return *metadata_; }

 private:
  std::unique_ptr<uni::TDataSet> query_;
  std::unique_ptr<TFieldMetadataList> metadata_;
  std::vector<std::unique_ptr<TReadDataField_DataSet>> fields_;
};

// Binds a field's value to a statement parameter for a destination column of the given kind:
// blankIsNull is the "BlankStrIsNull" option, lobType the Oracle large-object type (ftOraClob,
// ftOraBlob) or ftUnknown for none, destNotNull whether the column is NOT NULL. Getter errors
// propagate.
void SetParamFromField(uni::TParam& param, TReadDataFieldType destKind, bool blankIsNull, uni::TFieldType lobType,
                       const IReadDataField& field, bool destNotNull);

}  // namespace pellorin

#endif  // PELLORIN_DATA_RECORD_H_
