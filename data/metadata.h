#ifndef PELLORIN_DATA_METADATA_H_
#define PELLORIN_DATA_METADATA_H_

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/guid.h"
#include "store/string_utils.h"
#include "store/tagged_value.h"
#include "uni/connection.h"

// Table, field and index metadata, independent of any database, with their stream forms
// (docs/formats.md, "Metadata and records"). Lists own their elements.
namespace pellorin {

// One column: name, type name in the source dialect's spelling, NOT NULL, and sizes (-1 when
// unknown). A new definition is NOT NULL with zero sizes.
class IFieldMetadata {
 public:
  virtual ~IFieldMetadata() = default;
  virtual int32_t GetLength() const = 0;
  virtual const std::string& GetFieldName() const = 0;
  virtual int32_t GetPrecision() const = 0;
  virtual int32_t GetScale() const = 0;
  virtual const std::string& GetTypeName() const = 0;
  virtual bool GetNotNull() const = 0;
  virtual void SetLength(int32_t value) = 0;
  virtual void SetFieldName(std::string value) = 0;
  virtual void SetPrecision(int32_t value) = 0;
  virtual void SetScale(int32_t value) = 0;
  virtual void SetTypeName(std::string value) = 0;
  virtual void SetNotNull(bool value) = 0;
  virtual void loadFromStream(TValueReader& reader) = 0;
  virtual void saveToStream(TValueWriter& writer) const = 0;
  virtual std::unique_ptr<IFieldMetadata> Clone() const = 0;
};

class TFieldMetadata : public IFieldMetadata {
 public:
  std::string FieldName;
  std::string TypeName;
  bool NotNull = true;
  int32_t Precision = 0;
  int32_t Length = 0;
  int32_t Scale = 0;

  int32_t GetLength() const override { return Length; }
  const std::string& GetFieldName() const override { return FieldName; }
  int32_t GetPrecision() const override { return Precision; }
  int32_t GetScale() const override { return Scale; }
  const std::string& GetTypeName() const override { return TypeName; }
  bool GetNotNull() const override { return NotNull; }
  void SetLength(int32_t value) override { Length = value; }
  void SetFieldName(std::string value) override { FieldName = std::move(value); }
  void SetPrecision(int32_t value) override { Precision = value; }
  void SetScale(int32_t value) override { Scale = value; }
  void SetTypeName(std::string value) override { TypeName = std::move(value); }
  void SetNotNull(bool value) override { NotNull = value; }
  // The six values in stream order: name, type name, not-null, precision, length, scale.
  void loadFromStream(TValueReader& reader) override;
  void saveToStream(TValueWriter& writer) const override;
  std::unique_ptr<IFieldMetadata> Clone() const override;
};

// Turns a database's reported type into the type name the program uses (per connection).
using TTypeNameNormalizer = std::function<std::string(int dbKind, const std::string& reportedType)>;

class IFieldMetadataList {
 public:
  virtual ~IFieldMetadataList() = default;
  // Throws EListError for an index out of range.
  virtual IFieldMetadata& GetItem(int index) const = 0;
  // The first field of that name (ASCII case ignored), or nullptr.
  virtual IFieldMetadata* FindField(std::string_view name) const = 0;
  virtual int GetCount() const = 0;
  // Clears, then reads the form (the begin marker unless markerRead). On an error the fields read
  // so far stay.
  virtual void loadFromStream(TValueReader& reader, bool markerRead) = 0;
  virtual void saveToStream(TValueWriter& writer) const = 0;
  // Appends and takes ownership; a null field is ignored.
  virtual void Add(std::unique_ptr<IFieldMetadata> field) = 0;
  virtual void Clear() = 0;
};

class TFieldMetadataList : public IFieldMetadataList {
 public:
  static const TGuid kClassId;  // {A190D2EB-0D12-4E80-9390-4C5E64E768BF}

  IFieldMetadata& GetItem(int index) const override;
  IFieldMetadata* FindField(std::string_view name) const override;
  int GetCount() const override { return static_cast<int>(fields_.size()); }
  void loadFromStream(TValueReader& reader, bool markerRead) override;
  void saveToStream(TValueWriter& writer) const override;
  void Add(std::unique_ptr<IFieldMetadata> field) override;
  void Clear() override { fields_.clear(); }

  // Appends one field per row of a column-metadata result ("Column_Name", "Data_Type",
  // "Data_Length", "Data_Precision", "Data_Scale", "NullAble", optionally "MySQL_Type"), from its
  // first row to its end. NotNull: for Access (kind 4) when NullAble is 1, otherwise when it is 0.
  // A missing column throws the data set's EDatabaseError.
  void LoadFromMetadata(uni::TDataSet& rows, int dbKind, const TTypeNameNormalizer& normalizer);
  // One field per column of an opened query: the type name from the type mapping lines
  // (field-type name = type), NotNull from Required, Length -1, Precision from the column,
  // Scale -1.
  static std::unique_ptr<TFieldMetadataList> CreateFromQuery(const uni::TDataSet& query, const TStrings& typeMapping);
  std::unique_ptr<TFieldMetadataList> Clone() const;
  // "fieldname=%s\ttype=%s\tlength=%d\tprecision=%d\tscale=%d\tnotNull=%s\r\n" per field.
  std::string ToString() const;

 private:
  std::vector<std::unique_ptr<IFieldMetadata>> fields_;
};

class TTableMetadata {
 public:
  explicit TTableMetadata(std::string name = {}) : TableName(std::move(name)) {}
  std::string TableName;
};

class TTableMetadataList {
 public:
  void Add(std::unique_ptr<TTableMetadata> table) {
    if (table) tables_.push_back(std::move(table));
  }
  void Clear() { tables_.clear(); }
  int GetCount() const { return static_cast<int>(tables_.size()); }
  TTableMetadata& GetItem(int index) const;

 private:
  std::vector<std::unique_ptr<TTableMetadata>> tables_;
};

// One column of an index.
class IIndexField {
 public:
  virtual ~IIndexField() = default;
  std::string FieldName;      // the column in the source table
  std::string DestFieldName;  // its destination name once the field mapping is applied
  bool Descending = false;
};

class TIndexField : public IIndexField {};

class IIndexMetadata {
 public:
  static const TGuid kClassId;  // {0A6E0F71-C724-43F2-9D21-634218053875}

  virtual ~IIndexMetadata() = default;
  // A new empty column of this index's column class.
  virtual std::unique_ptr<IIndexField> CreateField() const { return std::make_unique<IIndexField>(); }

  std::string IndexName;
  bool IsPrimary = false;
  bool IsUnique = false;
  bool Skip = false;  // not to be created in the destination
  std::vector<std::unique_ptr<IIndexField>> Fields;

  int GetFieldCount() const { return static_cast<int>(Fields.size()); }
  IIndexField& GetField(int index) const;
  void Clear() { Fields.clear(); }
  // False when skipped, without columns, or with a column without a destination name.
  bool CanCreate() const;
  // Both not skipped, same number of columns, the same destination names in the same order
  // (ASCII case ignored).
  bool SameFields(const IIndexMetadata& other) const;
  // The class name in error messages.
  virtual std::string_view ClassName() const { return "IIndexMetadata"; }
  void loadFromStream(TValueReader& reader, bool markerRead);
  void saveToStream(TValueWriter& writer) const;
};

class TIndexMetadata : public IIndexMetadata {
 public:
  std::unique_ptr<IIndexField> CreateField() const override { return std::make_unique<TIndexField>(); }
  std::string_view ClassName() const override { return "TIndexMetadata"; }
};

class IIndexMetadataList {
 public:
  static const TGuid kClassId;  // {47EF3AF4-5521-4978-9940-3090E674D7D8}

  virtual ~IIndexMetadataList() = default;
  virtual std::unique_ptr<IIndexMetadata> CreateIndex() const { return std::make_unique<IIndexMetadata>(); }

  std::vector<std::unique_ptr<IIndexMetadata>> Indexes;

  int GetCount() const { return static_cast<int>(Indexes.size()); }
  IIndexMetadata& GetIndex(int index) const;
  void Clear() { Indexes.clear(); }
  // The first primary index, or nullptr.
  IIndexMetadata* FindPrimaryKey() const;
  void loadFromStream(TValueReader& reader, bool markerRead);
  void saveToStream(TValueWriter& writer) const;
};

class TIndexMetadataList : public IIndexMetadataList {
 public:
  std::unique_ptr<IIndexMetadata> CreateIndex() const override { return std::make_unique<TIndexMetadata>(); }
};

}  // namespace pellorin

#endif  // PELLORIN_DATA_METADATA_H_
