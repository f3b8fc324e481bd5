/*
 * Tests the tagged value encoding in both directions over memory streams. Expected bytes are
 * spelled as hex text, so a case can be read against the tag table; the writer's output is
 * compared with them, and the reader is run over given bytes and its values or its error message
 * checked. The writer holds bytes back in its buffer, so each helper flushes it or lets it be
 * destroyed before looking at the stream. Later cases cover cut-off input, oversized lengths, tiny
 * buffers and the stream position a reader leaves behind.
 */
#include "store/tagged_value.h"

#include <gtest/gtest.h>

#include "platform/exception.h"
#include "store/test_bytes.h"

namespace pellorin {
namespace {

using testing::Hex;
using testing::ToHex;

// Takes a plain function pointer, so a lambda passed here cannot capture anything.
std::string WriteWith(void (*write)(TValueWriter&)) {
  TMemoryStream stream;
  {
    // The inner block ends the writer's life, and its destructor hands the buffered bytes to the
    // stream. Taking the view inside the block could miss them.
    TValueWriter writer(stream);
    write(writer);
  }
  return std::string(stream.View());
}

std::string EncodeInteger(int32_t value) {
  TMemoryStream stream;
  TValueWriter writer(stream);
  writer.WriteInteger(value);
  // The writer is still alive when the result is copied, so the flush has to be explicit here.
  writer.FlushBuffer();
  return std::string(stream.View());
}

std::string EncodeString(const std::string& value) {
  TMemoryStream stream;
  TValueWriter writer(stream);
  writer.WriteString(value);
  writer.FlushBuffer();
  return std::string(stream.View());
}

// Expects reading all of bytes with read to throw EStreamError with message.
template <class Read>
void ExpectReadError(const std::string& bytes, Read read, const std::string& message) {
  TMemoryStream stream(bytes);
  TValueReader reader(stream);
  try {
    read(reader);
    // Reached when read returns normally. It records a failure without throwing, so the handler
    // below does not see it.
    ADD_FAILURE() << "no error for " << ToHex(bytes);
  } catch (const EStreamError& e) {
    EXPECT_EQ(e.what(), message) << ToHex(bytes);
  }
}

TEST(TaggedValueTest, IntegersTakeTheSmallestForm) {
  const struct {
    int32_t value;
    const char* bytes;
  } cases[] = {
      {0, "02 00"},          {1, "02 01"},          {-1, "02 FF"},
      {127, "02 7F"},        {-128, "02 80"},       {128, "03 80 00"},
      {-129, "03 7F FF"},    {1973, "03 B5 07"},    {1981, "03 BD 07"},
      {32767, "03 FF 7F"},   {-32768, "03 00 80"},  {32768, "04 00 80 00 00"},
      {-32769, "04 FF 7F FF FF"}, {100000, "04 A0 86 01 00"},
      {INT32_MAX, "04 FF FF FF 7F"}, {INT32_MIN, "04 00 00 00 80"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ToHex(EncodeInteger(c.value)), c.bytes) << c.value;
    // Reads the expected bytes rather than the writer's output, so a mistake shared by writer and
    // reader cannot cancel out.
    TMemoryStream stream(Hex(c.bytes));
    TValueReader reader(stream);
    EXPECT_EQ(reader.ReadInteger(), c.value);
  }
}

TEST(TaggedValueTest, StringsFollowTheWritingRule) {
  const std::string chinese = "\xE4\xB8\xAD\xE6\x96\x87";  // two characters, 3 UTF-8 bytes each
  const struct {
    std::string value;
    std::string prefix;  // tag and length
  } cases[] = {
      {"", Hex("12 00 00 00 00")},
      {"a", Hex("06 01")},
      {std::string(255, 'x'), Hex("06 FF")},
      {std::string(256, 'x'), Hex("0C 00 01 00 00")},
      {std::string(300, 'x'), Hex("0C 2C 01 00 00")},
      {chinese, Hex("12 02 00 00 00")},
      {"caf\xC3\xA9", Hex("14 05 00 00 00")},         // UTF-8 5 bytes < 2 * 4 units
      {"\xC3\xA9\xC3\xA9", Hex("12 02 00 00 00")},    // UTF-8 4 bytes == 2 * 2 units
      {"\xF0\x9F\x98\x80", Hex("12 02 00 00 00")},    // one emoji: 4 bytes, 2 units
      {"a\xF0\x9F\x98\x80", Hex("14 05 00 00 00")},
  };
  for (const auto& c : cases) {
    const std::string bytes = EncodeString(c.value);
    // Compares the tag and length alone; the payload is covered by reading the string back, and
    // Remaining() of 0 shows that the length matched it exactly.
    EXPECT_EQ(ToHex(bytes.substr(0, c.prefix.size())), ToHex(c.prefix)) << c.value;
    TMemoryStream stream(bytes);
    TValueReader reader(stream);
    EXPECT_EQ(reader.ReadString(), c.value);
    EXPECT_EQ(reader.Remaining(), 0);
  }
  // The count is in code units, not bytes: 2 units, U+4E2D and U+6587, take 4 bytes, low byte
  // first.
  EXPECT_EQ(ToHex(EncodeString(chinese)), "12 02 00 00 00 2D 4E 87 65");
}

// The reader takes forms the writer would not pick, such as a two-character ASCII string behind a
// 4-byte length.
TEST(TaggedValueTest, ReaderDecodesEveryStringForm) {
  const struct {
    const char* bytes;
    std::string value;
  } cases[] = {
      {"06 02 41 42", "AB"},
      {"0C 02 00 00 00 41 42", "AB"},
      {"14 02 00 00 00 41 42", "AB"},
      {"12 02 00 00 00 41 00 42 00", "AB"},
      {"06 01 E9", "\xC3\xA9"},            // a byte above 0x7F: single-byte code page
      {"14 01 00 00 00 FF", "\xEF\xBF\xBD"},  // invalid UTF-8 is replaced, not passed on
  };
  for (const auto& c : cases) {
    TMemoryStream stream(Hex(c.bytes));
    TValueReader reader(stream);
    EXPECT_EQ(reader.ReadString(), c.value) << c.bytes;
  }
}

TEST(TaggedValueTest, BooleansAndLists) {
  const std::string bytes = WriteWith([](TValueWriter& w) {
    w.WriteListBegin();
    w.WriteBoolean(true);
    w.WriteBoolean(false);
    w.WriteListEnd();
  });
  EXPECT_EQ(ToHex(bytes), "01 09 08 00");
  TMemoryStream stream(bytes + Hex("07"));
  TValueReader reader(stream);
  reader.ReadListBegin();
  EXPECT_FALSE(reader.EndOfList());
  EXPECT_TRUE(reader.ReadBoolean());
  EXPECT_FALSE(reader.ReadBoolean());
  // EndOfList leaves the 00 in place, so ReadListEnd must still consume it before the appended 07
  // is reached.
  EXPECT_TRUE(reader.EndOfList());
  reader.ReadListEnd();
  EXPECT_FALSE(reader.ReadBoolean());  // any byte but 09 reads as false
}

TEST(TaggedValueTest, WrongTagsAreInvalidPropertyValues) {
  const auto invalid = std::string("Invalid property value");
  ExpectReadError(Hex("06 00"), [](TValueReader& r) { r.ReadInteger(); }, invalid);
  // 05 is not in TValueTag at all, while 06 above is a known tag of the wrong kind.
  ExpectReadError(Hex("05 00"), [](TValueReader& r) { r.ReadInteger(); }, invalid);
  ExpectReadError(Hex("02 00"), [](TValueReader& r) { r.ReadString(); }, invalid);
  ExpectReadError(Hex("00"), [](TValueReader& r) { r.ReadListBegin(); }, invalid);
  ExpectReadError(Hex("01"), [](TValueReader& r) { r.ReadListEnd(); }, invalid);
}

TEST(TaggedValueTest, TruncationAtEveryLengthIsAStreamReadError) {
  const std::string full = WriteWith([](TValueWriter& w) {
    w.WriteInteger(100000);
    w.WriteString(std::string(300, 'x'));
    w.WriteString("\xE4\xB8\xAD");
    w.WriteString("caf\xC3\xA9");
  });
  // Stops one short of the full length, where the reads would succeed. A cut at 5 bytes, for
  // example, leaves the integer 04 A0 86 01 00 whole, and the first ReadString finds no tag.
  for (size_t length = 0; length < full.size(); ++length) {
    ExpectReadError(full.substr(0, length),
                    [](TValueReader& r) {
                      r.ReadInteger();
                      r.ReadString();
                      r.ReadString();
                      r.ReadString();
                    },
                    "Stream read error");
  }
}

TEST(TaggedValueTest, HugeLengthsFailBeforeAllocating) {
  // The last case claims 4294967295 code units, which is 8589934590 bytes and no longer fits in 32
  // bits.
  for (const char* bytes : {"0C FF FF FF FF 41", "14 FF FF FF 7F", "12 FF FF FF FF 41 00"}) {
    ExpectReadError(Hex(bytes), [](TValueReader& r) { r.ReadString(); }, "Stream read error");
  }
}

TEST(TaggedValueTest, SmallBuffersGiveTheSameBytes) {
  const auto write = [](TValueWriter& w) {
    for (int i = 0; i < 50; ++i) {
      w.WriteInteger(i * 1000);
      w.WriteString(std::string(static_cast<size_t>(i), 'a'));
    }
  };
  TMemoryStream big, small;
  {
    // A buffer of 3 bytes is smaller than one 32-bit integer with its tag (5 bytes, from i = 33
    // on), so single values are split across flushes.
    TValueWriter a(big), b(small, 3);
    write(a);
    write(b);
  }
  EXPECT_EQ(big.View(), small.View());
  // A reader starts at the stream's current position, so the stream is rewound first.
  small.SetPosition(0);
  TValueReader reader(small, 5);
  for (int i = 0; i < 50; ++i) {
    EXPECT_EQ(reader.ReadInteger(), i * 1000);
    EXPECT_EQ(reader.ReadString().size(), static_cast<size_t>(i));
  }
}

TEST(TaggedValueTest, ReaderLeavesTheStreamAfterTheLastValue) {
  TMemoryStream stream(Hex("02 05 06 01 41 FF FF FF"));
  {
    TValueReader reader(stream);
    EXPECT_EQ(reader.ReadInteger(), 5);
    EXPECT_EQ(reader.ReadString(), "A");
  }
  // 02 05 and 06 01 41 make 5 bytes. The default buffer has room for all eight, so the reader's
  // destructor has to move the stream back, which is why this check follows the block.
  EXPECT_EQ(stream.Position(), 5);
}

}  // namespace
}  // namespace pellorin
