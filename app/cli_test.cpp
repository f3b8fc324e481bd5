/*
 * Runs whole command lines in the process through RunCommand and checks exit status, output and
 * diagnostics, mainly for the config subcommands. Each test gets its own temporary folder from the
 * fixture, writes its input there and removes it afterwards. Most of them start from kSetup, which
 * is encoded to a file and then shown, decoded or cut short. The last tests cover usage errors,
 * the classic switches and the stored example.
 */
#include "app/cli.h"
#include "app/command_result.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <sstream>

#include <nlohmann/json.hpp>

#include "app/exit_status.h"
#include "platform/files.h"

namespace pellorin {
namespace {


class ConfigCommandTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the X characters in place, so the pattern has to be a writable array and
    // not a string literal.
    char pattern[] = "/tmp/pellorin-cli-XXXXXX";
    dir_ = mkdtemp(pattern);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  // Returns the full path, so a call can stand directly inside an argument list.
  std::string Write(const std::string& name, const std::string& bytes) {
    WriteFileBytes(dir_ + "/" + name, bytes);
    return dir_ + "/" + name;
  }

  std::string dir_;
};

// Each section covers a different case: plain lines, a password key in lower case, a non-ASCII
// name and text with an empty line after it, a section without lines, and a second section of the
// same name with a 300-character line.
const nlohmann::json kSetup = {
    {"sections",
     {{{"name", "MainInfo"}, {"lines", {"ConvertName=CopyConvert", "ConvertVersion=1"}}},
      {{"name", "Config/DestConnect"},
       {"lines", {"MainProperty_Username=scott", "mainproperty_password=tiger", "Port=1521"}}},
      {{"name", "\xE8\xA1\xA8"}, {"lines", {"\xE4\xB8\xAD\xE6\x96\x87=caf\xC3\xA9", ""}}},
      {{"name", "Empty"}, {"lines", nlohmann::json::array()}},
      {{"name", "Empty"}, {"lines", {std::string(300, 'x')}}}}}};

TEST_F(ConfigCommandTest, EncodeThenShowAndDecode) {
  const std::string json = Write("setup.json", kSetup.dump());
  const std::string file = dir_ + "/setup.PNcfg";
  ASSERT_EQ(RunCommand({"config", "encode", json, file}).status, kExitOk);

  const TCommandResult shown = RunCommand({"config", "show", file});
  EXPECT_EQ(shown.status, kExitOk);
  // The empty line in the third section and the separator before the next one add up to two blank
  // lines, while the section without lines is followed by the separator alone.
  EXPECT_EQ(shown.out,
            "[MainInfo]\nConvertName=CopyConvert\nConvertVersion=1\n\n[Config/DestConnect]\n"
            "MainProperty_Username=scott\nmainproperty_password=********\nPort=1521\n\n"
            "[\xE8\xA1\xA8]\n\xE4\xB8\xAD\xE6\x96\x87=caf\xC3\xA9\n\n\n[Empty]\n\n[Empty]\n" +
                std::string(300, 'x') + "\n");
  EXPECT_EQ(shown.out.find("tiger"), std::string::npos);

  // Parsed values are compared, so indentation and key order do not matter, but the order of
  // sections and lines does.
  EXPECT_EQ(nlohmann::json::parse(RunCommand({"config", "decode", "--with-passwords", file}).out), kSetup);
  nlohmann::json masked = kSetup;
  // Only the value changes; the key keeps the spelling it had in the file.
  masked["sections"][1]["lines"][1] = "mainproperty_password=********";
  EXPECT_EQ(nlohmann::json::parse(RunCommand({"config", "show", "--json", file}).out), masked);
  EXPECT_EQ(nlohmann::json::parse(RunCommand({"config", "decode", file}).out), masked);
}

TEST_F(ConfigCommandTest, EncodingAMaskedPasswordWarns) {
  nlohmann::json masked = kSetup;
  // This spelling differs in case from the one in kSetup, and both count as password lines.
  masked["sections"][1]["lines"][1] = "MainProperty_Password=********";
  const TCommandResult r = RunCommand({"config", "encode", Write("m.json", masked.dump()), dir_ + "/m.PNcfg"});
  // The mask is only warned about: the file is still written and the status stays 0.
  EXPECT_EQ(r.status, kExitOk);
  EXPECT_NE(r.err.find("masked password"), std::string::npos);
}

TEST_F(ConfigCommandTest, UnreadableFilesExitOneNamingTheError) {
  const std::string good = dir_ + "/good.PNcfg";
  ASSERT_EQ(RunCommand({"config", "encode", Write("g.json", kSetup.dump()), good}).status, kExitOk);
  // The first two cases are cut from a valid file, so its encoding has to succeed before they mean
  // anything.
  const std::string bytes = ReadFileBytes(good);
  const struct {
    std::string file;
    const char* message;
  } cases[] = {
      {Write("header.PNcfg", bytes.substr(0, 20)), "Buffer size is Invalid"},
      {Write("cut.PNcfg", bytes.substr(0, bytes.size() - 5)), "Buffer size is Invalid"},
      {Write("plain.PNcfg", std::string("\x01\x05", 2)), "Invalid property value"},
      {Write("short.PNcfg", std::string("\x01\x06\x05", 3)), "Stream read error"},
      {dir_ + "/absent.PNcfg", "not found"},
  };
  for (const auto& c : cases) {
    for (const char* verb : {"show", "decode"}) {
      const TCommandResult r = RunCommand({"config", verb, c.file});
      EXPECT_EQ(r.status, kExitFailed) << c.file;
      EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
      // The store is read completely before anything is printed, so a failed read leaves the
      // output empty.
      EXPECT_TRUE(r.out.empty());
    }
  }
}

TEST_F(ConfigCommandTest, BadJsonExitsOne) {
  // The first text fails in the JSON parser and the others in JsonToStore. In the raw string of
  // the last one, \n is a JSON escape, which the parser turns into a real line break.
  for (const std::string& text :
       {std::string("{"), std::string("[]"), std::string(R"({"sections":[{"lines":[]}]})"),
        std::string(R"({"sections":[{"name":"a","lines":[1]}]})"),
        std::string(R"({"sections":[{"name":"a","lines":["two\nlines"]}]})")}) {
    const TCommandResult r = RunCommand({"config", "encode", Write("bad.json", text), dir_ + "/out.PNcfg"});
    EXPECT_EQ(r.status, kExitFailed) << text;
    // Every round uses the same output path, so a file written by one bad input would fail the
    // later rounds too.
    EXPECT_FALSE(FileExists(dir_ + "/out.PNcfg")) << text;
  }
}

TEST_F(ConfigCommandTest, BadUsageExitsTwo) {
  // The two option cases swap the options of show and decode, since each verb accepts just its
  // own.
  const std::vector<std::vector<std::string>> cases = {
      {"config"},
      {"config", "frobnicate"},
      {"config", "show"},
      {"config", "show", "a", "b"},
      {"config", "show", "--with-passwords", "a"},
      {"config", "decode", "--json", "a"},
      {"config", "encode", "only-one"},
      {"nosuchcommand"},
  };
  for (const auto& arguments : cases) EXPECT_EQ(RunCommand(arguments).status, kExitUsage) << arguments.back();
  EXPECT_EQ(RunCommand({"--help"}).status, kExitOk);
  EXPECT_NE(RunCommand({"--version"}).out.find("pellorin "), std::string::npos);
}

TEST_F(ConfigCommandTest, RunModesNotBuiltYetSaySoAndExitTwo) {
  // The first element is spelled out as a vector so that the type of the list can be deduced; the
  // bare braces after it could not give it.
  for (const std::vector<std::string>& arguments :
       {std::vector<std::string>{}, {"/operation:move", "/config:x", "/run"}, {"/operation:showerror"}}) {
    const TCommandResult r = RunCommand(arguments);
    EXPECT_EQ(r.status, kExitUsage);
    EXPECT_NE(r.err.find("not available"), std::string::npos);
  }
}

TEST_F(ConfigCommandTest, TheExampleIsWhatTheEncoderWrites) {
  const std::string examples = std::string(PELLORIN_SOURCE_DIR) + "/examples/";
  const std::string file = dir_ + "/example.PNcfg";
  ASSERT_EQ(RunCommand({"config", "encode", examples + "access-to-postgresql.json", file}).status, kExitOk);
  // The comparison is byte for byte, so a change in what the encoder writes also needs a new
  // example file.
  EXPECT_EQ(ReadFileBytes(file), ReadFileBytes(examples + "access-to-postgresql.PNcfg"));
}

}  // namespace
}  // namespace pellorin
