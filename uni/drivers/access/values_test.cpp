// Decoding of stored Access values: Jet 4 text in both forms, decimals, Currency, GUIDs and
// the row slots of a data page.
#include <cstring>

#include <gtest/gtest.h>

#include "platform/text.h"
#include "uni/bcd.h"
#include "uni/drivers/access/access_driver.h"

namespace pellorin::uni::access {
namespace {

// The initial "stale" proves that DecodeJet4Text replaces the output instead of appending to it.
std::string Decode(std::string_view bytes) {
  std::string out = "stale";
  DecodeJet4Text(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), out);
  return out;
}

// Builds strings that contain zero bytes, which a plain literal passed as const char* would cut
// short at the first one.
std::string Bytes(std::initializer_list<int> values) {
  std::string bytes;
  for (int v : values) bytes += static_cast<char>(v);
  return bytes;
}

// The compressed form as Access writes it: runs of characters U+0001..U+00FF as single bytes,
// runs of other characters as UTF-16LE, a 0x00 byte before each change of run. A text with a
// unit whose low byte is 0x00 cannot be compressed (the byte would switch runs): plain UTF-16.
std::string Compress(std::string_view utf8) {
  std::string bytes = "\xFF\xFE";
  // Starts in the single-byte state, as the decoder does after the marker, so a text that begins
  // with a CJK character gets a 0x00 right after FF FE.
  bool single = true;
  const std::u16string units = Utf8ToUtf16(utf8);
  for (char16_t u : units) {
    // One such unit sends the whole text to the plain form, not just its own run: U+4E00 is stored
    // as 00 4E, and the decoder would take that 00 for a switch.
    if (u > 0xFF && (u & 0xFF) == 0) return Utf8ToUtf16LeBytes(utf8);
  }
  for (char16_t u : units) {
    const bool fits = u >= 1 && u <= 0xFF;
    if (fits != single) bytes += '\0', single = fits;
    if (fits) {
      bytes += static_cast<char>(u);
    } else {
      bytes += static_cast<char>(u & 0xFF);
      bytes += static_cast<char>(u >> 8);
    }
  }
  return bytes;
}

// The damaged inputs fix how much is replaced: an unpaired surrogate or an odd last byte costs one
// U+FFFD, and the readable characters around it survive.
TEST(AccessText, DecodesBothFormsExactly) {
  const std::string cjk = "\xE4\xB8\xAD";        // U+4E2D
  const std::string smile = "\xF0\x9F\x98\x81";  // U+1F601, a surrogate pair
  const std::string bad = "\xEF\xBF\xBD";        // U+FFFD
  const struct {
    std::string bytes, text;
    const char* what;
  } cases[] = {
      {"", "", "empty"},
      {Bytes({'a', 0, 'b', 0}), "ab", "UTF-16"},
      {Bytes({0x2D, 0x4E, 0x3D, 0xD8, 0x01, 0xDE}), cjk + smile, "UTF-16 beyond the BMP"},
      {Bytes({0x3D, 0xD8, 0x00, 0xDE, 0x00, 0x4E}), "\xF0\x9F\x98\x80\xE4\xB8\x80",
       "units with a zero low byte"},
      {Bytes({0xFF, 0xFE}), "", "compressed, empty"},
      {Bytes({0xFF, 0xFE, 'K', 0xF8, 'b'}),
       "K\xC3\xB8"
       "b",
       "compressed Latin-1"},
      {Bytes({0xFF, 0xFE, 'a', 0, 0x2D, 0x4E, 0, 'b'}), "a" + cjk + "b",
       "compressed, then UTF-16, then compressed"},
      {Bytes({0xFF, 0xFE, 'x', 0, 0x3D, 0xD8, 0x01, 0xDE}), "x" + smile,
       "a surrogate pair in a UTF-16 run"},
      {Bytes({0xFF, 0xFE, 0, 0x2D, 0x4E}), cjk, "a UTF-16 run first"},
      {Bytes({0x3D, 0xD8, 'a', 0}), bad + "a", "an unpaired high surrogate"},
      {Bytes({0x00, 0xDE}), bad, "a lone low surrogate"},
      {Bytes({'a', 0, 'b'}), "a" + bad, "an odd byte after UTF-16"},
      {Bytes({0xFF, 0xFE, 0, 0x41}), bad, "an odd byte in a UTF-16 run"},
  };
  for (const auto& c : cases) EXPECT_EQ(Decode(c.bytes), c.text) << c.what;
}

// The cuts stop at each byte length, so they fall inside the marker, inside a unit, between the
// halves of a surrogate pair and right after a switch byte.
TEST(AccessText, CompressedAndPlainFormsRoundTripAndSurviveTruncation) {
  // Some literals are split after a hex escape because the escape would otherwise swallow a
  // following letter such as b as another hex digit.
  const std::string texts[] = {
      "Customer 31130",
      "K\xC3\xB8"
      "benhavn, M\xC3\xBC"
      "nchen, S\xC3\xA3o Paulo",
      "\xE5\x8C\x97\xE4\xBA\xAC and ASCII and \xE5\x8C\x97",
      "mixed \xF0\x9F\x98\x81 emoji \xF0\x9F\x98\x81\xF0\x9F\x98\x82 end",
      "\xF0\x9F\x98\x80 and \xE4\xB8\x80, whose UTF-16 units end in a zero byte",
      "\xC3\xA9\xE4\xB8\xAD\xC3\xA9\xE4\xB8\xAD",
  };
  for (const std::string& text : texts) {
    // For the text with U+1F600 and U+4E00, Compress returns plain UTF-16, so both loops below
    // then run on the same bytes.
    const std::string compressed = Compress(text);
    const std::string plain = Utf8ToUtf16LeBytes(text);
    EXPECT_EQ(Decode(compressed), text);
    EXPECT_EQ(Decode(plain), text);
    // At lengths 0 and 1 the marker is incomplete and the decoder takes the plain path; a single
    // FF gives one U+FFFD.
    for (size_t n = 0; n <= compressed.size(); ++n) {
      const std::string out = Decode(std::string_view(compressed).substr(0, n));
      // A cut text need not be a prefix of the original, because a broken character becomes
      // U+FFFD. The check is only that the output is well-formed UTF-8, which SanitizeUtf8 is
      // expected to return unchanged.
      EXPECT_EQ(SanitizeUtf8(out), out) << "compressed form cut at " << n;
    }
    for (size_t n = 0; n <= plain.size(); ++n) {
      const std::string out = Decode(std::string_view(plain).substr(0, n));
      EXPECT_EQ(SanitizeUtf8(out), out) << "UTF-16 cut at " << n;
    }
  }
}

TEST(AccessText, Jet3CodePages) {
  // The bytes from 0x80 up matter here: pure ASCII is copied before any code page is looked at.
  const std::string bytes = Bytes({'a', 0x80, 0xE9, 'z'});
  std::string out;
  TCodePage(1252).Decode(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), out);
  EXPECT_EQ(out, "a\xE2\x82\xAC\xC3\xA9z");  // euro sign, e acute
  // Decodes only the third byte, 0xE9, which is e acute in 1252 but a Cyrillic letter in 1251.
  // This goes through iconv, so it needs a library that knows CP1251; the fallback to 1252 would
  // fail the check.
  TCodePage(1251).Decode(reinterpret_cast<const uint8_t*>(bytes.data()) + 2, 1, out);
  EXPECT_EQ(out, "\xD0\xB9");  // Cyrillic small short i
}

// The cases cover surplus leading zeros, padding up to the scale, a zero that must lose its sign,
// trailing zeros that must stay, and 2^96 - 1, the largest 96-bit integer.
TEST(AccessDecimal, BcdsEqualTheParsedText) {
  const struct {
    std::string digits;
    int scale;
    bool negative;
    const char* text;
  } cases[] = {
      {"000123", 2, false, "1.23"},
      {"5", 4, false, "0.0005"},
      {"0", 4, false, "0.0000"},
      {"0", 0, true, "0"},
      {"12345", 0, true, "-12345"},
      {"1000", 3, true, "-1.000"},
      {"79228162514264337593543950335", 28, false, "7.9228162514264337593543950335"},
  };
  for (const auto& c : cases) {
    const TBcd bcd = BcdFromDigits(c.digits, c.scale, c.negative);
    EXPECT_EQ(BcdToString(bcd), c.text) << c.digits;
    // Compares the value with the one parsed from the same text, so the packed form has to agree
    // with StringToBcd as well as print correctly.
    EXPECT_TRUE(bcd == StringToBcd(c.text)) << c.digits;
  }
}

// The stored integer counts ten-thousandths, so 35000 is 3.5000. Both ends of int64_t are included
// because the negative one has no positive counterpart in that type.
TEST(AccessDecimal, CurrencyFromTenThousandths) {
  const struct {
    int64_t stored;
    const char* text;
  } cases[] = {
      {0, "0.0000"},
      {35000, "3.5000"},
      {-1, "-0.0001"},
      {420000, "42.0000"},
      {INT64_MAX, "922337203685477.5807"},
      {INT64_MIN, "-922337203685477.5808"},
  };
  for (const auto& c : cases) {
    const TBcd bcd = CurrencyToBcd(c.stored);
    EXPECT_EQ(BcdToString(bcd), c.text);
    // The scale stays 4 even when the fraction is zero, as in 42.0000.
    EXPECT_EQ(bcd.Scale(), 4);
    EXPECT_TRUE(bcd == StringToBcd(c.text)) << c.text;
  }
}

TEST(AccessDecimal, DecimalFromItsSeventeenBytes) {
  // Sign byte, then the 96-bit integer as four little-endian words, most significant first.
  const auto stored = [](bool negative, uint32_t w1, uint32_t w2, uint32_t w3) {
    // Only the sign byte is given; the other sixteen start as zero and are filled by the loop.
    uint8_t bytes[17] = {static_cast<uint8_t>(negative ? 0x80 : 0)};
    // The top word is zero because the stored integer has 96 bits, while DecimalToBcd reads 128.
    const uint32_t words[4] = {0, w1, w2, w3};
    for (int w = 0; w < 4; ++w) {
      for (int b = 0; b < 4; ++b) bytes[1 + 4 * w + b] = static_cast<uint8_t>(words[w] >> (8 * b));
    }
    // The length is passed explicitly because the bytes contain zeros.
    return std::string(reinterpret_cast<const char*>(bytes), 17);
  };
  const struct {
    std::string bytes;
    int scale;
    const char* text;
  } cases[] = {
      {stored(false, 0, 0, 1), 0, "1"},
      {stored(true, 0, 0, 1), 0, "-1"},
      {stored(false, 0, 0, 4), 2, "0.04"},
      {stored(false, 0, 1, 0), 0, "4294967296"},
      {stored(false, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF), 0, "79228162514264337593543950335"},
      {stored(true, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF), 28, "-7.9228162514264337593543950335"},
      {stored(false, 0, 0, 0), 5, "0.00000"},
  };
  for (const auto& c : cases) {
    TBcd bcd;
    // ASSERT ends the test here, since the bcd compared next has no meaning after a failed
    // conversion.
    ASSERT_TRUE(DecimalToBcd(reinterpret_cast<const uint8_t*>(c.bytes.data()), c.scale, bcd));
    EXPECT_EQ(BcdToString(bcd), c.text);
  }
  TBcd bcd;
  // The bytes are those of a case that converts, so only the scale, one above the limit, can cause
  // the refusal.
  EXPECT_FALSE(DecimalToBcd(reinterpret_cast<const uint8_t*>(cases[0].bytes.data()),
                            TBcd::kMaxScale + 1, bcd));
}

TEST(AccessGuid, TextWithTheFirstGroupsLittleEndian) {
  uint8_t bytes[16];
  // Each byte holds its own index, so the text shows the order in which bytes were read. The first
  // is 0xAB instead, to check that hex letters are upper case.
  for (int i = 0; i < 16; ++i) bytes[i] = static_cast<uint8_t>(i == 0 ? 0xAB : i);
  EXPECT_EQ(GuidToText(bytes), "{030201AB-0504-0706-0809-0A0B0C0D0E0F}");
}

// A Jet 4 data page with row slots at offset 14: rows are stored from the end of the page down.
TEST(AccessPage, RowSlotsAndTheirFlags) {
  std::vector<uint8_t> page(4096);
  page[0] = 0x01;
  // Writes a slot as a 16-bit little-endian value: the row's offset in the low bits, with flags in
  // 0x4000 and 0x8000.
  const auto slot = [&](int i, int value) {
    page[14 + 2 * i] = static_cast<uint8_t>(value);
    page[15 + 2 * i] = static_cast<uint8_t>(value >> 8);
  };
  page[12] = 4;            // four slots
  slot(0, 4000);           // 96 bytes up to the end of the page
  // A row ends where the row of the slot before it starts, so this one has 4000 - 3990 = 10 bytes.
  slot(1, 0x4000 | 3990);  // an overflow pointer, 10 bytes
  // Starts where slot 1 starts, hence size 0; the row is still found, and its flags tell the
  // caller that it is deleted.
  slot(2, 0xC000 | 3990);  // deleted, no bytes
  slot(3, 5000);           // beyond the page
  const struct {
    int row, start, size, flags;
    bool found;
  } cases[] = {{0, 4000, 96, 0, true}, {1, 3990, 10, 0x4000, true}, {2, 3990, 0, 0xC000, true},
               {3, 0, 0, 0, false},    {4, 0, 0, 0, false},         {-1, 0, 0, 0, false}};
  for (const auto& c : cases) {
    int start = 0, size = 0, flags = 0;
    EXPECT_EQ(FindRow(page.data(), 4096, false, c.row, start, size, flags), c.found) << c.row;
    // For a refused row only the return value is checked, not what the outputs hold.
    if (!c.found) continue;
    EXPECT_EQ(start, c.start);
    EXPECT_EQ(size, c.size);
    EXPECT_EQ(flags, c.flags);
  }
  EXPECT_EQ(RowCount(page.data(), false), 4);
  // 0x7FFF slots of two bytes would need 65534 bytes. Even row 0, found a moment ago, must now be
  // refused, because the count itself cannot be right.
  page[12] = 0xFF, page[13] = 0x7F;  // more slots than the page can hold
  int start, size, flags;
  EXPECT_FALSE(FindRow(page.data(), 4096, false, 0, start, size, flags));
}

}  // namespace
}  // namespace pellorin::uni::access
