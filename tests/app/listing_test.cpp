// pellorin inspect on databases the test creates with every column type: SQLite always,
// PostgreSQL and MariaDB when scripts/test-servers runs them.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <sstream>

#include <nlohmann/json.hpp>

#include "app/cli.h"
#include "app/command_result.h"
#include "app/exit_status.h"
#include "dbaccess/connection.h"
#include "tests/support/test_servers.h"
#include "text/string_resource.h"
#include "uni/connection.h"

namespace pellorin {
namespace {

// pellorin inspect with the given arguments.
TCommandResult Inspect(std::vector<std::string> arguments) {
  // The vector is taken by value, so putting the subcommand in front does not touch the caller's
  // list.
  arguments.insert(arguments.begin(), "inspect");
  return RunCommand(arguments);
}

// One database to test. The url function also fills params, which the fixture uses to create the
// table, so it must run before the fixture connects.
struct Target {
  const char* name;
  // The URL and the connection the test fills the database through; empty URL: skip (why).
  std::string (*url)(uni::TConnectionParams& params, std::string& why);
  // Column type per test column: key, text, decimal, date, flag, blob, memo, real.
  std::vector<std::string> types;
};

std::string SQLiteUrl(uni::TConnectionParams& p, std::string&) {
  // mkdtemp overwrites the X characters in place, so the pattern has to be a writable array and
  // not a string literal. The new directory is empty, so the database file has to be created on
  // connecting.
  char pattern[] = "/tmp/pellorin-inspect-XXXXXX";
  const std::string file = std::string(mkdtemp(pattern)) + "/i.db";
  p = {"SQLite", "", "", "", file, 0, {"SQLite.ForceCreateDatabase=True"}};
  return "sqlite:" + file;
}

std::string ServerUrl(const char* scheme, testing::TTestServer server, uni::TConnectionParams& p, std::string& why) {
  const auto params = testing::TestServerParams(server, why);
  if (!params) return {};
  p = *params;
  // The password travels in the environment because inspect refuses one in the URL, as the usage
  // test below checks. The last argument overwrites a value left by an earlier target.
  setenv("PELLORIN_SOURCE_PASSWORD", p.Password.c_str(), 1);
  return std::string(scheme) + "://" + p.Username + "@" + p.Server + ":" + std::to_string(p.Port) + "/" + p.Database;
}

std::string PgUrl(uni::TConnectionParams& p, std::string& why) {
  return ServerUrl("postgresql", testing::TTestServer::kPostgreSQL, p, why);
}
std::string MySqlUrl(uni::TConnectionParams& p, std::string& why) {
  return ServerUrl("mysql", testing::TTestServer::kMySQL, p, why);
}

// The types are used by position in SetUp's CREATE TABLE. The names double as test name suffixes,
// so they must stay plain letters and digits, and SetUp compares against "PostgreSQL" to choose
// literals.
const Target kTargets[] = {
    {"SQLite", SQLiteUrl, {"INTEGER", "VARCHAR(30)", "DECIMAL(12,3)", "DATE", "BOOLEAN", "BLOB", "TEXT", "DOUBLE"}},
    {"PostgreSQL", PgUrl, {"INTEGER", "VARCHAR(30)", "NUMERIC(12,3)", "DATE", "BOOLEAN", "BYTEA", "TEXT", "DOUBLE PRECISION"}},
    {"MySQL", MySqlUrl, {"INT", "VARCHAR(30)", "DECIMAL(12,3)", "DATE", "TINYINT(1)", "BLOB", "TEXT", "DOUBLE"}},
};

// GoogleTest finds this through the namespace of Target and prints the name instead of the
// object's raw bytes.
void PrintTo(const Target& t, std::ostream* os) { *os << t.name; }

class InspectTest : public ::testing::TestWithParam<Target> {
 protected:
  static void SetUpTestSuite() {
    InitStringResources();
    InstallDBAccessHooks();
  }
  void SetUp() override {
    std::string why;
    url_ = GetParam().url(params_, why);
    // Skipping here leaves SetUp and keeps the test body from running, but TearDown still runs,
    // hence its check for a connection.
    if (url_.empty()) GTEST_SKIP() << why;
    db_.Params = params_;
    db_.Connect();
    // Removes a table left on a server by a run that ended before TearDown.
    Exec("DROP TABLE IF EXISTS pel_inspect");
    const auto& t = GetParam().types;
    Exec("CREATE TABLE pel_inspect (k " + t[0] + " NOT NULL PRIMARY KEY, name " + t[1] + " NOT NULL, amount " + t[2] +
         ", born " + t[3] + ", flag " + t[4] + ", pic " + t[5] + ", memo " + t[6] + ", ratio " + t[7] + ")");
    Exec("CREATE UNIQUE INDEX pel_inspect_name ON pel_inspect (name)");
    // PostgreSQL needs its own boolean and binary literals here; the other two take 1 and X'00FF'.
    // Both binary forms store the bytes 00 FF.
    Exec("INSERT INTO pel_inspect VALUES (1, 'it''s \xE4\xB8\xAD', 12.345, '1850-06-15', " +
         std::string(GetParam().name == std::string("PostgreSQL") ? "TRUE" : "1") + ", " +
         (GetParam().name == std::string("PostgreSQL") ? "'\\x00ff'" : "X'00FF'") + ", 'm', 0.5)");
    // Names only the two NOT NULL columns, so the remaining six are null in this row.
    Exec("INSERT INTO pel_inspect (k, name) VALUES (2, 'b')");
  }
  void TearDown() override {
    if (db_.Connected()) Exec("DROP TABLE IF EXISTS pel_inspect");
  }
  void Exec(const std::string& sql) {
    uni::TQuery q(db_);
    q.SetSQL(sql);
    q.Execute();
  }
  std::string url_;
  uni::TConnectionParams params_;
  uni::TConnection db_;
};

TEST_P(InspectTest, ListsColumnsIndexesRowsAndValues) {
  const TCommandResult r = Inspect({url_, "--table", "pel_inspect", "--rows", "5", "--json"});
  // Stops before the parse, so a failed command shows its error text and not a JSON exception.
  ASSERT_EQ(r.status, kExitOk) << r.err;
  const auto json = nlohmann::json::parse(r.out);
  ASSERT_EQ(json["tables"].size(), 1u);
  const auto& table = json["tables"][0];
  EXPECT_EQ(table["rows"], 2);
  std::vector<std::pair<std::string, bool>> fields;
  for (const auto& f : table["fields"]) fields.emplace_back(f["name"], f["notNull"]);
  // Fields are expected in CREATE TABLE order; k and name are the two declared NOT NULL.
  EXPECT_EQ(fields, (std::vector<std::pair<std::string, bool>>{{"k", true},      {"name", true}, {"amount", false},
                                                               {"born", false},  {"flag", false}, {"pic", false},
                                                               {"memo", false},  {"ratio", false}}));
  EXPECT_EQ(table["fields"][1]["length"], 30);
  EXPECT_EQ(table["fields"][2]["precision"], 12);
  EXPECT_EQ(table["fields"][2]["scale"], 3);
  int primary = 0;
  bool unique = false;
  // Searches by flag and by name, so the test depends neither on the order of the indexes nor on
  // what a database calls its primary key.
  for (const auto& index : table["indexes"]) {
    if (index["primary"]) {
      ++primary;
      EXPECT_EQ(index["fields"][0]["name"], "k");
    }
    if (index["name"] == "pel_inspect_name") unique = index["unique"];
  }
  EXPECT_EQ(primary, 1);
  EXPECT_TRUE(unique);
  ASSERT_EQ(table["data"].size(), 2u);
  const auto& row = table["data"][0];
  EXPECT_EQ(row[0], 1);
  EXPECT_EQ(row[1], "it's \xE4\xB8\xAD");
  // The decimal is expected as a string with its digits unchanged, while the DOUBLE below comes as
  // a JSON number.
  EXPECT_EQ(row[2], "12.345");
  EXPECT_EQ(row[3], "1850-06-15");
  // Binary data is listed as lower-case hex without a prefix.
  EXPECT_EQ(row[5], "00ff");
  EXPECT_EQ(row[6], "m");
  EXPECT_EQ(row[7], 0.5);
  // Column 2 is amount, which the second insert left out.
  EXPECT_TRUE(table["data"][1][2].is_null());
  const TCommandResult one = Inspect({url_, "--table", "pel_inspect", "--rows", "1"});
  EXPECT_EQ(one.status, kExitOk);
  EXPECT_NE(one.out.find("Rows:"), std::string::npos);
}

// Uses two runs: naming only a missing table must fail and mention it, and a run without --table
// must then succeed. A server may hold other tables, so the second looks just for pel_inspect in
// the output.
TEST_P(InspectTest, AMissingTableFailsAndTheOthersAreStillListed) {
  const TCommandResult r = Inspect({url_, "--table", "pel_no_such_table"});
  EXPECT_EQ(r.status, kExitFailed);
  EXPECT_NE(r.err.find("pel_no_such_table"), std::string::npos);
  const TCommandResult all = Inspect({url_, "--json"});
  EXPECT_EQ(all.status, kExitOk) << all.err;
  EXPECT_NE(all.out.find("pel_inspect"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Databases, InspectTest, ::testing::ValuesIn(kTargets),
                         [](const auto& info) { return info.param.name; });

TEST(InspectUsageTest, BadUsageAndRefusedConnections) {
  // This test does not use the fixture, so it loads the string resources itself.
  InitStringResources();
  EXPECT_EQ(Inspect({}).status, kExitUsage);
  EXPECT_EQ(Inspect({"nosuch://x"}).status, kExitUsage);
  EXPECT_EQ(Inspect({"postgresql://u:secret@h/db"}).status, kExitUsage);
  EXPECT_EQ(Inspect({"sqlite:/tmp/x.db", "--rows", "-1"}).status, kExitUsage);
  // The URL is well formed but its directory does not exist, so the status is kExitCannotRun and
  // not kExitUsage.
  EXPECT_EQ(Inspect({"sqlite:/nonexistent/dir/x.db"}).status, kExitCannotRun);
  // A recognisable password that must not turn up in the error text of the failed connection.
  setenv("PELLORIN_SOURCE_PASSWORD", "do-not-print-me", 1);
  const TCommandResult refused = Inspect({"postgresql://nobody@127.0.0.1:1/db"});
  // Cleared so that tests running later in this process do not pick it up.
  unsetenv("PELLORIN_SOURCE_PASSWORD");
  EXPECT_EQ(refused.status, kExitCannotRun);
  EXPECT_EQ(refused.err.find("do-not-print-me"), std::string::npos);
  // Empty error text would satisfy the check above without proving anything.
  EXPECT_FALSE(refused.err.empty());
}

}  // namespace
}  // namespace pellorin
