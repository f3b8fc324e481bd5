// TUniDAC_Connection against real databases: SQLite always, PostgreSQL and MariaDB when
// scripts/test-servers runs them.
#include "dbaccess/connection.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <atomic>
#include <filesystem>
#include <thread>

#include "data/db_kind.h"
#include "data/error_info.h"
#include "dbaccess/connect_config.h"
#include "dbaccess/db_option.h"
#include "dbaccess/show_process.h"
#include "platform/run_param.h"
#include "tests/support/test_servers.h"
#include "text/string_resource.h"

namespace pellorin {
namespace {

struct Database {
  std::string name;
  int kind;
  int charLength;  // bytes the database stores for one Chinese character, as probed
  // Properties of a scratch database, or empty with the reason to skip in why.
  TStrings (*properties)(std::string& why);
  const char* intType;
  const char* textType;
};

// The static lambda runs once per process, so every call returns the same file. A second Connect
// therefore opens the database that SetUp filled, and tables persist from one test to the next.
TStrings SQLiteProperties(std::string&) {
  static const std::string file = [] {
    char pattern[] = "/tmp/pellorin-conn-XXXXXX";
    return std::string(mkdtemp(pattern)) + "/c.db";
  }();
  return {"MainProperty_ProviderName=SQLite", "MainProperty_Database=" + file};
}

// An empty result carries the skip reason that TestServerParams wrote into why. The keys have the
// form ApplyProperties is given in Connect, with the port turned into text.
TStrings ServerProperties(testing::TTestServer server, std::string& why) {
  const auto p = testing::TestServerParams(server, why);
  if (!p) return {};
  return {"MainProperty_ProviderName=" + p->ProviderName, "MainProperty_Server=" + p->Server,
          "MainProperty_Port=" + std::to_string(p->Port), "MainProperty_Username=" + p->Username,
          "MainProperty_Password=" + p->Password, "MainProperty_Database=" + p->Database};
}

TStrings PgProperties(std::string& why) { return ServerProperties(testing::TTestServer::kPostgreSQL, why); }
TStrings MySqlProperties(std::string& why) { return ServerProperties(testing::TTestServer::kMySQL, why); }

// Each row yields one instance of every TEST_P. The third value is what ProbeCharLength must
// return for that database, and the type names go straight into CREATE TABLE.
const Database kDatabases[] = {
    {"SQLite", kDBSQLite, 2, SQLiteProperties, "INTEGER", "VARCHAR(40)"},  // no probe: 2
    {"PostgreSQL", kDBPostgreSQL, 1, PgProperties, "INTEGER", "VARCHAR(40)"},  // lengths count characters
    {"MySQL", kDBMySQL, 3, MySqlProperties, "INT", "VARCHAR(40)"},  // utf8mb4 bytes
};

// GoogleTest finds this function by argument-dependent lookup, so it must stay in the namespace of
// Database. Failure messages then show the database's name instead of the bytes of the struct.
void PrintTo(const Database& d, std::ostream* os) { *os << d.name; }

class ConnectionTest : public ::testing::TestWithParam<Database> {
 protected:
  static void SetUpTestSuite() {
    InitStringResources();
    InstallDBAccessHooks();
  }

  // GTEST_SKIP returns from SetUp with connection_ still null, and the test body does not run.
  // Otherwise each test starts from a newly created pel_c with five rows.
  void SetUp() override {
    std::string why;
    properties_ = GetParam().properties(why);
    if (properties_.empty()) GTEST_SKIP() << why;
    connection_ = Connect(true);
    // Both tables may be left from a run that ended before TearDown, and CREATE TABLE would then
    // fail.
    Drop("pel_c");
    Drop("it's");
    Exec("CREATE TABLE pel_c (id " + std::string(GetParam().intType) + " NOT NULL PRIMARY KEY, name " +
         GetParam().textType + " NOT NULL, note " + GetParam().textType + ")");
    // The descending order is deliberate: FieldsAndIndexesOfATable checks that it is read back
    // from the database.
    Exec("CREATE INDEX pel_c_note ON pel_c (note DESC)");
    // Row i gets the name "n" plus i. Row 3 becomes (3, 'n3', NULL) and the others have 'x' as
    // note; the tests rely on these names and on the count of five.
    for (int i = 1; i <= 5; ++i) {
      Exec("INSERT INTO pel_c (id, name, note) VALUES (" + std::to_string(i) + ", 'n" + std::to_string(i) + "', " +
           (i == 3 ? "NULL" : "'x'") + ")");
    }
  }

  // GoogleTest calls TearDown after a skipped SetUp too, hence the null check. The stop request
  // lives outside the fixture, so it is reset even then, or it could reach the next test.
  void TearDown() override {
    if (connection_) {
      Drop("pel_c");
      Drop("it's");
    }
    ResetStopRequested();
  }

  // Uses EXPECT because the ASSERT macros need a function returning void. After a failed connect
  // the test is marked as failed, but the caller still gets the object and goes on with it.
  std::unique_ptr<TUniDAC_Connection> Connect(bool isDest) {
    auto c = std::make_unique<TUniDAC_Connection>(GetParam().kind);
    c->ApplyProperties(properties_);
    std::string error;
    EXPECT_TRUE(c->Connect(error, isDest)) << error;
    return c;
  }

  void Exec(const std::string& sql) { connection_->ExecSQL(sql); }
  // Dropping a table that does not exist is normal here, so the exception is swallowed. Other
  // failures of the drop are hidden as well and show up only in a later CREATE TABLE.
  void Drop(const std::string& table) {
    try {
      connection_->DropTable(table);
    } catch (const std::exception&) {
    }
  }

  TStrings properties_;
  std::unique_ptr<TUniDAC_Connection> connection_;
};

TEST_P(ConnectionTest, FieldsAndIndexesOfATable) {
  auto fields = connection_->GetFieldList("pel_c");
  ASSERT_EQ(fields->GetCount(), 3);
  EXPECT_EQ(fields->GetItem(0).GetFieldName(), "id");
  EXPECT_TRUE(fields->GetItem(0).GetNotNull());
  EXPECT_TRUE(fields->GetItem(1).GetNotNull());
  EXPECT_FALSE(fields->GetItem(2).GetNotNull());
  EXPECT_EQ(fields->GetItem(2).GetLength(), 40);
  EXPECT_TRUE(connection_->TableExists("pel_c"));
  // The two lookups report a missing table differently: GetFieldList gives a list with no items,
  // which can be used without a null check, while GetTableMetadata gives null.
  EXPECT_EQ(connection_->GetFieldList("pel_missing")->GetCount(), 0);
  EXPECT_EQ(connection_->GetTableMetadata("pel_missing"), nullptr);
  auto indexes = connection_->GetIndexList("pel_c");
  const IIndexMetadata* primary = indexes->FindPrimaryKey();
  ASSERT_NE(primary, nullptr);
  EXPECT_EQ(primary->Fields.size(), 1u);
  EXPECT_EQ(primary->Fields[0]->FieldName, "id");
  bool note = false;
  for (const auto& index : indexes->Indexes) {
    // The result is assigned and not accumulated, so if several indexes had this name the last
    // would decide. Fields[0] is read only after the size is known to be 1.
    if (index->IndexName == "pel_c_note") note = index->Fields.size() == 1 && index->Fields[0]->Descending && !index->IsPrimary;
  }
  EXPECT_TRUE(note);
  const TStrings names = connection_->GetIndexNames("pel_c");
  EXPECT_NE(std::find(names.begin(), names.end(), "pel_c_note"), names.end());
  EXPECT_EQ(connection_->RecordCount("pel_c"), 5);
  EXPECT_EQ(connection_->ProbeCharLength(), GetParam().charLength);
  auto tables = connection_->GetTableList();
  ASSERT_NE(tables, nullptr);
  bool found = false;
  for (int i = 0; i < tables->GetCount(); ++i) found = found || tables->GetItem(i).TableName == "pel_c";
  EXPECT_TRUE(found);
}

// The name is quoted for CREATE TABLE but passed raw to GetFieldList, which has to cope with the
// apostrophe itself when it looks the table up.
TEST_P(ConnectionTest, ATableNameWithAnApostrophe) {
  Exec("CREATE TABLE " + connection_->QuoteName("it's") + " (a " + GetParam().intType + ")");
  auto fields = connection_->GetFieldList("it's");
  ASSERT_EQ(fields->GetCount(), 1);
  EXPECT_EQ(fields->GetItem(0).GetFieldName(), "a");
}

TEST_P(ConnectionTest, SqlHelpers) {
  EXPECT_EQ(connection_->GetSQLValue("SELECT name FROM pel_c WHERE id = 2"), "n2");
  // A query without rows gives an empty string, not an exception, so callers can't tell it from an
  // empty value.
  EXPECT_EQ(connection_->GetSQLValue("SELECT name FROM pel_c WHERE id = 99"), "");
  auto one = connection_->GetSQLList("SELECT name FROM pel_c ORDER BY id");
  ASSERT_NE(one, nullptr);
  EXPECT_EQ(one->front(), "n1");
  auto two = connection_->GetSQLList("SELECT id, name FROM pel_c ORDER BY id");
  // With two selected columns each row becomes one "first=second" line. Index 1 is the second row,
  // id 2 with name n2, which gives "2=n2".
  EXPECT_EQ(two->at(1), "2=n2");
  auto params = connection_->ParseParams("SELECT name FROM pel_c WHERE id = :id AND name <> :skip");
  ASSERT_EQ(params->Count(), 2);
  params->ParamByName("id").SetInteger(4);
  // The empty string must not arrive as NULL: name <> NULL is never true in SQL, so the query
  // would find no row instead of n4.
  params->ParamByName("skip").SetString("");
  EXPECT_EQ(connection_->GetSQLValueParams("SELECT name FROM pel_c WHERE id = :id AND name <> :skip", params.get()), "n4");
  EXPECT_THROW(connection_->ExecSQL("SELEC broken"), uni::EDatabaseError);
}

// The five exports share one error list and one pair of counters, so their order matters. Each
// check builds on what the earlier exports left behind.
TEST_P(ConnectionTest, ExportTableStreamsRowsToTheCallbacks) {
  auto source = Connect(false);
  TErrInfoList errors(nullptr);
  errors.Track->WriteToFiles = false;
  int prepared = 0, rows = 0;
  std::vector<std::string> names;
  const auto prepare = [&](int kind, const TDatasetFieldDefList& defs, const TFieldMetadataList& metadata,
                           const TIndexMetadataList* indexes, TErrInfoList*) {
    ++prepared;
    EXPECT_EQ(kind, GetParam().kind);
    // Only a lower bound is checked for the selected columns, although two are asked for; the
    // metadata must cover all three columns of pel_c.
    EXPECT_GE(defs.GetCount(), 1);  // the selected columns
    EXPECT_EQ(metadata.GetCount(), 3);  // every column of the table
    EXPECT_NE(indexes, nullptr);
    return true;
  };
  const auto record = [&](IReadDataRecord& reader, TErrInfoList*) {
    ++rows;
    names.push_back(reader.FieldByName("name")->GetAsString());
    return true;
  };
  // With the fifth argument true, prepare is called once but no row reaches record. The later
  // exports pass false and do deliver rows.
  EXPECT_TRUE(source->ExportTable("pel_c", {"id", "name"}, prepare, record, true, &errors));
  EXPECT_EQ(prepared, 1);
  EXPECT_EQ(rows, 0);
  // A table worth more than a fifth of the run counts its rows for the progress bar.
  ShowForwarder().ItemShare = 50;
  // Cleared first so that the 5 expected below can only come from this export. ItemShare goes back
  // to 0 afterwards because the forwarder outlives the test.
  ShowForwarder().RecordTotal = 0;
  EXPECT_TRUE(source->ExportTable("pel_c", {"id", "name"}, prepare, record, false, &errors));
  EXPECT_EQ(ShowForwarder().RecordTotal, 5);
  ShowForwarder().ItemShare = 0;
  EXPECT_EQ(rows, 5);
  EXPECT_EQ(errors.GetErrorCount(), 0);
  // A stop request ends the pump after the current row.
  rows = 0;
  // The callback returns true even for the row that requests the stop, so the false result comes
  // from the stop request. Of five rows, the third is never delivered.
  EXPECT_FALSE(source->ExportTable("pel_c", {"id"}, prepare, [&](IReadDataRecord&, TErrInfoList*) {
    if (++rows == 2) RequestStop();
    return true;
  }, false, &errors));
  EXPECT_EQ(rows, 2);
  // The request stays set until it is reset. Without this line the next export would run under it
  // and might not report the missing table.
  ResetStopRequested();
  // A table that does not exist is a read error, kind 2.
  EXPECT_FALSE(source->ExportTable("pel_missing", {"id"}, prepare, record, false, &errors));
  ASSERT_EQ(errors.GetErrorCount(), 1);
  EXPECT_EQ(errors.GetError(0).ErrorType, 2);
  EXPECT_NE(errors.GetError(0).SQL.find("pel_missing"), std::string::npos);
}

TEST_P(ConnectionTest, ExportSqlMapsEveryColumnToItself) {
  auto source = Connect(false);
  TErrInfoList errors(nullptr);
  errors.Track->WriteToFiles = false;
  // The stale line shows that ExportSQL replaces the contents of the map: afterwards it must equal
  // exactly the two new lines.
  TStrings fieldMap = {"stale=line"};
  int rows = 0;
  EXPECT_TRUE(source->ExportSQL(
      "SQL@q", "", "SELECT id, name FROM pel_c WHERE id > 2", fieldMap,
      [](int, const TDatasetFieldDefList& defs, const TFieldMetadataList&, const TIndexMetadataList* indexes,
         TErrInfoList*) { return defs.GetCount() == 2 && indexes == nullptr; },
      [&](IReadDataRecord& reader, TErrInfoList*) {
        ++rows;
        return reader.GetFieldCount() == 2;
      },
      &errors));
  EXPECT_EQ(fieldMap, (TStrings{"id=id", "name=name"}));
  // Ids 3, 4 and 5 satisfy id > 2.
  EXPECT_EQ(rows, 3);
  EXPECT_FALSE(source->ExportSQL("SQL@bad", "", "SELECT nothing FROM pel_missing", fieldMap, nullptr, nullptr, &errors));
  EXPECT_EQ(errors.GetError(0).ErrorType, 2);
}

TEST_P(ConnectionTest, FailedStatementsBecomeErrorEntries) {
  TErrInfoList errors(nullptr);
  errors.Track->WriteToFiles = false;
  EXPECT_TRUE(connection_->ClearTable("pel_c", &errors));
  EXPECT_EQ(connection_->RecordCount("pel_c"), 0);
  EXPECT_FALSE(connection_->ClearTable("pel_missing", &errors));
  ASSERT_EQ(errors.GetErrorCount(), 1);
  EXPECT_EQ(errors.GetError(0).ErrorType, 8);
  EXPECT_EQ(errors.GetError(0).DBType, GetParam().kind);
  EXPECT_NE(errors.GetError(0).ErrorCode, -1);
}

// Each thread opens its own connection and makes 20 rounds of metadata reads. Exceptions are
// caught inside the thread, since one that escapes a std::thread function ends the process; the
// atomic counter carries failures back to the test.
TEST_P(ConnectionTest, TwoConnectionsOnTwoThreads) {
  std::atomic<int> failures{0};
  const auto work = [&] {
    try {
      auto c = Connect(false);
      for (int i = 0; i < 20; ++i) {
        if (c->GetFieldList("pel_c")->GetCount() != 3 || !c->GetTableList()) ++failures;
      }
    } catch (const std::exception&) {
      ++failures;
    }
  };
  std::thread a(work), b(work);
  a.join();
  b.join();
  EXPECT_EQ(failures.load(), 0);
}

// GoogleTest uses the returned name as a test name suffix, so Database names must be unique and
// hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Databases, ConnectionTest, ::testing::ValuesIn(kDatabases),
                         [](const auto& info) { return info.param.name; });

// The connections are never opened, as the kind alone selects the rules. Names without a rule,
// such as DATE for Oracle or 99999 for PostgreSQL, come back unchanged, including their case.
TEST(TypeNameTest, NormalizersPerKind) {
  const TUniDAC_Connection oracle(kDBOracle), pg(kDBPostgreSQL), sqlite(kDBSQLite);
  EXPECT_EQ(oracle.NormalizeTypeName("TIMESTAMP(6) WITH TIME ZONE"), "timestamp");
  EXPECT_EQ(oracle.NormalizeTypeName("INTERVAL DAY(2) TO SECOND(6)"), "timestamp");
  EXPECT_EQ(oracle.NormalizeTypeName("INTERVAL YEAR(2) TO MONTH"), "timestamp");
  EXPECT_EQ(oracle.NormalizeTypeName("DATE"), "DATE");
  EXPECT_EQ(pg.NormalizeTypeName("1043"), "character_varying");
  EXPECT_EQ(pg.NormalizeTypeName("99999"), "99999");
  EXPECT_EQ(sqlite.NormalizeTypeName("VARCHAR"), "VARCHAR");
}

}  // namespace
}  // namespace pellorin
