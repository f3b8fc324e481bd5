// Tests of the MySQL driver against the server that scripts/test-servers starts
// (PELLORIN_TEST_MYSQL_*); what every driver must do is in tests/uni/conformance_test.cpp.
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <thread>

#include <gtest/gtest.h>

#include "tests/support/test_servers.h"
#include "uni/connection.h"

namespace pellorin::uni {
namespace {

using enum TFieldType;

using testing::Env;

// Falls back to empty parameters when no server is configured and drops the reason, so callers
// test PELLORIN_TEST_MYSQL_HOST first.
TConnectionParams TestParams() {
  std::string why;
  return testing::TestServerParams(testing::TTestServer::kMySQL, why).value_or(TConnectionParams());
}

// Makes an SQL string literal by doubling quotes and backslashes: it's becomes 'it''s'. Doubling
// the backslash is right only while the session treats it as an escape character, which is MySQL's
// default.
std::string Quoted(std::string_view text) {
  std::string quoted = "'";
  for (char c : text) {
    if (c == '\'' || c == '\\') quoted += c;
    quoted += c;
  }
  return quoted + "'";
}

// A time of day as a fraction of a day: 12:00:00 gives 0.5 and 838:59:59 about 34.96. For a
// negative time callers negate the result, because a minus on the hours alone would leave the
// minutes and seconds positive.
TDateTime Hours(int hours, int minutes, int seconds, int micro = 0) {
  return ((hours * 60.0 + minutes) * 60.0 + seconds + micro / 1e6) / 86400.0;
}

// Gives each test its own open connection_ and a list of cleanup statements that TearDown runs in
// the order they were added. Tests that break or reconfigure a connection make a second one from
// params_, so that connection_ stays usable for watching and cleaning up.
class MySqlTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (Env("PELLORIN_TEST_MYSQL_HOST").empty()) {
      GTEST_SKIP()
          << "PELLORIN_TEST_MYSQL_HOST is not set; run the tests under scripts/test-servers";
    }
    params_ = TestParams();
    connection_.Params = params_;
    connection_.Connect();
  }

  void TearDown() override {
    // StatementsWhileRowsArrive leaves connection_ disconnected, and the cleanup statements need
    // it open.
    if (!connection_.Connected()) connection_.Connect();
    for (const std::string& statement : cleanup_) {
      // Each statement is tried on its own, so that one failure does not keep the rest from
      // running. Some are expected to fail: a DEALLOCATE PREPARE queued twice, or run after a
      // reconnect, no longer finds its statement.
      try {
        Exec(statement);
      } catch (const EDatabaseError&) {
      }
    }
  }

  // A scratch table, dropped before and after the test.
  void Table(const std::string& name, const std::string& columns) {
    // The name goes into the SQL as it is, so an unusual one must come already quoted. Calling
    // this again with the same name replaces the table and queues a second drop, which IF EXISTS
    // makes harmless.
    Exec("DROP TABLE IF EXISTS " + name);
    Exec("CREATE TABLE " + name + " (" + columns + ")");
    cleanup_.push_back("DROP TABLE IF EXISTS " + name);
  }

  void Exec(const std::string& sql, TConnection* connection = nullptr) {
    TQuery query(connection ? *connection : connection_);
    query.SetSQL(sql);
    query.Execute();
  }

  // The options are set before Open so that they apply to this statement. The query comes back
  // standing on its first row, which is why callers read Field(0) without calling Next.
  std::unique_ptr<TQuery> Open(const std::string& sql, TStrings options = {},
                               TConnection* connection = nullptr) {
    auto query = std::make_unique<TQuery>(connection ? *connection : connection_);
    query->SpecificOptions = std::move(options);
    query->SetSQL(sql);
    query->Open();
    return query;
  }

  // The temporary query lives until the number has been copied out, so its result is already
  // released when the caller runs the next statement.
  int64_t Scalar(const std::string& sql, TConnection* connection = nullptr) {
    return Open(sql, {}, connection)->Field(0).AsLargeInt();
  }

  TConnectionParams params_;
  TConnection connection_;
  std::vector<std::string> cleanup_;
};

// One column declaration, the literal to insert, and the field type and value it should read back
// as. A size of 0 means that size and scale are not checked, except for ftFMTBcd, where they
// always are.
struct ReadCase {
  const char* declared;
  const char* literal;
  TFieldType type;
  TValue expected;
  int size = 0;  // Size, or Precision for decimals
  int scale = 0;
};

::testing::AssertionResult SameRead(const ReadCase& c, const TField& field) {
  if (field.DataType() != c.type) {
    return ::testing::AssertionFailure() << "field type " << FieldTypeName(field.DataType());
  }
  const TFieldDef& def = field.Def();
  // Decimals carry their digit count in Precision and other types their length in Size; both are
  // compared with the one size member of the case.
  const int size = c.type == ftFMTBcd ? def.Precision : def.Size;
  if ((c.size != 0 || c.type == ftFMTBcd) && (size != c.size || def.Scale != c.scale)) {
    return ::testing::AssertionFailure() << "size " << size << " scale " << def.Scale;
  }
  const TValue& value = field.Value();
  // The tolerance of 1e-11 day is about 0.86 microseconds, so a value that is a whole microsecond
  // off still fails. If only one side is a date, for instance when NULL was read, the exact
  // comparison below decides.
  if (c.expected.Kind() == TValueKind::kDateTime && value.Kind() == TValueKind::kDateTime) {
    if (std::fabs(value.AsDateTime() - c.expected.AsDateTime()) < 1e-11)
      return ::testing::AssertionSuccess();
  } else if (value == c.expected) {
    return ::testing::AssertionSuccess();
  }
  return ::testing::AssertionFailure() << "read " << (value.IsNull() ? "NULL" : value.AsString())
                                       << " of kind " << static_cast<int>(value.Kind());
}

// Each column type read through a prepared statement and through the text protocol (EXECUTE of an
// SQL-level prepared statement has no binary form): the same field definition and value.
TEST_F(MySqlTest, ValuesReadExactlyThroughBothProtocols) {
  // The largest DECIMAL(65,30): 35 digits before the point and 30 after it. With 65 digits it is
  // beyond the 64 that a TBcd holds, so the case expects text.
  const std::string nines65 = std::string(35, '9') + "." + std::string(30, '9');
  // Some expectations are less than obvious. BIT(64) with all bits set exceeds int64, so the value
  // is a Bcd although the field is ftLargeint; BIT(9) 100000101 is 256 + 4 + 1 = 261. The day
  // before day 0 at 06:00 is -1.25, not -0.75, because the fraction counts away from zero.
  // BINARY(4) is padded with zero bytes. VARCHAR sizes count characters, ENUM takes its longest
  // member, and SET all members joined by commas, which makes 5 for a,b,c.
  const ReadCase cases[] = {
      {"BIGINT UNSIGNED", "18446744073709551615", ftFMTBcd,
       TValue::Bcd(StringToBcd("18446744073709551615")), 20},
      {"BIGINT", "-9223372036854775808", ftLargeint, TValue::LargeInt(INT64_MIN)},
      {"INT UNSIGNED", "4294967295", ftLargeint, TValue::LargeInt(4294967295LL)},
      {"MEDIUMINT UNSIGNED", "16777215", ftInteger, TValue::Integer(16777215)},
      {"SMALLINT UNSIGNED", "65535", ftWord, TValue::Integer(65535)},
      {"TINYINT UNSIGNED", "255", ftByte, TValue::Integer(255)},
      {"TINYINT", "-128", ftShortint, TValue::Integer(-128)},
      {"TINYINT(1)", "1", ftBoolean, TValue::Boolean(true)},
      {"TINYINT(1)", "5", ftBoolean, TValue::Integer(5)},
      {"YEAR", "2155", ftSmallint, TValue::Integer(2155)},
      {"BIT(64)", "b'1111111111111111111111111111111111111111111111111111111111111111'", ftLargeint,
       TValue::Bcd(StringToBcd("18446744073709551615"))},
      {"BIT(9)", "b'100000101'", ftLargeint, TValue::LargeInt(261)},
      {"FLOAT", "0.1", ftFloat, TValue::Float(0.1)},
      {"DOUBLE", "4.9e-324", ftFloat, TValue::Float(4.9e-324)},
      {"DECIMAL(65,30)", nines65.c_str(), ftFMTBcd, TValue::String(nines65), 65, 30},
      {"DECIMAL(65,30)", "-12345.000000000000000000000000000001", ftFMTBcd,
       TValue::Bcd(StringToBcd("-12345.000000000000000000000000000001")), 65, 30},
      {"DECIMAL(5,2) UNSIGNED", "999.99", ftFMTBcd, TValue::Bcd(StringToBcd("999.99")), 5, 2},
      {"TIME", "'838:59:59'", ftTime, TValue::DateTime(Hours(838, 59, 59))},
      {"TIME", "'-838:59:59'", ftTime, TValue::DateTime(-Hours(838, 59, 59))},
      {"TIME(6)", "'12:00:00.123456'", ftTime, TValue::DateTime(Hours(12, 0, 0, 123456))},
      {"DATE", "'0000-00-00'", ftDate, TValue()},
      {"DATE", "'2020-00-00'", ftDate, TValue()},
      {"DATETIME", "'0000-00-00 00:00:00'", ftDateTime, TValue()},
      {"DATE", "'1000-01-01'", ftDate, TValue::DateTime(EncodeDateTime({1000, 1, 1}))},
      {"DATETIME(6)", "'9999-12-31 23:59:59.999999'", ftDateTime,
       TValue::DateTime(EncodeDateTime({9999, 12, 31}) + Hours(23, 59, 59, 999999))},
      {"DATETIME", "'1899-12-29 06:00:00'", ftDateTime, TValue::DateTime(-1.25)},
      {"TIMESTAMP", "'2038-01-19 03:14:07'", ftDateTime,
       TValue::DateTime(EncodeDateTime({2038, 1, 19, 3, 14, 7}))},
      {"CHAR(5)", "'ab'", ftFixedWideChar, TValue::String("ab"), 5},
      {"VARCHAR(10)", "'\xF0\x9F\x98\x80\xF0\xA0\x80\x80\xE4\xB8\xAD\xC3\xA9'", ftWideString,
       TValue::String("\xF0\x9F\x98\x80\xF0\xA0\x80\x80\xE4\xB8\xAD\xC3\xA9"), 10},
      {"BINARY(4)", "x'0001'", ftBytes, TValue::Bytes(std::string("\0\x01\0\0", 4)), 4},
      {"VARBINARY(8)", "x'00FF00'", ftVarBytes, TValue::Bytes(std::string("\0\xFF\0", 3)), 8},
      {"ENUM('small','large')", "'large'", ftWideString, TValue::String("large"), 5},
      {"SET('a','b','c')", "'a,c'", ftWideString, TValue::String("a,c"), 5},
      {"TEXT", "'memo'", ftWideMemo, TValue::String("memo")},
      {"MEDIUMBLOB", "x'00'", ftBlob, TValue::Bytes(std::string(1, '\0'))},
      {"JSON", "'{\"a\": 1}'", ftWideMemo, TValue::String("{\"a\": 1}")},
  };
  for (const ReadCase& c : cases) {
    Table("pel_types", std::string("v ") + c.declared);
    Exec(std::string("INSERT INTO pel_types (v) VALUES (") + c.literal + ")");
    // The table was just recreated with another column type, so the statement is prepared anew;
    // PREPARE under an existing name replaces the old statement.
    Exec("PREPARE pel_text FROM 'SELECT v FROM pel_types'");
    cleanup_.push_back("DEALLOCATE PREPARE pel_text");
    auto binary = Open("SELECT v FROM pel_types");
    ASSERT_FALSE(binary->Eof()) << c.declared;
    EXPECT_TRUE(SameRead(c, binary->Field(0))) << c.declared << " " << c.literal << " (prepared)";
    // The query named binary is still open here, so this also runs a command while an earlier
    // result has not been closed.
    auto text = Open("EXECUTE pel_text");
    ASSERT_FALSE(text->Eof()) << c.declared;
    EXPECT_TRUE(SameRead(c, text->Field(0))) << c.declared << " " << c.literal << " (text)";
  }
}

TEST_F(MySqlTest, TinyIntOneIsBooleanUnlessTurnedOff) {
  Table("pel_flags", "f TINYINT(1)");
  Exec("INSERT INTO pel_flags VALUES (1)");
  // The last case writes the option in lower case, which checks that its name and value are
  // matched without regard to case.
  const struct {
    TStrings options;
    TFieldType type;
    TValue value;
  } cases[] = {
      {{}, ftBoolean, TValue::Boolean(true)},
      {{"MySQL.EnableBoolean=True"}, ftBoolean, TValue::Boolean(true)},
      {{"mysql.enableboolean=false"}, ftSmallint, TValue::Integer(1)},
  };
  for (const auto& c : cases) {
    auto query = Open("SELECT f FROM pel_flags", c.options);
    EXPECT_EQ(query->Field(0).DataType(), c.type) << (c.options.empty() ? "default" : c.options[0]);
    EXPECT_EQ(query->Field(0).Value(), c.value) << (c.options.empty() ? "default" : c.options[0]);
  }
}

// Values at the edges of their types, written as parameters and through a bulk write.
TEST_F(MySqlTest, ExtremeValuesWriteBack) {
  // Again 65 digits, but negative and ending in 1 instead of 9, so that a lost sign or a rounded
  // last digit shows up in the text comparison.
  const std::string decimal65 = "-" + std::string(35, '9') + "." + std::string(29, '9') + "1";
  // The DATETIME case is -1 minus almost a whole day, which stands for 23:59:59.999999 on
  // 1899-12-29, since fractions of negative day numbers count away from zero. The LONGBLOB is 3
  // MiB of zero bytes followed by "end", so stopping at a zero byte or losing the tail would be
  // noticed.
  const struct {
    const char* declared;
    TFieldType type;
    TValue value;
  } cases[] = {
      {"BIGINT UNSIGNED", ftFMTBcd, TValue::Bcd(StringToBcd("18446744073709551615"))},
      {"DECIMAL(65,30)", ftFMTBcd, TValue::String(decimal65)},
      {"DECIMAL(65,30)", ftFMTBcd, TValue::Bcd(StringToBcd("0.000000000000000000000000000001"))},
      {"TIME", ftTime, TValue::DateTime(Hours(838, 59, 59))},
      {"TIME(6)", ftTime, TValue::DateTime(-Hours(0, 0, 1, 500000))},
      {"DATETIME(6)", ftDateTime,
       TValue::DateTime(EncodeDateTime({1899, 12, 29}) - Hours(23, 59, 59, 999999))},
      {"LONGBLOB", ftBlob, TValue::Bytes(std::string(3 << 20, '\0') + "end")},
  };
  for (const auto& c : cases) {
    Table("pel_edges", std::string("id INT, v ") + c.declared);
    TQuery insert(connection_);
    insert.SetSQL("INSERT INTO pel_edges (id, v) VALUES (1, :v)");
    // The declared type is set along with the value because both decide how the value is bound; a
    // decimal given as text needs it to be sent as a decimal.
    insert.Params()[0].DataType = c.type;
    insert.Params()[0].Value = c.value;
    insert.Execute();
    // The bulk row gets id 2, and the select below orders by id, so the loop sees the parameter's
    // row first and the bulk row second.
    TBulkInsert bulk(connection_, {"pel_edges", {"id", "v"}, {ftInteger, c.type}});
    bulk.AddRow({TValue::Integer(2), c.value});
    EXPECT_TRUE(bulk.Flush().empty()) << c.declared;
    auto select = Open("SELECT v FROM pel_edges ORDER BY id");
    for (const char* way : {"parameter", "bulk"}) {
      ASSERT_FALSE(select->Eof()) << c.declared << " " << way;
      const TValue& read = select->Field(0).Value();
      if (c.value.Kind() == TValueKind::kDateTime) {
        EXPECT_NEAR(read.AsDateTime(), c.value.AsDateTime(), 1e-11) << c.declared << " " << way;
      } else {
        // Compared as text, since a decimal may be written as a String and read back as a Bcd, or
        // the other way round.
        EXPECT_EQ(read.AsString(), c.value.AsString()) << c.declared << " " << way;
      }
      select->Next();
    }
  }
}

TEST_F(MySqlTest, PasswordWithQuotesAndSpaces) {
  // Holds each character that a connection string or SQL literal could mangle: both kinds of
  // quotes, a backslash and a trailing blank.
  const std::string password = "it's a \"quoted\" pass\\word ";
  Exec("DROP USER IF EXISTS 'pel_quoted'@'%'");
  Exec("CREATE USER 'pel_quoted'@'%' IDENTIFIED BY " + Quoted(password));
  cleanup_.push_back("DROP USER IF EXISTS 'pel_quoted'@'%'");
  TConnectionParams params = params_;
  params.Username = "pel_quoted";
  params.Password = password;
  // The new user has been granted nothing, so naming the test database would make the login fail
  // for another reason.
  params.Database.clear();
  TConnection quoted(params);
  quoted.Connect();
  EXPECT_EQ(Open("SELECT CURRENT_USER()", {}, &quoted)->Field(0).AsString(), "pel_quoted@%");
  quoted.Disconnect();
  // The same password without its trailing blank must be refused; otherwise the first login would
  // not prove that the blank was sent.
  quoted.Params.Password = "it's a \"quoted\" pass\\word";
  try {
    quoted.Connect();
    FAIL() << "connected without the trailing blank";
  } catch (const EDatabaseError& e) {
    EXPECT_EQ(e.NativeCode(), 1045) << e.what();
  }
  EXPECT_FALSE(quoted.Connected());
}

TEST_F(MySqlTest, FailedConnectionsAreErrors) {
  // The 1000s are reported by the server, which was reached but refused the login or the database;
  // the 2000s come from the client library, which never got a session.
  const struct {
    const char* what;
    std::function<void(TConnectionParams&)> change;
    int code;
  } cases[] = {
      {"wrong password", [](TConnectionParams& p) { p.Password += "x"; }, 1045},
      {"unknown database", [](TConnectionParams& p) { p.Database = "pel_no_such_database"; }, 1049},
      {"refused", [](TConnectionParams& p) { p.Port = 1; }, 2002},
      {"unknown host", [](TConnectionParams& p) { p.Server = "pel-no-such-host.invalid"; }, 2005},
  };
  for (const auto& c : cases) {
    TConnectionParams params = params_;
    c.change(params);
    // Keeps an attempt that gets no answer to 5 seconds instead of the default 30.
    params.SpecificOptions = {"ConnectionTimeout=5"};
    TConnection connection(params);
    try {
      connection.Connect();
      // Unlike FAIL, this does not leave the test, so the remaining cases still run.
      ADD_FAILURE() << c.what << ": connected";
    } catch (const EDatabaseError& e) {
      EXPECT_EQ(e.Provider(), "MySQL") << c.what;
      EXPECT_EQ(e.NativeCode(), c.code) << c.what << ": " << e.what();
    }
    EXPECT_FALSE(connection.Connected()) << c.what;
  }
}

TEST_F(MySqlTest, CharsetOption) {
  // The third case asks for both latin1 and Unicode: UseUnicode has to win over Charset.
  const struct {
    TStrings options;
    const char* charset;
  } cases[] = {
      {{}, "utf8mb4"},
      {{"Charset=latin1"}, "latin1"},
      {{"charset=latin1", "UseUnicode=True"}, "utf8mb4"},
  };
  for (const auto& c : cases) {
    TConnectionParams params = params_;
    params.SpecificOptions = c.options;
    TConnection connection(params);
    connection.Connect();
    // Asks the server, so the check covers what the session really uses and not just what the
    // driver was told.
    EXPECT_EQ(Open("SELECT @@character_set_client", {}, &connection)->Field(0).AsString(),
              c.charset);
  }
}

// A server whose default lacks strict mode: the driver's sessions get it.
TEST_F(MySqlTest, StrictModeOnEveryConnection) {
  // A session copies the global mode when it connects, so the global value has to be weakened
  // before Connect. It is shared by the whole server, which is why the old value is saved here and
  // put back on both paths below.
  const std::string global = Open("SELECT @@GLOBAL.sql_mode")->Field(0).AsString();
  Exec("SET GLOBAL sql_mode = 'NO_ENGINE_SUBSTITUTION'");
  TConnection connection(params_);
  try {
    connection.Connect();
  } catch (const EDatabaseError&) {
    Exec("SET GLOBAL sql_mode = " + Quoted(global));
    throw;
  }
  Exec("SET GLOBAL sql_mode = " + Quoted(global));
  // Both modes are required: strict mode must have been added, and the mode the server had already
  // set must not have been overwritten by it.
  EXPECT_EQ(Scalar("SELECT FIND_IN_SET('STRICT_TRANS_TABLES', @@SESSION.sql_mode) > 0 AND "
                   "FIND_IN_SET('NO_ENGINE_SUBSTITUTION', @@SESSION.sql_mode) > 0",
                   &connection),
            1);
}

// A connection killed by the server while its statement runs: an error, and the connection is
// closed afterwards; it connects again.
TEST_F(MySqlTest, KilledConnectionFailsAndCloses) {
  // The victim is a connection of its own; connection_ watches it and sends the KILL.
  TConnection victim(params_);
  victim.Connect();
  const int64_t id = Scalar("SELECT CONNECTION_ID()", &victim);
  std::atomic<bool> failed{false}, other{false};
  std::string message;
  // Only the worker uses victim until the join, as a connection serves one thread at a time.
  // Exceptions are caught inside because one that left the thread would end the process.
  std::thread worker([&] {
    try {
      Open("SELECT SLEEP(60)", {}, &victim);
    } catch (const EDatabaseError& e) {
      failed = true;
      message = e.what();
    } catch (...) {
      other = true;
    }
  });
  // Waits until the server lists the SLEEP as running, since an earlier KILL would hit an idle
  // connection, the case tested further down. With 600 rounds of 10 ms it gives up after some 6
  // seconds plus the time of the queries.
  for (int i = 0;
       i < 600 && Scalar("SELECT count(*) FROM information_schema.PROCESSLIST WHERE ID = " +
                         std::to_string(id) + " AND INFO LIKE 'SELECT SLEEP%'") == 0;
       ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  Exec("KILL " + std::to_string(id));
  // message is a plain string, so it may be read only after the join.
  worker.join();
  EXPECT_TRUE(failed) << "no database error";
  EXPECT_FALSE(other);
  EXPECT_FALSE(message.empty());
  EXPECT_FALSE(victim.Connected());
  // Nothing reconnects behind the caller's back: queries fail until Connect is called again.
  EXPECT_THROW(Open("SELECT 1", {}, &victim), EDatabaseError);
  victim.Connect();
  EXPECT_EQ(Scalar("SELECT 1", &victim), 1);

  // Killed between statements: the next one fails and closes the connection.
  Exec("KILL " + std::to_string(Scalar("SELECT CONNECTION_ID()", &victim)));
  // An idle client notices the kill when it next uses the connection, so this statement is the one
  // that fails and closes the session.
  EXPECT_THROW(Open("SELECT 1", {}, &victim), EDatabaseError);
  EXPECT_FALSE(victim.Connected());
}

TEST_F(MySqlTest, CommandTimeoutEndsALongStatement) {
  TConnection connection(params_);
  connection.Connect();
  // The timeout holds for its statement only.
  EXPECT_EQ(Open("SELECT SLEEP(0)", {"MySQL.CommandTimeout=1"}, &connection)->Field(0).AsInteger(), 0);
  // Sleeps longer than the previous statement's limit of 1 second, so it succeeds only if that
  // limit was taken back afterwards.
  EXPECT_EQ(Open("SELECT SLEEP(1.5)", {}, &connection)->Field(0).AsInteger(), 0);
  try {
    Open("SELECT SLEEP(30)", {"MySQL.CommandTimeout=1"}, &connection);
    FAIL() << "the statement ran to its end";
  } catch (const EDatabaseError& e) {
    // This is the client's code for a connection lost during a query. TSession counts it among the
    // errors that end the connection, hence the closed state checked below.
    EXPECT_EQ(e.NativeCode(), 2013) << e.what();
  }
  EXPECT_FALSE(connection.Connected());
}

// The first connections of the process, made at once on two threads.
TEST(MySqlThreads, TwoConnectionsAtOnce) {
  if (Env("PELLORIN_TEST_MYSQL_HOST").empty()) {
    GTEST_SKIP() << "PELLORIN_TEST_MYSQL_HOST is not set; run the tests under scripts/test-servers";
  }
  std::atomic<int> done{0};
  // Both threads spin on this flag until both exist, so that their Connect calls overlap as
  // closely as possible.
  std::atomic<bool> go{false};
  // The threads pass 1 and 1000, so their sums run from 1 to 50 and from 1000 to 1049. The ranges
  // do not meet, and an answer delivered to the wrong thread would be detected.
  const auto work = [&](int n) {
    while (!go) std::this_thread::yield();
    try {
      TConnection connection(TestParams());
      connection.Connect();
      for (int i = 0; i < 50; ++i) {
        TQuery query(connection);
        query.SetSQL("SELECT :n + :i");
        query.Params()[0].SetInteger(n);
        query.Params()[1].SetInteger(i);
        query.Open();
        // A wrong sum or an exception leaves done without this thread's count, and the final check
        // for 2 then fails.
        if (query.Field(0).AsInteger() != n + i) return;
      }
      ++done;
    } catch (const std::exception&) {
    }
  };
  std::thread a(work, 1), b(work, 1000);
  go = true;
  a.join();
  b.join();
  EXPECT_EQ(done.load(), 2);
}

// The driver's batch is all or nothing; the library then writes the rows one by one.
TEST_F(MySqlTest, BatchWithANotNullViolationFailsWhole) {
  Table("pel_batch", "id INT NOT NULL, name VARCHAR(20) NOT NULL");
  // Takes the bulk writer straight from the driver, because TBulkInsert would follow a failed
  // batch with single rows and hide what the batch itself did.
  auto bulk =
      connection_.Driver().NewBulkInsert({"pel_batch", {"id", "name"}, {ftInteger, ftWideString}});
  std::vector<std::vector<TValue>> rows;
  for (int i = 0; i < 100; ++i)
    rows.push_back({TValue::Integer(i), i == 50 ? TValue() : TValue::String("n")});
  try {
    bulk->InsertBatch(rows);
    FAIL() << "the batch was written";
  } catch (const EDatabaseError& e) {
    EXPECT_EQ(e.NativeCode(), 1048) << e.what();
    EXPECT_NE(e.Sql().find("INSERT INTO pel_batch"), std::string::npos);
  }
  // Rows 0 to 49 were valid and came before the bad one, so a count of 0 shows that they were not
  // kept.
  EXPECT_EQ(Scalar("SELECT count(*) FROM pel_batch"), 0);
  // The writer must remain usable after the failed batch. Row 0 goes in and row 50 fails again,
  // which leaves a count of 1.
  bulk->InsertRow(rows[0]);
  EXPECT_THROW(bulk->InsertRow(rows[50]), EDatabaseError);
  EXPECT_EQ(Scalar("SELECT count(*) FROM pel_batch"), 1);
}

// A batch larger than the server's packet limit goes in several executes.
TEST_F(MySqlTest, BatchLargerThanAPacket) {
  Table("pel_large", "id INT NOT NULL, data LONGBLOB");
  const int64_t limit = Scalar("SELECT @@max_allowed_packet");
  const std::string blob(1 << 20, 'x');
  TBulkInsert bulk(connection_, {"pel_large", {"id", "data"}, {ftInteger, ftBlob}});
  // The blobs alone exceed the limit whatever the server is set to: with 16 MiB this gives 24 rows
  // of 1 MiB.
  const int rows = static_cast<int>(limit / blob.size()) + 8;
  for (int i = 0; i < rows; ++i) bulk.AddRow({TValue::Integer(i), TValue::Bytes(blob)});
  EXPECT_TRUE(bulk.Flush().empty());
  // Counting by length also catches blobs that were cut at a packet boundary.
  EXPECT_EQ(
      Scalar("SELECT count(*) FROM pel_large WHERE LENGTH(data) = " + std::to_string(blob.size())),
      rows);
}

// Rows still arriving when another statement runs are read into memory first; a closed
// connection fails the read instead of ending the rows early.
TEST_F(MySqlTest, StatementsWhileRowsArrive) {
  Table("pel_rows", "id INT NOT NULL, t LONGTEXT");
  TBulkInsert bulk(connection_, {"pel_rows", {"id", "t"}, {ftInteger, ftWideMemo}});
  // Makes about 12 MB, meant to be too much to have arrived in full when the next statement
  // starts. Each row has its own length, 5000 + id, so a swapped or truncated row can be told from
  // the right one.
  for (int i = 0; i < 2000; ++i)
    bulk.AddRow({TValue::Integer(i), TValue::String(std::string(5000 + i, 'a'))});
  ASSERT_TRUE(bulk.Flush().empty());
  Exec("PREPARE pel_rows_text FROM 'SELECT id, t FROM pel_rows ORDER BY id'");
  cleanup_.push_back("DEALLOCATE PREPARE pel_rows_text");
  // Through a prepared statement and through the text protocol.
  for (const char* select : {"SELECT id, t FROM pel_rows ORDER BY id", "EXECUTE pel_rows_text"}) {
    // The first pass ends by disconnecting. A statement made with PREPARE belongs to its server
    // session, so it has to be made again for the second pass.
    if (!connection_.Connected()) {
      connection_.Connect();
      Exec("PREPARE pel_rows_text FROM 'SELECT id, t FROM pel_rows ORDER BY id'");
    }
    auto rows = Open(select);
    rows->Next();
    // Runs while rows stands on id 1 with the rest unread, which forces those rows into memory;
    // the loop below then starts at 1.
    EXPECT_EQ(Scalar("SELECT count(*) FROM pel_rows"), 2000) << select;
    // A second result that stays open while the first one is read, to show that the two do not
    // disturb each other.
    auto parameterized = std::make_unique<TQuery>(connection_);
    parameterized->SetSQL("SELECT id FROM pel_rows WHERE id >= :from ORDER BY id");
    parameterized->Params()[0].SetInteger(10);
    parameterized->Open();
    int expected = 1;
    for (; !rows->Eof(); rows->Next(), ++expected) {
      ASSERT_EQ(rows->Field(0).AsInteger(), expected) << select;
      ASSERT_EQ(rows->Field(1).BlobSize(), 5000 + expected) << select;
    }
    // Reaching 2000 means that the buffered rows ended where they should and none went missing.
    EXPECT_EQ(expected, 2000) << select;
    EXPECT_EQ(parameterized->Field(0).AsInteger(), 10) << select;

    parameterized.reset();
    // A fresh result, cut off on purpose: reaching Eof quietly would pass off part of the table as
    // all of it, so reading on has to throw.
    auto open = Open(select);
    connection_.Disconnect();
    EXPECT_THROW(
        {
          while (!open->Eof()) open->Next();
        },
        EDatabaseError)
        << select;
  }
}

// A CALL ends with a status result after its rows; the next statement still runs.
TEST_F(MySqlTest, ProcedureResults) {
  Exec("DROP PROCEDURE IF EXISTS pel_proc");
  Exec("CREATE PROCEDURE pel_proc(n INT) SELECT n + 1 AS next");
  cleanup_.push_back("DROP PROCEDURE IF EXISTS pel_proc");
  TQuery call(connection_);
  call.SetSQL("CALL pel_proc(:n)");
  call.Params()[0].SetInteger(41);
  call.Open();
  EXPECT_EQ(call.FieldByName("next").AsInteger(), 42);
  call.Next();
  EXPECT_TRUE(call.Eof());
  // Would fail if the status result of the CALL were still waiting unread on the connection.
  EXPECT_EQ(Scalar("SELECT 7"), 7);
  // Here the procedure's rows are never asked for, and running it for its effect has to clear them
  // away as well.
  Exec("CALL pel_proc(1)");
  EXPECT_EQ(Scalar("SELECT 8"), 8);
}

TEST_F(MySqlTest, MetadataRestrictions) {
  Table("pel_meta",
        "id INT NOT NULL PRIMARY KEY, name VARCHAR(30), amount DECIMAL(10,2), note LONGTEXT");
  // Its name begins with pel_meta, so a match by prefix would add a fifth row to the counts below.
  Table("pel_meta_other", "id INT");
  const std::string database = params_.Database;
  // pel_meta has four columns, so 4 means found and 0 means not found. Quotes around a name are
  // removed, another letter case does not match, and the quote inside the last name is just part
  // of a name, because values are bound and not pasted into the SQL.
  const struct {
    TStrings restrictions;
    size_t rows;
  } cases[] = {
      {{"TABLE_NAME=pel_meta"}, 4},
      {{"TABLE_NAME=`pel_meta`"}, 4},
      {{"TABLE_NAME=\"pel_meta\""}, 4},
      {{"TABLE_NAME=PEL_META"}, 0},
      {{"TABLE_NAME=pel_meta", "TABLE_SCHEMA=" + database}, 4},
      {{"TABLE_NAME=pel_meta", "TABLE_SCHEMA=`" + database + "`"}, 4},
      {{"TABLE_NAME=pel_meta", "TABLE_SCHEMA=mysql"}, 0},
      {{"TABLE_NAME=pel_meta' OR '1'='1"}, 0},
  };
  for (const auto& c : cases) {
    auto columns = connection_.OpenMetadata("COLUMNS", c.restrictions);
    EXPECT_EQ(columns->RecordCount(), static_cast<int64_t>(c.rows)) << c.restrictions[0];
  }
  auto columns = connection_.OpenMetadata("COLUMNS", {"TABLE_NAME=pel_meta"});
  // One entry per column, in table order. The LONGTEXT length, 4294967295, does not fit in 32 bits
  // and is therefore expected as a LargeInt.
  const struct {
    const char* name;
    const char* type;
    TValue length, precision, scale;
    int nullable;
  } expected[] = {
      {"id", "int", TValue(), TValue::Integer(10), TValue::Integer(0), 0},
      {"name", "varchar", TValue::Integer(30), TValue(), TValue(), 1},
      {"amount", "decimal", TValue(), TValue::Integer(10), TValue::Integer(2), 1},
      {"note", "longtext", TValue::LargeInt(4294967295LL), TValue(), TValue(), 1},
  };
  for (const auto& e : expected) {
    ASSERT_FALSE(columns->Eof());
    EXPECT_EQ(columns->FieldByName("Column_Name").AsString(), e.name);
    EXPECT_EQ(columns->FieldByName("Data_Type").AsString(), e.type);
    EXPECT_EQ(columns->FieldByName("Data_Length").Value(), e.length) << e.name;
    EXPECT_EQ(columns->FieldByName("Data_Precision").Value(), e.precision) << e.name;
    EXPECT_EQ(columns->FieldByName("Data_Scale").Value(), e.scale) << e.name;
    EXPECT_EQ(columns->FieldByName("NullAble").AsInteger(), e.nullable) << e.name;
    columns->Next();
  }
  const TStrings tables = connection_.GetTableNames();
  const auto meta = std::find(tables.begin(), tables.end(), "pel_meta");
  ASSERT_NE(meta, tables.end());
  // The names come sorted, so pel_meta_other directly follows pel_meta; the test against end
  // avoids reading past the list.
  EXPECT_EQ(meta + 1 != tables.end() ? *(meta + 1) : "", "pel_meta_other");
  const TStrings databases = connection_.GetDatabaseNames();
  EXPECT_NE(std::find(databases.begin(), databases.end(), database), databases.end());
  // The server's own mysql database exists but is left out of the list.
  EXPECT_EQ(std::find(databases.begin(), databases.end(), "mysql"), databases.end());
}

TEST_F(MySqlTest, QuoteIdentifierDoublesBackquotes) {
  EXPECT_EQ(connection_.QuoteIdentifier("a`b c"), "`a``b c`");
  // The helpers paste names into SQL as given, so the quoted form is passed each time, and the
  // queued drop carries it too.
  Table(connection_.QuoteIdentifier("pel `odd` name"), "id INT");
  Exec("INSERT INTO " + connection_.QuoteIdentifier("pel `odd` name") + " VALUES (3)");
  EXPECT_EQ(Scalar("SELECT id FROM " + connection_.QuoteIdentifier("pel `odd` name")), 3);
}

}  // namespace
}  // namespace pellorin::uni
