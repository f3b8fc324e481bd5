/*
 * Checks the configuration format from the cipher up: AES blocks and key preparation first, then
 * the 20-byte header and enciphered body, then TMainConfigInfo on streams and on disk. Most stream
 * cases build a store, turn it into bytes with Enciphered and feed those bytes, whole or altered,
 * back to the reader. The disk cases use the fixture's temporary folder, with FakeConverter
 * supplying the sections a real converter would add. Exact byte sequences and error texts are
 * compared, so a change to the format or to a message shows up here.
 */
#include "store/config_file.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>

#include "platform/exception.h"
#include "platform/files.h"
#include "store/test_bytes.h"

namespace pellorin {
namespace {

using testing::Hex;
using testing::ThrownMessage;
using testing::ToHex;

// Writes the sections it was given, as a converter does.
class FakeConverter : public IConfigSaver {
 public:
  // Supplies the awkward content for the round trip: a repeated section name, a section without
  // text and a UTF-8 key outside ASCII. The sections are later compared by index, so merging the
  // two "Config/Tables" entries or reordering them would fail.
  void SaveToConfig(TLumStringsComponet& store, bool forDump) override {
    // Records the flag in the store itself, so that a reloaded file shows which forDump value
    // SaveToFile passed on.
    store.GetSection("Config/Init").push_back(forDump ? "ForDump=True" : "Source=Access");
    store.AddSection("Config/Tables", "Orders=ORDERS\r\n\xE8\xAE\xA2\xE5\x8D\x95=T2");
    store.AddSection("Config/Tables", "duplicate=kept");
    store.AddSection("Empty", "");
  }
};

class ConfigFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp overwrites the six X characters in place, so the pattern has to be a writable array
    // and not a pointer to a literal.
    char pattern[] = "/tmp/pellorin-config-XXXXXX";
    dir_ = mkdtemp(pattern);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::string dir_;
};

// Returns header and body together: bytes 0 to 15 are the identifier, 16 to 19 the number, and the
// cipher blocks start at 20. The tests cut and patch the result at these offsets.
std::string Enciphered(const TLumStringsComponet& store) {
  TMemoryStream stream;
  WriteConfigStore(stream, store);
  return std::string(stream.View());
}

// Pins the cipher to the published vector, which a mere round trip could not do: a cipher wrong in
// both directions would still restore its own input. The input is exactly one block, so no fill
// bytes appear in back.
TEST(AesTest, Fips197KnownAnswer) {
  TAESKey key;
  for (int i = 0; i < 16; ++i) key[i] = static_cast<uint8_t>(i);
  TMemoryStream plain(Hex("00112233445566778899aabbccddeeff")), cipher, back;
  EncryptStreamECB(plain, 0, key, cipher);
  EXPECT_EQ(ToHex(cipher.View()), ToHex(Hex("69c4e0d86a7b0430d8cdb78070b4c55a")));
  DecryptStreamECB(cipher, 0, key, back);
  EXPECT_EQ(back.View(), plain.View());
}

TEST(AesTest, PartialBlocksAreZeroFilledAndCountsAreChecked) {
  const TAESKey key = PrepareAESKey("k");
  // Each pair is the plain size and the size after rounding up to 16. With 17 bytes the cipher
  // text is 32 long and deciphering gives the 17 bytes plus 15 zeros: the original length is not
  // stored, so the reader of the result must find its own end.
  for (const auto& [size, expected] : {std::pair{0, 0}, {1, 16}, {16, 16}, {17, 32}, {32, 32}, {33, 48}}) {
    TMemoryStream plain(std::string(static_cast<size_t>(size), 'p')), cipher, back;
    EncryptStreamECB(plain, 0, key, cipher);
    EXPECT_EQ(cipher.Size(), expected) << size;
    DecryptStreamECB(cipher, 0, key, back);
    EXPECT_EQ(ToHex(back.View()), ToHex(std::string(static_cast<size_t>(size), 'p') +
                                        std::string(static_cast<size_t>(expected - size), '\0')));
  }
  // 20 bytes are one block and a 4-byte rest, which cannot be deciphered.
  TMemoryStream odd(std::string(20, 'x')), sink;
  EXPECT_EQ(ThrownMessage([&] { DecryptStreamECB(odd, 0, key, sink); }), "Buffer size is Invalid");
  // The second argument is 16 here but the source holds 8 bytes, so the call ends as a failed
  // read; the 0 passed elsewhere processes the entire source.
  TMemoryStream shortSource(std::string(8, 'x'));
  EXPECT_EQ(ThrownMessage([&] { EncryptStreamECB(shortSource, 16, key, sink); }), "Read stream error");
}

// Key text is upper-cased in its ASCII letters, cut after 16 bytes and filled with zeros when
// shorter. The configured text has 17 characters, so its last one has no effect on the key.
TEST(AesTest, KeyPreparation) {
  EXPECT_EQ(BuildConfigKeyText(), "mv#kp7;zt!wx&2%hj");
  const TAESKey key = PrepareAESKey("mv#kp7;zt!wx&2%hj");
  EXPECT_EQ(std::string(key.begin(), key.end()), "MV#KP7;ZT!WX&2%H");
  // The literal is split because a hex escape takes as many hex digits as follow, and the letter a
  // would be read as part of it. The two UTF-8 bytes stay as they are, while 61 becomes 41.
  const TAESKey shortKey = PrepareAESKey("\xC3\xA9" "a");
  EXPECT_EQ(ToHex(std::string(shortKey.begin(), shortKey.end())),
            "C3 A9 41 00 00 00 00 00 00 00 00 00 00 00 00 00");
}

TEST(ConfigStoreTest, HeaderAndBodySizes) {
  TLumStringsComponet store;
  // The first three identifier fields are stored low byte first, the last eight bytes in written
  // order. The number 10141216 is 0x009ABE20, hence 20 BE 9A 00.
  EXPECT_EQ(ToHex(Enciphered(store).substr(0, 20)),
            "B3 17 2A 42 E0 DB D5 41 AA 28 ED 97 E3 C1 AE 38 20 BE 9A 00");
  store.AddSection("MainInfo", std::string(16, 'x'));  // 01, 06 08 name, 06 12 text 0D 0A, 00: 32
  TMemoryStream plain;
  store.SaveToStream(plain);
  ASSERT_EQ(plain.Size(), 32);
  EXPECT_EQ(Enciphered(store).size(), 20u + 32u);
  // One more character makes the plain form 33 bytes, which needs a third block: 48 instead of 32.
  store.GetItem(0).Lines[0] += "y";
  EXPECT_EQ(Enciphered(store).size(), 20u + 48u);
}

TEST(ConfigStoreTest, DamagedFiles) {
  TLumStringsComponet store;
  store.AddSection("MainInfo", "ConvertName=CopyConvert");
  const std::string good = Enciphered(store);
  // The first two bodies, of 0 bytes and of a count that is not a multiple of 16, fail before any
  // store is parsed. The last two inputs have no header and are parsed as plain stores: one
  // announces a 5-byte string but holds a single byte, the other has 05 where a string or the end
  // mark 00 belongs.
  const struct {
    std::string bytes;
    const char* error;
  } cases[] = {
      {good.substr(0, 20), "Buffer size is Invalid"},
      {good.substr(0, good.size() - 1), "Buffer size is Invalid"},
      {good.substr(0, 20) + std::string(16, '\x55'), "Invalid property value"},  // wrong key or damage
      {Hex("01 06 05 41"), "Stream read error"},
      {Hex("01 05"), "Invalid property value"},
  };
  for (const auto& c : cases) {
    TMemoryStream stream(c.bytes);
    TLumStringsComponet loaded;
    EXPECT_EQ(ThrownMessage([&] { ReadConfigStore(stream, loaded); }), c.error) << ToHex(c.bytes);
  }
  TMemoryStream wrongKey(good);
  TLumStringsComponet loaded;
  EXPECT_THROW(ReadConfigStore(wrongKey, loaded, PrepareAESKey("another key")), EStreamError);
}

TEST(ConfigStoreTest, PlainStoresAndOtherNumbersAreReadUnenciphered) {
  // Two bytes are too few for a header, so they are read as a plain store without sections. The
  // load is false because "MainInfo" is missing, not because of a stream error.
  TMemoryStream small(Hex("01 00"));
  TMainConfigInfo info;
  EXPECT_FALSE(info.LoadFromStream(small));
  EXPECT_EQ(info.Store.GetSectionCount(), 0);

  TLumStringsComponet store;
  store.AddSection("MainInfo", "ConvertName=CopyConvert");
  TMemoryStream plain;
  store.SaveToStream(plain);
  TMainConfigInfo fromPlain;
  EXPECT_TRUE(fromPlain.LoadFromStream(plain));
  EXPECT_EQ(fromPlain.ConvertName, "CopyConvert");

  // The identifier with another number: the rest is a plain store from offset 20.
  const std::string header = Enciphered(TLumStringsComponet()).substr(0, 16) + Hex("21 BE 9A 00");
  // The last four header bytes give 10141217, one more than kConfigFileMagic. The 20 bytes are
  // still skipped, but the body is not deciphered.
  TMemoryStream other(header + std::string(plain.View()));
  TMainConfigInfo fromOther;
  EXPECT_TRUE(fromOther.LoadFromStream(other));
}

TEST(ConfigStoreTest, MainInfoValues) {
  // Blanks around the converter name are dropped, and a version that is no number becomes 0. In
  // the last row the name is blank after trimming, so the store is cleared to 0 sections although
  // the version 3 has already been taken over.
  const struct {
    const char* mainInfo;
    bool loaded;
    const char* name;
    int32_t version;
    int sections;
  } cases[] = {
      {"ConvertName=  CopyConvert \r\nConvertVersion=3\r\nGUID=g", true, "CopyConvert", 3, 2},
      {"ConvertName=CopyConvert\r\nConvertVersion=abc", true, "CopyConvert", 0, 2},
      {"ConvertName=   \r\nConvertVersion=3", false, "", 3, 0},
  };
  for (const auto& c : cases) {
    TLumStringsComponet store;
    store.AddSection("MainInfo", c.mainInfo);
    store.AddSection("Other", "x");
    TMemoryStream stream(Enciphered(store));
    TMainConfigInfo info;
    EXPECT_EQ(info.LoadFromStream(stream), c.loaded) << c.mainInfo;
    EXPECT_EQ(info.ConvertName, c.name);
    EXPECT_EQ(info.ConvertVersion, c.version);
    EXPECT_EQ(info.Store.GetSectionCount(), c.sections);
  }
  TLumStringsComponet noMainInfo;
  noMainInfo.AddSection("Other", "x");
  TMemoryStream stream(Enciphered(noMainInfo));
  TMainConfigInfo info;
  EXPECT_FALSE(info.LoadFromStream(stream));
  EXPECT_EQ(info.Store.GetSectionCount(), 1);  // kept as loaded
}

TEST_F(ConfigFileTest, SaveThenLoadGivesEverythingBackAndKeepsTheGuid) {
  const std::string file = dir_ + "/setup.PNcfg";
  FakeConverter converter;
  TMainConfigInfo saved;
  saved.ConvertName = "CopyConvert";
  saved.ConvertVersion = 7;
  // The GUID is still empty here, so saving has to create one and leave it in the object as well
  // as in the file.
  saved.SaveToFile(file, &converter, false);
  ASSERT_TRUE(TGuid::Parse(saved.GUID));

  TMainConfigInfo loaded;
  ASSERT_TRUE(loaded.LoadFromFile(file));
  EXPECT_EQ(loaded.ConvertName, "CopyConvert");
  EXPECT_EQ(loaded.ConvertVersion, 7);
  EXPECT_EQ(loaded.GUID, saved.GUID);
  ASSERT_EQ(loaded.Store.GetSectionCount(), saved.Store.GetSectionCount());
  for (int i = 0; i < saved.Store.GetSectionCount(); ++i) {
    EXPECT_EQ(loaded.Store.GetItem(i).Name, saved.Store.GetItem(i).Name);
    EXPECT_EQ(loaded.Store.GetItem(i).Lines, saved.Store.GetItem(i).Lines);
  }
  EXPECT_EQ(loaded.Store.GetItem(0).Lines[0], "ConvertName=CopyConvert");

  // Saving a loaded configuration rebuilds its store but must keep the GUID; the flag is now true,
  // which the "ForDump" line confirms.
  loaded.SaveToFile(file, &converter, true);
  TMainConfigInfo again;
  ASSERT_TRUE(again.LoadFromFile(file));
  EXPECT_EQ(again.GUID, saved.GUID);
  EXPECT_EQ(again.Store.ReadValue("Config/Init", "ForDump"), "True");

  TMainConfigInfo other;
  other.ConvertName = "CopyConvert";
  other.SaveToFile(dir_ + "/other.PNcfg", &converter, false);
  EXPECT_NE(other.GUID, saved.GUID);
}

TEST_F(ConfigFileTest, MissingFileAndMissingConverter) {
  TMainConfigInfo info;
  EXPECT_FALSE(info.LoadFromFile(dir_ + "/absent.PNcfg"));
  info.ConvertName = "CopyConvert";
  info.SaveToFile(dir_ + "/none.PNcfg", nullptr, false);
  EXPECT_FALSE(FileExists(dir_ + "/none.PNcfg"));
  FakeConverter converter;
  // Saving does not create the parent folders, so the write fails and the error reaches the
  // caller.
  EXPECT_THROW(info.SaveToFile(dir_ + "/no/such/folder/x.PNcfg", &converter, false), EFileError);
}

}  // namespace
}  // namespace pellorin
