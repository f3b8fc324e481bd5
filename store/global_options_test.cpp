/*
 * Checks the option getters against the built-in defaults, the options file and unreadable values.
 * The list, the default store and the two path settings are process-wide, so the fixture points
 * them at a temporary folder and puts them back after each test.
 */
#include "store/global_options.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>

#include "platform/data_path.h"
#include "platform/files.h"
#include "store/data_module.h"

namespace pellorin {
namespace {

class GlobalOptionsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/pellorin-options-XXXXXX";
    dir_ = mkdtemp(pattern);
    SetBasePathSetting(dir_ + "/data");
    SetExecutablePath("/opt/p/pellorin");
    GlobalOptions().clear();
  }
  // One test removes the default store, so the built-in one is set again here; otherwise later
  // tests would read false and 0.
  void TearDown() override {
    SetGlobalOptionDefaults(BuiltinStore("MainDataModule", "GlobalOption"));
    GlobalOptions().clear();
    SetBasePathSetting({});
    SetExecutablePath({});
    std::filesystem::remove_all(dir_);
  }
  std::string dir_;
};

TEST_F(GlobalOptionsTest, DefaultsComeFromTheBuiltInTable) {
  LoadGlobalOptions();  // no file
  EXPECT_TRUE(GlobalOptions().empty());
  EXPECT_TRUE(GetGlobalBool("ExtendField"));
  EXPECT_TRUE(GetGlobalBool("BlankStrIsNull"));
  EXPECT_FALSE(GetGlobalBool("DropDestTable"));
  EXPECT_EQ(GetGlobalInt("ExportTableRecordCount"), -1);
  EXPECT_FALSE(GetGlobalBool("NoSuchOption"));
  EXPECT_EQ(GetGlobalInt("NoSuchOption"), 0);
}

// Clearing the list brings back the default True, which proves that the False after loading comes
// from the file and not from memory.
TEST_F(GlobalOptionsTest, SetSaveAndLoad) {
  SetGlobalBool("ExtendField", false);
  EXPECT_FALSE(GetGlobalBool("ExtendField"));
  SaveGlobalOptions();
  EXPECT_EQ(GlobalOptionsFile(), dir_ + "/data/pellorin.goption");
  EXPECT_EQ(ReadFileBytes(GlobalOptionsFile()), "ExtendField=False\r\n");
  GlobalOptions().clear();
  EXPECT_TRUE(GetGlobalBool("ExtendField"));
  LoadGlobalOptions();
  EXPECT_FALSE(GetGlobalBool("ExtendField"));
}

TEST_F(GlobalOptionsTest, ValuesThatCannotBeReadGiveTheDefault) {
  // "BlankStrIsNull" defaults to true and "DropDestTable" to false, so the results show the source
  // of the value: "yes", "on" and the empty text give the default, while "0" and "2" override it.
  // "0.0" is false through the real number reading.
  const struct {
    const char* line;
    bool expected;
  } bools[] = {
      {"BlankStrIsNull=0", false},     {"BlankStrIsNull=yes", true},  {"BlankStrIsNull=FALSE", false},
      {"DropDestTable=true", true},    {"DropDestTable=2", true},     {"DropDestTable=0.0", false},
      {"DropDestTable=1.5", true},     {"DropDestTable=", false},     {"DropDestTable=on", false},
  };
  for (const auto& c : bools) {
    GlobalOptions() = {c.line};
    EXPECT_EQ(GetGlobalBool(TextBefore("=", c.line)), c.expected) << c.line;
  }
  GlobalOptions() = {"ExportTableRecordCount=500"};
  // The name is found in any letter case.
  EXPECT_EQ(GetGlobalInt("exporttablerecordcount"), 500);
  // Integers take decimal digits only, so the exponent form gives the default -1, as does the next
  // value, which exceeds 32 bits.
  GlobalOptions() = {"ExportTableRecordCount=5e2"};
  EXPECT_EQ(GetGlobalInt("ExportTableRecordCount"), -1);
  GlobalOptions() = {"ExportTableRecordCount=99999999999"};
  EXPECT_EQ(GetGlobalInt("ExportTableRecordCount"), -1);
}

TEST_F(GlobalOptionsTest, WithoutTheDefaultTableDefaultsAreFalseAndZero) {
  SetGlobalOptionDefaults(nullptr);
  EXPECT_FALSE(GetGlobalBool("ExtendField"));
  EXPECT_EQ(GetGlobalInt("ExportTableRecordCount"), 0);
}

TEST_F(GlobalOptionsTest, AFileWithAnyLineBreaksLoads) {
  ForceDirectories(dir_ + "/data");
  // Uses LF, CR LF and no break at the end. Each value is the opposite of its default, so a line
  // that was lost would show.
  WriteFileBytes(GlobalOptionsFile(), "RunNow=False\nTimeSuffix=True\r\nSelectFields=True");
  LoadGlobalOptions();
  EXPECT_FALSE(GetGlobalBool("RunNow"));
  EXPECT_TRUE(GetGlobalBool("TimeSuffix"));
  EXPECT_TRUE(GetGlobalBool("SelectFields"));
}

}  // namespace
}  // namespace pellorin
