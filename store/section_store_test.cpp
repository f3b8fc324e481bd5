/*
 * Tests the section store through its bytes as well as its methods, then the helpers for text
 * lines, name=value lists and small strings that it builds on. Save and Load move a whole store to
 * and from a byte string, which lets a test compare exact hexadecimal dumps or feed in hand-made
 * streams. The damaged-stream table also fixes what remains in the store after a failed load.
 */
#include "store/section_store.h"

#include <gtest/gtest.h>

#include "platform/exception.h"
#include "store/test_bytes.h"

namespace pellorin {
namespace {

using testing::Hex;
using testing::ToHex;

std::string Save(const TLumStringsComponet& store) {
  TMemoryStream stream;
  store.SaveToStream(stream);
  return std::string(stream.View());
}

void Load(const std::string& bytes, TLumStringsComponet& store) {
  TMemoryStream stream(bytes);
  store.LoadFromStream(stream);
}

// Gives the hexadecimal form of a readable string, so that expected dumps can show their payload
// as text.
std::string Ascii(std::string_view text) { return ToHex(text); }

TEST(SectionStoreTest, StreamFormOfOneSection) {
  TLumStringsComponet store;
  store.AddSection("MainInfo", "ConvertName=CopyConvert");
  const std::string bytes = Save(store);
  // 39 is 1 byte for the list tag, 2 + 8 for the name, 2 + 25 for the text and 1 for the list end.
  // The text has 23 characters plus the CR LF that joining adds, hence the length byte 19.
  EXPECT_EQ(bytes.size(), 39u);
  EXPECT_EQ(ToHex(bytes), "01 06 08 " + Ascii("MainInfo") + " 06 19 " +
                              Ascii("ConvertName=CopyConvert") + " 0D 0A 00");
}

TEST(SectionStoreTest, EmptyStoreAndEmptySection) {
  TLumStringsComponet store;
  EXPECT_EQ(ToHex(Save(store)), "01 00");
  store.AddSection("S", "");
  // The section has no lines, so its text is empty and is written as tag 12 with a four-byte zero
  // length; the last 00 ends the list.
  EXPECT_EQ(ToHex(Save(store)), "01 06 01 53 12 00 00 00 00 00");
  TLumStringsComponet loaded;
  loaded.AddSection("old", "x");
  // Loading an empty list must still remove the section added before.
  Load(Hex("01 00"), loaded);
  EXPECT_EQ(loaded.GetSectionCount(), 0);
}

TEST(SectionStoreTest, LinesLoadAndSaveByTheLineRules) {
  const std::string withBreak = "a=1\r\nb=2\r\n";
  // The last text needs its explicit length of 15, or the string would stop at the NUL and "junk"
  // would never reach SplitLines.
  for (const std::string& text : {withBreak, std::string("a=1\r\nb=2"), std::string("a=1\nb=2\n"),
                                  std::string("a=1\rb=2"), std::string("a=1\r\nb=2\r\n\0junk", 15)}) {
    TLumStringsComponet store;
    store.AddSection("S", text);
    EXPECT_EQ(store.GetItem(0).Lines, (TStrings{"a=1", "b=2"})) << ToHex(text);
    TLumStringsComponet reference;
    reference.AddSection("S", withBreak);
    // Whatever line breaks came in, saving writes CR LF after each line, so all the variants give
    // the same bytes.
    EXPECT_EQ(Save(store), Save(reference));
  }
  // Four breaks give four lines. The last LF ends the empty fourth line and starts no fifth one.
  EXPECT_EQ(SplitLines("a\r\n\r\nb\n\n"), (TStrings{"a", "", "b", ""}));
  EXPECT_EQ(SplitLines("\n"), (TStrings{""}));
  EXPECT_EQ(JoinLines({}), "");
}

TEST(SectionStoreTest, DuplicateNamesSurviveAndTheFirstWins) {
  TLumStringsComponet store;
  store.AddSection("MainInfo", "k=first");
  store.AddSection("MAININFO", "k=second");
  TLumStringsComponet loaded;
  Load(Save(store), loaded);
  ASSERT_EQ(loaded.GetSectionCount(), 2);
  EXPECT_EQ(loaded.GetSectionName(1), "MAININFO");
  EXPECT_EQ(GetValue(*loaded.FindSection("mainINFO"), "k"), "first");
  // GetSection must find the existing section here rather than append a third.
  EXPECT_EQ(GetValue(loaded.GetSection("MainInfo"), "K"), "first");
  EXPECT_EQ(loaded.IndexOfSection("maininfo"), 0);
}

TEST(SectionStoreTest, NamesIgnoreAsciiCaseOnly) {
  TLumStringsComponet store;
  store.AddSection("\xC3\xA9t\xC3\xA9", "");  // été
  // Only the ASCII letter t differs in case, so this matches. In the next check the accented
  // letters differ in their bytes (C3 A9 against C3 89), which the comparison does not fold.
  EXPECT_NE(store.FindSection("\xC3\xA9T\xC3\xA9"), nullptr);
  EXPECT_EQ(store.FindSection("\xC3\x89T\xC3\x89"), nullptr);  // ÉTÉ
  EXPECT_EQ(store.FindItem("missing"), nullptr);
  EXPECT_EQ(store.IndexOfSection("missing"), -1);
  store.GetSection("added").push_back("x=1");
  EXPECT_EQ(store.GetSectionCount(), 2);
  EXPECT_EQ(store.ReadValue("ADDED", "X"), "1");
}

TEST(SectionStoreTest, IndexesOutOfRangeAreListErrors) {
  TLumStringsComponet store;
  store.AddSection("a", "");
  // With one section, index 1 equals the count and is the first value out of range.
  EXPECT_THROW(store.GetItem(1), EListError);
  EXPECT_THROW(store.DeleteSection(-1), EListError);
  EXPECT_THROW(store.SetSectionName(5, "x"), EListError);
  store.DeleteSection(0);
  EXPECT_EQ(store.GetSectionCount(), 0);
}

TEST(SectionStoreTest, DamagedStreams) {
  // An error in the name or text of a pair drops that pair but keeps the ones completed before it.
  // So the fifth row keeps A and loses B, whose text is absent, while the last row keeps nothing
  // because an integer tag stands where the text of A should be.
  const struct {
    const char* bytes;
    const char* error;
    int sectionsKept;
  } cases[] = {
      {"01 05", "Invalid property value", 0},
      {"", "Stream read error", 0},
      {"01", "Stream read error", 0},
      {"01 06 01 41 06 03 78 3D 31", "Stream read error", 1},  // the list never ends
      {"01 06 01 41 06 00 06 01 42", "Stream read error", 1},  // second section cut short
      {"01 06 01 41 02 00 00", "Invalid property value", 0},
  };
  for (const auto& c : cases) {
    TLumStringsComponet store;
    store.AddSection("previous", "");
    try {
      Load(Hex(c.bytes), store);
      // Reached only when the load returns normally, which is a failure for each row.
      ADD_FAILURE() << c.bytes;
    } catch (const EStreamError& e) {
      EXPECT_STREQ(e.what(), c.error) << c.bytes;
    }
    // "previous" is never counted, because the store is cleared before the first byte is read.
    EXPECT_EQ(store.GetSectionCount(), c.sectionsKept) << c.bytes;
  }
}

TEST(SectionStoreTest, DataAfterTheListIsNotRead) {
  TLumStringsComponet store;
  // The list ends with the seventh byte; the four after it must cause neither an error nor another
  // section.
  Load(Hex("01 06 01 41 06 00 00 00 00 FF 13"), store);
  EXPECT_EQ(store.GetSectionCount(), 1);
  TLumStringsComponet appended;
  appended.AddSection("first", "");
  TMemoryStream stream(Hex("01 06 01 41 06 00 00"));
  TValueReader reader(stream);
  // Unlike LoadFromStream, ReadData does not clear, so "first" stays and the count becomes 2.
  appended.ReadData(reader);
  EXPECT_EQ(appended.GetSectionCount(), 2);
}

TEST(NameValueTest, WritingAnEmptyValueDeletesTheLine) {
  TStrings lines = {"plain line", "Key=old", "key=second"};
  EXPECT_EQ(GetValue(lines, "KEY"), "old");
  EXPECT_EQ(GetValue(lines, "absent"), "");
  EXPECT_EQ(GetValue(lines, "plain line"), "");
  SetValue(lines, "key", "new");
  // The whole line is rebuilt, so the name takes the caller's spelling and "Key" becomes "key".
  EXPECT_EQ(lines[1], "key=new");
  SetValue(lines, "key", "");
  // Only the first match goes, which uncovers the second "key" line for later lookups.
  EXPECT_EQ(lines, (TStrings{"plain line", "key=second"}));
  SetValue(lines, "other", "a=b");
  EXPECT_EQ(lines.back(), "other=a=b");
  EXPECT_EQ(GetValue(lines, "other"), "a=b");
}

TEST(StringHelpersTest, Table) {
  EXPECT_EQ(ZeroPad(7, 3), "007");
  // A number longer than the width keeps its leading digits.
  EXPECT_EQ(ZeroPad(12345, 3), "123");
  EXPECT_EQ(ZeroPad(42, 2), "42");
  std::string left = "untouched", right = "untouched";
  EXPECT_TRUE(SplitAt("a=b=c", "=", left, right));
  EXPECT_EQ(left, "a");
  EXPECT_EQ(right, "b=c");
  left = right = "untouched";
  EXPECT_FALSE(SplitAt("abc", "=", left, right));
  EXPECT_EQ(left + right, "untoucheduntouched");
  EXPECT_TRUE(StartsWith("abc", ""));
  EXPECT_FALSE(StartsWith("abc", "B"));
  EXPECT_FALSE(EndsWith("ab", "abc"));
  EXPECT_TRUE(EndsWith("abc", "bc"));
  EXPECT_EQ(RemovePrefix("SQL@Orders", "SQL@"), "Orders");
  EXPECT_EQ(RemovePrefix("Orders", "SQL@"), "Orders");
  EXPECT_EQ(RemoveSuffix("name.Hint", ".Hint"), "name");
  EXPECT_EQ(RemoveLineBreaks("a\tb\r\nc"), "abc");
  EXPECT_EQ(TextBefore("=", "k=v=w"), "k");
  EXPECT_EQ(TextAfter("=", "k=v=w"), "v=w");
  EXPECT_EQ(TextAfter("=", "kv"), "");
  EXPECT_EQ(MakeNameValue("a", "b"), "a=b");
  EXPECT_TRUE(IsBlank(" \t\r\n"));
  EXPECT_FALSE(IsBlank(" x "));
  EXPECT_TRUE(IsInteger(" -12"));
  EXPECT_TRUE(IsInteger("0x1F"));
  EXPECT_FALSE(IsInteger(""));
  // Well-formed digits, but above the 32-bit maximum of 2147483647.
  EXPECT_FALSE(IsInteger("99999999999"));
  EXPECT_FALSE(FileExistsNotBlank("  "));
  EXPECT_FALSE(FileExistsNotBlank("/no/such/file"));
}

TEST(StringHelpersTest, NameValueLists) {
  const TStrings lines = {"a=1", "no equals", "b=2=3", "=empty"};
  EXPECT_EQ(NamesOf(lines), (TStrings{"a", "b", ""}));
  TStrings inverted = {"kept"};
  InvertNameValueLines(lines, inverted);
  // Lines are cut at the first "=", so "b=2=3" turns into "2=3=b", and "=empty", whose name is
  // empty, into "empty=".
  EXPECT_EQ(inverted, (TStrings{"kept", "1=a", "2=3=b", "empty="}));
}

TEST(LumStringsTest, KeepsPairsInOrder) {
  TLumStrings list;
  list.Add("k1", "v1");
  list.Add("k2", "v2");
  EXPECT_EQ(list.GetCount(), 2);
  EXPECT_EQ(list.GetValue(1), "v2");
  EXPECT_THROW(list.GetValue(2), EListError);
}

}  // namespace
}  // namespace pellorin
