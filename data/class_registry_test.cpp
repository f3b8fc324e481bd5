/*
 * Checks that an identifier and the object built from it lead to each other, that a record built
 * this way refuses to load, and that other identifiers fail with the exact message.
 */
#include "data/class_registry.h"

#include <gtest/gtest.h>

#include "store/test_bytes.h"

namespace pellorin {
namespace {

using testing::ThrownMessage;

TEST(ClassRegistryTest, KnownIdentifiersGiveEmptyObjectsOfTheirClass) {
  // The identifiers are written out instead of taken from the kClassId constants, so an accidental
  // change to a constant fails here.
  const struct {
    const char* id;
    size_t alternative;
  } cases[] = {
      {"{949152D8-7D47-4321-929C-DA434C0D4E51}", 0},
      {"{F3482FD5-7A8D-49D7-8A47-8500E14A18D5}", 1},
      {"{C77E8F95-5C19-489E-8B9A-DFE0A8E3732F}", 2},
      {"{67EEDC05-210B-4662-A9A3-4530CD5FFD89}", 3},
  };
  for (const auto& c : cases) {
    const TGuid id = TGuid::FromText(c.id);
    const TStreamObject object = CreateByClassId(id);
    EXPECT_EQ(object.index(), c.alternative) << c.id;
    EXPECT_EQ(ClassIdOf(object), id) << c.id;
  }
}

TEST(ClassRegistryTest, RecordWithoutDefinitionsCannotBeRead) {
  TStreamObject object = CreateByClassId(IReadDataRecord::kClassId);
  auto& record = *std::get<std::unique_ptr<TReadDataRecord_Hash>>(object);
  EXPECT_EQ(record.GetFieldCount(), 0);
  TMemoryStream stream;
  TValueReader reader(stream);
  EXPECT_EQ(ThrownMessage([&] { record.loadFromStream(reader, true); }), "Record has no field definitions");
}

TEST(ClassRegistryTest, OtherIdentifiersFail) {
  // The second identifier is that of TErrInfoList, which has a class identifier but is not built
  // by the registry.
  for (const char* id : {"{00000000-0000-0000-0000-000000000000}", "{82DDB352-A62D-46B2-AE4B-32EC85A015C1}",
                         "{A190D2EB-0D12-4E80-9390-4C5E64E768BF}"}) {
    EXPECT_EQ(ThrownMessage([&] { CreateByClassId(TGuid::FromText(id)); }), std::string("Unkown class id,id=") + id);
  }
}

}  // namespace
}  // namespace pellorin
