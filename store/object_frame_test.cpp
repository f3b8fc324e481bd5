/*
 * Checks the frame around a stored object: a begin marker with a class identifier, a version
 * number and an end marker. Framed builds such bytes with a TValueWriter; ErrorOf reads them back
 * and turns an exception into its text, so that the tests can compare plain strings. Further tests
 * cover TestBeginMarker, the text and byte forms of TGuid, and the generic message of a common
 * error.
 */
#include "store/object_frame.h"

#include <gtest/gtest.h>

#include "store/common_error.h"
#include "store/test_bytes.h"

namespace pellorin {
namespace {

using testing::Hex;
using testing::ToHex;

const TGuid kClass = TGuid::FromText("{422A17B3-DBE0-41D5-AA28-ED97E3C1AE38}");

std::string Framed(int32_t version, int32_t end) {
  TMemoryStream stream;
  {
    // The inner scope destroys the writer before the stream is viewed: its destructor flushes the
    // buffer, and bytes still held there would be missing from the result.
    TValueWriter writer(stream);
    WriteBeginMarker(writer, kClass);
    WriteVersion(writer, version);
    writer.WriteInteger(end);
  }
  return std::string(stream.View());
}

std::string ErrorOf(const std::string& bytes) {
  TMemoryStream stream(bytes);
  TValueReader reader(stream);
  try {
    ReadBeginMarker(reader, kClass);
    ReadVersion(reader, "TErrInfo", 1);
    ReadEndMarker(reader, "TErrInfo");
  } catch (const std::exception& e) {
    return e.what();
  }
  return {};
}

std::string VersionText(int) {
  return "Stream version error,class name=\"%s\",allow version=[%s],read version=%d";
}

TEST(ObjectFrameTest, BytesOfTheFrame) {
  // 03 B5 07 is the 16-bit integer 0x07B5. The identifier follows with its first three groups in
  // little-endian order (422A17B3 becomes B3 17 2A 42) and the rest as written. Then come 02 01
  // for version 1 and 03 BD 07 for the end marker.
  EXPECT_EQ(ToHex(Framed(1, kEndMarker)),
            "03 B5 07 B3 17 2A 42 E0 DB D5 41 AA 28 ED 97 E3 C1 AE 38 02 01 03 BD 07");
  EXPECT_EQ(ErrorOf(Framed(1, kEndMarker)), "");
}

TEST(ObjectFrameTest, EachPartFailsWithItsOwnText) {
  std::string otherClass = Framed(1, kEndMarker);
  // Index 5 is the third identifier byte, after three marker bytes: 2A becomes 2B.
  otherClass[5] ^= 1;
  EXPECT_EQ(ErrorOf(otherClass), "read stream class type error!");
  EXPECT_EQ(ErrorOf(Hex("03 B6 07")), "read stream class type error!");
  EXPECT_EQ(ErrorOf(Framed(1, 1980)), "read stream class end error!class=TErrInfo");
  EXPECT_EQ(ErrorOf(Framed(2, kEndMarker)), "Common error,errorcode=100 position=1");
  const CommonErrorLookup previous = SetCommonErrorLookup(VersionText);
  EXPECT_EQ(ErrorOf(Framed(2, kEndMarker)),
            "Stream version error,class name=\"TErrInfo\",allow version=[1],read version=2");
  // Puts the earlier lookup back, so that later checks get the generic text again.
  SetCommonErrorLookup(previous);
  // Ten bytes hold the marker and only 7 of the 16 identifier bytes.
  EXPECT_EQ(ErrorOf(Framed(1, kEndMarker).substr(0, 10)), "Stream read error");
}

TEST(ObjectFrameTest, TestingForABeginMarker) {
  // The last row gives replace an explicit length, because "\x00" alone would count as an empty
  // string.
  const struct {
    std::string bytes;
    bool expected;
  } cases[] = {
      {Framed(1, kEndMarker), true},
      {Hex("02 01"), false},
      {Hex("03 B5 07 B3 17"), false},  // identifier cut short
      {Framed(1, kEndMarker).replace(3, 1, "\x00", 1), false},
  };
  for (const auto& c : cases) {
    TMemoryStream stream(c.bytes);
    TValueReader reader(stream);
    EXPECT_EQ(TestBeginMarker(reader, kClass), c.expected) << ToHex(c.bytes);
  }
  TMemoryStream notAnInteger(Hex("06 00"));
  TValueReader reader(notAnInteger);
  EXPECT_THROW(TestBeginMarker(reader, kClass), EStreamError);
}

TEST(ObjectFrameTest, GuidTextAndBinaryLayout) {
  EXPECT_EQ(kClass.ToString(), "{422A17B3-DBE0-41D5-AA28-ED97E3C1AE38}");
  EXPECT_EQ(TGuid::Parse("{422a17b3-dbe0-41d5-aa28-ed97e3c1ae38}"), kClass);
  EXPECT_FALSE(TGuid::Parse("422A17B3-DBE0-41D5-AA28-ED97E3C1AE38"));
  EXPECT_FALSE(TGuid::Parse("{422A17B3-DBE0-41D5-AA28-ED97E3C1AE3G}"));
  const auto bytes = kClass.ToBytes();
  EXPECT_EQ(TGuid::FromBytes(bytes.data()), kClass);
  const auto a = TGuid::Create();
  const auto b = TGuid::Create();
  ASSERT_TRUE(a && b);
  EXPECT_NE(*a, *b);
  // Index 15 follows the opening brace, 8 digits, a dash, 4 digits and another dash.
  EXPECT_EQ(a->ToString()[15], '4');  // version 4
}

TEST(CommonErrorTest, GenericTextAndCode) {
  try {
    RaiseCommonError(1000, 2);
  } catch (const ECommonError& e) {
    EXPECT_STREQ(e.what(), "Common error,errorcode=1000 position=2");
    EXPECT_EQ(e.Code(), 1000);
    EXPECT_EQ(e.Position(), 2);
  }
}

}  // namespace
}  // namespace pellorin
