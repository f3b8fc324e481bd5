/*
 * Checks the data folder rules, the stored base path setting, and the file, checksum and locale
 * helpers of the platform layer. Tests that touch folders or settings use a fixture with a
 * temporary home and a fixed executable path. The remaining tests only compare returned values.
 */
#include "platform/data_path.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>

#include "platform/files.h"
#include "platform/locale_formats.h"
#include "platform/settings.h"

namespace pellorin {
namespace {

// Points HOME and the XDG folders at a fresh temporary folder for one test.
class DataPathTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A writable array, because mkdtemp replaces the X characters in place.
    char pattern[] = "/tmp/pellorin-platform-XXXXXX";
    root_ = mkdtemp(pattern);
    setenv("HOME", root_.c_str(), 1);
    unsetenv("XDG_DATA_HOME");
    // With this unset, the settings file lands under the temporary HOME, as
    // BasePathSettingIsKeptPerExecutable checks.
    unsetenv("XDG_CONFIG_HOME");
    SetBasePathSetting({});
    SetExecutablePath("/opt/pellorin/bin/pellorin");
  }
  void TearDown() override {
    // Both overrides are process-wide; an empty path makes ExecutablePath ask the system again.
    SetExecutablePath({});
    SetBasePathSetting({});
    std::filesystem::remove_all(root_);
  }
  std::string root_;
};

// Each step adds a source of higher priority while the lower ones stay set, so the result shows
// which wins. The blank setting at the end falls back to the XDG folder.
TEST_F(DataPathTest, DataFolderFallsBackFromSettingToXdgToHome) {
  EXPECT_EQ(DataPath(), root_ + "/.local/share/Brellan/Pellorin/");
  setenv("XDG_DATA_HOME", (root_ + "/data").c_str(), 1);
  EXPECT_EQ(DataPath(), root_ + "/data/Brellan/Pellorin/");
  SetBasePathSetting("/srv/pellorin");
  EXPECT_EQ(DataPath(), "/srv/pellorin/");
  SetBasePathSetting("/srv/pellorin/");
  EXPECT_EQ(DataPath(), "/srv/pellorin/");
  SetBasePathSetting("   ");
  EXPECT_EQ(DataPath(), root_ + "/data/Brellan/Pellorin/");
}

TEST_F(DataPathTest, NamesBelowTheDataFolder) {
  SetBasePathSetting("/d");
  EXPECT_EQ(DataFile("Export", "a.log"), "/d/Export/a.log");
  // The time is 10:11:12; the folder name stops at the minutes, so runs within one minute share a
  // folder.
  EXPECT_EQ(RunDumpFolder(EncodeDateTime({2012, 1, 5, 10, 11, 12, 0})), "/d/Export/2012-01-05@10_11/");
}

TEST_F(DataPathTest, ForceDirectoriesCreatesEveryLevel) {
  const std::string deep = root_ + "/a/b/c";
  EXPECT_TRUE(ForceDirectories(deep + "/"));
  EXPECT_TRUE(DirectoryExists(root_ + "/a/b"));
  EXPECT_TRUE(DirectoryExists(deep));
  WriteFileBytes(root_ + "/file", "x");
  EXPECT_FALSE(ForceDirectories(root_ + "/file/sub"));  // a file stands in the way
  EXPECT_FALSE(ForceDirectories(""));
}

// The setting is stored under a name derived from the executable path, so switching paths switches
// values. Going back to the first path must still find "/srv/one" after the second wrote its own.
TEST_F(DataPathTest, BasePathSettingIsKeptPerExecutable) {
  EXPECT_EQ(ReadBasePathSetting(), "");
  ASSERT_TRUE(WriteBasePathSetting("/srv/one"));
  SetExecutablePath("/opt/other/pellorin");
  ASSERT_TRUE(WriteBasePathSetting("/srv/two"));
  EXPECT_EQ(ReadBasePathSetting(), "/srv/two");
  SetExecutablePath("/opt/pellorin/bin/pellorin");
  EXPECT_EQ(ReadBasePathSetting(), "/srv/one");
  ASSERT_TRUE(WriteBasePathSetting("/srv/three"));
  // Makes the stored value the active setting, which DataPath then uses.
  LoadBasePathSetting();
  EXPECT_EQ(DataPath(), "/srv/three/");
  EXPECT_TRUE(FileExists(root_ + "/.config/Brellan/Pellorin/settings.ini"));
}

TEST(SettingsTest, ValueNameIsTheCrcOfTheUpperCasedPath) {
  // The standard check value of CRC-32 for these nine digits.
  EXPECT_EQ(Crc32("123456789"), 0xCBF43926u);
  // Digits have no upper case, so the name is the same checksum in hexadecimal.
  EXPECT_EQ(BasePathValueName("123456789"), "CBF43926");
  EXPECT_EQ(BasePathValueName("/opt/app"), BasePathValueName("/OPT/APP"));
  // The bytes are a lower-case and an upper-case accented e in UTF-8; only ASCII letters are
  // folded, so the names differ.
  EXPECT_NE(BasePathValueName("/opt/\xC3\xA9"), BasePathValueName("/OPT/\xC3\x89"));
}

TEST(FilesTest, PathParts) {
  EXPECT_EQ(ExtractFilePath("/a/b/c.txt"), "/a/b");
  EXPECT_EQ(ExtractFileName("/a/b/c.txt"), "c.txt");
  // A backslash separates folders too.
  EXPECT_EQ(ExtractFileName("a\\b\\c.txt"), "c.txt");
  EXPECT_EQ(ChangeFileExt("/opt/pellorin", ".goption"), "/opt/pellorin.goption");
  EXPECT_EQ(ChangeFileExt("X.exe", ".goption"), "X.goption");
  // The dot in the folder name is not taken for the start of an extension.
  EXPECT_EQ(ChangeFileExt("/a.b/pellorin", ".goption"), "/a.b/pellorin.goption");
}

TEST(LocaleFormatsTest, StrftimeFormatsBecomePictures) {
  // Minutes are written nn because mm already means the month; the last case shows that text
  // outside ASCII is kept as it is.
  const struct {
    const char* format;
    const char* picture;
  } cases[] = {
      {"%m/%d/%Y", "mm/dd/yyyy"}, {"%d.%m.%Y", "dd.mm.yyyy"}, {"%H:%M:%S", "hh:nn:ss"},
      {"%r", "hh:nn:ss am/pm"},   {"%F", "yyyy-mm-dd"},       {"%Y\xE5\xB9\xB4", "yyyy\xE5\xB9\xB4"},
  };
  for (const auto& c : cases) EXPECT_EQ(PictureFromStrftime(c.format), c.picture) << c.format;
  EXPECT_EQ(FormatSettings().ShortDateFormat, "yyyy-mm-dd");
  EXPECT_EQ(FormatSettings().DecimalSeparator, '.');
}

}  // namespace
}  // namespace pellorin
