/*
 * Checks the log's line format, its handling of blank text, and saving. Each fixture test gets its
 * own temporary folder and its own TAppLog, so the process-wide log is not touched. The error-kind
 * lookup is shared by the process, and the test that replaces it puts the old one back.
 */
#include "text/app_log.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <regex>

#include "platform/exception.h"
#include "platform/files.h"
#include "text/string_resource.h"

namespace pellorin {
namespace {

class AppLogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/pellorin-log-XXXXXX";
    dir_ = mkdtemp(pattern);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::string dir_;
  TAppLog log_;
};

TEST_F(AppLogTest, LinesCarryTimeStampLevelAndMessage) {
  log_.AddHint("Connecting to database");
  ASSERT_EQ(log_.Lines().size(), 1u);
  EXPECT_TRUE(std::regex_match(log_.Lines()[0],
                               std::regex(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\[Hint\]:Connecting to database)")))
      << log_.Lines()[0];
  log_.IncludeTimeStamp = false;
  // An unknown level is not rejected: the line is kept with empty brackets.
  log_.Add("m", 7);
  log_.AddWarning("w");
  log_.AddInfo("i");
  log_.Add("e", TAppLog::kError);
  EXPECT_EQ(log_.Lines()[1], "[]:m");
  EXPECT_EQ(log_.Lines()[2], "[Warning]:w");
  EXPECT_EQ(log_.Lines()[3], "[Info]:i");
  EXPECT_EQ(log_.Lines()[4], "[Error]:e");
}

TEST_F(AppLogTest, BlankTextsAddNothingButABlankLineDoes) {
  // Spaces, tabs and line breaks alone count as blank, as does an empty text.
  log_.AddInfo("   ");
  log_.AddWarning("\t\r\n");
  log_.Add("", 0);
  EXPECT_TRUE(log_.Lines().empty());
  log_.AddBlankLine();
  EXPECT_EQ(log_.Lines(), (TStrings{""}));
}

TEST_F(AppLogTest, ErrorLinesNameTheErrorKind) {
  log_.IncludeTimeStamp = false;
  const ErrorKindLookup previous = SetErrorKindLookup([](int kind) { return "kind" + std::to_string(kind); });
  log_.AddErrorLine("insert failed", 4);
  // Without a lookup the kind name is empty, but the parentheses and the tab remain.
  SetErrorKindLookup(nullptr);
  log_.AddErrorLine("x", 4);
  SetErrorKindLookup(previous);
  EXPECT_EQ(log_.Lines()[0], "[Error]:(kind4)\tinsert failed");
  EXPECT_EQ(log_.Lines()[1], "[Error]:()\tx");
}

TEST_F(AppLogTest, SavingWritesCrLfLinesIntoNewFoldersAndEmptiesTheLog) {
  // An empty log must not even create the folder; the same path is used below to show that a save
  // with lines does.
  EXPECT_EQ(log_.SaveWithTimestamp(dir_ + "/Export/"), "");
  EXPECT_FALSE(DirectoryExists(dir_ + "/Export"));
  log_.IncludeTimeStamp = false;
  log_.AddInfo("one");
  log_.AddBlankLine();
  const std::string file = log_.SaveWithTimestamp(dir_ + "/Export/");
  EXPECT_TRUE(std::regex_match(file, std::regex(".*/Export/\\d{4}-\\d\\d-\\d\\d \\d\\d_\\d\\d_\\d\\d\\.log")));
  // The blank line is written as a bare CR LF, with no level or colon.
  EXPECT_EQ(ReadFileBytes(file), "[Info]:one\r\n\r\n");
  EXPECT_TRUE(log_.Lines().empty());
  EXPECT_EQ(log_.SaveWithTimestamp(dir_ + "/Export/"), "");
}

TEST_F(AppLogTest, AFailedSaveKeepsTheLines) {
  // A regular file stands where the path needs a folder, so the save cannot succeed, whatever the
  // user's permissions.
  WriteFileBytes(dir_ + "/blocker", "");
  log_.AddInfo("kept");
  EXPECT_THROW(log_.SaveToFile(dir_ + "/blocker/sub/x.log"), EFileError);
  EXPECT_EQ(log_.Lines().size(), 1u);
}

TEST(AppLogLevelTest, Names) {
  EXPECT_EQ(TAppLog::LevelName(0), "Info");
  EXPECT_EQ(TAppLog::LevelName(3), "Error");
  // Levels outside 0 to 3 give an empty name.
  EXPECT_EQ(TAppLog::LevelName(-1), "");
}

}  // namespace
}  // namespace pellorin
