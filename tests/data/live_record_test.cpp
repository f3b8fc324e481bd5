// Records written from a live query row over every driver read back detached with the same
// values and write the same bytes as a detached copy of the row.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <functional>

#include "data/record.h"
#include "tests/support/test_servers.h"
#include "text/string_resource.h"
#include "uni/connection.h"

namespace pellorin {
namespace {

using testing::TTestServer;

// One driver to test. The driver-specific work sits in prepare, so the test body stays the same
// for each of them.
struct Source {
  const char* name;
  // Connects and returns the query whose rows are written; empty with a reason to skip.
  std::function<std::string(uni::TConnection&, std::string& why)> prepare;
};

void Exec(uni::TConnection& c, const std::string& sql) {
  uni::TQuery q(c);
  q.ParamCheck = false;
  q.SetSQL(sql);
  q.Execute();
}

// A table with a column of every kind the data model carries, filled with awkward values.
std::string FilledTable(uni::TConnection& c, const std::vector<std::string>& types, const std::string& blob,
                        const std::string& flag) {
  // types holds nine entries in the order k, s, d, t, f, b, m, r, big; a shorter list would be
  // read past its end. The drop clears a table left by an interrupted run.
  Exec(c, "DROP TABLE IF EXISTS pel_live");
  Exec(c, "CREATE TABLE pel_live (k " + types[0] + ", s " + types[1] + ", d " + types[2] + ", t " + types[3] +
              ", f " + types[4] + ", b " + types[5] + ", m " + types[6] + ", r " + types[7] + ", big " + types[8] + ")");
  // The string mixes characters of 2, 3 and 4 UTF-8 bytes, the decimal has 17 digits where a
  // double is sure to keep 15, 0.1 has no exact binary form, and the last value is the smallest
  // 64-bit integer.
  Exec(c, "INSERT INTO pel_live VALUES (1, 'h\xC3\xA9 \xE4\xB8\xAD \xF0\x9F\x98\x80', -1234567890123.4567, "
          "'1850-06-15 13:45:30', " + flag + ", " + blob + ", 'long \xE4\xB8\xAD', 0.1, -9223372036854775808)");
  // Leaves the other eight columns null.
  Exec(c, "INSERT INTO pel_live (k) VALUES (2)");
  return "SELECT k, s, d, t, f, b, m, r, big FROM pel_live ORDER BY k";
}

const Source kSources[] = {
    {"SQLite",
     [](uni::TConnection& c, std::string&) {
       char pattern[] = "/tmp/pellorin-live-XXXXXX";
       c.Params = {"SQLite", "", "", "", std::string(mkdtemp(pattern)) + "/l.db", 0, {"SQLite.ForceCreateDatabase=True"}};
       c.Connect();
       return FilledTable(c, {"INTEGER", "VARCHAR(40)", "TEXT", "DATETIME", "BOOLEAN", "BLOB", "TEXT", "DOUBLE", "BIGINT"},
                          "x'00FF10'", "1");
     }},
    {"PostgreSQL",
     [](uni::TConnection& c, std::string& why) {
       const auto p = testing::TestServerParams(TTestServer::kPostgreSQL, why);
       // Written as std::string() because the lambda's return type is deduced, and its return
       // statements must agree on one type.
       if (!p) return std::string();
       c.Params = *p;
       c.Connect();
       return FilledTable(c, {"INTEGER", "VARCHAR(40)", "NUMERIC(30,4)", "TIMESTAMP", "BOOLEAN", "BYTEA", "TEXT",
                              "DOUBLE PRECISION", "BIGINT"},
                          "'\\x00ff10'", "TRUE");
     }},
    {"MySQL",
     [](uni::TConnection& c, std::string& why) {
       const auto p = testing::TestServerParams(TTestServer::kMySQL, why);
       if (!p) return std::string();
       c.Params = *p;
       c.Connect();
       return FilledTable(c, {"INT", "VARCHAR(40)", "DECIMAL(30,4)", "DATETIME", "BOOLEAN", "BLOB", "TEXT", "DOUBLE",
                              "BIGINT"},
                          "X'00FF10'", "1");
     }},
    {"Access",
     [](uni::TConnection& c, std::string& why) {
       // This source reads an existing file in place and creates nothing, so it needs no cleanup.
       const std::string file = std::string(PELLORIN_SOURCE_DIR) + "/../shared/testdata/access/testV2003.mdb";
       if (::access(file.c_str(), R_OK) != 0) {
         why = "the Access test files are absent: " + file;
         return std::string();
       }
       c.Params = {"Access", "", "", "", file, 0, {}};
       try {
         c.Connect();
       } catch (const uni::EDatabaseError& e) {
         // A database error while connecting becomes the reason to skip instead of failing the
         // test.
         why = e.what();
         return std::string();
       }
       return std::string("SELECT * FROM Table1");
     }},
};

void PrintTo(const Source& s, std::ostream* os) { *os << s.name; }

std::string Save(const IReadDataRecord& record) {
  TMemoryStream stream;
  TValueWriter writer(stream);
  record.saveToStream(writer);
  // Without the flush the bytes could still be in the writer's buffer when the view is taken.
  writer.FlushBuffer();
  return std::string(stream.View());
}

class LiveRecordTest : public ::testing::TestWithParam<Source> {
 protected:
  static void SetUpTestSuite() { InitStringResources(); }
};

TEST_P(LiveRecordTest, WrittenRowsReadBackDetached) {
  // Declared before the query and the record that owns it, so it is destroyed after them.
  uni::TConnection connection;
  std::string why;
  const std::string sql = GetParam().prepare(connection, why);
  if (sql.empty()) GTEST_SKIP() << why;
  auto query = std::make_unique<uni::TQuery>(connection);
  query->ParamCheck = false;
  query->SetSQL(sql);
  query->Open();
  // Metadata and field definitions are both taken from the open query, so this must happen before
  // the query is moved into live below.
  auto metadata = TFieldMetadataList::CreateFromQuery(*query, {});
  TDatasetFieldDefList defs;
  defs.LoadFromQuery(*query);
  TReadDataRecord_DataSet live(std::move(query), std::move(metadata));
  int rows = 0;
  // live shows whatever row the dataset stands on, so Next() changes its values; the detached
  // records are made anew for each row.
  for (; !live.DataSet().Eof(); live.DataSet().Next(), ++rows) {
    // Receives the address of defs, as back does, so defs is declared outside the loop and
    // outlives both.
    TReadDataRecord_Hash copy(&defs);
    copy.AssignFrom(live);
    const std::string bytes = Save(live);
    // Saving straight from the driver's row and saving the detached copy must give identical
    // bytes.
    EXPECT_EQ(bytes, Save(copy)) << "row " << rows;
    TReadDataRecord_Hash back(&defs);
    TMemoryStream stream(bytes);
    TValueReader reader(stream);
    back.loadFromStream(reader, false);
    for (int i = 0; i < live.GetFieldCount(); ++i) {
      SCOPED_TRACE(live.GetField(i).GetFieldName());
      EXPECT_EQ(back.GetField(i).IsNull(), live.GetField(i).IsNull());
      // A null field has no raw value to compare; the null flags were compared just above.
      if (!live.GetField(i).IsNull()) {
        EXPECT_EQ(back.GetField(i).Data, CaptureRawValue(live.GetField(i)));
      }
      // Text is compared with the copy and raw data with the live field, so the record read back
      // is checked against both.
      EXPECT_EQ(back.GetField(i).GetAsString(), copy.GetField(i).GetAsString());
    }
  }
  // An empty result would skip the loop and pass. FilledTable inserts two rows, and Table1 must
  // have at least as many.
  EXPECT_GE(rows, 2);
  // The Access source brought its own table, so pel_live exists only for the other drivers.
  if (GetParam().name != std::string("Access")) Exec(connection, "DROP TABLE pel_live");
}

// Names each instance after its source, so these names too must be letters and digits.
INSTANTIATE_TEST_SUITE_P(Drivers, LiveRecordTest, ::testing::ValuesIn(kSources),
                         [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace pellorin
