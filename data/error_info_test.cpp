/*
 * Pins the stored byte form of error groups, entries and lists, and checks the objects that come
 * back from reading it. Save turns an object into bytes and LoadList feeds bytes to a list;
 * expected bytes are written as hex text and compared through ToHex. Example supplies one group
 * and one entry for exact comparisons, while SampleList supplies a fuller list for the round trip
 * and for cutting short. The remaining tests cover group lookup, entry creation, marking, and who
 * frees a group's definitions.
 */
#include "data/error_info.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "platform/exception.h"
#include "platform/text.h"
#include "store/object_frame.h"
#include "store/test_bytes.h"

namespace pellorin {
namespace {

using testing::Hex;
using testing::ThrownMessage;
using testing::ToHex;
using uni::TFieldType;

constexpr const char* kBegin = "03 B5 07";
constexpr const char* kEnd = "03 BD 07";
constexpr const char* kGroupId = "95 8F 7E C7 19 5C 9E 48 8B 9A DF E0 A8 E3 73 2F";
constexpr const char* kEntryId = "D5 2F 48 F3 8D 7A D7 49 8A 47 85 00 E1 4A 18 D5";
constexpr const char* kListId = "52 B3 DD 82 2D A6 B2 46 AE 4B 32 EC 85 A0 15 C1";
constexpr const char* kRecordId = "D8 52 91 94 47 7D 21 43 92 9C DA 43 4C 0D 4E 51";
constexpr const char* kDefsId = "05 DC EE 67 0B 21 62 46 A9 A3 45 30 CD 5F FD 89";

template <class T>
std::string Raw(T value) {
  return std::string(reinterpret_cast<const char*>(&value), sizeof value);
}

template <class T>
std::string Save(const T& object) {
  TMemoryStream stream;
  {
    // The inner scope destroys the writer before the stream is viewed. FlushBuffer is not called,
    // so bytes the writer still holds have to reach the stream at that point.
    TValueWriter writer(stream);
    object.saveToStream(writer);
  }
  return std::string(stream.View());
}

void LoadList(const std::string& bytes, TErrInfoList& list) {
  TMemoryStream stream(bytes);
  TValueReader reader(stream);
  list.loadFromStream(reader, false);
}

TDatasetFieldDefList Defs(std::initializer_list<TDatasetFieldDef> defs) {
  TDatasetFieldDefList list;
  for (const TDatasetFieldDef& def : defs) list.Add(def);
  return list;
}

void SetRaw(TReadDataRecord_Hash& record, int index, std::string data) {
  TReadDataField_Hash& field = record.GetField(index);
  field.Null = false;
  field.Data = std::move(data);
}

// The group and entry of the byte examples: group T (destination D, mapping a=b) over the one
// definition (ID, ftInteger, required), an entry "boom" of kind 1 from SQLite (8) with code 19.
struct Example {
  // Declared before group and entry so that it is destroyed after them: group.FieldDefs and the
  // record both point at it. entry.Group points into the same object too, so a copied Example
  // would still refer to the first one.
  TDatasetFieldDefList defs = Defs({{"ID", static_cast<uint8_t>(TFieldType::ftInteger), true}});
  TErrGroup group{"T"};
  TErrInfo entry;

  Example() {
    group.DestTableName = "D";
    group.FieldMapping = {"a=b"};
    group.FieldDefs = &defs;
    entry.ErrorMessage = "boom";
    entry.Group = &group;
    entry.ErrorType = kErrInsertRecord;
    entry.DBType = 8;
    entry.ErrorCode = 19;
    auto record = std::make_unique<TReadDataRecord_Hash>(&defs);
    SetRaw(*record, 0, Raw<int32_t>(5));
    entry.Record = std::move(record);
  }
};

// After the identifier come the version and then the count, both 02 01 here; ReadingErrors
// overwrites that count. In the definition itself, 06 02 49 44 is the length 2 and the letters ID.
const std::string kDefsBytes = std::string(kBegin) + kDefsId + "02 01 02 01 02 01 06 02 49 44 02 03 09" + kEnd;

TEST(ErrorFormTest, GroupBytes) {
  Example ex;
  EXPECT_EQ(ToHex(Save(ex.group)), ToHex(Hex(std::string(kBegin) + kGroupId + "02 01 06 01 54 06 01 44" +
                                             "06 05 61 3D 62 0D 0A 08" + kDefsBytes + "09" + kEnd)));
  // Without definitions the byte ahead of them changes from 08 to 09 and nothing of them is
  // written. The emptied mapping becomes 12 followed by four zero bytes.
  ex.group.FieldDefs = nullptr;
  ex.group.FieldMapping.clear();
  EXPECT_EQ(ToHex(Save(ex.group)),
            ToHex(Hex(std::string(kBegin) + kGroupId + "02 01 06 01 54 06 01 44 12 00 00 00 00 09 09" + kEnd)));
}

TEST(ErrorFormTest, EntryBytes) {
  const std::string head = std::string(kBegin) + kEntryId + "02 01 06 04 62 6F 6F 6D";
  const std::string tail = "02 00 12 00 00 00 00 02 08 02 13";
  const std::string record = std::string(kBegin) + kRecordId + "02 01 02 01 02 00 02 03 08 02 04 05 00 00 00" + kEnd;
  // The 09 or 08 just ahead of the tail says whether a record follows the tail. When the
  // definitions or the group are taken away, the entry still holds its record but does not write
  // it, because a reader learns the record's layout only from the group. In the tail, 02 13 is
  // code 19; the last case stores -1 as the single byte FF.
  const struct {
    const char* label;
    std::function<void(Example&)> change;
    std::string hex;
  } cases[] = {
      {"with its record", [](Example&) {}, head + "06 01 54 12 00 00 00 00 02 01 09" + tail + record + kEnd},
      {"without a record", [](Example& ex) { ex.entry.Record.reset(); },
       head + "06 01 54 12 00 00 00 00 02 01 08" + tail + kEnd},
      {"group without definitions", [](Example& ex) { ex.group.FieldDefs = nullptr; },
       head + "06 01 54 12 00 00 00 00 02 01 08" + tail + kEnd},
      {"without a group", [](Example& ex) { ex.entry.Group = nullptr; },
       head + "12 00 00 00 00 12 00 00 00 00 02 01 08" + tail + kEnd},
      {"state, statements and a negative code",
       [](Example& ex) {
         ex.entry.SQL = "x";
         ex.entry.MarkSQLExecuted("y");
         ex.entry.ErrorCode = -1;
       },
       head + "06 01 54 06 01 78 02 01 09 02 02 06 01 79 02 08 02 FF" + record + kEnd},
  };
  for (const auto& c : cases) {
    Example ex;
    c.change(ex);
    EXPECT_EQ(ToHex(Save(ex.entry)), ToHex(Hex(c.hex))) << c.label;
  }
}

// A record made over other definitions is written over the group's, by field name, so the file
// reads back.
TEST(ErrorFormTest, RecordOfAnotherLayoutIsWrittenOverTheGroupDefinitions) {
  Example ex;
  // ID is at index 1 here but at index 0 in the group's definitions, and NAME has no counterpart
  // there. Writing by position would put the unset NAME where the value 5 belongs.
  const TDatasetFieldDefList other = Defs({{"NAME", static_cast<uint8_t>(TFieldType::ftWideString), false},
                                           {"ID", static_cast<uint8_t>(TFieldType::ftInteger), false}});
  auto record = std::make_unique<TReadDataRecord_Hash>(&other);
  SetRaw(*record, 1, Raw<int32_t>(5));
  ex.entry.Record = std::move(record);
  Example expected;
  EXPECT_EQ(ToHex(Save(ex.entry)), ToHex(Save(expected.entry)));
}

// A list of two groups (one with definitions and metadata, one without) and entries of every
// shape; it must read back to the same bytes and the same objects.
struct SampleList {
  // The first group borrows defs and metadata, so both are declared ahead of the list and outlive
  // it.
  TDatasetFieldDefList defs =
      Defs({{"ID", static_cast<uint8_t>(TFieldType::ftInteger), true},
            {"NAME", static_cast<uint8_t>(TFieldType::ftWideString), false},
            {"PRICE", static_cast<uint8_t>(TFieldType::ftFloat), false},
            {"DATA", static_cast<uint8_t>(TFieldType::ftBlob), false},
            {"ODD", static_cast<uint8_t>(TFieldType::ftGuid), false}});
  TFieldMetadataList metadata;
  TErrInfoList list{nullptr};

  SampleList() {
    auto field = std::make_unique<TFieldMetadata>();
    field->FieldName = "ID";
    field->TypeName = "INTEGER";
    metadata.Add(std::move(field));
    // Neither number fits in one byte, so the list head is tested with two-byte values: 301 is hex
    // 012D, stored as 2D 01, and 600 is hex 0258, stored as 58 02.
    list.FirstIndex = 301;
    list.LastIndex = 600;
    TErrGroup* orders = list.FindOrAddGroup("Orders");
    orders->DestTableName = "ORDERS";
    orders->FieldMapping = {"ID=ID", "NAME=NAME"};
    orders->SetDefs(&defs, &metadata);
    TErrGroup* lines = list.FindOrAddGroup("\xE8\xA1\xA8");  // a Chinese table name
    for (int i = 0; i < 3; ++i) {
      auto record = std::make_unique<TReadDataRecord_Hash>(&defs);
      SetRaw(*record, 0, Raw<int32_t>(i));
      if (i != 1) SetRaw(*record, 1, Utf8ToUtf16LeBytes("caf\xC3\xA9 " + std::to_string(i)));
      SetRaw(*record, 2, Raw(2.5 * i));
      // The explicit length is needed because the first byte is zero, which would otherwise end
      // the literal at once.
      SetRaw(*record, 3, std::string("\0\1\xFF", 3));
      SetRaw(*record, 4, std::string(16, 'g'));
      TErrInfo* e = list.AddError("row " + std::to_string(i) + " failed", "Orders", orders, std::move(record),
                                  kErrInsertRecord, "insert into ORDERS values (:p0)");
      e->DBType = 6;
      e->ErrorCode = 100000 + i;
    }
    list.GetError(2).MarkSQLExecuted("insert into ORDERS values (2)");
    TErrInfo* e = list.AddError("\xE8\xBF\x9E\xE6\x8E\xA5 failed", "", lines, nullptr, kErrConnectDatabase, "");
    e->DBType = -1;
  }
};

TEST(ErrorListTest, RoundTrip) {
  SampleList sample;
  const std::string bytes = Save(sample.list);
  EXPECT_EQ(ToHex(bytes.substr(0, 28)), ToHex(Hex(std::string(kBegin) + kListId + "02 01 03 2D 01 03 58 02 01")));
  TErrInfoList back(nullptr);
  LoadList(bytes, back);
  // Equal bytes could still hide a field that both saving and loading leave out, so selected
  // values are checked below as well.
  EXPECT_EQ(ToHex(Save(back)), ToHex(bytes));
  ASSERT_EQ(back.GetGroupCount(), 2);
  ASSERT_EQ(back.GetErrorCount(), 4);
  EXPECT_EQ(back.FirstIndex, 301);
  EXPECT_EQ(back.LastIndex, 600);
  const TErrGroup& orders = back.GetGroup(0);
  EXPECT_TRUE(orders.OwnsDefs);
  EXPECT_EQ(orders.FieldMapping, (TStrings{"ID=ID", "NAME=NAME"}));
  ASSERT_NE(orders.Metadata, nullptr);
  EXPECT_EQ(orders.Metadata->GetItem(0).GetTypeName(), "INTEGER");
  EXPECT_EQ(orders.GetErrorCount(), 3);
  EXPECT_EQ(back.GetGroup(1).GetErrorCount(), 1);
  EXPECT_EQ(back.GetGroup(1).FieldDefs, nullptr);
  const TErrInfo& second = back.GetError(1);
  // The stream carries just the group's name, so reading has to tie the entry to the group object
  // held by this list.
  EXPECT_EQ(second.Group, &orders);
  EXPECT_EQ(second.ErrorCode, 100001);
  ASSERT_NE(second.Record, nullptr);
  EXPECT_TRUE(second.Record->GetField(1).IsNull());
  EXPECT_EQ(second.Record->GetField(2).GetAsFloat(), 2.5);
  EXPECT_EQ(back.GetError(2).Record->GetField(1).GetAsString(), "caf\xC3\xA9 2");
  EXPECT_EQ(back.GetError(2).ExecutedSQL, "insert into ORDERS values (2)");
  EXPECT_EQ(back.GetError(2).ErrorState, kErrStateSqlExecuted);
  EXPECT_EQ(back.GetError(3).ErrorMessage, "\xE8\xBF\x9E\xE6\x8E\xA5 failed");
  EXPECT_EQ(back.GetError(3).Record, nullptr);
}

// Every shorter prefix of a list fails with a program error, and no group keeps an entry that
// was not read completely.
TEST(ErrorListTest, TruncatedListsFailCleanly) {
  SampleList sample;
  const std::string bytes = Save(sample.list);
  for (size_t n = 0; n < bytes.size(); ++n) {
    TErrInfoList back(nullptr);
    EXPECT_THROW(LoadList(bytes.substr(0, n), back), Exception) << n;
    for (const auto& group : back.Groups) {
      for (const TErrInfo* e : group->Errors) {
        // The list owns the entries and a group holds plain pointers to them. The check compares
        // addresses without following them, so a pointer to a freed entry is reported rather than
        // read.
        bool listed = false;
        for (const auto& kept : back.Errors) listed = listed || kept.get() == e;
        EXPECT_TRUE(listed) << n;
      }
    }
  }
}

TEST(ErrorListTest, ReadingErrors) {
  Example ex;
  const std::string group = Save(ex.group);
  // An entry stores its group by name and looks it up while being read, so the group has to come
  // earlier in the list.
  const std::string entry = Save(ex.entry);
  // The head of a list covering 1 to 300 (hex 012C), up to the start of its items. The lambda
  // below appends 00 to end the items and then the end marker.
  const std::string listHead = std::string(kBegin) + kListId + "02 01 02 01 03 2C 01 01";
  const auto list = [&](const std::string& items) { return Hex(listHead) + items + Hex(std::string("00") + kEnd); };
  Example noDefs;
  noDefs.group.FieldDefs = nullptr;
  const std::string groupWithoutDefs = Save(noDefs.group);
  // The definitions start at byte 35 of the saved group. Cutting at 40 leaves five bytes of their
  // head, and cutting at 56 stops right before their count, which 04 FF FF FF 7F then sets to
  // 2147483647.
  const struct {
    const char* label;
    std::string bytes;
    // An unknown identifier is printed as a GUID, whose first three parts are little-endian
    // numbers, so the bytes 00 11 22 33 appear as 33221100.
    const char* message;
  } cases[] = {
      {"group and entry", list(group + entry), "(no error)"},
      {"entry before its group", list(entry + group), "TErrGroup[\"T\"] not found!"},
      {"group without definitions", list(groupWithoutDefs + entry), "Group FieldDefine is null,group name=T"},
      {"item without a begin marker", list(Hex("02 05")), "read stream class type error!"},
      {"item of an unknown class",
       list(Hex(std::string(kBegin) + "00 11 22 33 44 55 66 77 88 99 AA BB CC DD EE FF")),
       "Unkown class id,id={33221100-5544-7766-8899-AABBCCDDEEFF}"},
      {"a record as an item", list(Hex(std::string(kBegin) + kRecordId + "02 01") + Hex(kEnd)),
       "read stream class type error!"},
      {"another list's identifier", Hex(std::string(kBegin) + kGroupId + "02 01"), "read stream class type error!"},
      {"an entry's end marker missing", list(group + entry.substr(0, entry.size() - 3) + Hex("02 00")),
       "read stream class end error!class=TErrInfo"},
      {"a group cut short", list(group.substr(0, 40)), "Stream read error"},
      {"a definition count beyond the file", list(group.substr(0, 56) + Hex("04 FF FF FF 7F")), "Stream read error"},
  };
  for (const auto& c : cases) {
    TErrInfoList back(nullptr);
    EXPECT_EQ(ThrownMessage([&] { LoadList(c.bytes, back); }), c.message) << c.label;
  }
}

TEST(ErrorListTest, EntryNeedsAGroupFinder) {
  Example ex;
  TMemoryStream stream(Save(ex.entry));
  TValueReader reader(stream);
  TErrInfo entry;
  EXPECT_EQ(ThrownMessage([&] { entry.loadFromStream(reader, false, nullptr); }),
            "call paramterError function name=TErrInfo.loadFromStream,parameter=aGroupFinder,error=paramter is null!");
}

TEST(ErrorListTest, GroupsAreFoundWithoutRegardToCase) {
  TErrInfoList list(nullptr);
  TErrGroup* first = list.FindOrAddGroup("Orders");
  // Added directly, because FindOrAddGroup would return the existing group. With two matches,
  // FindGroup and FindOrAddGroup give the later one and FindGroupFirst the earlier one.
  list.Groups.push_back(std::make_unique<TErrGroup>("ORDERS"));
  TErrGroup* second = list.Groups.back().get();
  EXPECT_EQ(list.FindOrAddGroup("orders"), second);
  EXPECT_EQ(list.FindGroup("oRdErS"), second);
  EXPECT_EQ(list.FindGroupFirst("orders"), first);
  EXPECT_EQ(list.FindGroup("Items"), nullptr);
  EXPECT_EQ(list.GetGroupCount(), 2);
  EXPECT_EQ(list.FindOrAddGroup("Items")->GroupName, "Items");
  EXPECT_EQ(list.GetGroupCount(), 3);

  EXPECT_EQ(first->GetDisplayName(), "Orders");
  first->DestTableName = " ";
  EXPECT_EQ(first->GetDisplayName(), "Orders");
  first->DestTableName = "ORDERS_2012";
  EXPECT_EQ(first->GetDisplayName(), "ORDERS_2012");
}

TEST(ErrorListTest, CreateErrorAddsToNoListAndAddErrorToBoth) {
  TErrInfoList list(nullptr);
  // CreateError receives this null pointer by reference and fills it with the group for the name.
  // The caller owns the entry it returns, which neither the list nor the group holds.
  TErrGroup* group = nullptr;
  const std::unique_ptr<TErrInfo> created = list.CreateError("m", "Orders", group, nullptr, kErrCreateTable, "ddl");
  ASSERT_NE(group, nullptr);
  EXPECT_EQ(created->Group, group);
  EXPECT_EQ(created->SQL, "ddl");
  EXPECT_EQ(created->ErrorType, kErrCreateTable);
  EXPECT_EQ(list.GetErrorCount(), 0);
  EXPECT_EQ(group->GetErrorCount(), 0);
  TErrInfo* added = list.AddError("n", "orders", group, nullptr, kErrDropTable, "");
  EXPECT_EQ(list.GetErrorCount(), 1);
  EXPECT_EQ(group->Errors, std::vector<TErrInfo*>{added});
  EXPECT_EQ(list.GetGroupCount(), 1);
  EXPECT_THROW(list.GetError(1), EListError);
}

TEST(ErrorInfoTest, MarkReexecutedComparesWithTheWrittenRow) {
  Example ex;
  TReadDataRecord_Hash written(&ex.defs);
  SetRaw(written, 0, Raw<int32_t>(6));
  // The entry's record holds 5 and the written row 6, so the field is marked as changed with 6 in
  // NewData, while Data keeps the original 5.
  ex.entry.MarkReexecuted(written);
  EXPECT_EQ(ex.entry.ErrorState, kErrStateReexecuted);
  auto& field = static_cast<TReadDataRecord_Hash&>(*ex.entry.Record).GetField(0);
  EXPECT_TRUE(field.Changed);
  EXPECT_EQ(field.NewData, Raw<int32_t>(6));
  EXPECT_EQ(field.Data, Raw<int32_t>(5));

  TErrInfo withoutRecord;
  // With no record there is nothing to compare, so the state stays kErrStateNone; MarkSQLExecuted
  // needs no record.
  withoutRecord.MarkReexecuted(written);
  EXPECT_EQ(withoutRecord.ErrorState, kErrStateNone);
  withoutRecord.MarkSQLExecuted("update t set a = 1");
  EXPECT_EQ(withoutRecord.ErrorState, kErrStateSqlExecuted);
  EXPECT_EQ(withoutRecord.ExecutedSQL, "update t set a = 1");
}

TEST(ErrorGroupTest, ClearFreesOnlyOwnedDefinitions) {
  Example ex;
  // The entry is a member of ex, so Clear may only forget this pointer; freeing it would destroy
  // an object the group does not own.
  ex.group.Errors.push_back(&ex.entry);
  ex.group.Clear();
  EXPECT_TRUE(ex.group.Errors.empty());
  EXPECT_TRUE(ex.group.FieldMapping.empty());
  EXPECT_EQ(ex.group.FieldDefs, &ex.defs);

  // The group now owns these copies, so the next Clear has to free them and null both pointers,
  // whereas the first Clear left the borrowed definitions attached.
  ex.group.TakeDefs(std::make_unique<TDatasetFieldDefList>(ex.defs), std::make_unique<TFieldMetadataList>());
  EXPECT_TRUE(ex.group.OwnsDefs);
  ex.group.Clear();
  EXPECT_EQ(ex.group.FieldDefs, nullptr);
  EXPECT_EQ(ex.group.Metadata, nullptr);
}

// Reading into a group that uses someone else's definitions never writes into them.
TEST(ErrorGroupTest, ReadingLeavesSharedDefinitionsAlone) {
  Example ex;
  const std::string bytes = Save(ex.group);
  TDatasetFieldDefList shared;
  TErrGroup group;
  // The shared list starts empty, so a definition read into it by mistake would show as a count of
  // 1.
  group.SetDefs(&shared, nullptr);
  TMemoryStream stream(bytes);
  TValueReader reader(stream);
  group.loadFromStream(reader, false);
  EXPECT_EQ(shared.GetCount(), 0);
  ASSERT_NE(group.FieldDefs, nullptr);
  EXPECT_NE(group.FieldDefs, &shared);
  EXPECT_EQ(group.FieldDefs->GetItem(0).Name, "ID");
  EXPECT_TRUE(group.OwnsDefs);
}

}  // namespace
}  // namespace pellorin
