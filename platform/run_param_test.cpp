/*
 * Checks the operation table, switch parsing, the exact text of the built command line and the
 * script that SaveCommandFile writes. The script test goes furthest: it runs the file through a
 * real shell and compares the arguments that arrive. It therefore needs a writable /tmp and a
 * POSIX shell.
 */
#include "platform/run_param.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>

#include "platform/data_path.h"
#include "platform/files.h"

namespace pellorin {
namespace {

TEST(OperationTest, NamesAndCodesBothWays) {
  const char* names[] = {"modify", "move", "export", "import", "showerror", "struct", "config", "cmdcreater"};
  for (int code = 0; code < 8; ++code) {
    EXPECT_EQ(OperationCode(names[code]), code);
    EXPECT_EQ(OperationName(code), names[code]);
  }
  // Names match in either letter case, although the switch prefixes do not.
  EXPECT_EQ(OperationCode("MOVE"), kOpMove);
  EXPECT_EQ(OperationCode("copy"), kOpNone);
  EXPECT_EQ(OperationName(-1), "");
  EXPECT_EQ(OperationName(8), "");
}

TEST(RunParamTest, ParsesSwitchesFirstRuleWins) {
  // Repeated switches show that the last value wins, also when it is bad: "/operation:bogus"
  // undoes the earlier import. "x" and "run" match no prefix and change nothing.
  const struct {
    std::vector<std::string> args;
    int32_t operation;
    const char* config;
    const char* dump;
    const char* error;
    bool run;
  } cases[] = {
      {{"/operation:MOVE"}, kOpMove, "", "", "", false},
      {{"/Operation:move"}, kOpNone, "", "", "", false},  // prefixes are case-sensitive
      {{"/operation:copy"}, kOpNone, "", "", "", false},
      {{"/runner"}, kOpNone, "", "", "", true},
      {{"/config:  /a b/c.PNcfg  "}, kOpNone, "/a b/c.PNcfg", "", "", false},
      {{"/config:a", "/config:b"}, kOpNone, "b", "", "", false},
      {{"/dumpfile:/d.PNdump", "/errorfile: /e/error.errinfo", "x", "run"}, kOpNone, "", "/d.PNdump",
       "/e/error.errinfo", false},
      {{"/operation:import", "/run", "/operation:bogus"}, kOpNone, "", "", "", true},
  };
  for (const auto& c : cases) {
    // A fresh record for each case, since parsing leaves unnamed fields as they were.
    TRunParam p;
    p.ParseCommandLine(c.args);
    EXPECT_EQ(p.Operation, c.operation) << c.args[0];
    EXPECT_EQ(p.ConfigFile, c.config) << c.args[0];
    EXPECT_EQ(p.DumpFile, c.dump) << c.args[0];
    EXPECT_EQ(p.ErrorFile, c.error) << c.args[0];
    EXPECT_EQ(p.RunNow, c.run) << c.args[0];
  }
}

// Command lines begin with the executable path, so the fixture fixes it to make the expected text
// predictable.
class CommandLineTest : public ::testing::Test {
 protected:
  void SetUp() override { SetExecutablePath("/opt/p/pellorin"); }
  void TearDown() override { SetExecutablePath({}); }
};

TEST_F(CommandLineTest, AbsentPartsAreSingleBlanks) {
  TRunParam p;
  p.ConfigFile = "/c/x.PNcfg";
  EXPECT_EQ(p.BuildCommandLine(), "\"/opt/p/pellorin\"     \"/config:/c/x.PNcfg\"  ");
  // Code 5 lies outside the range that is written, so the text stays the same as without an
  // operation.
  p.Operation = kOpStruct;
  EXPECT_EQ(p.BuildCommandLine(), "\"/opt/p/pellorin\"     \"/config:/c/x.PNcfg\"  ");
  p.Operation = kOpExport;
  p.RunNow = true;
  p.DumpFile = "/d/y.PNdump";
  EXPECT_EQ(p.BuildCommandLine(),
            "\"/opt/p/pellorin\" /run /operation:export \"/config:/c/x.PNcfg\" \"/dumpfile:/d/y.PNdump\"");
  TRunParam empty;
  EXPECT_EQ(empty.BuildCommandLine(), "\"/opt/p/pellorin\"        ");
}

TEST_F(CommandLineTest, AssignLeavesTheErrorFile) {
  TRunParam source;
  source.ParseCommandLine({"/operation:move", "/config:a", "/dumpfile:b", "/run", "/errorfile:e"});
  TRunParam target;
  // Differs from the source's "e", so a copied ErrorFile would show.
  target.ErrorFile = "mine";
  target.Assign(source);
  EXPECT_EQ(target.Operation, kOpMove);
  EXPECT_EQ(target.ConfigFile, "a");
  EXPECT_EQ(target.DumpFile, "b");
  EXPECT_TRUE(target.RunNow);
  EXPECT_EQ(target.ErrorFile, "mine");
}

TEST_F(CommandLineTest, CommandFileRunsTheSameArgumentsWhateverThePath) {
  // mkdtemp writes the unique name over the X characters, so this must be a writable array and not
  // a pointer to a literal.
  char pattern[] = "/tmp/pellorin-cmd-XXXXXX";
  const std::string dir = mkdtemp(pattern);
  // A stand-in executable that prints its arguments one per line.
  const std::string echo = dir + "/echo args";
  WriteFileBytes(echo, "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done\n");
  ::chmod(echo.c_str(), 0755);
  SetExecutablePath(echo);
  TRunParam p;
  p.Operation = kOpMove;
  p.RunNow = true;
  // Holds a single quote, a command substitution, a backquote and double quotes, each of which the
  // shell would act on if it were unquoted.
  p.ConfigFile = dir + "/it's $(touch pwned) `x` \"q\".PNcfg";
  const std::string script = dir + "/Brellan1.sh";
  p.SaveCommandFile(script);
  std::FILE* pipe = ::popen(("'" + script + "'").c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string output;
  char buffer[256];
  while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) output += buffer;
  // Zero here is the exit status of the echo script, passed on through exec.
  EXPECT_EQ(::pclose(pipe), 0);
  // DumpFile is empty, so three arguments arrive, and the config path must match character for
  // character.
  EXPECT_EQ(output, "/run\n/operation:move\n/config:" + p.ConfigFile + "\n");
  // The substitution would create this file in the current folder, which the shell inherits from
  // the test.
  EXPECT_FALSE(FileExists("pwned"));
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace pellorin
