// Tests of what the PostgreSQL driver does beyond the conformance suite: its type mapping, exact
// values the other databases cannot hold, time zones, connection failures and the server's own
// catalogue. They need the server of scripts/test-servers (PELLORIN_TEST_PG_*).
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <limits>

#include "platform/date_time.h"
#include "tests/support/test_servers.h"
#include "uni/connection.h"

namespace pellorin::uni {
namespace {

using enum TFieldType;

using testing::Env;

// Drives a live server through TConnection and TQuery and compares what comes back with expected
// values, most often from a local table of cases walked in a loop. The fixture connects
// connection_ before a test body runs, Exec sends statements without a result and Open returns a
// query standing on its first row. Tests that break a connection or need other settings build a
// second TConnection from ServerParams, which yields default settings when none are available.
// Temporary tables and SET values end with their session, while roles and schemas outlive it, so
// the tests creating those drop leftovers first and clean up last. Expected dates come from Day
// and Micros, so the arithmetic there decides what counts as equal.
TConnectionParams ServerParams() {
  std::string why;
  return testing::TestServerParams(testing::TTestServer::kPostgreSQL, why).value_or(TConnectionParams());
}

// Day number of a date and a time to the microsecond, computed as the driver computes it.
TDateTime Day(int y, int m, int d, int64_t micros = 0) {
  // The whole part counts days with 1899-12-30 as day 0, which is why bare times are written below
  // as Day(1899, 12, 30, ...).
  const double days = EncodeDateTime({y, m, d});
  const double fraction = static_cast<double>(micros) / 86400e6;
  // Before day 0 the time of day is taken away from the number, because the fraction counts as a
  // magnitude whatever the sign. 1899-12-29 06:00 is -1 - 0.25 = -1.25; adding would give -0.75,
  // which stands for 18:00 on day 0.
  return days >= 0 ? days + fraction : days - fraction;
}

// Microseconds since midnight: 13:45:30.123456 is 49530 seconds, giving 49530123456. The int64_t
// factor matters, since that product no longer fits in 32 bits.
int64_t Micros(int h, int n, int s, int fraction) { return ((h * 60 + n) * 60 + s) * int64_t{1000000} + fraction; }

// GoogleTest builds a new fixture object for each test, so a test starts with its own connection_
// and may change session settings or even disconnect it.
class PostgreSqlTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Checked before connecting: GTEST_SKIP returns from SetUp and keeps the test body from
    // running, so a machine without the server reports skipped tests rather than connection
    // errors.
    if (Env("PELLORIN_TEST_PG_HOST").empty()) {
      GTEST_SKIP() << "PELLORIN_TEST_PG_HOST is not set (run the tests through scripts/test-servers)";
    }
    connection_.Params = ServerParams();
    connection_.Connect();
  }

  void Exec(const std::string& sql) { Exec(connection_, sql); }
  static void Exec(TConnection& connection, const std::string& sql) {
    TQuery query(connection);
    // Turned off so that colons inside literals, as in '2024-07-01 12:00:00+00', are not taken for
    // parameter markers. Tests that need parameters build their own TQuery instead.
    query.ParamCheck = false;
    query.SetSQL(sql);
    query.Execute();
  }

  // The query, without parameters (its "::" casts stay), opened on its first row.
  std::unique_ptr<TQuery> Open(const std::string& sql, TConnection* connection = nullptr) {
    // Without a second argument the query runs on the fixture's connection. The caller owns the
    // query and can end the result early with reset(), as several tests do; a chained call such as
    // Open(...)->Field(0).AsString() keeps it alive until the end of the full expression.
    auto query = std::make_unique<TQuery>(connection ? *connection : connection_);
    query->ParamCheck = false;
    query->SetSQL(sql);
    query->Open();
    return query;
  }

  TConnection connection_;
};

TEST_F(PostgreSqlTest, ResultColumnsHaveTheFieldTypesAUserExpects) {
  struct Case {
    const char* expression;
    TFieldType type;
    // Zero means that no size, precision or scale is reported, so a case lists these only where
    // the type carries them.
    int size = 0, precision = 0, scale = 0;
  };
  // A length limit decides between string and memo: varchar(7) is a ftWideString of 7, a bare
  // varchar a ftWideMemo. With a negative scale the rounded-off places count as digits:
  // numeric(5,-2) has 5 digits followed by two zeros, hence precision 7 and scale 0. A numeric
  // without limits reports 0 for both. The 36 of a uuid is the length of its text form.
  const Case cases[] = {
      {"true", ftBoolean},
      {"1::int2", ftSmallint},
      {"1::int4", ftInteger},
      {"1::int8", ftLargeint},
      {"1::oid", ftLargeint},
      {"1::float4", ftFloat},
      {"1::float8", ftFloat},
      {"1::numeric(12,3)", ftFMTBcd, 0, 12, 3},
      {"1::numeric(5,-2)", ftFMTBcd, 0, 7, 0},
      {"1::numeric", ftFMTBcd},
      {"1::money", ftCurrency},
      {"'a'::char(5)", ftFixedWideChar, 5},
      {"'a'::varchar(7)", ftWideString, 7},
      {"'a'::varchar", ftWideMemo},
      {"'a'::text", ftWideMemo},
      {"'{}'::json", ftWideMemo},
      {"'{}'::jsonb", ftWideMemo},
      {"'<a/>'::xml", ftWideMemo},
      {"'a'::name", ftWideString, 63},
      {"'\\x00'::bytea", ftBlob},
      {"current_date", ftDate},
      {"'12:00'::time", ftTime},
      {"'12:00+02'::timetz", ftTime},
      {"'2000-01-01'::timestamp", ftDateTime},
      {"'2000-01-01'::timestamptz", ftDateTime},
      {"gen_random_uuid()", ftWideString, 36},
      {"'1 day'::interval", ftWideString, 100},
      {"ARRAY[1, 2]", ftWideMemo},
      {"'127.0.0.1'::inet", ftWideMemo},
  };
  for (const Case& c : cases) {
    const auto query = Open(std::string("SELECT ") + c.expression + " AS v");
    const TFieldDef& def = query->FieldDefs().at(0);
    EXPECT_EQ(def.DataType, c.type) << c.expression << " reads as " << FieldTypeName(def.DataType);
    EXPECT_EQ(def.Size, c.size) << c.expression;
    EXPECT_EQ(def.Precision, c.precision) << c.expression;
    EXPECT_EQ(def.Scale, c.scale) << c.expression;
  }
}

TEST_F(PostgreSqlTest, ValuesReadExactly) {
  // 30 digits on each side of the point, which a TBcd still holds. The next two strings go past it
  // in different ways: 70 digits in total, then 64 decimals.
  const std::string digits60 = "123456789012345678901234567890.123456789012345678901234567890";
  const std::string digits70 = "1234567890123456789012345678901234567890.123456789012345678901234567890";
  const std::string decimals64 = "0." + std::string(63, '0') + "1";
  // UTF-8 sequences of one, two, three and four bytes, so a conversion that handles only the
  // shorter ones is caught.
  const std::string planes = "A \xC3\xA9 \xE4\xB8\xAD \xF0\x9F\x98\x80 \xF4\x8F\xBF\xBF";
  struct Case {
    std::string expression;
    TValue expected;
  };
  // 44 BC is year 1 - 44 = -43, as there is a year 0 in this count. A timetz drops its offset and
  // keeps the clock time. 24:00:00 stays text because a fraction of a whole day would be midnight
  // of the next one. The smallest int8 is written as a subtraction since "::" binds tighter than
  // the minus sign, and 9223372036854775808 alone is out of range. The bytea literal passes its
  // length, 4, because it contains zero bytes.
  const Case cases[] = {
      {"'" + digits60 + "'::numeric", TValue::Bcd(StringToBcd(digits60))},
      {"'-0.50'::numeric(10,2)", TValue::Bcd(StringToBcd("-0.50"))},
      // Values a TBcd cannot hold keep their text rather than being rounded.
      {"'" + digits70 + "'::numeric", TValue::String(digits70)},
      {"'" + decimals64 + "'::numeric", TValue::String(decimals64)},
      {"'NaN'::numeric", TValue::String("NaN")},
      {"'-1234.56'::money", TValue::Bcd(StringToBcd("-1234.56"))},
      {"(-9223372036854775807 - 1)::int8", TValue::LargeInt(std::numeric_limits<int64_t>::min())},
      {"9223372036854775807::int8", TValue::LargeInt(std::numeric_limits<int64_t>::max())},
      {"4294967295::oid", TValue::LargeInt(4294967295)},
      {"'4.9e-324'::float8", TValue::Float(4.9e-324)},
      {"'-Infinity'::float8", TValue::Float(-HUGE_VAL)},
      {"'NaN'::float8", TValue::Float(std::nan(""))},
      {"0.1::float8", TValue::Float(0.1)},
      {"'1850-06-15'::date", TValue::DateTime(Day(1850, 6, 15))},
      {"'0044-03-15 BC'::date", TValue::DateTime(Day(-43, 3, 15))},
      {"'infinity'::date", TValue::String("infinity")},
      {"'13:45:30.123456'::time", TValue::DateTime(Day(1899, 12, 30, Micros(13, 45, 30, 123456)))},
      {"'13:45:30.5-07'::timetz", TValue::DateTime(Day(1899, 12, 30, Micros(13, 45, 30, 500000)))},
      {"'24:00:00'::time", TValue::String("24:00:00")},
      {"'1899-12-29 06:00:00.000001'::timestamp", TValue::DateTime(Day(1899, 12, 29, Micros(6, 0, 0, 1)))},
      {"'2100-12-31 23:59:59.999999'::timestamp", TValue::DateTime(Day(2100, 12, 31, Micros(23, 59, 59, 999999)))},
      {"'-infinity'::timestamp", TValue::String("-infinity")},
      {"'\\x00ff0041'::bytea", TValue::Bytes(std::string("\0\xFF\0A", 4))},
      {"''::bytea", TValue::Bytes("")},
      {"'" + planes + "'::text", TValue::String(planes)},
      {"'a0eebc99-9c0b-4ef8-bb6d-6bb9bd380a11'::uuid", TValue::String("a0eebc99-9c0b-4ef8-bb6d-6bb9bd380a11")},
      {"'1 day 2 hours'::interval", TValue::String("1 day 02:00:00")},
      {"ARRAY['a', NULL, 'b c']", TValue::String("{a,NULL,\"b c\"}")},
      {"NULL::int4", TValue()},
  };
  for (const Case& c : cases) {
    const auto query = Open("SELECT " + c.expression);
    // The query stays in a local variable so that the value referred to here outlives the
    // comparison.
    const TValue& actual = query->Field(0).Value();
    // Date-times get a tolerance of half a microsecond, the rest must match exactly. In 2100
    // neighbouring doubles are about 1.26 microseconds apart, so there the tolerance accepts only
    // the very same double. A value of another kind than expected falls to the exact comparison.
    // The NaN case needs TValue's == to hold for two NaNs, unlike the built-in one.
    if (c.expected.Kind() == TValueKind::kDateTime && actual.Kind() == TValueKind::kDateTime) {
      EXPECT_LT(std::fabs(actual.AsDateTime() - c.expected.AsDateTime()) * 86400e6, 0.5) << c.expression;
    } else {
      EXPECT_TRUE(actual == c.expected) << c.expression << " reads as " << actual.AsString();
    }
  }
}

TEST_F(PostgreSqlTest, ParametersGoWithTheirTypes) {
  Exec("CREATE TEMP TABLE pel_param (i int4, n numeric, d date, t time, ts timestamp, b bytea, x text)");
  TQuery insert(connection_);
  // ParamCheck keeps its default here, so the names after the colons become parameters.
  insert.SetSQL("INSERT INTO pel_param VALUES (:i, :n, :d, :t, :ts, :b, :x)");
  const std::string digits60 = "-123456789012345678901234567890.123456789012345678901234567890";
  insert.Params().ParamByName("i").SetInteger(7);
  insert.Params().ParamByName("n").SetBcd(StringToBcd(digits60));
  insert.Params().ParamByName("d").SetDateTime(Day(-43, 3, 15), ftDate);
  insert.Params().ParamByName("t").SetDateTime(Day(1899, 12, 30, Micros(1, 2, 3, 4)), ftTime);
  insert.Params().ParamByName("ts").SetDateTime(Day(1700, 2, 28, Micros(23, 0, 0, 250000)));
  // Zero bytes and a backslash would suffer if the value were sent as ordinary text; the explicit
  // length keeps the string from ending at the first zero.
  insert.Params().ParamByName("b").SetBytes(std::string("\0\\\0", 3));
  // A quote and the null marker of COPY's text format, both of which must arrive as plain
  // characters.
  insert.Params().ParamByName("x").SetString("it's \\N");
  insert.Execute();

  // An int parameter compares with an int column, and a text one is read as the column's type.
  TQuery select(connection_);
  select.SetSQL("SELECT n, d, t, ts, b, x, i + :one FROM pel_param WHERE i = :i AND d = :day");
  // Values are set in another order than the markers have in the SQL, where :one comes first, so
  // they must be matched by name.
  select.Params().ParamByName("i").SetInteger(7);
  select.Params().ParamByName("one").SetInteger(1);
  select.Params().ParamByName("day").SetString("0044-03-15 BC");
  select.Open();
  ASSERT_FALSE(select.Eof());
  EXPECT_EQ(BcdToString(select.Field(0).AsBcd()), digits60);
  // A date without a time is a whole number, which a double holds exactly, so no tolerance is
  // needed as it is for the times below.
  EXPECT_EQ(select.Field(1).AsDateTime(), Day(-43, 3, 15));
  EXPECT_LT(std::fabs(select.Field(2).AsDateTime() - Day(1899, 12, 30, Micros(1, 2, 3, 4))) * 86400e6, 0.5);
  EXPECT_LT(std::fabs(select.Field(3).AsDateTime() - Day(1700, 2, 28, Micros(23, 0, 0, 250000))) * 86400e6, 0.5);
  EXPECT_EQ(select.Field(4).AsBytes(), std::string("\0\\\0", 3));
  EXPECT_EQ(select.Field(5).AsString(), "it's \\N");
  // int4 plus an integer parameter stays an integer: 7 + 1 = 8. Had the parameter gone out as
  // another numeric type, the type of the sum could change with it.
  EXPECT_EQ(select.Field(6).DataType(), ftInteger);
  EXPECT_EQ(select.Field(6).AsInteger(), 8);

  // A zero byte cannot be part of a text; the server says so instead of the text being cut.
  TQuery zero(connection_);
  zero.SetSQL("INSERT INTO pel_param (x) VALUES (:x)");
  // The length of 3 carries the zero byte and the "b" after it into the parameter; without it the
  // string would be just "a".
  zero.Params()[0].SetString(std::string("a\0b", 3));
  try {
    zero.Execute();
    FAIL() << "a text with a zero byte was written";
  } catch (const EDatabaseError& e) {
    // 22021 is the server's code for a character not in the repertoire, so the refusal comes from
    // the server and not from a check with another code.
    EXPECT_EQ(e.SqlState(), "22021") << e.what();
  }
}

TEST_F(PostgreSqlTest, TimestampsWithTimeZoneReadInTheSessionsTimeZone) {
  Exec("CREATE TEMP TABLE pel_tz (v timestamptz)");
  // The explicit +00 fixes both instants whatever the session's time zone is at this point.
  Exec("INSERT INTO pel_tz VALUES ('2024-07-01 12:00:00+00'), ('1850-01-01 12:00:00+00')");
  struct Case {
    const char* zone;
    TDateTime summer, old;
  };
  // The 1850 values use local mean time, whose offset has seconds: New York was 4:56:02 behind, so
  // 12:00:00 reads as 07:03:58, and Kolkata 5:53:28 ahead, giving 17:53:28. An offset handled in
  // whole hours or minutes would fail here. The 2024 values cover summer time (-4) and a half-hour
  // zone (+5:30).
  const Case cases[] = {
      {"UTC", Day(2024, 7, 1, Micros(12, 0, 0, 0)), Day(1850, 1, 1, Micros(12, 0, 0, 0))},
      {"America/New_York", Day(2024, 7, 1, Micros(8, 0, 0, 0)), Day(1850, 1, 1, Micros(7, 3, 58, 0))},
      {"Asia/Kolkata", Day(2024, 7, 1, Micros(17, 30, 0, 0)), Day(1850, 1, 1, Micros(17, 53, 28, 0))},
  };
  for (const Case& c : cases) {
    Exec(std::string("SET TimeZone = '") + c.zone + "'");
    // Opened anew after each SET, and in descending order so that the 2024 row comes before the
    // 1850 one.
    const auto query = Open("SELECT v FROM pel_tz ORDER BY v DESC");
    EXPECT_LT(std::fabs(query->Field(0).AsDateTime() - c.summer) * 86400e6, 0.5) << c.zone;
    query->Next();
    EXPECT_LT(std::fabs(query->Field(0).AsDateTime() - c.old) * 86400e6, 0.5)
        << c.zone << ": " << DateTimeToIsoText(query->Field(0).AsDateTime());
  }
  // A date and time written as a parameter is the session's local time, and reads back as such.
  Exec("SET TimeZone = 'Asia/Kolkata'");
  TQuery insert(connection_);
  insert.SetSQL("INSERT INTO pel_tz VALUES (:v)");
  insert.Params()[0].SetDateTime(Day(2030, 1, 2, Micros(3, 4, 5, 0)));
  insert.Execute();
  // The server converts to UTC and to text itself, so the check does not lean on the driver's
  // reading of the value. 03:04:05 in Kolkata less 5:30 is 21:34:05 on the day before. The
  // condition leaves out the two older rows.
  const auto utc = Open("SELECT (v AT TIME ZONE 'UTC')::text FROM pel_tz WHERE v > '2029-01-01'");
  EXPECT_EQ(utc->Field(0).AsString(), "2030-01-01 21:34:05");
}

TEST_F(PostgreSqlTest, RequiredComesFromTheTablesNotNull) {
  Exec("CREATE TEMP TABLE pel_required (a int NOT NULL, b int, c varchar(10) NOT NULL)");
  // The columns are out of table order, one is computed, and one comes from the second use of the
  // table under another name. Required must therefore follow the origin of each result column:
  // t2.a keeps NOT NULL as e, while t1.a + 1 has no column behind it and is not required. The
  // table is empty, so this must also work without rows.
  const auto query = Open("SELECT t1.b, t1.c, t1.a, t1.a + 1 AS d, t2.a AS e FROM pel_required t1, pel_required t2");
  std::vector<bool> required;
  for (const TFieldDef& def : query->FieldDefs()) required.push_back(def.Required);
  EXPECT_EQ(required, (std::vector<bool>{false, true, true, false, true}));
}

TEST_F(PostgreSqlTest, PasswordWithQuotesAndSpaces) {
  // Spaces, both kinds of quotes, a backslash and an equals sign are what a connection string of
  // key=value pairs has to escape.
  const std::string password = "it's a \"pass\" word\\ with = signs";
  std::string literal;
  // Inside an SQL literal a single quote is doubled; the other characters go in unchanged.
  for (char c : password) literal += c == '\'' ? std::string("''") : std::string(1, c);
  // A role belongs to the whole server and not to the session, so one left by an interrupted run
  // would make the CREATE below fail.
  Exec("DROP ROLE IF EXISTS \"pel role\"");
  Exec("CREATE ROLE \"pel role\" LOGIN PASSWORD '" + literal + "'");
  TConnectionParams params = ServerParams();
  params.Username = "pel role";
  params.Password = password;
  TConnection other(params);
  EXPECT_NO_THROW(other.Connect());
  EXPECT_TRUE(other.Connected());
  EXPECT_EQ(Open("SELECT current_user", &other)->Field(0).AsString(), "pel role");
  other.Disconnect();
  // Only the part before the first double quote. Were the password cut there on its way to the
  // server, this attempt would tell nothing apart; its refusal also shows that the server really
  // asks this role for a password.
  params.Password = "it's a";
  TConnection wrong(params);
  try {
    wrong.Connect();
    ADD_FAILURE() << "connected with part of the password";
  } catch (const EDatabaseError& e) {
    EXPECT_EQ(e.SqlState(), "08001");
    EXPECT_NE(std::string(e.what()).find("password authentication failed"), std::string::npos) << e.what();
  }
  Exec("DROP ROLE \"pel role\"");
}

TEST_F(PostgreSqlTest, ConnectionOptions) {
  struct Case {
    std::vector<std::string> options;
    const char* encoding;
  };
  // UTF8 is the default, UseUnicode=True wins over a charset given beside it, and an unknown
  // option does not stop the connection.
  const Case cases[] = {
      {{}, "UTF8"},
      {{"Charset=LATIN1"}, "LATIN1"},
      {{"charset=LATIN1", "UseUnicode=True"}, "UTF8"},
      {{"ConnectionTimeout=5", "NoSuchOption=1"}, "UTF8"},
  };
  for (const Case& c : cases) {
    TConnectionParams params = ServerParams();
    params.SpecificOptions = c.options;
    TConnection other(params);
    other.Connect();
    // Asks the server for the encoding in force, so an option that was accepted but not passed on
    // is noticed.
    EXPECT_EQ(Open("SHOW client_encoding", &other)->Field(0).AsString(), c.encoding);
  }
}

TEST_F(PostgreSqlTest, ServerAsSocketFolderAndPasswordFromTheEnvironment) {
  const std::string folders = Open("SHOW unix_socket_directories")->Field(0).AsString();
  TConnectionParams socket = ServerParams();
  // The setting can list several folders separated by commas and the first is used. Without a
  // comma find returns npos and substr takes the whole text. The folder must be reachable from the
  // machine running the test.
  socket.Server = folders.substr(0, folders.find(','));
  TConnectionParams environment = ServerParams();
  environment.Password.clear();
  // The environment belongs to the whole process, so the variable is removed again below. The
  // checks in the loop are EXPECT and not ASSERT, which would return before that.
  setenv("PGPASSWORD", ServerParams().Password.c_str(), 1);
  for (const TConnectionParams& params : {socket, environment}) {
    TConnection other(params);
    EXPECT_NO_THROW(other.Connect()) << params.Server;
    EXPECT_TRUE(other.Connected()) << params.Server;
  }
  unsetenv("PGPASSWORD");
}

TEST_F(PostgreSqlTest, ServerThatGoesAwayGivesAnError) {
  TConnection victim(ServerParams());
  victim.Connect();
  // The victim's own backend number, read while it is still idle; the fixture's connection then
  // ends that backend from outside.
  const std::string pid = Open("SELECT pg_backend_pid()", &victim)->Field(0).AsString();
  // A result still being read when the server goes away.
  auto reading = Open("SELECT generate_series(1, 1000000)", &victim);
  Exec("SELECT pg_terminate_backend(" + pid + ")");
  try {
    while (!reading->Eof()) reading->Next();
    // If all rows had already reached the client, the loop above could finish without an error;
    // this further statement then has to meet the broken connection.
    Open("SELECT 1", &victim);
    FAIL() << "the terminated connection still answers";
  } catch (const EDatabaseError& e) {
    // 57P01 when the server's farewell arrives, 08006 when the socket simply closes.
    EXPECT_TRUE(e.SqlState() == "57P01" || e.SqlState() == "08006") << e.SqlState() << " " << e.what();
  }
  EXPECT_FALSE(victim.Connected());
  // Until Connect is called again, both a query and a transaction must raise an error rather than
  // quietly reconnect.
  EXPECT_THROW(Open("SELECT 1", &victim), EDatabaseError);
  EXPECT_THROW(victim.StartTransaction(), EDatabaseError);
  // The old result is let go before the same connection object starts a new session.
  reading.reset();
  victim.Connect();
  EXPECT_EQ(Open("SELECT 2", &victim)->Field(0).AsInteger(), 2);
}

// A loopback TCP socket on a free port: listening (connections are accepted by the kernel and
// then never answered) or only bound (connections are refused).
int LoopbackSocket(bool listening, int& port) {
  const int s = socket(AF_INET, SOCK_STREAM, 0);
  // Zero-initialised, so the port is 0 and bind picks a free one, which getsockname then reports.
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  // listen is called only for the listening kind. If socket itself failed, s is -1 and bind fails
  // as well, so the one check covers every step. On failure port keeps its old value; on success
  // the caller has to close the socket.
  if (bind(s, reinterpret_cast<sockaddr*>(&address), length) != 0 || (listening && listen(s, 4) != 0) ||
      getsockname(s, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    close(s);
    return -1;
  }
  port = ntohs(address.sin_port);
  return s;
}

TEST_F(PostgreSqlTest, ConnectionsThatCannotBeMadeGiveAnError) {
  int silentPort = 0, closedPort = 0;
  // Both sockets stay open until the end of the test, so that no other program can take the ports
  // while they are being tried.
  const int silent = LoopbackSocket(true, silentPort);
  const int closed = LoopbackSocket(false, closedPort);
  ASSERT_GE(silent, 0);
  ASSERT_GE(closed, 0);
  struct Case {
    const char* what;
    TConnectionParams params;
  };
  TConnectionParams timeout = ServerParams(), refused = ServerParams(), database = ServerParams();
  timeout.Port = silentPort;
  // The kernel completes the TCP connection on the silent port, so only the wait for the server's
  // first answer can end this attempt, after 2 seconds.
  timeout.SpecificOptions = {"ConnectionTimeout=2"};
  refused.Port = closedPort;
  database.Database = "pel_no_such_database";
  for (const Case& c : {Case{"timeout", timeout}, Case{"refused", refused}, Case{"no database", database}}) {
    TConnection connection(c.params);
    try {
      connection.Connect();
      ADD_FAILURE() << c.what << ": connected";
    } catch (const EDatabaseError& e) {
      // A timeout, a refused port and an unknown database share one code, so callers can recognise
      // a failed connection without knowing its cause.
      EXPECT_EQ(e.SqlState(), "08001") << c.what;
      EXPECT_EQ(e.Provider(), "PostgreSQL") << c.what;
      EXPECT_FALSE(std::string(e.what()).empty()) << c.what;
    }
    // A failed Connect must leave the object disconnected, not half open.
    EXPECT_FALSE(connection.Connected()) << c.what;
  }
  close(silent);
  close(closed);
}

TEST_F(PostgreSqlTest, ResultsBeingReadLetOtherStatementsRun) {
  auto first = Open("SELECT generate_series(1, 10000) AS n");
  // Open stands on row 1, so two steps lead to row 3, where the count below begins.
  first->Next();
  first->Next();
  // The same connection runs another statement; the first result keeps every row in order.
  EXPECT_EQ(Open("SELECT 42")->Field(0).AsInteger(), 42);
  int expected = 3;
  for (; !first->Eof(); first->Next()) {
    if (first->Field(0).AsInteger() != expected++) break;
  }
  // Rows 3 to 10000 each raise expected by one, ending at 10001; a row lost while the other
  // statement ran would leave it lower.
  EXPECT_EQ(expected, 10001);

  // A result closed early: outside a transaction the statement is cancelled, inside one it is
  // read to its end, which leaves the transaction usable.
  Open("SELECT generate_series(1, 50000000)").reset();
  // Closing the unfinished result must not leave a transaction open behind it.
  EXPECT_FALSE(connection_.InTransaction());
  connection_.StartTransaction();
  Exec("CREATE TEMP TABLE pel_early (a int)");
  // Far fewer rows than above, since inside a transaction the whole result is read before it is
  // dropped.
  Open("SELECT generate_series(1, 100000)").reset();
  EXPECT_TRUE(connection_.InTransaction());
  Exec("INSERT INTO pel_early VALUES (1)");
  EXPECT_NO_THROW(connection_.Commit());
  // The table was created before the early close and filled after it; one row shows that both
  // survived the commit.
  EXPECT_EQ(Open("SELECT count(*) FROM pel_early")->Field(0).AsInteger(), 1);

  // A result whose connection closes keeps the rows it has, then says that the rest is missing.
  auto cut = Open("SELECT generate_series(1, 1000000)");
  connection_.Disconnect();
  // Ending the loop normally would pass a cut result off as complete, so reading past the rows
  // already held has to throw.
  EXPECT_THROW(while (!cut->Eof()) cut->Next(), EDatabaseError);
}

TEST_F(PostgreSqlTest, CommitOfAFailedTransactionThrows) {
  connection_.StartTransaction();
  EXPECT_THROW(Exec("SELECT 1/0"), EDatabaseError);
  // The server has given up the transaction, but it stays open until it is committed or rolled
  // back.
  EXPECT_TRUE(connection_.InTransaction());
  try {
    // PostgreSQL answers COMMIT in a failed transaction with a rollback and no error, so the
    // driver has to turn that into an exception or the caller would believe the work was saved.
    connection_.Commit();
    FAIL() << "the commit of a failed transaction succeeded";
  } catch (const EDatabaseError& e) {
    EXPECT_EQ(e.SqlState(), "25P02");
  }
  // The transaction is over even though Commit threw; no Rollback is needed afterwards.
  EXPECT_FALSE(connection_.InTransaction());
}

TEST_F(PostgreSqlTest, ExecuteRunsSeveralStatementsAndRefusesCopyFromStdin) {
  TQuery query(connection_);
  query.SetSQL("CREATE TEMP TABLE pel_multi (a int); INSERT INTO pel_multi VALUES (1), (2), (3)");
  query.Execute();
  // The three rows of the INSERT, although a statement without a row count ran in the same text.
  EXPECT_EQ(query.RowsAffected(), 3);
  // The refusal must also leave the connection usable, which the two statements after it rely on.
  EXPECT_THROW(Exec("COPY pel_multi FROM STDIN"), EDatabaseError);
  Exec("COPY pel_multi TO STDOUT");
  EXPECT_EQ(Open("SELECT count(*) FROM pel_multi")->Field(0).AsInteger(), 3);
}

TEST_F(PostgreSqlTest, MetadataFromTheCatalogue) {
  Exec("DROP SCHEMA IF EXISTS pel_meta CASCADE");
  Exec("CREATE SCHEMA pel_meta");
  // Inside a quoted identifier a double quote is written twice, so the real name is Mixed"Case, as
  // the expected rows show it.
  Exec("CREATE TABLE pel_meta.\"Mixed\"\"Case\" (gone int, id int NOT NULL PRIMARY KEY, code char(3),"
       " name varchar(20) NOT NULL, note text, amount numeric(12,3), ratio numeric, flag boolean)");
  // The catalogue keeps a dropped column's entry and number. "gone" must not be listed, and id
  // must be reported at position 1 although its catalogue number is 2.
  Exec("ALTER TABLE pel_meta.\"Mixed\"\"Case\" DROP COLUMN gone");
  Exec("CREATE INDEX pel_meta_expr ON pel_meta.\"Mixed\"\"Case\" (lower(name), code DESC) INCLUDE (note)");
  const TStrings table = {"TABLE_SCHEMA=pel_meta", "TABLE_NAME=\"Mixed\"\"Case\""};

  const auto columns = connection_.OpenMetadata("COLUMNS", table);
  std::vector<std::string> rows;
  for (; !columns->Eof(); columns->Next()) {
    std::string row;
    // Joins the fields of a row with "|" and writes a null as "-", so that a missing length
    // differs from a length of 0.
    for (int i = 0; i < columns->FieldCount(); ++i) {
      row += (i ? "|" : "") + (columns->Field(i).IsNull() ? std::string("-") : columns->Field(i).AsString());
    }
    rows.push_back(row);
  }
  // After the type number come length, precision, scale, nullability and position: char(3) gives
  // 3|-|-, numeric(12,3) gives -|12|3, and a numeric without limits gives nulls. The 0 before the
  // position marks id and name, the NOT NULL columns.
  const std::vector<std::string> expected = {
      "Mixed\"Case|id|23|-|-|-|0|1",          "Mixed\"Case|code|1042|3|-|-|1|2",
      "Mixed\"Case|name|1043|20|-|-|0|3",     "Mixed\"Case|note|25|-|-|-|1|4",
      "Mixed\"Case|amount|1700|-|12|3|1|5", "Mixed\"Case|ratio|1700|-|-|-|1|6",
      "Mixed\"Case|flag|16|-|-|-|1|7",
  };
  EXPECT_EQ(rows, expected);

  // Unquoted, a name is matched as written; outside its schema it is not found.
  EXPECT_FALSE(connection_.OpenMetadata("COLUMNS", {"TABLE_SCHEMA=pel_meta", "TABLE_NAME=Mixed\"Case"})->Eof());
  EXPECT_TRUE(connection_.OpenMetadata("COLUMNS", {"TABLE_SCHEMA=pel_meta", "TABLE_NAME=mixed\"case"})->Eof());
  EXPECT_TRUE(connection_.OpenMetadata("COLUMNS", {"TABLE_NAME=\"Mixed\"\"Case\""})->Eof());

  const auto indexColumns = connection_.OpenMetadata("IndexColumns", table);
  std::vector<std::string> keys;
  for (; !indexColumns->Eof(); indexColumns->Next()) {
    keys.push_back(indexColumns->FieldByName("INDEX_NAME").AsString() + " " +
                   indexColumns->FieldByName("COLUMN_NAME").AsString() + " " +
                   indexColumns->FieldByName("COLUMN_POSITION").AsString() + " " +
                   indexColumns->FieldByName("SORT_ORDER").AsString());
  }
  // The expression lower(name) is left out; the INCLUDE column is not a key.
  EXPECT_EQ(keys, (std::vector<std::string>{"Mixed\"Case_pkey id 1 ASC", "pel_meta_expr code 2 DESC"}));
  Exec("DROP SCHEMA pel_meta CASCADE");
}

TEST_F(PostgreSqlTest, TableNamesAreTheCurrentSchemasTables) {
  Exec("DROP SCHEMA IF EXISTS pel_names CASCADE");
  Exec("CREATE SCHEMA pel_names");
  // Sets the current schema for this session, so the unqualified names below are created there and
  // GetTableNames looks there.
  Exec("SET search_path = pel_names");
  Exec("CREATE TABLE b (id int)");
  Exec("CREATE TABLE \"A\" (id int)");
  Exec("CREATE VIEW v AS SELECT * FROM b");
  Exec("CREATE TABLE p (id int) PARTITION BY RANGE (id)");
  Exec("CREATE TABLE p1 PARTITION OF p FOR VALUES FROM (0) TO (10)");
  // The view v and the partition p1 are left out, while the partitioned table p is listed; "A"
  // keeps its capital.
  EXPECT_EQ(connection_.GetTableNames(), (TStrings{"A", "b", "p"}));
  const TStrings databases = connection_.GetDatabaseNames();
  // The connected database must be in the list and template1 must not.
  EXPECT_NE(std::find(databases.begin(), databases.end(), ServerParams().Database), databases.end());
  EXPECT_EQ(std::find(databases.begin(), databases.end(), "template1"), databases.end());
  Exec("DROP SCHEMA pel_names CASCADE");
}

// Each value goes through the batch path (COPY, binary or text by the column types) and the
// single-row path (the prepared INSERT) and must come out as the server's text form says.
TEST_F(PostgreSqlTest, BulkWritesKeepEveryValue) {
  const std::string digits60 = "-123456789012345678901234567890.123456789012345678901234567890";
  const std::string planes = "A \xC3\xA9 \xE4\xB8\xAD \xF0\x9F\x98\x80 \xF4\x8F\xBF\xBF";
  struct Case {
    const char* column;
    TFieldType type;
    TValue value;
    std::string text;  // v::text after the write
  };
  // \N and \. are COPY's markers for null and end of data, and have to survive as plain text. Some
  // cases change on the way: -123.45675 rounds to the four decimals of its column, a date drops
  // its noon, a uuid loses braces and capitals, and 4.9e-324 prints as 5e-324, the shortest text
  // for the same double. Others give a value of another kind than the column, such as Integer(1)
  // for a boolean.
  const Case cases[] = {
      {"text", ftWideMemo, TValue::String("\\N"), "\\N"},
      {"text", ftWideMemo, TValue::String("\\.\n\\.\r\n\ttab\\\\"), "\\.\n\\.\r\n\ttab\\\\"},
      {"text", ftWideMemo, TValue::String(planes), planes},
      {"text", ftWideMemo, TValue::String(""), ""},
      {"text", ftWideMemo, TValue::Float(0.1), "0.1"},
      {"varchar(20)", ftWideString, TValue::String("it's \"q\""), "it's \"q\""},
      {"char(3)", ftFixedWideChar, TValue::String("ab"), "ab"},  // stored padded; ::text drops the padding
      {"bytea", ftBlob, TValue::Bytes(std::string("\0\\N\n\xFF", 5)), "\\x005c4e0aff"},
      {"bytea", ftBlob, TValue::Bytes(""), "\\x"},
      {"numeric", ftFMTBcd, TValue::Bcd(StringToBcd(digits60)), digits60},
      {"numeric", ftFMTBcd, TValue::Bcd(StringToBcd("0.00000000000000000001")), "0.00000000000000000001"},
      {"numeric", ftFMTBcd, TValue::Bcd(StringToBcd("99990000")), "99990000"},
      {"numeric", ftFMTBcd, TValue::Bcd(StringToBcd("0.000")), "0.000"},
      {"numeric", ftFMTBcd, TValue::String("12.50"), "12.50"},
      {"numeric(19,4)", ftFMTBcd, TValue::Bcd(StringToBcd("-123.45675")), "-123.4568"},
      {"date", ftDate, TValue::DateTime(Day(-43, 3, 15)), "0044-03-15 BC"},
      {"date", ftDate, TValue::DateTime(Day(2100, 12, 31, Micros(12, 0, 0, 0))), "2100-12-31"},
      {"date", ftDate, TValue::String("1999-01-02"), "1999-01-02"},
      {"timestamp", ftDateTime, TValue::DateTime(Day(1899, 12, 29, Micros(6, 0, 0, 1))), "1899-12-29 06:00:00.000001"},
      {"timestamp", ftDateTime, TValue::DateTime(Day(2040, 2, 29, Micros(23, 59, 59, 999999))), "2040-02-29 23:59:59.999999"},
      {"time", ftTime, TValue::DateTime(Day(1899, 12, 30, Micros(13, 45, 30, 123456))), "13:45:30.123456"},
      {"float8", ftFloat, TValue::Float(4.9e-324), "5e-324"},
      {"float8", ftFloat, TValue::Float(-HUGE_VAL), "-Infinity"},
      {"float8", ftFloat, TValue::Float(std::nan("")), "NaN"},
      {"float8", ftFloat, TValue::LargeInt(3), "3"},
      {"float4", ftFloat, TValue::Float(1.5), "1.5"},
      {"boolean", ftBoolean, TValue::Boolean(false), "false"},
      {"boolean", ftBoolean, TValue::Integer(1), "true"},
      {"smallint", ftSmallint, TValue::Integer(-32768), "-32768"},
      {"integer", ftInteger, TValue::String("42"), "42"},
      {"bigint", ftLargeint, TValue::LargeInt(std::numeric_limits<int64_t>::min()), "-9223372036854775808"},
      {"uuid", ftGuid, TValue::String("{A0EEBC99-9C0B-4EF8-BB6D-6BB9BD380A11}"), "a0eebc99-9c0b-4ef8-bb6d-6bb9bd380a11"},
      {"jsonb", ftWideMemo, TValue::String("{\"a\": [1, \"x\"]}"), "{\"a\": [1, \"x\"]}"},
      // Columns without a binary form here: the batch is COPY's text format.
      {"timestamptz", ftDateTime, TValue::DateTime(Day(2020, 6, 1, Micros(12, 0, 0, 0))), "2020-06-01 12:00:00+00"},
      {"interval", ftWideString, TValue::String("1 day 2 hours"), "1 day 02:00:00"},
      {"integer[]", ftWideMemo, TValue::String("{1,2}"), "{1,2}"},
  };
  // A timestamptz is written as local time and printed with the session's offset, so the expected
  // +00 needs this setting.
  Exec("SET TimeZone = 'UTC'");
  for (const Case& c : cases) {
    const std::string what = std::string(c.column) + " <- " + c.value.AsString();
    Exec("DROP TABLE IF EXISTS pel_bulk_value");
    Exec(std::string("CREATE TEMP TABLE pel_bulk_value (id int, v ") + c.column + ")");
    // Taken straight from the driver, so the test chooses the path itself: InsertBatch for rows 1
    // and 2, InsertRow for row 3. One writer has to manage both in turn.
    const auto writer = connection_.Driver().NewBulkInsert({"pel_bulk_value", {"id", "v"}, {ftInteger, c.type}});
    try {
      // The null in the second row checks that a batch keeps it apart from the empty strings and
      // empty byte values among the cases.
      writer->InsertBatch({{TValue::Integer(1), c.value}, {TValue::Integer(2), TValue()}});
      writer->InsertRow({TValue::Integer(3), c.value});
    } catch (const EDatabaseError& e) {
      ADD_FAILURE() << what << ": " << e.what();
      // The rows may not be there, so reading them back is skipped and the next case goes on with
      // a new table.
      continue;
    }
    const auto query = Open("SELECT v::text FROM pel_bulk_value ORDER BY id");
    EXPECT_EQ(query->Field(0).AsString(), c.text) << what << " (batch)";
    query->Next();
    EXPECT_TRUE(query->Field(0).IsNull()) << what;
    query->Next();
    EXPECT_EQ(query->Field(0).AsString(), c.text) << what << " (single row)";
  }
}

// Values the driver cannot convert to the column's binary form make the batch fail; written one
// by one as text, the server converts them itself, and no row is lost.
TEST_F(PostgreSqlTest, BulkValuesOnlyTheServerConverts) {
  const std::string digits70 = "1234567890123456789012345678901234567890.123456789012345678901234567890";
  Exec("CREATE TEMP TABLE pel_bulk_server (id int, ts timestamp, n numeric, ok boolean)");
  const TBulkInsertSpec target = {"pel_bulk_server", {"id", "ts", "n", "ok"}, {ftInteger, ftDateTime, ftFMTBcd, ftBoolean}};
  const std::vector<std::vector<TValue>> rows = {
      {TValue::Integer(1), TValue::String("infinity"), TValue::String("NaN"), TValue::String("yes")},
      {TValue::Integer(2), TValue::String("0044-03-15 12:00 BC"), TValue::String(digits70), TValue::String("off")},
  };
  // The failed batch must leave nothing behind: with a stray row 1 in the table, the second row
  // read below would be row 1 again and not row 2.
  EXPECT_THROW(connection_.Driver().NewBulkInsert(target)->InsertBatch(rows), EDatabaseError);
  // TBulkInsert takes the same rows but falls back to writing them singly when the batch fails. An
  // empty result from Flush means that no row was refused.
  TBulkInsert bulk(connection_, target);
  for (const auto& row : rows) bulk.AddRow(row);
  EXPECT_TRUE(bulk.Flush().empty());
  // ok is read without a cast, so "yes" and "off" come back through the driver's boolean as True
  // and False, while the other two columns show the server's own text.
  const auto query = Open("SELECT ts::text, n::text, ok FROM pel_bulk_server ORDER BY id");
  EXPECT_EQ(query->Field(0).AsString() + " " + query->Field(1).AsString() + " " + query->Field(2).AsString(),
            "infinity NaN True");
  query->Next();
  EXPECT_EQ(query->Field(0).AsString() + " " + query->Field(1).AsString() + " " + query->Field(2).AsString(),
            "0044-03-15 12:00:00 BC " + digits70 + " False");
}

}  // namespace
}  // namespace pellorin::uni
