/*
 * Pins down the text helpers with tables of inputs and expected results. The cases concentrate on
 * limits and malformed input: argument mismatches in Format, the edges of the 32-bit range, broken
 * UTF-8 and unpaired surrogates. Table loops print the input on failure, so the failing row can be
 * found.
 */
#include "platform/text.h"

#include <gtest/gtest.h>

#include "platform/exception.h"

namespace pellorin {
namespace {

// Shared by both Format tests; the one that expects exceptions ignores the expected text.
struct FormatCase {
  const char* format;
  std::vector<FormatArg> args;
  const char* expected;
};

TEST(FormatTest, FillsPlaceholdersInOrder) {
  const FormatCase cases[] = {
      {"Table \"%s\" is duplication", {std::string("T1")}, "Table \"T1\" is duplication"},
      {"System error,error code=%d", {int64_t{-5}}, "System error,error code=-5"},
      {"%s[%s]:%s", {std::string("t"), std::string(""), std::string("m")}, "t[]:m"},
      {"100%% done", {}, "100% done"},
      {"%5d|%-4s|%.2f", {int64_t{42}, std::string("ab"), 3.14159}, "   42|ab  |3.14"},
      {"%.3s", {std::string("abcdef")}, "abc"},
      {"extra %s", {std::string("a"), std::string("ignored")}, "extra a"},
      {"%x", {int64_t{255}}, "ff"},
  };
  for (const FormatCase& c : cases) EXPECT_EQ(Format(c.format, c.args), c.expected) << c.format;
}

// The rows cover a missing argument, text for %d, an integer for %s, a '%' at the end and an
// unknown letter.
TEST(FormatTest, MismatchedArgumentsThrow) {
  const FormatCase cases[] = {
      {"%s", {}, ""},
      {"%d", {std::string("text")}, ""},
      {"%s", {int64_t{1}}, ""},
      {"trailing %", {}, ""},
      {"%q", {std::string("a")}, ""},
  };
  for (const FormatCase& c : cases) EXPECT_THROW(Format(c.format, c.args), EConvertError) << c.format;
}

// Pairs the last accepted value with the first rejected one: 2147483647 with 2147483648, and
// $FFFFFFFF with $100000000.
TEST(TryStrToIntTest, AcceptsCompleteLiteralsThatFitIn32Bits) {
  const struct {
    const char* text;
    bool ok;
    int32_t value;
  } cases[] = {
      {"0", true, 0},          {"  42", true, 42},       {"-17", true, -17},
      {"+9", true, 9},         {"$1F", true, 31},        {"x10", true, 16},
      {"0X10", true, 16},      {"$FFFFFFFF", true, -1},  {"2147483647", true, 2147483647},
      {"-2147483648", true, INT32_MIN}, {"2147483648", false, 0}, {"", false, 0},
      {" ", false, 0},         {"12a", false, 0},        {"42 ", false, 0},
      {"$", false, 0},         {"0x", false, 0},         {"$100000000", false, 0},
      {"1.5", false, 0},
  };
  for (const auto& c : cases) {
    int32_t value = 0;
    EXPECT_EQ(TryStrToInt(c.text, value), c.ok) << c.text;
    // The value is compared only on success, so the 0 in rejected rows is a filler.
    if (c.ok) {
      EXPECT_EQ(value, c.value) << c.text;
    }
  }
  int32_t value;
  // TryStrToInt accepts hex prefixes and leading blanks; the stricter decimal parser must refuse
  // both.
  EXPECT_FALSE(TryStrToDecimalInt("$10", value));
  EXPECT_FALSE(TryStrToDecimalInt(" 1", value));
  EXPECT_TRUE(TryStrToDecimalInt("-12", value));
  EXPECT_EQ(value, -12);
}

TEST(Utf16Test, RoundTripsEveryPlane) {
  // The samples use UTF-8 sequences of one, two, three and four bytes; only the last needs a
  // surrogate pair.
  const std::string texts[] = {"", "abc", "\xC3\xA9t\xC3\xA9", "\xE4\xB8\xAD\xE6\x96\x87",
                               "\xF0\x9F\x98\x80 smile"};
  for (const std::string& text : texts) {
    EXPECT_EQ(Utf16ToUtf8(Utf8ToUtf16(text)), text);
    EXPECT_EQ(Utf16Length(text), Utf8ToUtf16(text).size());
  }
  EXPECT_EQ(Utf8ToUtf16("\xF0\x9F\x98\x80"), std::u16string(u"\xD83D\xDE00"));
}

TEST(Utf16Test, InvalidInputBecomesReplacementCharacters) {
  // The literal is split because 'b' is a hex digit and would otherwise join the \xFF escape.
  EXPECT_EQ(SanitizeUtf8("a\xFF" "b"), "a\xEF\xBF\xBD" "b");
  // The lead byte lacks its third byte and is replaced alone; the leftover B8 is then invalid by
  // itself, hence two replacements.
  EXPECT_EQ(SanitizeUtf8("\xE4\xB8"), "\xEF\xBF\xBD\xEF\xBF\xBD");  // cut short
  EXPECT_EQ(SanitizeUtf8("\xC0\xAF"), "\xEF\xBF\xBD\xEF\xBF\xBD");  // overlong
  EXPECT_EQ(Utf16ToUtf8(std::u16string(1, u'\xD800')), "\xEF\xBF\xBD");
}

TEST(TextTest, CaseAndTrimRulesTouchAsciiOnly) {
  EXPECT_TRUE(SameText("mainINFO", "MainInfo"));
  EXPECT_FALSE(SameText("\xC3\xA9", "\xC3\x89"));  // é and É differ
  // The explicit length 8 covers the whole literal; the inner blank must survive.
  EXPECT_EQ(Trim(std::string_view("\t a b \r\n", 8)), "a b");
  EXPECT_EQ(Cp1252ToUtf8("\x80\xE9"), "\xE2\x82\xAC\xC3\xA9");
}

}  // namespace
}  // namespace pellorin
