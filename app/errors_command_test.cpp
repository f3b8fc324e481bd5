/*
 * Runs the errors command on a folder of recorded errors and compares its status, output and error
 * text with what is expected. The fixture builds the folder anew for each test through
 * TErrInfoList and its Track, so the tests cover the way from a recorded error to files and back
 * to text or JSON. A test may therefore spoil its own folder without touching the others. The
 * usage test needs no recorded errors and stands outside the fixture.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <functional>
#include <sstream>

#include <nlohmann/json.hpp>

#include "app/cli.h"
#include "app/command_result.h"
#include "app/exit_status.h"
#include "data/error_info.h"
#include "platform/files.h"
#include "platform/text.h"

namespace pellorin {
namespace {

using uni::TFieldType;


// Copies the value's bytes as they lie in memory, so an int32_t gives 4 bytes in the machine's own
// byte order.
template <class T>
std::string Raw(T value) {
  return std::string(reinterpret_cast<const char*>(&value), sizeof value);
}

// A run folder with 650 errors: table Orders (entries 1-400; its rows hold ID, NAME and a
// column of a type the program cannot show), then table Items (401-650; the last entry has no
// record).
class ErrorsCommandTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the final name over the X's, so this must be a writable array, not a pointer
    // to a literal.
    char pattern[] = "/tmp/pellorin-errors-cli-XXXXXX";
    dir_ = mkdtemp(pattern);
    TFilePathDBDumpData storage(dir_);
    TErrInfoList list(&storage);
    TErrTrack& track = *list.Track;
    // Runs on across both tables, so the first Items entry is 401, not 1.
    int number = 0;
    for (const auto& [table, count] : {std::pair{"Orders", 400}, std::pair{"Items", 250}}) {
      TDatasetFieldDefList defs;
      defs.Add({"ID", static_cast<uint8_t>(TFieldType::ftInteger), true});
      defs.Add({"NAME", static_cast<uint8_t>(TFieldType::ftWideString), false});
      if (std::string(table) == "Orders") defs.Add({"TAG", static_cast<uint8_t>(TFieldType::ftGuid), false});
      track.BeginTable(table, AsciiUpperCase(table));
      // Points at a local that lives for one pass of the loop, so it has to be set again for each
      // table.
      track.FieldDefs = &defs;
      track.FieldMappingText = "ID=ID\r\nNAME=NAME\r\n";
      for (int i = 0; i < count; ++i) {
        ++number;
        if (number == 650) {
          track.AddErrorNoRecord("connection lost", "", 2013, 1, kErrInsertRecord);
          break;
        }
        TReadDataRecord_Hash row(&defs);
        row.GetField(0).Null = false;
        row.GetField(0).Data = Raw<int32_t>(number);
        // Odd entries get a name. Even ones leave NAME alone, which the tests expect to read back
        // as NULL, as in entry 402.
        if (number % 2 == 1) {
          row.GetField(1).Null = false;
          // Wide strings are stored as UTF-16LE: entry 1 holds three characters in 6 bytes.
          row.GetField(1).Data = Utf8ToUtf16LeBytes("n\xC3\xA9" + std::to_string(number));
        }
        // Three fields means Orders; Items has no TAG to fill.
        if (defs.GetCount() == 3) {
          row.GetField(2).Null = false;
          row.GetField(2).Data = std::string(16, '\x01');
        }
        track.AddError("Duplicate entry '" + std::to_string(number) + "'", "INSERT INTO " + AsciiUpperCase(table), 1062,
                       1, &row, kErrInsertRecord);
      }
      track.Reset();
    }
    track.CloseFile();
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  std::string dir_;
};

TEST_F(ErrorsCommandTest, Text) {
  const TCommandResult r = RunCommand({"errors", "show", dir_});
  ASSERT_EQ(r.status, kExitOk) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_TRUE(r.out.starts_with("Error files of \"" + dir_ + "\": 650 errors in 3 files\n\nGroups:\n"
                                "  Orders -> ORDERS: 400 errors\n    ID=ID\n    NAME=NAME\n"
                                "  Items -> ITEMS: 250 errors\n    ID=ID\n    NAME=NAME\n\nErrors:\n"))
      << r.out.substr(0, 400);
  // Entry 1 shows all three fields: a value that cannot be converted gives a message in its place,
  // and the listing goes on with entry 2. The literal is split before the final 1 because a hex
  // escape would otherwise take that digit as its own.
  EXPECT_NE(r.out.find("#1 Orders: kind 1 (Insert record error)\n"
                       "  message: Duplicate entry '1'\n"
                       "  sql: INSERT INTO ORDERS\n"
                       "  database: 1  code: 1062  state: 0\n"
                       "  record:\n"
                       "    ID (ftInteger): 1\n"
                       "    NAME (ftWideString): n\xC3\xA9" "1\n"
                       "    TAG (ftGuid): Can't convert field type  field name=TAG field type=ftGuid\n"
                       "#2 Orders"),
            std::string::npos);
  // Entry 402 is even, so its NAME is NULL. Matching on to "#403" proves that no TAG line follows
  // for Items.
  EXPECT_NE(r.out.find("#402 Items: kind 1 (Insert record error)\n  message: Duplicate entry '402'\n"
                       "  sql: INSERT INTO ITEMS\n  database: 1  code: 1062  state: 0\n  record:\n"
                       "    ID (ftInteger): 402\n    NAME (ftWideString): NULL\n#403 Items"),
            std::string::npos);
  // With an empty statement and no record, both the sql and the record lines are left out.
  EXPECT_TRUE(r.out.ends_with("#650 Items: kind 1 (Insert record error)\n  message: connection lost\n"
                              "  database: 1  code: 2013  state: 0\n"));
}

TEST_F(ErrorsCommandTest, Json) {
  const TCommandResult r = RunCommand({"errors", "show", "--json", dir_});
  ASSERT_EQ(r.status, kExitOk) << r.err;
  // ordered_json keeps the keys in the order they were printed, so the dump comparisons below
  // check that order too.
  const nlohmann::ordered_json json = nlohmann::ordered_json::parse(r.out);
  EXPECT_EQ(json["total"], 650);
  EXPECT_EQ(json["groups"].dump(),
            R"([{"name":"Orders","destTable":"ORDERS","fieldMapping":["ID=ID","NAME=NAME"],"errorCount":400},)"
            R"({"name":"Items","destTable":"ITEMS","fieldMapping":["ID=ID","NAME=NAME"],"errorCount":250}])");
  const auto& errors = json["errors"];
  // Must stop the test on a wrong size, since the fixed indexes below reach up to 649.
  ASSERT_EQ(errors.size(), 650u);
  EXPECT_EQ(errors[0].dump(),
            R"({"number":1,"group":"Orders","kind":1,"kindText":"Insert record error",)"
            R"("message":"Duplicate entry '1'","sql":"INSERT INTO ORDERS","dbType":1,"code":1062,"state":0,)"
            R"("record":[{"name":"ID","type":"ftInteger","null":false,"text":"1"},)"
            R"({"name":"NAME","type":"ftWideString","null":false,"text":"n)" "\xC3\xA9" R"(1"},)"
            R"({"name":"TAG","type":"ftGuid","null":false,)"
            R"("text":"Can't convert field type  field name=TAG field type=ftGuid"}]})");
  EXPECT_EQ(errors[401]["group"], "Items");
  EXPECT_EQ(errors[401]["record"][1].dump(), R"({"name":"NAME","type":"ftWideString","null":true,"text":null})");
  // The key must be present with a null value: looking up an absent key in a const json object is
  // not allowed.
  EXPECT_EQ(errors[649]["record"], nullptr);
  for (size_t i = 0; i < errors.size(); ++i) ASSERT_EQ(errors[i]["number"], i + 1);
}

TEST_F(ErrorsCommandTest, UnreadableFolders) {
  std::filesystem::create_directories(dir_ + "/empty");
  const std::string list = dir_ + "/error/error1.errlist";
  // Read before any case runs, as the later cases cut this file short and then remove it.
  const std::string bytes = ReadFileBytes(list);
  // The cases run in this order on one folder and their damage adds up. The list file is spoiled
  // while the index still names it; the last two cases then replace the index itself. In the final
  // one, file 2 is the first that the count promises and the index does not name.
  const struct {
    const char* label;
    std::function<void()> damage;
    std::string folder;
    std::string message;
  } cases[] = {
      {"missing folder", [] {}, dir_ + "/gone", "pellorin errors: no such folder: \"" + dir_ + "/gone\"\n"},
      {"folder without an index", [] {}, dir_ + "/empty",
       "pellorin errors: cannot read \"" + dir_ + "/empty/error/error.errinfo\": File[\"error/error.errinfo\"] not found!\n"},
      {"a list file cut short", [&] { WriteFileBytes(list, bytes.substr(0, bytes.size() / 2)); }, dir_,
       "pellorin errors: cannot read \"" + list + "\": Stream read error\n"},
      {"a list file missing", [&] { std::filesystem::remove(list); }, dir_,
       "pellorin errors: cannot read \"" + list + "\": File[\"error/error1.errlist\"] not found!\n"},
      {"an index that names a file outside", [&] {
         WriteFileBytes(dir_ + "/error/error.errinfo", "FileCount=1\r\nFileItem1=../../x\r\n");
       }, dir_,
       "pellorin errors: cannot read \"" + dir_ + "/error/../../x\": The index names the error file \"../../x\", "
       "which lies outside the error folder\n"},
      {"an index that counts more files than it names",
       [&] { WriteFileBytes(dir_ + "/error/error.errinfo", "FileCount=2000000000\r\nFileItem1=error.errlist\r\n"); },
       dir_, "pellorin errors: cannot read \"" + dir_ + "/error/error.errinfo\": it counts 2000000000 error files "
       "but names no file 2\n"},
  };
  for (const auto& c : cases) {
    // Done once per case, so the text and the JSON run meet the same damage and must give the same
    // message.
    c.damage();
    for (const bool json : {false, true}) {
      std::vector<std::string> arguments = {"errors", "show", c.folder};
      // Here the option follows the folder, while the Json test puts it first; both orders have to
      // work.
      if (json) arguments.push_back("--json");
      const TCommandResult r = RunCommand(arguments);
      EXPECT_EQ(r.status, kExitFailed) << c.label;
      EXPECT_EQ(r.out, "") << c.label;
      EXPECT_EQ(r.err, c.message) << c.label;
    }
  }
}

TEST(ErrorsCommandUsageTest, BadUsage) {
  // In turn: no subcommand, an unknown one, no folder, two folders, and an unknown option.
  for (const std::vector<std::string>& arguments :
       std::vector<std::vector<std::string>>{{"errors"}, {"errors", "list", "/tmp"}, {"errors", "show"},
                                            {"errors", "show", "a", "b"}, {"errors", "show", "--csv", "/tmp"}}) {
    const TCommandResult r = RunCommand(arguments);
    EXPECT_EQ(r.status, kExitUsage) << arguments.back();
    EXPECT_NE(r.err.find("Usage: pellorin errors show [--json] FOLDER"), std::string::npos);
  }
  EXPECT_EQ(RunCommand({"errors", "--help"}).status, kExitOk);
  EXPECT_NE(RunCommand({"--help"}).out.find("errors show [--json] FOLDER"), std::string::npos);
}

}  // namespace
}  // namespace pellorin
