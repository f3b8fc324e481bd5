/*
 * Checks the metadata lists against exact stream bytes, damaged streams and hand-made catalog
 * rows. Save and Load turn any object with the stream methods into a byte string and back, so the
 * tests can compare round trips or alter single bytes at known offsets. MetadataRows stands in for
 * a database by serving fixed rows through a real data set, and Field and Index build the
 * elements. The literal bytes pin the stored form: a change there means that existing streams are
 * affected.
 */
#include "data/metadata.h"

#include <gtest/gtest.h>

#include "data/db_kind.h"
#include "store/test_bytes.h"
#include "uni/driver.h"

namespace pellorin {
namespace {

using testing::Hex;
using testing::ThrownMessage;
using testing::ToHex;
using uni::TFieldType;
using uni::TValue;

template <class T>
std::string Save(const T& object) {
  // The inner scope destroys the writer before the bytes are taken, so whatever it does at its end
  // is included.
  TMemoryStream stream;
  {
    TValueWriter writer(stream);
    object.saveToStream(writer);
  }
  return std::string(stream.View());
}

template <class T>
void Load(const std::string& bytes, T& object) {
  TMemoryStream stream(bytes);
  TValueReader reader(stream);
  // With false, the bytes have to start with the begin marker, as Save produces them.
  object.loadFromStream(reader, false);
}

// The sizes are passed as precision, length, scale, the stream's order; ToString prints length
// before precision.
std::unique_ptr<TFieldMetadata> Field(std::string name, std::string type, bool notNull, int p, int l, int s) {
  auto f = std::make_unique<TFieldMetadata>();
  f->FieldName = std::move(name), f->TypeName = std::move(type), f->NotNull = notNull;
  f->Precision = p, f->Length = l, f->Scale = s;
  return f;
}

// A metadata result with the columns the loader reads.
std::unique_ptr<uni::TDataSet> MetadataRows(std::vector<std::vector<TValue>> rows, bool mysqlType) {
  // Upper-case names, although the loader asks for "Column_Name" and the like, so the tests also
  // rely on column lookup that ignores case.
  std::vector<uni::TFieldDef> fields = {{"COLUMN_NAME", TFieldType::ftWideString}, {"DATA_TYPE", TFieldType::ftWideString},
                                        {"DATA_LENGTH", TFieldType::ftInteger},   {"DATA_PRECISION", TFieldType::ftInteger},
                                        {"DATA_SCALE", TFieldType::ftInteger},    {"NULLABLE", TFieldType::ftInteger}};
  if (mysqlType) fields.push_back({"MySQL_Type", TFieldType::ftWideString});
  auto set = std::make_unique<uni::TDataSet>();
  // The loader calls First, and one test loads the same rows twice, so the set must be able to go
  // back.
  set->UniDirectional = false;
  set->OpenCursor(std::make_unique<uni::TRowsCursor>(std::move(fields), std::move(rows)));
  return set;
}

TEST(FieldMetadataTest, NewFieldAndStreamForm) {
  const TFieldMetadata f;
  EXPECT_TRUE(f.NotNull);
  EXPECT_EQ(f.Length + f.Precision + f.Scale, 0);
  TFieldMetadataList empty;
  // The begin marker takes 3 bytes and the class id 16, so the count (02 00, zero fields) sits at
  // offset 19; 03 BD 07 is the end marker.
  EXPECT_EQ(ToHex(Save(empty)), "03 B5 07 EB D2 90 A1 12 0D 80 4E 93 90 4C 5E 64 E7 68 BF 02 00 03 BD 07");
  TFieldMetadataList list;
  list.Add(Field("ID", "INTEGER", true, 10, -1, 0));
  list.Add(Field("\xE5\x90\x8D", "VARCHAR", false, -1, 50, -1));
  // Must be ignored; the ToString text below has lines for two fields only.
  list.Add(nullptr);
  TFieldMetadataList loaded;
  Load(Save(list), loaded);
  EXPECT_EQ(loaded.ToString(), list.ToString());
  EXPECT_EQ(list.ToString(),
            "fieldname=ID\ttype=INTEGER\tlength=-1\tprecision=10\tscale=0\tnotNull=True\r\n"
            "fieldname=\xE5\x90\x8D\ttype=VARCHAR\tlength=50\tprecision=-1\tscale=-1\tnotNull=False\r\n");
  EXPECT_EQ(loaded.FindField("id"), &loaded.GetItem(0));
  EXPECT_EQ(list.Clone()->ToString(), list.ToString());
}

TEST(FieldMetadataTest, DamagedStreams) {
  TFieldMetadataList list;
  list.Add(Field("ID", "INTEGER", true, 10, -1, 0));
  const std::string good = Save(list);
  // Tries every proper prefix, from no bytes up to all but the last; each must throw and not pass
  // as a shorter list.
  for (size_t n = 0; n < good.size(); ++n) {
    TFieldMetadataList loaded;
    EXPECT_NE(ThrownMessage([&] { Load(good.substr(0, n), loaded); }), "(no error)") << n;
  }
  std::string hugeCount = good;
  // Offset 19 holds the count as 02 01. Its replacement is a four-byte integer, 2147483647, far
  // beyond the bytes that remain, so ReadCount has to reject it before the first field.
  hugeCount.replace(19, 2, Hex("04 FF FF FF 7F"));
  TFieldMetadataList loaded;
  EXPECT_EQ(ThrownMessage([&] { Load(hugeCount, loaded); }), "Stream read error");
  std::string badEnd = good;
  // Turns the end marker's BD 07 into BD 08: all fields read well and just the closing check
  // fails.
  badEnd[badEnd.size() - 1] = 0x08;
  EXPECT_EQ(ThrownMessage([&] { Load(badEnd, loaded); }), "read stream class end error!class=TFieldMetadataList");
}

TEST(FieldMetadataTest, LoadFromMetadataRows) {
  const TValue null;
  auto rows = MetadataRows({{TValue::String("a"), TValue::String("varchar"), TValue::Integer(50), null, null, TValue::Integer(1)},
                            {TValue::String("b"), TValue::String("1043"), null, null, null, TValue::Integer(0)}},
                           false);
  TFieldMetadataList list;
  // The lambda plays the normalizer: it renames "1043" and passes "varchar" through, and the NULL
  // sizes must come out as -1.
  list.LoadFromMetadata(*rows, kDBPostgreSQL, [](int, const std::string& t) { return t == "1043" ? "character_varying" : t; });
  ASSERT_EQ(list.GetCount(), 2);
  EXPECT_EQ(list.GetItem(0).GetLength(), 50);
  EXPECT_EQ(list.GetItem(0).GetPrecision(), -1);
  EXPECT_EQ(list.GetItem(0).GetScale(), -1);
  EXPECT_FALSE(list.GetItem(0).GetNotNull());
  EXPECT_TRUE(list.GetItem(1).GetNotNull());
  EXPECT_EQ(list.GetItem(1).GetTypeName(), "character_varying");
  // Access reports NullAble 1 for NOT NULL columns.
  TFieldMetadataList access;
  // The same rows with the other database kind: both NOT NULL results flip, and the null
  // normalizer leaves the type names alone.
  access.LoadFromMetadata(*rows, kDBAccess, nullptr);
  EXPECT_TRUE(access.GetItem(0).GetNotNull());
  EXPECT_FALSE(access.GetItem(1).GetNotNull());
  auto missing = std::make_unique<uni::TDataSet>();
  // One row is needed, since the loader looks up the columns inside its row loop; it finds the
  // name and then fails on the missing Data_Type.
  missing->OpenCursor(std::make_unique<uni::TRowsCursor>(std::vector<uni::TFieldDef>{{"Column_Name"}},
                                                         std::vector<std::vector<TValue>>{{TValue::String("x")}}));
  EXPECT_THROW(list.LoadFromMetadata(*missing, kDBMySQL, nullptr), uni::EDatabaseError);
}

TEST(FieldMetadataTest, MySqlTypeTextRefinesSizes) {
  const TValue null;
  // Every row reports length 9, precision 7 and scale 3, so an expected 9, 7 or 3 means the type
  // text left that size alone. "date(5)" shows that a number is ignored for a type without such a
  // size.
  const struct {
    const char* type;
    const char* text;
    int length, precision, scale;
  } cases[] = {
      {"varchar", "varchar(50)", 50, 7, 3},  {"int", "int(11)", 9, 11, 3},      {"decimal", "decimal(10,2)", 9, 10, 2},
      {"decimal", "decimal(10)", 9, 7, 3},   {"varchar", "varchar", 9, 7, 3},   {"varchar", "varchar(x)", 9, 7, 3},
      {"date", "date(5)", 9, 7, 3},
  };
  for (const auto& c : cases) {
    auto rows = MetadataRows({{TValue::String("f"), TValue::String(c.type), TValue::Integer(9), TValue::Integer(7),
                               TValue::Integer(3), TValue::Integer(1), TValue::String(c.text)}},
                             true);
    TFieldMetadataList list;
    list.LoadFromMetadata(*rows, kDBMySQL, nullptr);
    EXPECT_EQ(list.GetItem(0).GetLength(), c.length) << c.text;
    EXPECT_EQ(list.GetItem(0).GetPrecision(), c.precision) << c.text;
    EXPECT_EQ(list.GetItem(0).GetScale(), c.scale) << c.text;
  }
}

// Takes pairs of source and destination column name; all flags keep their defaults.
std::unique_ptr<TIndexMetadata> Index(const std::string& name, std::vector<std::pair<std::string, std::string>> fields) {
  auto index = std::make_unique<TIndexMetadata>();
  index->IndexName = name;
  for (auto& [source, dest] : fields) {
    auto f = index->CreateField();
    f->FieldName = source;
    f->DestFieldName = dest;
    index->Fields.push_back(std::move(f));
  }
  return index;
}

TEST(IndexMetadataTest, RulesForCreatingIndexes) {
  auto a = Index("a", {{"x", "X"}, {"y", "Y"}});
  // Differs from the first index in the letter case of its destination names alone, which must not
  // matter.
  auto b = Index("b", {{"x", "x"}, {"y", "y"}});
  auto reversed = Index("c", {{"y", "Y"}, {"x", "X"}});
  EXPECT_TRUE(a->SameFields(*b));
  EXPECT_FALSE(a->SameFields(*reversed));
  EXPECT_TRUE(a->CanCreate());
  auto unmapped = Index("d", {{"x", "X"}, {"y", " "}});
  EXPECT_FALSE(unmapped->CanCreate());
  // Skipping one of the two is enough to make the comparison false, even though the columns still
  // match.
  b->Skip = true;
  EXPECT_FALSE(a->SameFields(*b));
  EXPECT_FALSE(b->CanCreate());
  EXPECT_FALSE(Index("e", {})->CanCreate());
  TIndexMetadataList list;
  list.Indexes.push_back(std::move(a));
  EXPECT_EQ(list.FindPrimaryKey(), nullptr);
  list.Indexes.push_back(std::move(reversed));
  list.GetIndex(1).IsPrimary = true;
  EXPECT_EQ(list.FindPrimaryKey(), &list.GetIndex(1));
}

TEST(IndexMetadataTest, StreamForms) {
  auto index = Index("PK", {{"ID", "ID"}});
  index->IsPrimary = true;
  index->Fields[0]->Descending = true;
  // After marker and id come version 1 (02 01), the name "PK", the flags true, false, false (09 08
  // 08), and the column list between 01 and 00. The 08 after the second "ID" is "ascending =
  // false" for the descending column.
  EXPECT_EQ(ToHex(Save(*index)), "03 B5 07 71 0F 6E 0A 24 C7 F2 43 9D 21 63 42 18 05 38 75 02 01 06 02 50 4B 09 08 08 "
                                 "01 06 02 49 44 06 02 49 44 08 00 03 BD 07");
  TIndexMetadataList list;
  list.Indexes.push_back(std::move(index));
  // The empty destination name has to survive the round trip: an unmapped column is valid in a
  // stream, although CanCreate refuses it.
  list.Indexes.push_back(Index("ix", {{"a", ""}, {"b", "B"}}));
  TIndexMetadataList loaded;
  Load(Save(list), loaded);
  ASSERT_EQ(loaded.GetCount(), 2);
  EXPECT_TRUE(loaded.GetIndex(0).IsPrimary);
  EXPECT_TRUE(loaded.GetIndex(0).GetField(0).Descending);
  // Proves that loading used the derived CreateIndex and CreateField, not the base versions.
  EXPECT_NE(dynamic_cast<TIndexField*>(&loaded.GetIndex(1).GetField(1)), nullptr);
  EXPECT_EQ(Save(loaded), Save(list));
  // An inner index without its begin marker.
  std::string damaged = Save(list);
  // Marker and id (19 bytes), version (2) and list begin (1) put the first inner index at offset
  // 22. Its own 19-byte begin marker and id give way to a plain integer.
  damaged.replace(22, 19, Hex("02 01"));
  EXPECT_EQ(ThrownMessage([&] { Load(damaged, loaded); }), "read stream class type error!");
}

}  // namespace
}  // namespace pellorin
