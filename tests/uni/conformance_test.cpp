// The driver conformance suite: written once, run for every driver context (driver_context.h).
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <random>
#include <set>
#include <thread>

#include "platform/exception.h"
#include "tests/uni/driver_context.h"
#include "uni/connection.h"

namespace pellorin::testing {
namespace {

using enum TTestType;
using uni::EDatabaseError;
using uni::TBcd;
using uni::TFieldType;
using uni::TValue;

// Drives the loop in EveryTypeRoundTripsBothWays. A type left out of this list is not tested even
// if ValueCases has values for it, so a new type must be added in both places.
constexpr TTestType kAllTypes[] = {kSmallInt, kInteger, kBigInt, kDouble,  kDecimal, kBoolean, kDate,
                                   kTime,     kDateTime, kVarChar, kMemo,  kBlob,    kVarBinary};

// The time parts default to zero, so a call with three arguments gives midnight of that day.
TDateTime Date(int y, int m, int d, int h = 0, int n = 0, int s = 0, int ms = 0) {
  return EncodeDateTime({y, m, d, h, n, s, ms});
}

// The fixed seed makes the bytes the same on every run, because the C++ standard defines the
// output of mt19937 exactly. A failure can therefore be reproduced.
std::string RandomBytes(size_t size, unsigned seed) {
  std::mt19937 random(seed);
  std::string bytes(size, '\0');
  for (char& c : bytes) c = static_cast<char>(random() & 0xFF);
  return bytes;
}

// The limit is compared with text.size(), so it counts bytes, not characters. Whole pieces are
// appended, so a multi-byte UTF-8 sequence is never cut and the result may run a few bytes past
// the limit. One round of the five pieces is 4+5+7+5+4 = 25 bytes, so LongText(300000) is exactly
// 12000 rounds.
std::string LongText(size_t characters) {
  std::string text;
  const std::string pieces[] = {"abc ", "\xC3\xA9\xC3\xA8 ", "\xE4\xB8\xAD\xE6\x96\x87 ", "\xF0\x9F\x98\x80 ", "'\"\t\n"};
  for (size_t i = 0; text.size() < characters; ++i) text += pieces[i % 5];
  return text;
}

// One value to store in a column of the given type; the description appears only in the failure
// message, to tell apart the cases that share a type.
struct ValueCase {
  TTestType type;
  TValue value;
  const char* what;
};

// Every value is written (as a parameter and through a bulk write) and read back.
std::vector<ValueCase> ValueCases(const TDriverContext& context) {
  // Both decimals have 18 digits before the point and 10 after, 28 in all. A database with less
  // precision gets 5 and 10, which is 15 digits with the same scale.
  std::string decimal28 = "-123456789012345678.0123456789";
  std::string decimal28b = "999999999999999999.9999999999";
  if (context.decimalDigits < 28) {
    decimal28 = "-12345.0123456789";
    decimal28b = "99999.9999999999";
  }
  // Time values carry the date 1899-12-30, which SameValue drops before comparing. Milliseconds
  // are non-zero only when the context says the database keeps fractions. The binary literals pass
  // their length explicitly, because a std::string built from a plain char pointer would end at
  // the first zero byte and the zeros under test would be lost.
  return {
      {kSmallInt, TValue::Integer(-32768), "smallest smallint"},
      {kSmallInt, TValue::Integer(32767), "largest smallint"},
      {kInteger, TValue::Integer(INT32_MIN), "smallest integer"},
      {kInteger, TValue::Integer(INT32_MAX), "largest integer"},
      {kBigInt, TValue::LargeInt(INT64_MIN), "smallest bigint"},
      {kBigInt, TValue::LargeInt(INT64_MAX), "largest bigint"},
      {kDouble, TValue::Float(-1.5e300), "large double"},
      {kDouble, TValue::Float(0.1), "0.1"},
      {kDouble, TValue::Float(4.9e-324), "denormal"},
      {kDecimal, TValue::Bcd(uni::StringToBcd(decimal28)), "long decimal"},
      {kDecimal, TValue::Bcd(uni::StringToBcd(decimal28b)), "all nines"},
      {kDecimal, TValue::Bcd(uni::StringToBcd("0.5")), "half"},
      {kBoolean, TValue::Boolean(true), "true"},
      {kBoolean, TValue::Boolean(false), "false"},
      {kDate, TValue::DateTime(Date(1850, 6, 15)), "date before 1900"},
      {kDate, TValue::DateTime(Date(2100, 12, 31)), "date after 2038"},
      {kTime, TValue::DateTime(Date(1899, 12, 30, 13, 45, 30, context.timeFractions ? 250 : 0)), "time"},
      {kDateTime, TValue::DateTime(Date(1899, 12, 29, 6, 0, 0)), "day before the epoch"},
      {kDateTime, TValue::DateTime(Date(2040, 2, 29, 23, 59, 59, context.timeFractions ? 123 : 0)), "after 2038"},
      {kVarChar, TValue::String(""), "empty text"},
      {kVarChar, TValue::String("h\xC3\xA9llo \xE4\xB8\xAD\xE6\x96\x87 \xF0\x9F\x98\x80"), "non-ASCII text"},
      {kVarChar, TValue::String("it's \"quoted\" \\ back\tslash\r\nline"), "quotes and controls"},
      {kMemo, TValue::String(LongText(300000)), "large memo"},
      {kBlob, TValue::Bytes(RandomBytes(300000, 7)), "large binary"},
      {kBlob, TValue::Bytes(std::string("\0\x01\xFF\0", 4)), "bytes with zeros"},
      {kVarBinary, TValue::Bytes(std::string("\0ab\0\xFE", 5)), "short binary"},
  };
}

// Whether a value read back is the one written, for its column type.
::testing::AssertionResult SameValue(TTestType type, const TValue& expected, const uni::TField& actual) {
  // None of the value cases is NULL, so a NULL here is a lost value. Rows that should be NULL are
  // checked by the caller without coming here.
  if (actual.IsNull()) return ::testing::AssertionFailure() << "read NULL";
  switch (type) {
    case kSmallInt:
    case kInteger:
    case kBigInt:
      // The three widths are compared as 64-bit integers, which hold the limits of all of them
      // without loss.
      if (actual.AsLargeInt() == expected.AsLargeInt()) return ::testing::AssertionSuccess();
      return ::testing::AssertionFailure() << actual.AsString();
    case kDouble:
      // Exact equality, with no tolerance: a driver that passes doubles through text must keep
      // enough digits for 0.1 and the denormal to come back as the same double.
      if (actual.AsFloat() == expected.AsFloat()) return ::testing::AssertionSuccess();
      return ::testing::AssertionFailure() << uni::FloatToText(actual.AsFloat());
    case kDecimal: {
      // Compared as numbers: a database may add trailing zeros up to the column's scale.
      const auto canonical = [](std::string t) {
        // Zeros are stripped only after a point, so "100" stays "100" while "0.5000000000" becomes
        // "0.5". The point also stops the loop before the string can run empty, and a point left
        // at the end goes too: "12.00" becomes "12." and then "12".
        if (t.find('.') != std::string::npos) {
          while (t.back() == '0') t.pop_back();
          if (t.back() == '.') t.pop_back();
        }
        return t;
      };
      const std::string a = canonical(uni::BcdToString(actual.AsBcd()));
      if (a == canonical(expected.AsString())) return ::testing::AssertionSuccess();
      return ::testing::AssertionFailure() << a;
    }
    case kBoolean:
      if (actual.AsBoolean() == expected.AsBoolean()) return ::testing::AssertionSuccess();
      return ::testing::AssertionFailure() << actual.AsString();
    case kDate:
    case kTime:
    case kDateTime: {
      double a = actual.AsDateTime(), e = expected.AsDateTime();
      // Only the time of day counts for a time column, so whole days are removed from both sides;
      // the database may attach a different date to the time it returns.
      if (type == kTime) a -= std::trunc(a), e -= std::trunc(e);
      // The values count days, and a day has 86400000 milliseconds. Rounding noise in the double
      // passes, while a value that is one millisecond off gives about 1.0 and fails.
      if (std::fabs(a - e) * 86400000.0 < 0.5) return ::testing::AssertionSuccess();
      return ::testing::AssertionFailure() << uni::DateTimeToIsoText(actual.AsDateTime());
    }
    // Text and binary types are compared byte by byte, so a changed encoding or a value cut at a
    // zero byte shows up. The message gives only the size, as the large cases hold 300000 bytes.
    default:
      if (actual.AsBytes() == expected.AsBytes()) return ::testing::AssertionSuccess();
      return ::testing::AssertionFailure() << "read " << actual.AsBytes().size() << " bytes";
  }
}

// GoogleTest builds a new fixture for each test and context, so a test starts with its own
// connection and an empty table list. Tests create tables through Table(), which records them for
// TearDown.
class ConformanceTest : public ::testing::TestWithParam<TDriverContext> {
 protected:
  void SetUp() override {
    std::string whyNot;
    const auto params = GetParam().params(whyNot);
    // Skipping returns from SetUp before the connection is opened, and GoogleTest then leaves out
    // the test body. TearDown still runs, but finds no tables to drop.
    if (!params) GTEST_SKIP() << GetParam().name << ": " << whyNot;
    // Kept apart from the connection because some tests open further connections from the same
    // parameters.
    params_ = *params;
    connection_.Params = params_;
    connection_.Connect();
  }

  void TearDown() override {
    for (const std::string& table : tables_) Drop(table);
  }

  // A scratch table, dropped before and after the test. Read-only databases skip the test.
  std::string Table(const std::string& name, const std::string& columns) {
    // This function returns a value, so it cannot use the fatal assertions, which need a void
    // function. The failure is recorded and the test goes on with an empty name.
    if (GetParam().readOnly) {
      ADD_FAILURE() << "test writes to a read-only database; skip it when ReadOnly()";
      return {};
    }
    // A run that was interrupted may have left the table behind, and CREATE TABLE would then fail.
    Drop(name);
    Exec("CREATE TABLE " + Q(name) + " (" + columns + ")");
    // The plain name is stored because Drop quotes it itself, while the caller gets the quoted
    // form to paste into SQL. Metadata calls need the plain name, not this result.
    tables_.push_back(name);
    return Q(name);
  }

  void Drop(const std::string& name) {
    if (!connection_.Connected()) return;
    // Dropping a table that does not exist is the normal case here, so the database error is
    // ignored. If a drop fails for another reason, the CREATE TABLE that follows in Table()
    // reports it.
    try {
      Exec("DROP TABLE " + Q(name));
    } catch (const EDatabaseError&) {
    }
  }

  std::string Q(const std::string& name) { return connection_.QuoteIdentifier(name); }

  bool ReadOnly() const { return GetParam().readOnly; }

  // Errors are not caught: a failing statement throws out of the test, and GoogleTest reports it
  // as a failure.
  void Exec(const std::string& sql) {
    uni::TQuery query(connection_);
    query.SetSQL(sql);
    query.Execute();
  }

  // The name goes into the SQL as it stands, so it must already be quoted, as the results of
  // Table() and Q() are.
  int64_t Count(const std::string& table) {
    uni::TQuery query(connection_);
    query.SetSQL("SELECT count(*) FROM " + table);
    query.Open();
    return query.Field(0).AsLargeInt();
  }

  // An empty result means the database has no such type; the round-trip test skips those.
  std::string Column(TTestType type) { return GetParam().columnType(type); }

  uni::TConnectionParams params_;
  uni::TConnection connection_;
  // Unquoted names in order of creation. A name may appear more than once, since a test can create
  // the same table again.
  std::vector<std::string> tables_;
};

// Writes nothing, so it also runs for read-only databases. It covers the error details of a failed
// Open, a syntax error through Execute, reconnecting, and a connection that cannot be made.
TEST_P(ConformanceTest, ConnectingAndFailingStatements) {
  EXPECT_TRUE(connection_.Connected());
  const std::string bad = "SELECT * FROM pel_no_such_table";
  uni::TQuery query(connection_);
  query.SetSQL(bad);
  try {
    query.Open();
    FAIL() << "no error";
  } catch (const EDatabaseError& e) {
    EXPECT_EQ(e.Provider(), GetParam().name);
    EXPECT_NE(e.NativeCode(), 0);
    EXPECT_EQ(e.Sql(), bad);
    EXPECT_FALSE(std::string(e.what()).empty());
  }
  // A failed Open must not leave the query looking open.
  EXPECT_FALSE(query.Active());
  uni::TQuery syntax(connection_);
  syntax.SetSQL("SELEC nothing");
  EXPECT_THROW(syntax.Execute(), EDatabaseError);

  connection_.Disconnect();
  EXPECT_FALSE(connection_.Connected());
  EXPECT_THROW(query.Open(), EDatabaseError);
  connection_.Connect();
  EXPECT_TRUE(connection_.Connected());

  // A separate connection object, so the failed attempt leaves the fixture's connection usable.
  uni::TConnection broken(GetParam().breakParams(params_));
  try {
    broken.Connect();
    FAIL() << "connected with broken parameters";
  } catch (const EDatabaseError& e) {
    EXPECT_FALSE(std::string(e.what()).empty());
  }
  EXPECT_FALSE(broken.Connected());
}

TEST_P(ConformanceTest, ParametersBindByName) {
  if (ReadOnly()) GTEST_SKIP() << GetParam().name << " databases are read-only";
  const std::string t = Table("pel_params", "a " + Column(kInteger) + ", b " + Column(kVarChar));
  uni::TQuery insert(connection_);
  insert.SetSQL("INSERT INTO " + t + " (a, b) VALUES (:a, :b)");
  // The parameters must be known as soon as the SQL is set, before anything is executed.
  ASSERT_EQ(insert.Params().Count(), 2);
  for (int i = 0; i < 3; ++i) {
    // The SQL says :a and the lookup says "A", so parameter names must match without regard to
    // case.
    insert.Params().ParamByName("A").SetInteger(i);
    // The second row holds a quote and something that looks like a parameter. It must be stored
    // unchanged, which is read back below.
    insert.Params().ParamByName("b").SetString(i == 1 ? "it's :b" : "x");
    insert.Execute();
  }
  // The count belongs to the last execution alone: 1, not the 3 rows inserted in total.
  EXPECT_EQ(insert.RowsAffected(), 1);
  uni::TQuery select(connection_);
  // Only :a is a parameter here, and its two uses count as one. The markers inside the string
  // literal, the block comment and the line comment must be ignored. The newline ends the line
  // comment, so ORDER BY still takes effect.
  select.SetSQL("SELECT b FROM " + t + " WHERE a = :a AND b <> ':a' /* :c */ AND a = :a -- :d\n ORDER BY a");
  ASSERT_EQ(select.Params().Count(), 1);
  select.Params()[0].SetInteger(1);
  select.Open();
  ASSERT_FALSE(select.Eof());
  EXPECT_EQ(select.FieldByName("B").AsString(), "it's :b");
  select.Next();
  EXPECT_TRUE(select.Eof());

  uni::TQuery missing(connection_);
  missing.SetSQL("SELECT b FROM " + t + " WHERE a = :a");
  missing.ParamCheck = true;
  // Setting the SQL created the parameter; clearing the list leaves :a in the statement with
  // nothing to bind, and Open must refuse that.
  missing.Params().Clear();
  EXPECT_THROW(missing.Open(), EDatabaseError);
}

TEST_P(ConformanceTest, EveryTypeRoundTripsBothWays) {
  if (ReadOnly()) GTEST_SKIP() << GetParam().name << " databases are read-only";
  for (TTestType type : kAllTypes) {
    const std::string declared = Column(type);
    if (declared.empty()) continue;
    std::vector<ValueCase> cases;
    for (const ValueCase& c : ValueCases(GetParam())) {
      if (c.type == type) cases.push_back(c);
    }
    const std::string t = Table("pel_values", "id " + Column(kInteger) + ", v " + declared);
    // As parameters, including a typed NULL.
    uni::TQuery insert(connection_);
    insert.SetSQL("INSERT INTO " + t + " (id, v) VALUES (:id, :v)");
    // Runs one step past the last case, and that extra row is the NULL.
    for (size_t i = 0; i <= cases.size(); ++i) {
      insert.Params().ParamByName("id").SetInteger(static_cast<int32_t>(i));
      uni::TParam& v = insert.Params().ParamByName("v");
      // Set for each row, as the empty TValue used for NULL carries no type for the driver to
      // bind.
      v.DataType = GetParam().fieldType(type);
      v.Value = i < cases.size() ? cases[i].value : TValue();
      insert.Execute();
    }
    // Through a bulk write.
    uni::TBulkInsert bulk(connection_, {t, {"id", "v"}, {TFieldType::ftInteger, GetParam().fieldType(type)}});
    // Bulk ids start at 100 and the bulk NULL has 200, so ORDER BY id returns the parameter rows
    // first, then the bulk rows, each group ending in its NULL. With two cases the ids are 0, 1,
    // 2, 100, 101, 200. This holds while a type has at most 100 cases.
    for (size_t i = 0; i < cases.size(); ++i) bulk.AddRow({TValue::Integer(static_cast<int32_t>(100 + i)), cases[i].value});
    bulk.AddRow({TValue::Integer(200), TValue()});
    // Flush returns the rows that failed, so an empty result means all were written.
    EXPECT_TRUE(bulk.Flush().empty()) << declared;

    uni::TQuery select(connection_);
    select.SetSQL("SELECT id, v FROM " + t + " ORDER BY id");
    select.Open();
    EXPECT_EQ(select.Field(1).DataType(), GetParam().fieldType(type))
        << declared << " reads as " << uni::FieldTypeName(select.Field(1).DataType());
    // The first pass reads the parameter rows, the second the bulk rows, against the same expected
    // values.
    for (int pass = 0; pass < 2; ++pass) {
      for (size_t i = 0; i <= cases.size(); ++i) {
        ASSERT_FALSE(select.Eof()) << declared;
        if (i == cases.size()) {
          EXPECT_TRUE(select.Field(1).IsNull()) << declared << " NULL";
        } else {
          EXPECT_TRUE(SameValue(type, cases[i].value, select.Field(1)))
              << declared << ": " << cases[i].what << (pass ? " (bulk)" : " (parameter)");
        }
        select.Next();
      }
    }
    EXPECT_TRUE(select.Eof());
    Drop("pel_values");
  }
}

TEST_P(ConformanceTest, MetadataOfColumnsAndIndexes) {
  if (ReadOnly()) GTEST_SKIP() << GetParam().name << " databases are read-only";
  const std::string t = Table("pel_meta", "id " + Column(kInteger) + " NOT NULL PRIMARY KEY, name " +
                                              Column(kVarChar) + " NOT NULL, note " + Column(kVarChar) +
                                              ", amount " + Column(kDecimal));
  Exec("CREATE UNIQUE INDEX pel_meta_name ON " + t + " (name)");
  // One column is explicitly descending and the other has no direction, so the metadata must
  // report both a stated order and the default ASC.
  Exec("CREATE INDEX pel_meta_comp ON " + t + " (note DESC, amount)");

  auto columns = connection_.OpenMetadata("COLUMNS", {"TABLE_NAME=pel_meta"});
  std::vector<std::pair<std::string, int>> seen;
  for (; !columns->Eof(); columns->Next()) {
    seen.emplace_back(columns->FieldByName("Column_Name").AsString(), columns->FieldByName("NullAble").AsInteger());
    EXPECT_FALSE(columns->FieldByName("Data_Type").AsString().empty());
  }
  // Comparing whole vectors checks the order of the columns as well as their names. The number is
  // 1 for a column that accepts NULL.
  const std::vector<std::pair<std::string, int>> expected = {{"id", 0}, {"name", 0}, {"note", 1}, {"amount", 1}};
  EXPECT_EQ(seen, expected);
  // A restriction may arrive in the database's own identifier quotes.
  EXPECT_EQ(connection_.OpenMetadata("COLUMNS", {"TABLE_NAME=" + Q("pel_meta")})->RecordCount(), 4);

  auto indexes = connection_.OpenMetadata("Indexes", {"TABLE_NAME=pel_meta"});
  int primaries = 0;
  // The primary key is declared without a name, so its index name is learned from the metadata and
  // used below to pick out its columns.
  std::string primaryName;
  bool uniqueName = false;
  for (; !indexes->Eof(); indexes->Next()) {
    const std::string name = indexes->FieldByName("INDEX_NAME").AsString();
    if (indexes->FieldByName("PRIMARY_KEY").AsInteger() == 1) ++primaries, primaryName = name;
    if (name == "pel_meta_name") uniqueName = indexes->FieldByName("UNIQUE").AsInteger() == 1;
  }
  EXPECT_EQ(primaries, 1);
  EXPECT_TRUE(uniqueName);

  auto indexColumns = connection_.OpenMetadata("IndexColumns", {"TABLE_NAME=pel_meta"});
  std::vector<std::string> comp, primary;
  for (; !indexColumns->Eof(); indexColumns->Next()) {
    const std::string index = indexColumns->FieldByName("INDEX_NAME").AsString();
    const std::string column = indexColumns->FieldByName("COLUMN_NAME").AsString() + " " +
                               indexColumns->FieldByName("SORT_ORDER").AsString();
    if (index == "pel_meta_comp") comp.push_back(column);
    if (index == primaryName) primary.push_back(column);
  }
  EXPECT_EQ(comp, (std::vector<std::string>{"note DESC", "amount ASC"}));
  EXPECT_EQ(primary, (std::vector<std::string>{"id ASC"}));

  // An unknown table gives an empty result, whereas an unknown kind of metadata is an error.
  auto none = connection_.OpenMetadata("COLUMNS", {"TABLE_NAME=pel_no_such_table"});
  EXPECT_TRUE(none->Eof());
  EXPECT_THROW(connection_.OpenMetadata("Frobnicate", {}), EDatabaseError);
}

TEST_P(ConformanceTest, TablesAndDatabases) {
  if (ReadOnly()) GTEST_SKIP() << GetParam().name << " databases are read-only";
  // The returned quoted name is not needed: the table list is expected to hold the plain name.
  Table("pel_names", "id " + Column(kInteger));
  const TStrings tables = connection_.GetTableNames();
  EXPECT_NE(std::find(tables.begin(), tables.end(), "pel_names"), tables.end());
  EXPECT_FALSE(connection_.GetDatabaseNames().empty());
}

TEST_P(ConformanceTest, TransactionsCommitAndRollBack) {
  if (ReadOnly()) GTEST_SKIP() << GetParam().name << " databases are read-only";
  const std::string t = Table("pel_tx", "id " + Column(kInteger));
  EXPECT_FALSE(connection_.InTransaction());
  connection_.StartTransaction();
  EXPECT_TRUE(connection_.InTransaction());
  // Exec uses the fixture's connection, so the insert belongs to the transaction just started.
  Exec("INSERT INTO " + t + " (id) VALUES (1)");
  connection_.Rollback();
  EXPECT_FALSE(connection_.InTransaction());
  EXPECT_EQ(Count(t), 0);
  connection_.StartTransaction();
  Exec("INSERT INTO " + t + " (id) VALUES (2)");
  connection_.Commit();
  // Only the row with id 2 remains; a count of 2 would mean the rollback had not removed the first
  // one.
  EXPECT_EQ(Count(t), 1);
}

TEST_P(ConformanceTest, BulkWriteReportsExactlyTheFailingRows) {
  if (ReadOnly()) GTEST_SKIP() << GetParam().name << " databases are read-only";
  const std::string t = Table("pel_bulk", "id " + Column(kInteger) + " NOT NULL, name " + Column(kVarChar) + " NOT NULL");
  uni::TBulkInsert bulk(connection_, {t, {"id", "name"}, {TFieldType::ftInteger, TFieldType::ftWideString}});
  for (int i = 0; i < 300; ++i) {
    // The two NULLs break the NOT NULL rule in the middle of the batch and in its very last row,
    // so good rows surround the first and none follow the second.
    bulk.AddRow({TValue::Integer(i), i == 150 || i == 299 ? TValue() : TValue::String("n" + std::to_string(i))});
  }
  // One value for two columns is refused at once and must not stay in the batch, or the error and
  // row counts below would change.
  EXPECT_THROW(bulk.AddRow({TValue::Integer(1)}), EListError);
  const auto errors = bulk.Flush();
  ASSERT_EQ(errors.size(), 2u);
  // Row is the zero-based position in the batch, which here equals the loop index.
  EXPECT_EQ(errors[0].Row, 150u);
  EXPECT_EQ(errors[1].Row, 299u);
  EXPECT_EQ(errors[0].Error.NativeCode(), GetParam().notNullViolationCode) << errors[0].Error.what();
  // 300 rows less the 2 that failed: a bad row must not take the good ones with it.
  EXPECT_EQ(Count(t), 298);
  EXPECT_FALSE(connection_.InTransaction());

  // Inside the caller's transaction the rows belong to it.
  connection_.StartTransaction();
  // The same writer is used again, so Flush must have emptied its batch. Flush must also leave the
  // open transaction alone, so that the rollback can remove this row.
  bulk.AddRow({TValue::Integer(1000), TValue::String("kept?")});
  EXPECT_TRUE(bulk.Flush().empty());
  EXPECT_TRUE(connection_.InTransaction());
  connection_.Rollback();
  EXPECT_EQ(Count(t), 298);

  // A writer of a closed session refuses to write instead of touching dead handles.
  connection_.Disconnect();
  connection_.Connect();
  // AddRow only collects the row and is expected to succeed; the refusal comes from Flush, even
  // though the connection object is open again with a new session.
  bulk.AddRow({TValue::Integer(2000), TValue::String("late")});
  EXPECT_THROW(bulk.Flush(), EDatabaseError);
  EXPECT_EQ(Count(t), 298);
}

TEST_P(ConformanceTest, TwoConnectionsOnTwoThreads) {
  // A read-only database is read through a table it already has.
  std::string t;
  if (ReadOnly()) {
    if (GetParam().existingTable.empty()) GTEST_SKIP() << GetParam().name << " names no existing table to read";
    t = Q(GetParam().existingTable);
  } else {
    t = Table("pel_threads", "id " + Column(kInteger));
    Exec("INSERT INTO " + t + " (id) VALUES (1)");
  }
  // Counted before the threads start. They only read this value, the table name and params_; the
  // one thing they both change is the atomic counter.
  const int64_t rows = Count(t);
  std::atomic<int> failures{0};
  const auto work = [&] {
    // An exception that leaves a thread function ends the whole process, so it is counted as a
    // failure and checked after the threads are joined.
    try {
      uni::TConnection own(params_);
      own.Connect();
      for (int i = 0; i < 100; ++i) {
        // A new query in each round makes both threads prepare, read and close statements at the
        // same time, not just fetch rows.
        uni::TQuery query(own);
        query.SetSQL("SELECT * FROM " + t);
        query.Open();
        int64_t n = 0;
        for (; !query.Eof(); query.Next()) ++n;
        if (n != rows) ++failures;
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

TEST_P(ConformanceTest, BufferedAndForwardOnlyReading) {
  if (ReadOnly()) GTEST_SKIP() << GetParam().name << " databases are read-only";
  const std::string t = Table("pel_read", "id " + Column(kInteger));
  for (int i = 0; i < 5; ++i) Exec("INSERT INTO " + t + " (id) VALUES (" + std::to_string(i) + ")");
  uni::TQuery query(connection_);
  // With UniDirectional off, the full record count must be available right after Open, and First
  // must return to the start after the last row was passed.
  query.UniDirectional = false;
  query.SetSQL("SELECT id FROM " + t + " ORDER BY id");
  query.Open();
  EXPECT_EQ(query.RecordCount(), 5);
  while (!query.Eof()) query.Next();
  query.First();
  EXPECT_EQ(query.Field(0).AsInteger(), 0);
  // UniDirectional is left at its default, which must be forward-only. First is allowed while
  // still on the first row, but must throw once Next has moved on.
  uni::TQuery forward(connection_);
  forward.SetSQL("SELECT id FROM " + t + " ORDER BY id");
  forward.Open();
  forward.First();
  forward.Next();
  EXPECT_EQ(forward.Field(0).AsInteger(), 1);
  EXPECT_THROW(forward.First(), EDatabaseError);
  uni::TQuery empty(connection_);
  // The columns must be known even when no row comes back.
  empty.SetSQL("SELECT id FROM " + t + " WHERE 0=1");
  empty.Open();
  EXPECT_TRUE(empty.Eof());
  EXPECT_EQ(empty.FieldCount(), 1);
}

// One table read several ways that must agree: its column metadata, SELECT *, named columns,
// count(*), a false condition, its index metadata, and two connections reading it on two threads.
// Databases the suite cannot write name an existing table; the others get a scratch one.
TEST_P(ConformanceTest, ReadingATableAgreesWithItsMetadata) {
  std::string name = GetParam().existingTable;
  if (name.empty()) {
    if (ReadOnly()) GTEST_SKIP() << GetParam().name << " names no existing table to read";
    // The scratch table includes a NULL label, so reading it also passes over a NULL.
    name = "pel_existing";
    const std::string t = Table(name, "id " + Column(kInteger) + " NOT NULL PRIMARY KEY, label " + Column(kVarChar));
    Exec("INSERT INTO " + t + " (id, label) VALUES (1, 'one')");
    Exec("INSERT INTO " + t + " (id, label) VALUES (2, NULL)");
  }
  const TStrings tables = connection_.GetTableNames();
  EXPECT_NE(std::find(tables.begin(), tables.end(), name), tables.end()) << name;

  auto columns = connection_.OpenMetadata("COLUMNS", {"TABLE_NAME=" + name});
  std::vector<std::string> names;
  for (; !columns->Eof(); columns->Next()) {
    names.push_back(columns->FieldByName("Column_Name").AsString());
    // Positions start at 1: the name was just added, so the first column is compared with 1.
    EXPECT_EQ(columns->FieldByName("POSITION").AsInteger(), static_cast<int>(names.size()));
    EXPECT_FALSE(columns->FieldByName("Data_Type").AsString().empty());
  }
  // Must stop the test here, because front() and back() are used below and are undefined on an
  // empty vector.
  ASSERT_FALSE(names.empty());

  uni::TQuery all(connection_);
  all.SetSQL("SELECT * FROM " + Q(name));
  all.Open();
  ASSERT_EQ(all.FieldCount(), static_cast<int>(names.size()));
  for (int i = 0; i < all.FieldCount(); ++i) EXPECT_EQ(all.Field(i).FieldName(), names[static_cast<size_t>(i)]);
  int64_t rows = 0;
  for (; !all.Eof(); all.Next()) ++rows;
  // An existing table named by a context must therefore hold at least one row.
  EXPECT_GT(rows, 0);
  EXPECT_EQ(Count(Q(name)), rows);

  uni::TQuery some(connection_);
  // Last column first, so the fields must follow the SELECT list and not the table's order; for
  // the scratch table that is label, id.
  some.SetSQL("SELECT " + Q(names.back()) + ", " + Q(names.front()) + " FROM " + Q(name));
  some.Open();
  ASSERT_EQ(some.FieldCount(), 2);
  EXPECT_EQ(some.Field(0).FieldName(), names.back());
  int64_t someRows = 0;
  for (; !some.Eof(); some.Next()) ++someRows;
  EXPECT_EQ(someRows, rows);

  uni::TQuery none(connection_);
  none.SetSQL("SELECT * FROM " + Q(name) + " WHERE 0=1");
  none.Open();
  EXPECT_TRUE(none.Eof());
  EXPECT_EQ(none.FieldCount(), all.FieldCount());

  std::set<std::string> indexNames;
  auto indexes = connection_.OpenMetadata("Indexes", {"TABLE_NAME=" + name});
  for (; !indexes->Eof(); indexes->Next()) indexNames.insert(indexes->FieldByName("INDEX_NAME").AsString());
  auto indexColumns = connection_.OpenMetadata("IndexColumns", {"TABLE_NAME=" + name});
  for (; !indexColumns->Eof(); indexColumns->Next()) {
    const std::string index = indexColumns->FieldByName("INDEX_NAME").AsString();
    const std::string column = indexColumns->FieldByName("COLUMN_NAME").AsString();
    const std::string order = indexColumns->FieldByName("SORT_ORDER").AsString();
    // A table without indexes passes, as both loops are then empty. Otherwise each index column
    // must name an index and a table column that the other metadata reported.
    EXPECT_TRUE(indexNames.count(index)) << index;
    EXPECT_NE(std::find(names.begin(), names.end(), column), names.end()) << index << " on " << column;
    EXPECT_TRUE(order == "ASC" || order == "DESC") << order;
  }
}

// The context name becomes part of the test name, so it must be unique and use only characters
// GoogleTest accepts there, letters, digits and underscores. It is also the provider name expected
// in errors.
INSTANTIATE_TEST_SUITE_P(Drivers, ConformanceTest, ::testing::ValuesIn(DriverContexts()),
                         [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace pellorin::testing
