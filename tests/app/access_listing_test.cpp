// pellorin inspect on every Access file of ../shared/testdata/access agrees with mdbtools'
// utilities: the tables with mdb-tables, NOT NULL and indexes (primary keys included) with
// mdb-schema --indexes, row counts with mdb-count, and text and integer values with mdb-export.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

#include <nlohmann/json.hpp>

#include "app/cli.h"
#include "app/exit_status.h"
#include "dbaccess/connection.h"
#include "platform/text.h"
#include "tests/uni/mdbtools.h"
#include "text/string_resource.h"

namespace pellorin::testing {
namespace {

// Runs the command in-process and parses what it prints. A bad status is recorded but does not
// stop the helper; output that is not JSON makes parse throw, which ends the test. The row limit
// must be at least the size of the largest table, because the caller expects as many data rows as
// the reported row count.
nlohmann::json InspectJson(const std::string& file) {
  std::ostringstream out, err;
  const int status = RunInspectCommand({"access:" + file, "--json", "--rows", "100000"}, out, err);
  EXPECT_EQ(status, kExitOk) << err.str();
  return nlohmann::json::parse(out.str());
}

TEST(InspectAccessTest, EveryFileAgreesWithMdbTools) {
  if (!HasAccessDriver()) GTEST_SKIP() << "this build has no Access driver";
  if (!Readable(kDataDir + "/testV2003.mdb")) GTEST_SKIP() << "the Access test files are absent: " << kDataDir;
  if (!HaveMdbTools()) GTEST_SKIP() << "mdbtools' utilities are absent";
  InitStringResources();
  InstallDBAccessHooks();
  for (const std::string& name : TestFiles()) {
    SCOPED_TRACE(name);
    const std::string file = kDataDir + "/" + name;
    const nlohmann::json json = InspectJson(file);
    // The last argument picks the SQL dialect of mdb-schema. The index names built further down
    // follow the pattern of that output.
    const auto schema = ParseSchema(*RunTool("mdb-schema --indexes " + ShellQuote(file) + " postgres"));
    std::istringstream listed(*RunTool("mdb-tables -1 " + ShellQuote(file)));
    std::vector<std::string> expectedTables;
    for (std::string line; std::getline(listed, line);) {
      if (!line.empty() && !line.starts_with("MSys")) expectedTables.push_back(line);  // see access_files_test
    }
    std::vector<std::string> tables;
    for (const auto& t : json["tables"]) tables.push_back(t["name"]);
    // Compares vectors, so the order of the tables has to agree as well as their names.
    EXPECT_EQ(tables, expectedTables);
    for (const auto& t : json["tables"]) {
      const std::string table = t["name"];
      SCOPED_TRACE(table);
      const std::string lower = AsciiLowerCase(table);
      // Schema entries are looked up by lower-case name. This stops the whole test when the table
      // is missing, since at() on the next line would throw.
      ASSERT_TRUE(schema.count(lower));
      const TSchemaTable& theirs = schema.at(lower);
      std::set<std::string> notNull;
      for (const auto& f : t["fields"]) {
        if (f["notNull"]) notNull.insert(AsciiLowerCase(f["name"].get<std::string>()));
      }
      EXPECT_EQ(notNull, theirs.notNull);
      // Two empty sets would also agree, so one known result is pinned by hand.
      if (name == "testV2003.mdb" && table == "Table1") {
        EXPECT_EQ(notNull, std::set<std::string>{"i"});  // only the Yes/No column
      }
      for (const auto& [key, index] : theirs.indexes) {
        SCOPED_TRACE(key);
        std::vector<std::string> want = index.columns;
        // Listed exceptions are keyed by file, table and index: the primary key of Table1 would be
        // looked up as testV2003.mdb/table1/table1_pkey. A hit replaces the expected columns with
        // the single one given there.
        if (const auto wrong = LibmdbWrongIndexes().find(name + "/" + lower + "/" + key); wrong != LibmdbWrongIndexes().end()) {
          want = {wrong->second};
        }
        bool found = false;
        for (const auto& i : t["indexes"]) {
          const bool primary = i["primary"];
          // Rebuilds the name mdb-schema prints. A primary key is named after its table whatever
          // its own name is; an index ByDate on Orders becomes orders_bydate_idx.
          const std::string mine = primary ? lower + "_pkey" : AsciiLowerCase(table + "_" + i["name"].get<std::string>() + "_idx");
          if (mine != key) continue;
          found = true;
          EXPECT_EQ(primary, index.primary);
          if (!primary) {
            EXPECT_EQ(i["unique"].get<bool>(), index.unique);
          }
          std::vector<std::string> columns;
          for (const auto& c : i["fields"]) {
            // The DESC suffix puts the sort direction into the string, so one vector comparison
            // checks names, order and direction.
            columns.push_back(AsciiLowerCase(c["name"].get<std::string>()) + (c["descending"] ? " DESC" : ""));
          }
          EXPECT_EQ(columns, want);
        }
        EXPECT_TRUE(found);
      }
      // The loop above looks for each of mdbtools' indexes on our side; equal counts rule out
      // extra ones.
      EXPECT_EQ(t["indexes"].size(), theirs.indexes.size());
      const auto counted = RunTool("mdb-count " + ShellQuote(file) + " " + ShellQuote(table));
      ASSERT_TRUE(counted);
      // stoll stops at the first character that is not a digit, so a newline after the count does
      // no harm.
      EXPECT_EQ(t["rows"].get<int64_t>(), std::stoll(*counted));
      EXPECT_EQ(t["data"].size(), t["rows"].get<size_t>());
      // Text and integer columns, compared as sorted columns of values (the two sides list
      // overflowed rows in different orders).
      const auto exported = RunTool("mdb-export -0 @@NULL@@ " + ShellQuote(file) + " " + ShellQuote(table));
      ASSERT_TRUE(exported);
      auto rows = ParseCsv(*exported);
      ASSERT_FALSE(rows.empty());
      // The first exported row holds the column names and has no counterpart in the JSON data.
      rows.erase(rows.begin());
      ASSERT_EQ(rows.size(), t["data"].size());
      for (size_t c = 0; c < t["fields"].size(); ++c) {
        const std::string type = t["fields"][c]["type"];
        if (type != "VARCHAR" && type != "INTEGER" && type != "SMALLINT" && type != "BYTE" && type != "COUNTER") continue;
        // This theirs hides the schema entry of the same name for the rest of the loop body.
        std::vector<std::string> mine, theirs;
        for (size_t r = 0; r < rows.size(); ++r) {
          const auto& v = t["data"][r][c];
          // Brings both sides to text: null becomes the marker given to mdb-export, so it stays
          // distinct from an empty string, strings are taken without JSON quotes, and a number 42
          // becomes "42".
          mine.push_back(v.is_null() ? "@@NULL@@" : v.is_string() ? v.get<std::string>() : v.dump());
          theirs.push_back(rows[r][c]);
        }
        std::sort(mine.begin(), mine.end());
        std::sort(theirs.begin(), theirs.end());
        EXPECT_EQ(mine, theirs) << "column " << t["fields"][c]["name"];
      }
    }
  }
}

}  // namespace
}  // namespace pellorin::testing
