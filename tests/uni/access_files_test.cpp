// The "Access" driver against the real Access files of ../shared/testdata/access: every table of
// every file compared with what mdbtools' own utilities (mdb-tables, mdb-count, mdb-export,
// mdb-schema) print, known values checked exactly, the statements the program sends, the ones
// that must fail, damaged files, and two threads reading at once.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <thread>

#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/date_time.h"
#include "platform/text.h"
#include "tests/uni/mdbtools.h"
#include "uni/connection.h"

namespace pellorin::testing {
namespace {

using uni::EDatabaseError;
using uni::TConnection;
using uni::TFieldType;
using uni::TQuery;
using uni::TValue;
using uni::TValueKind;



// Writes two uppercase digits per byte, high half first, so the byte 0xA2 becomes "A2". The loop
// variable is unsigned because a plain char of 0x80 or more may be negative and would index before
// kHex. ExactTextOfExport turns mdb-export's digits to upper case to match.
std::string Hex(std::string_view bytes) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string text;
  for (unsigned char c : bytes) text += {kHex[c >> 4], kHex[c & 15]};
  return text;
}

// Folds in one byte at a time, XOR before multiply, and lets the product wrap modulo 2^64. The
// hashes written into KnownValuesReadExactly come from exactly these constants and this order, so
// a change here means recomputing them. An empty input gives the starting value.
uint64_t Fnv1a(std::string_view bytes) {
  uint64_t h = 1469598103934665603ull;
  for (unsigned char c : bytes) h = (h ^ c) * 1099511628211ull;
  return h;
}

// A value with its kind, exactly: "int:2", "float:444.555", "bcd:3.5000", "date:1974-09-21",
// "bool:1", "str:abc", "bytes:00FF"; long texts and bytes as their length and FNV-1a hash.
std::string Render(const TValue& v) {
  // Room for the longest hash text: "#", up to 20 digits of length, ":", 16 hexadecimal digits and
  // the terminating zero make 39 characters.
  char hash[64];
  switch (v.Kind()) {
    case TValueKind::kNull:
      return "null";
    // Both integer kinds print alike, so an expected "int:42" does not say which of the two the
    // driver chose; FieldDefinitionsAndColumnMetadata checks the column types separately.
    case TValueKind::kInteger:
    case TValueKind::kLargeInt:
      return "int:" + std::to_string(v.AsLargeInt());
    case TValueKind::kFloat:
      return "float:" + uni::FloatToText(v.AsFloat());
    case TValueKind::kBcd:
      return "bcd:" + uni::BcdToString(v.AsBcd());
    case TValueKind::kDateTime:
      return "date:" + uni::DateTimeToIsoText(v.AsDateTime());
    case TValueKind::kBoolean:
      return std::string("bool:") + (v.AsBoolean() ? "1" : "0");
    case TValueKind::kString:
    case TValueKind::kBytes: {
      const std::string prefix = v.Kind() == TValueKind::kString ? "str" : "bytes";
      // The limit counts stored bytes, not characters or hexadecimal digits: 64 bytes still print
      // in full, as 128 digits for binary data, and 65 turn into a hash. In the hashed form "#"
      // stands where ":" would, as in "str#5000:c3733cc1bd929492", so the two forms cannot be
      // confused.
      if (v.Text().size() <= 64)
        return prefix + ":" + (v.Kind() == TValueKind::kString ? v.Text() : Hex(v.Text()));
      std::snprintf(hash, sizeof hash, "#%zu:%016llx", v.Text().size(),
                    static_cast<unsigned long long>(Fnv1a(v.Text())));
      return prefix + hash;
    }
    // A kind without a case of its own gets the prefix "other:", which no expected value uses, so
    // it shows up as a mismatch instead of passing for a known kind.
    default:
      return "other:" + v.AsString();
  }
}

uni::TConnectionParams AccessParams(const std::string& path) {
  uni::TConnectionParams params;
  params.ProviderName = "Access";
  params.Database = path;
  return params;
}

// The caller owns the open connection and must keep the pointer while using references into it. A
// failed Connect throws out of here, so tests that expect a failure build the TConnection
// themselves inside ErrorOf.
std::unique_ptr<TConnection> Connected(const std::string& path) {
  auto connection = std::make_unique<TConnection>(AccessParams(path));
  connection->Connect();
  return connection;
}

struct TResult {
  // Belongs position by position to the rows: rows[r][i] is a value of the column fields[i].
  std::vector<uni::TFieldDef> fields;
  std::vector<std::vector<TValue>> rows;
};

// Runs the statement to its end and keeps the rows after the query is gone. The field definitions
// are taken right after Open, before the loop, so a statement without rows, such as one with
// "where 0=1", still reports its columns. Errors pass through to the caller.
TResult Select(TConnection& connection, const std::string& sql) {
  TQuery query(connection);
  query.SetSQL(sql);
  query.Open();
  TResult result{query.FieldDefs(), {}};
  for (; !query.Eof(); query.Next()) {
    std::vector<TValue> row;
    for (int i = 0; i < query.FieldCount(); ++i) row.push_back(query.Field(i).Value());
    result.rows.push_back(std::move(row));
  }
  return result;
}

// The message of the EDatabaseError a call throws, or "no error".
template <typename F>
std::string ErrorOf(F&& call) {
  // Besides returning the message, this checks that the error names the Access provider and
  // carries the library error code, so each failure that goes through here is checked for both.
  // Exceptions of other types are not caught and fail the test. Callers compare with "no error" to
  // see that nothing was thrown.
  try {
    call();
  } catch (const EDatabaseError& e) {
    EXPECT_EQ(e.Provider(), "Access");
    EXPECT_EQ(e.NativeCode(), uni::kLibraryError);
    return e.what();
  }
  return "no error";
}

class AccessFilesTest : public ::testing::Test {
 protected:
  // A skip in SetUp keeps the test body from running. The driver is looked for first, then one
  // file that stands for the whole folder of test data; a single other file missing from it makes
  // the test that opens it fail.
  void SetUp() override {
    if (!HasAccessDriver())
      GTEST_SKIP() << "this build has no Access driver (mdbtools-dev missing)";
    if (!Readable(kDataDir + "/testV2003.mdb"))
      GTEST_SKIP() << "the Access test files are absent: " << kDataDir;
  }
  void NeedMdbTools() {
    if (!HaveMdbTools())
      GTEST_SKIP()
          << "mdbtools' utilities (mdb-tables, mdb-count, mdb-export, mdb-schema) are absent";
  }
  std::string File(const std::string& name) { return kDataDir + "/" + name; }
};

// --- Tables and row counts ---

TEST_F(AccessFilesTest, TablesEqualMdbTablesAndCountsEqualMdbCount) {
  NeedMdbTools();
  for (const std::string& name : TestFiles()) {
    SCOPED_TRACE(name);
    const auto owner = Connected(File(name));
    TConnection& connection = *owner;
    std::istringstream listed(*RunTool("mdb-tables -1 " + ShellQuote(File(name))));
    TStrings expected;
    // mdb-tables lists MSysCompactError (indexTestV2007.accdb), a system table that passes
    // libmdb's user-table test; the driver leaves every MSys* table out.
    for (std::string line; std::getline(listed, line);) {
      if (!line.empty() && !line.starts_with("MSys")) expected.push_back(line);
    }
    EXPECT_EQ(connection.GetTableNames(), expected);
    // The connection was opened with a full path, but the one database it reports is the bare file
    // name, without the folder.
    EXPECT_EQ(connection.GetDatabaseNames(), TStrings{name});
    for (const std::string& table : expected) {
      const auto counted = RunTool("mdb-count " + ShellQuote(File(name)) + " " + ShellQuote(table));
      ASSERT_TRUE(counted) << table;
      // The brackets let any table name through, including ones that are SQL words, such as Table
      // in bigint.accdb.
      TResult result = Select(connection, "SELECT count(*) FROM [" + table + "]");
      ASSERT_EQ(result.rows.size(), 1u);
      // std::stoll stops at the first character that is not a digit, so the line break after the
      // tool's number does no harm.
      EXPECT_EQ(result.rows[0][0].AsLargeInt(), std::stoll(*counted)) << table;
    }
  }
}

// --- Values against mdb-export ---


constexpr const char* kNullMarker = "@@NULL@@";

// Gives decimals of equal value one spelling, since the two sides may print different numbers of
// trailing zeros: "3.5000" becomes "3.5", "0.0000" becomes "0." and then "0", and "-0.00" ends as
// "0".
std::string CanonicalDecimal(std::string t) {
  // Zeros are stripped only behind a decimal point; without this test "100" would shrink to "1".
  // The point itself also ends the stripping loop.
  if (t.find('.') != std::string::npos) {
    while (t.back() == '0') t.pop_back();
    if (t.back() == '.') t.pop_back();
  }
  return t == "-0" ? "0" : t;
}

// The text of a value in a column that compares exactly, as mdb-export prints it; empty for
// Double, Single and dates, which compare by value. Rows are matched up by these texts, since
// the two sides list rows in different orders: mdb-export an overflowed row where its data lies
// (overflowTestV2003.mdb), the driver where its row pointer lies, in the table's own order.
std::string ExactText(const uni::TFieldDef& def, const TValue& v) {
  // NULL is handled before the type, so a NULL Double or date gives the marker and not the empty
  // text. That makes NULL part of the row's sort key and sends it to the exact comparison instead
  // of SameByValue.
  if (v.IsNull()) return kNullMarker;
  switch (def.DataType) {
    case TFieldType::ftFloat:
    case TFieldType::ftDateTime:
      return {};
    case TFieldType::ftBoolean:
      return v.AsBoolean() ? "1" : "0";
    case TFieldType::ftBlob:
    case TFieldType::ftVarBytes:
      return Hex(v.Text());
    // Only this type is brought to canonical form. Currency columns are ftCurrency and fall to the
    // default, where the text must agree with mdb-export's to the last zero.
    case TFieldType::ftFMTBcd:
      return CanonicalDecimal(uni::BcdToString(v.AsBcd()));
    default:
      return v.AsString();
  }
}

// The counterpart of ExactText for mdb-export's side. The two must treat each type alike: if one
// gave a text where the other gives an empty one, the row keys would differ, the sorted rows would
// be paired wrongly and many unrelated columns would be reported.
std::string ExactTextOfExport(const uni::TFieldDef& def, const std::string& text) {
  if (text == kNullMarker) return text;
  switch (def.DataType) {
    case TFieldType::ftFloat:
    case TFieldType::ftDateTime:
      return {};
    case TFieldType::ftBlob:
    case TFieldType::ftVarBytes:
      return AsciiUpperCase(text);
    case TFieldType::ftFMTBcd:
      return CanonicalDecimal(text);
    default:
      return text;
  }
}

// Whether a Double or date equals what mdb-export printed: Double to the 16 significant digits
// it prints (Single to its 8), dates to the whole second it prints.
bool SameByValue(const uni::TFieldDef& def, const TValue& v, const std::string& text) {
  // A TDateTime counts days, so the difference times 86400 is in seconds. Half a second is allowed
  // because the export has whole seconds only: a stored time of 10:00:00.4 matches "10:00:00". The
  // small extra absorbs rounding in the subtraction. Text that does not parse returns false before
  // theirs is read.
  if (def.DataType == TFieldType::ftDateTime) {
    TDateTime theirs;
    return uni::TryIsoTextToDateTime(text, theirs) &&
           std::fabs(theirs - v.AsDateTime()) * 86400.0 <= 0.5 + 1e-6;
  }
  const double theirs = std::stod(text), mine = v.AsFloat();
  // The column's type does not tell Single from Double here, so the value decides: one that
  // survives the trip through float, such as 0.5, counts as Single, while 444.555 does not. A
  // Double that happens to fit a float gets the wider tolerance too.
  const bool single = static_cast<double>(static_cast<float>(mine)) == mine;
  // The tolerance is relative. Rounding to 8 significant digits is off by at most 5e-8 of the
  // value, the worst case being just above a power of ten; for 16 digits it is 5e-16, within the
  // 1e-15 allowed. For a value of 0 the tolerance is 0, so the export must say 0 as well.
  return std::fabs(theirs - mine) <= std::fabs(mine) * (single ? 5e-8 : 1e-15);
}

// Columns whose values mdb-export cannot print; KnownValuesReadExactly checks them instead.
const std::set<std::string> kNotExported = {
    // Large Number: mdb-export prints NULL ("mdb_col_to_string called on unsupported data
    // type 19").
    "bigint.accdb/Table/Numeric",
    // Version history, multi-valued and attachment columns: mdb-export prints the key into the
    // hidden table that holds the values; the driver reads these columns as NULL.
    "complexDataTestV2007.accdb/Table1/VersionHistory_F5F8918F-0A3F-4DA9-AE71-184EE5012880",
    "complexDataTestV2007.accdb/Table1/multi-value-data",
    "complexDataTestV2007.accdb/Table1/attach-data",
};

// Both sides are read completely, each row is reduced to a key of its exactly comparable columns,
// both key lists are sorted, and the rows that land at the same place are compared column by
// column. A failed ASSERT leaves the whole test, so the files after it go unchecked; a failed
// EXPECT does not.
TEST_F(AccessFilesTest, EveryValueEqualsMdbExport) {
  NeedMdbTools();
  for (const std::string& name : TestFiles()) {
    const auto owner = Connected(File(name));
    TConnection& connection = *owner;
    for (const std::string& table : connection.GetTableNames()) {
      SCOPED_TRACE(name + " / " + table);
      // NULL as a marker no value holds, binary and OLE values as hexadecimal, dates in full.
      const auto exported = RunTool("mdb-export -0 " + std::string(kNullMarker) +
                                    " -b hex -D '%Y-%m-%d %H:%M:%S' -T '%Y-%m-%d %H:%M:%S' " +
                                    ShellQuote(File(name)) + " " + ShellQuote(table));
      ASSERT_TRUE(exported);
      std::vector<std::vector<std::string>> theirs = ParseCsv(*exported);
      ASSERT_FALSE(theirs.empty());
      // A copy, not a reference: the next statement erases the first row, and the remaining rows
      // move up into its place.
      const std::vector<std::string> header = theirs.front();
      theirs.erase(theirs.begin());
      const TResult mine = Select(connection, "SELECT * FROM [" + table + "]");
      const std::vector<uni::TFieldDef>& defs = mine.fields;
      ASSERT_EQ(defs.size(), header.size());
      std::vector<bool> compared(defs.size());
      for (size_t i = 0; i < defs.size(); ++i) {
        EXPECT_EQ(defs[i].Name, header[i]);
        // The lookup key is file, table and column joined by "/", the form of the entries in
        // kNotExported. The column's name and its presence are still checked; just its values are
        // left out.
        compared[i] = !kNotExported.count(name + "/" + table + "/" + defs[i].Name);
      }
      // The pairing below walks both key lists with one index, so the counts have to agree before
      // it starts.
      ASSERT_EQ(mine.rows.size(), theirs.size());
      std::vector<std::pair<std::string, size_t>> mineKeys, theirKeys;
      for (size_t r = 0; r < mine.rows.size(); ++r) {
        // Checked for each exported row before its cells are indexed by column number.
        ASSERT_EQ(theirs[r].size(), defs.size()) << "exported row " << r;
        std::string mineKey, theirKey;
        for (size_t i = 0; i < defs.size(); ++i) {
          if (!compared[i]) continue;
          // The separator keeps neighbouring columns apart; without it "ab","c" and "a","bc" would
          // give the same key. A Double or date adds just the separator, since its text may differ
          // between the two sides and would upset the sorting.
          mineKey += ExactText(defs[i], mine.rows[r][i]) + '\x1F';
          theirKey += ExactTextOfExport(defs[i], theirs[r][i]) + '\x1F';
        }
        // The row number travels with the key so that the row can be found again after sorting. It
        // also breaks ties: rows with equal keys are paired in the order in which each side listed
        // them.
        mineKeys.emplace_back(mineKey, r);
        theirKeys.emplace_back(theirKey, r);
      }
      std::sort(mineKeys.begin(), mineKeys.end());
      std::sort(theirKeys.begin(), theirKeys.end());
      for (size_t k = 0; k < mineKeys.size(); ++k) {
        const std::vector<TValue>& row = mine.rows[mineKeys[k].second];
        const std::vector<std::string>& text = theirs[theirKeys[k].second];
        for (size_t i = 0; i < defs.size(); ++i) {
          if (!compared[i]) continue;
          SCOPED_TRACE("row " + std::to_string(mineKeys[k].second) + ", column " + defs[i].Name);
          const std::string exact = ExactText(defs[i], row[i]);
          // The marker is tested as well because a Double or date may be NULL on mdb-export's side
          // only. The driver's text is then empty, the comparison with the marker fails as it
          // should, and std::stod is not given a text that is no number.
          if (!exact.empty() || text[i] == kNullMarker) {
            EXPECT_EQ(exact, ExactTextOfExport(defs[i], text[i]));
          } else {
            EXPECT_TRUE(SameByValue(defs[i], row[i], text[i]))
                << Render(row[i]) << " vs " << text[i];
          }
        }
      }
    }
  }
}

// --- NOT NULL and indexes against mdb-schema ---


TEST_F(AccessFilesTest, NotNullAndIndexesEqualMdbSchema) {
  NeedMdbTools();
  const std::map<std::string, std::string>& kLibmdbWrong = LibmdbWrongIndexes();
  for (const std::string& name : TestFiles()) {
    SCOPED_TRACE(name);
    const auto schema = RunTool("mdb-schema --indexes " + ShellQuote(File(name)) + " postgres");
    ASSERT_TRUE(schema);
    const auto expected = ParseSchema(*schema);
    const auto owner = Connected(File(name));
    TConnection& connection = *owner;
    for (const std::string& table : connection.GetTableNames()) {
      SCOPED_TRACE(table);
      // The parsed schema is looked up by lower-case names, so table, column and index names from
      // the driver are all lowered before they are compared.
      const std::string lower = AsciiLowerCase(table);
      ASSERT_TRUE(expected.count(lower));
      const TSchemaTable& theirs = expected.at(lower);
      std::set<std::string> notNull;
      auto columns = connection.OpenMetadata("COLUMNS", {"TABLE_NAME=" + table});
      for (; !columns->Eof(); columns->Next()) {
        if (columns->FieldByName("NullAble").AsInteger() == 1) {
          notNull.insert(AsciiLowerCase(columns->FieldByName("Column_Name").AsString()));
        }
      }
      EXPECT_EQ(notNull, theirs.notNull);

      // Filled in two passes: "Indexes" gives each index its flags, then "IndexColumns" adds the
      // columns. Both go under the name mdb-schema would give the index, and schemaName carries
      // that translation from the first pass to the second.
      std::map<std::string, TSchemaIndex> mine;
      std::map<std::string, std::string> schemaName;  // index name -> mdb-schema's
      auto indexes = connection.OpenMetadata("Indexes", {"TABLE_NAME=" + table});
      for (; !indexes->Eof(); indexes->Next()) {
        const std::string index = indexes->FieldByName("INDEX_NAME").AsString();
        const bool primary = indexes->FieldByName("PRIMARY_KEY").AsInteger() == 1;
        // For Table1 a primary key becomes "table1_pkey" whatever its own name is, and an index
        // named A becomes "table1_a_idx".
        const std::string key =
            primary ? lower + "_pkey" : AsciiLowerCase(table + "_" + index + "_idx");
        schemaName[index] = key;
        mine[key].primary = primary;
        // mdb-schema writes a primary key as a constraint, which says nothing of uniqueness.
        mine[key].unique = !primary && indexes->FieldByName("UNIQUE").AsInteger() == 1;
      }
      auto keys = connection.OpenMetadata("IndexColumns", {"TABLE_NAME=" + table});
      for (int last = 0; !keys->Eof(); keys->Next()) {
        // An index name that the first pass did not report is translated to an empty key. Its
        // columns then create an extra entry in mine, which the comparison of sizes below catches.
        const std::string key = schemaName[keys->FieldByName("INDEX_NAME").AsString()];
        const int position = keys->FieldByName("COLUMN_POSITION").AsInteger();
        // Requires the rows to come index by index with positions counted from 1: 1, 2, 1 passes,
        // while 1, 3 fails. Because last starts at 0, the first row must have position 1. The
        // order matters, since the columns are appended as they arrive.
        EXPECT_TRUE(position == 1 || position == last + 1);
        last = position;
        std::string column = AsciiLowerCase(keys->FieldByName("COLUMN_NAME").AsString());
        // The direction becomes part of the column's text, so a wrong sort order shows up as a
        // different column.
        if (keys->FieldByName("SORT_ORDER").AsString() == "DESC") column += " DESC";
        mine[key].columns.push_back(column);
      }
      // A copy, because the parsed schema is const and the columns that mdb-schema gets wrong are
      // filled in below.
      std::map<std::string, TSchemaIndex> want = theirs.indexes;
      for (auto& [key, index] : want) {
        const auto wrong = kLibmdbWrong.find(name + "/" + lower + "/" + key);
        if (wrong != kLibmdbWrong.end()) {
          // An index is corrected only while mdb-schema still gives no columns for it. Once the
          // tool prints some, this fails and tells the maintainer to drop the entry from the list,
          // so that an outdated exception cannot hide a difference.
          EXPECT_TRUE(index.columns.empty()) << "mdb-schema now gets " << key << " right";
          index.columns = {wrong->second};
        }
      }
      // Equal sizes together with the lookup of each wanted key in the loop below prove that both
      // sides have the same indexes, with none extra in the driver's answer.
      ASSERT_EQ(mine.size(), want.size());
      for (const auto& [key, index] : want) {
        SCOPED_TRACE(key);
        ASSERT_TRUE(mine.count(key));
        EXPECT_EQ(mine[key].primary, index.primary);
        EXPECT_EQ(mine[key].unique, index.unique);
        EXPECT_EQ(mine[key].columns, index.columns);
      }
    }
  }
}

// --- Known values, exactly ---

struct TKnownCase {
  const char* file;
  const char* sql;
  std::vector<std::vector<std::string>> rows;  // Render() of each value
};

// Checks the driver without mdbtools' utilities, so it also covers the columns they cannot print.
// Each value is compared by its Render text, which includes the kind: 3.5 read as a float instead
// of a decimal fails.
TEST_F(AccessFilesTest, KnownValuesReadExactly) {
  const std::vector<TKnownCase> cases = {
      // Text, Byte, Integer, Long, Double, Date/Time, Currency and a required Yes/No, on Jet 3,
      // Jet 4 and ACE.
      {"testV2003.mdb",
       "select * from Table1",
       {{"str:abcdefg", "str:hijklmnop", "int:2", "int:222", "int:333333333", "float:444.555",
         "date:1974-09-21", "bcd:3.5000", "bool:1"},
        {"str:a", "str:b", "int:0", "int:0", "int:0", "float:0", "date:1981-12-12", "bcd:0.0000",
         "bool:0"}}},
      {"testV1997.mdb",
       "select * from Table1",
       {{"str:a", "str:b", "int:0", "int:0", "int:0", "float:0", "date:1981-12-12", "bcd:0.0000",
         "bool:0"},
        {"str:abcdefg", "str:hijklmnop", "int:2", "int:222", "int:333333333", "float:444.555",
         "date:1974-09-21", "bcd:3.5000", "bool:1"}}},
      {"testV2007.accdb",
       "select A, H, I from Table1",
       {{"str:a", "bcd:0.0000", "bool:0"}, {"str:abcdefg", "bcd:3.5000", "bool:1"}}},
      // Decimal: the 17 stored bytes, precision 18 and scale 0 (libmdb swaps the two fields).
      {"fixedNumericTestV2000.mdb",
       "select * from test",
       {{"str:some data", "bcd:1", "bcd:0", "bcd:0", "bcd:4", "bcd:-1", "bcd:1"}}},
      {"fixedNumericTestV2003.mdb",
       "select * from test",
       {{"str:some data", "bcd:1", "bcd:0", "bcd:0", "bcd:4", "bcd:-1", "bcd:1"}}},
      {"fixedNumericTestV2010.accdb",
       "select * from test",
       {{"str:some data", "bcd:1", "bcd:0", "bcd:0", "bcd:4", "bcd:-1", "bcd:1"}}},
      // Large Number (mdb-export prints it as NULL) and Currency from its 64-bit count.
      {"bigint.accdb", "select * from [Table]", {{"int:1", "int:42"}}},
      {"currency.accdb", "select * from [Table]", {{"int:1", "bcd:42.0000"}}},
      // A 5000-character memo in a long-value chain, and a 22970-byte OLE object.
      {"longtext.accdb", "select * from Table1", {{"int:1", "str#5000:c3733cc1bd929492"}}},
      {"test2V2003.mdb",
       "select PROJ_ID, PROJ_OPT_CURRENCY_SYMBOL, RESERVED_BINARY_DATA from MSP_PROJECTS",
       {{"int:1", "str:\xC2\xA3", "bytes#22970:52946a65ac4c9b23"}}},
      // Attachment, multi-valued and version-history columns read NULL; memo values exactly.
      {"complexDataTestV2007.accdb",
       "select * from Table1",
       {{"str:row1", "null", "null", "null", "null", "null"},
        {"str:row2", "null", "str:row2-memo", "str:row2-memo", "null", "null"},
        {"str:row3", "null", "str:row3-memo", "str:row3-memo-again", "null", "null"},
        {"str:row4", "null", "str:row4-memo", "str:row4-memo", "null", "null"}}},
      // Overflowed rows in the table's own order (rows 3 and 5 live on other pages); the values of
      // the deleted column data2 are skipped.
      {"overflowTestV2003.mdb",
       "select data1, data3, data7, data9 from Table1",
       {{"str:row1col1", "null", "null", "null"},
        {"str:row2col1", "str:row2col3", "null", "null"},
        {"null", "str:row3col3", "null", "str:row3col9"},
        {"str:row4col1", "str:row4col2", "null", "null"},
        {"null", "str:row5col2", "null", "null"},
        {"null", "str:row6col2", "null", "null"},
        {"str:row7col1", "null", "str:row7col7", "null"}}},
      // Deleted columns: the row still holds their data; col1 was moved after the others.
      {"delColTestV2003.mdb",
       "select * from Table1",
       {{"int:0", "int:2", "str:foo", "str:foo2"}, {"int:3", "int:5", "str:bar", "str:bar2"}}},
      {"withdeletedcol.accdb",
       "select * from Table1",
       {{"int:1", "int:2", "int:4", "int:5", "int:6", "int:7", "int:0"}}},
      // Fixed-length text.
      {"fixedTextTestV2003.mdb",
       "select c_user_login, c_flag_, d_stamp_ from users",
       {{"str:CORE USER", "str:N", "date:2009-11-05 23:41:28"},
        {"str:admin", "str:N", "date:2009-10-22 03:57:13"}}},
  };
  // Each case opens a connection of its own. All rows are rendered first and compared as a whole,
  // so the order of the rows counts too: Table1 comes in opposite orders from testV2003.mdb and
  // testV1997.mdb.
  for (const TKnownCase& c : cases) {
    SCOPED_TRACE(std::string(c.file) + ": " + c.sql);
    const auto connection = Connected(File(c.file));
    const TResult result = Select(*connection, c.sql);
    std::vector<std::vector<std::string>> rows;
    for (const auto& row : result.rows) {
      rows.emplace_back();
      for (const TValue& v : row) rows.back().push_back(Render(v));
    }
    EXPECT_EQ(rows, c.rows);
  }
}

struct TFieldCase {
  const char* file;
  const char* table;
  const char* column;
  TFieldType type;
  // Zero where the type has no such property. Size is the length of a text column; a Currency
  // column reports precision 19 and scale 4 although its metadata leaves both NULL.
  int size, precision, scale;
  bool required;
  // The type name in the metadata's Data_Type. It is finer than the field type: ftWideString
  // stands for both VARCHAR and GUID, so the checks of Data_Length need both values.
  const char* odbcType;
};

// Each column is looked at twice, through the field definitions of an opened query and through the
// "COLUMNS" metadata, because the two do not report the same things.
TEST_F(AccessFilesTest, FieldDefinitionsAndColumnMetadata) {
  const std::vector<TFieldCase> cases = {
      {"testV2003.mdb", "Table1", "A", TFieldType::ftWideString, 50, 0, 0, false, "VARCHAR"},
      {"testV2003.mdb", "Table1", "C", TFieldType::ftByte, 0, 0, 0, false, "BYTE"},
      {"testV2003.mdb", "Table1", "D", TFieldType::ftSmallint, 0, 0, 0, false, "SMALLINT"},
      {"testV2003.mdb", "Table1", "E", TFieldType::ftInteger, 0, 0, 0, false, "INTEGER"},
      {"testV2003.mdb", "Table1", "F", TFieldType::ftFloat, 0, 0, 0, false, "DOUBLE"},
      {"testV2003.mdb", "Table1", "G", TFieldType::ftDateTime, 0, 0, 0, false, "DATETIME"},
      {"testV2003.mdb", "Table1", "H", TFieldType::ftCurrency, 0, 19, 4, false, "CURRENCY"},
      {"testV2003.mdb", "Table1", "I", TFieldType::ftBoolean, 0, 0, 0, true, "BIT"},
      {"testV2003.mdb", "Table3", "a", TFieldType::ftAutoInc, 0, 0, 0, false, "COUNTER"},
      {"testV2003.mdb", "Table4", "data", TFieldType::ftWideString, 38, 0, 0, false, "GUID"},
      {"testV1997.mdb", "Table1", "B", TFieldType::ftWideString, 100, 0, 0, false, "VARCHAR"},
      {"fixedNumericTestV2010.accdb", "test", "col2", TFieldType::ftFMTBcd, 0, 18, 0, false,
       "DECIMAL"},
      {"fixedNumericTestV2010.accdb", "test", "col1", TFieldType::ftWideMemo, 0, 0, 0, false,
       "LONGCHAR"},
      {"bigint.accdb", "Table", "Numeric", TFieldType::ftLargeint, 0, 0, 0, false, "BIGINT"},
      {"test2V2003.mdb", "MSP_PROJECTS", "RESERVED_BINARY_DATA", TFieldType::ftBlob, 0, 0, 0, false,
       "LONGBINARY"},
      {"fixedTextTestV2003.mdb", "users", "c_flag_", TFieldType::ftWideString, 1, 0, 0, true,
       "VARCHAR"},
      {"complexDataTestV2007.accdb", "Table1", "attach-data", TFieldType::ftWideMemo, 0, 0, 0,
       false, "LONGCHAR"},
      {"withdeletedcol.accdb", "Table1", "col1", TFieldType::ftInteger, 0, 0, 0, true, "INTEGER"},
  };
  for (const TFieldCase& c : cases) {
    SCOPED_TRACE(std::string(c.file) + " " + c.table + "." + c.column);
    const auto connection = Connected(File(c.file));
    TQuery query(*connection);
    // The condition is false for every row, so the statement yields the field definitions without
    // data. The brackets are needed for names such as attach-data.
    query.SetSQL(std::string("select [") + c.column + "] from [" + c.table + "] where 0=1");
    query.Open();
    const uni::TFieldDef& d = query.FieldDefs().at(0);
    // Compared by name so that a failure prints readable types.
    EXPECT_EQ(uni::FieldTypeName(d.DataType), uni::FieldTypeName(c.type));
    EXPECT_EQ(d.Size, c.size);
    EXPECT_EQ(d.Precision, c.precision);
    EXPECT_EQ(d.Scale, c.scale);
    EXPECT_EQ(d.Required, c.required);
    // The restriction may come quoted, in any case.
    for (const std::string& restriction :
         {std::string(c.table), "[" + AsciiUpperCase(c.table) + "]",
          "\"" + AsciiLowerCase(c.table) + "\""}) {
      auto columns = connection->OpenMetadata("COLUMNS", {"TABLE_NAME=" + restriction});
      bool found = false;
      for (; !columns->Eof(); columns->Next()) {
        // Whatever the spelling of the restriction, the answer carries the table's name as the
        // file stores it: asking for [TABLE1] returns Table1.
        EXPECT_EQ(columns->FieldByName("TABLE_NAME").AsString(), c.table);
        if (columns->FieldByName("Column_Name").AsString() != c.column) continue;
        found = true;
        EXPECT_EQ(columns->FieldByName("Data_Type").AsString(), c.odbcType);
        // A GUID column is an ftWideString of size 38 in the field definitions, yet its metadata
        // has no length, so the field type alone does not decide this.
        const bool sized =
            c.type == TFieldType::ftWideString && std::string(c.odbcType) == "VARCHAR";
        EXPECT_EQ(columns->FieldByName("Data_Length").IsNull(), !sized);
        if (sized) {
          EXPECT_EQ(columns->FieldByName("Data_Length").AsInteger(), c.size);
        }
        // Currency is left out on purpose: its precision and scale appear in the field definition,
        // while the metadata has NULL for both.
        const bool decimal = c.type == TFieldType::ftFMTBcd;
        EXPECT_EQ(columns->FieldByName("Data_Precision").IsNull(), !decimal);
        EXPECT_EQ(columns->FieldByName("Data_Scale").IsNull(), !decimal);
        if (decimal) {
          EXPECT_EQ(columns->FieldByName("Data_Precision").AsInteger(), c.precision);
          EXPECT_EQ(columns->FieldByName("Data_Scale").AsInteger(), c.scale);
        }
        // Inverted for Access: 1 means NOT NULL.
        EXPECT_EQ(columns->FieldByName("NullAble").AsInteger(), c.required ? 1 : 0);
      }
      // Without this a restriction that matched nothing would pass, since the loop above would
      // have no rows to check.
      EXPECT_TRUE(found) << restriction;
    }
  }
  const auto connection = Connected(File("testV2003.mdb"));
  // An unknown table gives an empty answer and not an error, unlike a select from it, which fails
  // with "not found".
  EXPECT_TRUE(connection->OpenMetadata("COLUMNS", {"TABLE_NAME=NoSuchTable"})->Eof());
  EXPECT_EQ(connection->OpenMetadata("COLUMNS", {})->RecordCount(), 9 + 89 + 2 + 2);
  EXPECT_NE(
      ErrorOf([&] { connection->OpenMetadata("Procedures", {}); }).find("Unknown metadata kind"),
      std::string::npos);
}

// --- Statements ---

struct TStatementCase {
  const char* file;
  const char* sql;
  // The column names as the table stores them, in the order selected: "[c], "A", `d`" gives C, A,
  // D. A count(*) column is called Expr1000.
  std::vector<std::string> fields;
  std::vector<std::vector<std::string>> rows;  // Render() of each value
};

// Covers statements that must succeed, checking both the column names and the rendered rows in
// order. A statement moved between this list and the one in StatementsThatFailSayWhy marks a
// change in what the driver accepts.
TEST_F(AccessFilesTest, StatementsTheProgramSendsAndFreeQueries) {
  const std::vector<std::string> all = {"A", "B", "C", "D", "E", "F", "G", "H", "I"};
  const std::vector<TStatementCase> cases = {
      // The four forms the program sends, read by the driver itself; names in any quoting and case.
      {"testV2003.mdb",
       "select A, C from Table1",
       {"A", "C"},
       {{"str:abcdefg", "int:2"}, {"str:a", "int:0"}}},
      {"testV2003.mdb",
       "SELECT [c], \"A\", `d` FROM [TABLE1]",
       {"C", "A", "D"},
       {{"int:2", "str:abcdefg", "int:222"}, {"int:0", "str:a", "int:0"}}},
      {"testV2003.mdb", "Select * From table1 Where 0=1", all, {}},
      {"testV2003.mdb", "select count(*) from Table1", {"Expr1000"}, {{"int:2"}}},
      {"testV2003.mdb", "select count(*) from \"Table1\" where 0 = 1", {"Expr1000"}, {{"int:0"}}},
      {"testV2003.mdb",
       "select * from Table1 where 1=1;",
       all,
       {{"str:abcdefg", "str:hijklmnop", "int:2", "int:222", "int:333333333", "float:444.555",
         "date:1974-09-21", "bcd:3.5000", "bool:1"},
        {"str:a", "str:b", "int:0", "int:0", "int:0", "float:0", "date:1981-12-12", "bcd:0.0000",
         "bool:0"}}},
      {"testV2003.mdb", "select top 1 A from Table1", {"A"}, {{"str:abcdefg"}}},
      {"testV2003.mdb", "select A from Table1 limit 1", {"A"}, {{"str:abcdefg"}}},
      // Free queries: libmdbsql chooses the rows.
      {"testV2003.mdb",
       "select A, H from Table1 where C = 2",
       {"A", "H"},
       {{"str:abcdefg", "bcd:3.5000"}}},
      {"testV2003.mdb", "select A from Table1 where 2 = C", {"A"}, {{"str:abcdefg"}}},
      {"testV2003.mdb",
       "select A from Table1 where E > 100 and D < 1000",
       {"A"},
       {{"str:abcdefg"}}},
      {"testV2003.mdb",
       "select A from Table1 where F > 444.5 -- a comment",
       {"A"},
       {{"str:abcdefg"}}},
      {"testV2003.mdb", "select A from Table1 where F <= 444.5", {"A"}, {{"str:a"}}},
      {"testV2003.mdb", "select A from Table1 where A ilike 'ABC%'", {"A"}, {{"str:abcdefg"}}},
      {"testV2003.mdb", "select A from Table1 where I = 0", {"A"}, {{"str:a"}}},
      {"testV2003.mdb", "select A from Table1 where not (I = 0)", {"A"}, {{"str:abcdefg"}}},
      {"testV2003.mdb",
       "select A from Table1 where I <> 0 or I = 0",
       {"A"},
       {{"str:abcdefg"}, {"str:a"}}},
      {"testV2003.mdb",
       "select A from Table1 where C >= 0 and 1 = 1",
       {"A"},
       {{"str:abcdefg"}, {"str:a"}}},
      {"testV2003.mdb", "select top 1 A from Table1 where C >= 0", {"A"}, {{"str:abcdefg"}}},
      {"testV2003.mdb", "select * from Table1 where C = 2 and 1 = 0", all, {}},
      {"testV1997.mdb",
       "select A, B from Table1 where D = 222",
       {"A", "B"},
       {{"str:abcdefg", "str:hijklmnop"}}},
      // A NULL in a compared column never matches, though libmdbsql lets it match "<".
      {"test2V2003.mdb", "select PROJ_ID from MSP_PROJECTS where PROJ_TYPE < 5", {"PROJ_ID"}, {}},
      {"test2V2003.mdb",
       "select PROJ_ID, PROJ_NAME from MSP_PROJECTS where PROJ_OPT_CURRENCY_DIGITS = 2",
       {"PROJ_ID", "PROJ_NAME"},
       {{"int:1", "str:Project1"}}},
      {"overflowTestV2003.mdb",
       "select data1 from Table1 where data1 ilike 'row%'",
       {"data1"},
       {{"str:row1col1"}, {"str:row2col1"}, {"str:row4col1"}, {"str:row7col1"}}},
  };
  for (const TStatementCase& c : cases) {
    SCOPED_TRACE(std::string(c.file) + ": " + c.sql);
    const auto connection = Connected(File(c.file));
    TResult result;
    // Caught here so that a statement refused by mistake is reported with its message and the
    // remaining cases still run; an exception that escaped would end the test.
    try {
      result = Select(*connection, c.sql);
    } catch (const EDatabaseError& e) {
      ADD_FAILURE() << e.what();
      continue;
    }
    std::vector<std::string> fields;
    for (const auto& f : result.fields) fields.push_back(f.Name);
    EXPECT_EQ(fields, c.fields);
    std::vector<std::vector<std::string>> rows;
    for (const auto& row : result.rows) {
      rows.emplace_back();
      for (const TValue& v : row) rows.back().push_back(Render(v));
    }
    EXPECT_EQ(rows, c.rows);
  }
}

struct TRefusedCase {
  const char* file;
  const char* sql;
  const char* message;  // a part of the error's message; beyond the forms the driver reads,
                        // the message also says "not supported on Access files"
};

TEST_F(AccessFilesTest, StatementsThatFailSayWhy) {
  constexpr const char* kNotSupported = "not supported on Access files";
  // Expected as the complete message, not as a part of it: the checks below compare with it for
  // equality.
  constexpr const char* kReadOnly = "Access files are read-only for now";
  const std::vector<TRefusedCase> cases = {
      // What libmdbsql cannot run.
      {"testV2003.mdb", "select A from Table1 order by A", "ORDER BY"},
      {"testV2003.mdb", "select * from Table1, Table2", "joins"},
      {"testV2003.mdb", "select * from Table1 inner join Table2 on Table1.A = Table2.column1",
       "joins"},
      {"testV2003.mdb", "select A as x from Table1", "aliases"},
      {"testV2003.mdb", "select * from Table1 t", "aliases"},
      {"testV2003.mdb", "select t.A from Table1", "qualified names"},
      {"testV2003.mdb", "select A + 1 from Table1", "expressions"},
      {"testV2003.mdb", "select max(C) from Table1", "functions"},
      {"testV2003.mdb", "select distinct A from Table1", "DISTINCT"},
      {"testV2003.mdb", "select A from Table1 group by A", "GROUP BY"},
      {"testV2003.mdb", "select A from Table1 union select column1 from Table2", "UNION"},
      {"testV2003.mdb", "select top 10 percent A from Table1", "PERCENT"},
      {"testV2003.mdb", "select A from Table1 where C between 1 and 3", "BETWEEN"},
      {"testV2003.mdb", "select A from Table1 where C in (1, 2)", "IN"},
      {"testV2003.mdb", "select * from (select A from Table1)", "subqueries"},
      {"testV2003.mdb", "select A from Table1 where C + 1 = 3", "expressions"},
      {"testV2003.mdb", "select A from Table1 where G > #1980-01-01#", "date literals"},
      // What libmdbsql would answer wrongly.
      {"testV2003.mdb", "select A from Table1 where H = 3.5", "Currency"},
      {"testV2003.mdb", "select A from Table1 where A is null", "IS NULL"},
      {"testV2003.mdb", "select A from Table1 where A is not null", "IS NULL"},
      {"testV2003.mdb", "select count(*) from Table1 where C = 2", "COUNT(*) with a WHERE"},
      {"testV2003.mdb", "select A from Table1 where A = 'a'", "case-sensitively"},
      {"testV2003.mdb", "select A from Table1 where A like 'a%'", "ILIKE"},
      {"testV2003.mdb", "select A from Table1 where G > '1980-01-01'", "Date/Time"},
      {"testV2003.mdb", "select A from Table1 where C = 2.5", "whole number"},
      {"testV2003.mdb", "select A from Table1 where C = '2'", "whole number"},
      {"testV2003.mdb", "select A from Table1 where C = E", "two columns"},
      {"testV2003.mdb", "select A from Table1 where I = 1", "Yes/No"},
      {"testV2003.mdb", "select A from Table1 where not (C = 2)", "may hold NULL"},
      {"testV2003.mdb", "select A from Table1 where C = 2 or D = 0", "may hold NULL"},
      {"longtext.accdb", "select ID from Table1 where LongText = 'x'", "Memo"},
      {"longtext.accdb", "select ID from Table1 where LongText ilike 'Lorem%'", "not Text"},
      // Statements that would change the file.
      {"testV2003.mdb", "INSERT INTO Table1 (A) VALUES ('x')", kReadOnly},
      {"testV2003.mdb", "update Table1 set C = 1", kReadOnly},
      {"testV2003.mdb", "delete from Table1", kReadOnly},
      {"testV2003.mdb", "create table t (a int)", kReadOnly},
      {"testV2003.mdb", "DROP TABLE Table1", kReadOnly},
      {"testV2003.mdb", "alter table Table1 add column z int", kReadOnly},
      {"testV2003.mdb", "select A into Copy1 from Table1", kReadOnly},
      {"testV2003.mdb", "BEGIN", kReadOnly},
      // Mistakes.
      {"testV2003.mdb", "", "empty"},
      {"testV2003.mdb", "SELEC nothing", "Syntax error"},
      {"testV2003.mdb", "select from Table1", "Syntax error"},
      {"testV2003.mdb", "select A from", "Syntax error"},
      {"testV2003.mdb", "select A from Table1 where A = 'open", "unterminated string"},
      {"testV2003.mdb", "select * from NoSuchTable", "Table \"NoSuchTable\" not found"},
      {"testV2003.mdb", "select Z from Table1", "Column \"Z\" not found"},
      {"testV2003.mdb", "select A from Table1 where Z = 1", "Column \"Z\" not found"},
  };
  for (const TRefusedCase& c : cases) {
    SCOPED_TRACE(std::string(c.file) + ": " + c.sql);
    const auto connection = Connected(File(c.file));
    TQuery query(*connection);
    query.SetSQL(c.sql);
    std::string sql;
    // ErrorOf returns only the message, so the inner handler first saves the statement the error
    // carries and then rethrows the same exception for ErrorOf to check.
    const std::string message = ErrorOf([&] {
      try {
        query.Open();
      } catch (const EDatabaseError& e) {
        sql = e.Sql();
        throw;
      }
    });
    EXPECT_NE(message.find(c.message), std::string::npos) << message;
    // Errors in the statement itself are exempt from the next check: they are the user's mistake,
    // so the message need not say that Access files lack a feature. The other refusals, except the
    // read-only one, must say so.
    const bool mistake = message.starts_with("Syntax error") ||
                         message.find("not found") != std::string::npos ||
                         message.find("empty") != std::string::npos;
    if (message != kReadOnly && !mistake) {
      EXPECT_NE(message.find(kNotSupported), std::string::npos) << message;
    }
    // The error carries the statement exactly as it was set, the empty one included.
    EXPECT_EQ(sql, c.sql);
    // A failed Open leaves the query closed, and the same object is then used again for Execute.
    EXPECT_FALSE(query.Active());
    // Execute refuses the same statements.
    EXPECT_NE(ErrorOf([&] { query.Execute(); }).find(c.message), std::string::npos);
  }

  const auto connection = Connected(File("testV2003.mdb"));
  TQuery parameters(*connection);
  parameters.SetSQL("select A from Table1 where C = :c");
  // The parameter has a value, so the failure can only be about parameters as such and not about a
  // missing value.
  parameters.Params().ParamByName("c").SetInteger(2);
  EXPECT_NE(ErrorOf([&] { parameters.Open(); }).find("Parameters are not supported"),
            std::string::npos);

  EXPECT_FALSE(connection->InTransaction());
  // Held as functions so that all four share one check. Commit and Rollback are called without an
  // open transaction and still give the read-only message. The bulk insert is refused by its
  // constructor, before any row is added.
  for (const auto& call : std::vector<std::function<void()>>{
           [&] { connection->StartTransaction(); }, [&] { connection->Commit(); },
           [&] { connection->Rollback(); },
           [&] {
             uni::TBulkInsert bulk(*connection, {"[Table1]", {"[A]"}, {TFieldType::ftWideString}});
           }}) {
    EXPECT_EQ(ErrorOf(call), kReadOnly);
  }
  // The refused StartTransaction must not leave the connection believing that a transaction is
  // open.
  EXPECT_FALSE(connection->InTransaction());
  // A closing bracket inside a name is doubled, so that it does not end the quoted name early.
  EXPECT_EQ(connection->QuoteIdentifier("a]b"), "[a]]b]");
}

// --- Damaged files ---

std::string ReadFile(const std::string& path) {
  // Binary mode keeps the bytes as they are. A file that cannot be opened gives an empty string,
  // not an error.
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void WriteFile(const std::string& path, std::string_view bytes) {
  // The stream is a temporary that closes at the end of the statement, so all bytes are in the
  // file before a caller opens it. An existing file is replaced.
  std::ofstream(path, std::ios::binary)
      .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// What the process writes to stderr while alive.
class TStderrRecorder {
 public:
  // Redirects file descriptor 2 itself and not a C++ stream, so that messages a C library prints
  // are caught as well. The old descriptor is duplicated first, because dup2 closes the one it
  // replaces.
  TStderrRecorder() : file_(std::tmpfile()), saved_(dup(2)) { dup2(fileno(file_), 2); }
  // Puts stderr back even when a failed ASSERT or an exception leaves the test early.
  ~TStderrRecorder() { Stop(); }
  std::string Stop() {
    // A negative saved_ marks a recorder that has already stopped, so a second call, such as the
    // destructor's after an explicit Stop, returns the same text without touching the closed
    // descriptors.
    if (saved_ < 0) return text_;
    // Text still buffered in stderr has to reach the temporary file before the descriptor is
    // switched back.
    std::fflush(stderr);
    dup2(saved_, 2);
    close(saved_);
    saved_ = -1;
    // The redirected descriptor shares its file position with file_, so after the writes it stands
    // at the end; reading has to begin at the start.
    std::rewind(file_);
    char buffer[4096];
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, file_)) > 0;) text_.append(buffer, n);
    std::fclose(file_);
    return text_;
  }

 private:
  FILE* file_;
  int saved_;
  std::string text_;
};

// Reads all of a file through the driver: every table's rows, count and metadata.
void ReadEverything(TConnection& connection) {
  // The results are thrown away, since with a damaged file it matters just that each read ends
  // normally or with an EDatabaseError. The first error leaves the function, and the tables after
  // it are not read.
  for (const std::string& table : connection.GetTableNames()) {
    Select(connection, "select * from [" + table + "]");
    Select(connection, "select count(*) from [" + table + "]");
    for (const char* kind : {"COLUMNS", "Indexes", "IndexColumns"})
      connection.OpenMetadata(kind, {"TABLE_NAME=" + table});
  }
}

// Writes damaged copies of a good file into a temporary folder, opens each one and reads what can
// be read. An error is welcome if it says what is wrong; a crash, another kind of exception or
// output on stderr is not.
TEST_F(AccessFilesTest, DamagedFilesFailCleanly) {
  // An array and not a pointer to a literal, because mkdtemp writes the folder's real name over
  // the X characters.
  char folder[] = "/tmp/pellorin-access-XXXXXX";
  ASSERT_NE(mkdtemp(folder), nullptr);
  const std::string dir = folder;
  const std::string good = ReadFile(File("testV2003.mdb"));
  // The cuts below count in pages of 4096 bytes, so the good file must consist of whole ones.
  ASSERT_EQ(good.size() % 4096, 0u);
  struct TDamage {
    std::string name;
    std::string bytes;
    const char*
        message;  // expected at Connect; nullptr: Connect may work, reading then fails or works
  };
  // These must fail at Connect. The cut at 100000 bytes falls inside a page, as 24 pages are 98304
  // bytes and 1696 are left over. The last case keeps the first page intact and fills the rest
  // with 0xFF, so the file has its proper size but no catalog.
  std::vector<TDamage> damages = {
      {"text.mdb", "This is not an Access database.\n", "is not an Access database"},
      {"empty.mdb", "", "is not an Access database"},
      {"header.mdb", good.substr(0, 0x20), "damaged or truncated"},
      {"odd-size.mdb", good.substr(0, 100000), "damaged or truncated"},
      {"two-pages.mdb", good.substr(0, 2 * 4096), "damaged or truncated"},
      {"no-catalog.mdb", good.substr(0, 4096) + std::string(good.size() - 4096, '\xFF'),
       "no system catalog"},
  };
  // Truncated at whole pages: the catalog or a table's pages lie beyond the end.
  for (size_t pages : {3, 4, 5, 8, 16, 30, 64, 100, 300, 700}) {
    // A cut of 3 pages keeps 12288 bytes. Where damage is noticed depends on which pages are gone,
    // so no message is fixed for Connect. A count beyond the end of the file would keep it whole,
    // since substr stops there.
    damages.push_back(
        {"pages-" + std::to_string(pages) + ".mdb", good.substr(0, pages * 4096), nullptr});
  }
  if (Readable(kOrders)) {
    // Half of a large table whose usage map lists map pages: some of them, and many data pages,
    // lie beyond the end.
    const std::string orders = ReadFile(kOrders);
    // The integer divisions run from left to right and round half the size down to a whole page:
    // 100000 bytes would give 50000, then 12 pages, then 49152 bytes.
    damages.push_back(
        {"orders-half.mdb", orders.substr(0, orders.size() / 2 / 4096 * 4096), nullptr});
  }
  // Started once the files to damage have been read, and stopped after the last failing Connect,
  // so it covers all the opening and reading in between.
  TStderrRecorder stderrText;
  for (const TDamage& d : damages) {
    SCOPED_TRACE(d.name);
    const std::string path = dir + "/" + d.name;
    WriteFile(path, d.bytes);
    TConnection connection(AccessParams(path));
    // The connection is declared outside the call because, when Connect succeeds, the same one is
    // read below.
    const std::string message = ErrorOf([&] { connection.Connect(); });
    if (d.message != nullptr) {
      EXPECT_NE(message.find(d.message), std::string::npos) << message;
      EXPECT_NE(message.find(path), std::string::npos) << message;
      EXPECT_FALSE(connection.Connected());
    } else if (connection.Connected()) {
      // Reading may succeed when the missing pages are not needed. Otherwise the message has to
      // name the trouble in one of these words, so that an unrelated error does not count as
      // detecting the damage.
      const std::string reading = ErrorOf([&] { ReadEverything(connection); });
      EXPECT_TRUE(reading == "no error" || reading.find("damaged") != std::string::npos ||
                  reading.find("truncated") != std::string::npos ||
                  reading.find("cannot") != std::string::npos)
          << reading;
    }
    // The connection may still be open here, which POSIX allows. The name has to go so that the
    // folder is empty for rmdir at the end.
    unlink(path.c_str());
  }
  // Missing, a folder, unreadable.
  EXPECT_NE(ErrorOf([&] {
              TConnection(AccessParams(dir + "/missing.mdb")).Connect();
            }).find("No such file"),
            std::string::npos);
  EXPECT_NE(ErrorOf([&] { TConnection(AccessParams(dir)).Connect(); }).find("not a regular file"),
            std::string::npos);
  EXPECT_NE(ErrorOf([&] { TConnection(AccessParams("")).Connect(); }).find("Database is empty"),
            std::string::npos);
  // Root may read a file whatever its mode, so the check would fail there for no fault of the
  // driver.
  if (geteuid() != 0) {
    const std::string locked = dir + "/locked.mdb";
    WriteFile(locked, good);
    chmod(locked.c_str(), 0);
    EXPECT_NE(
        ErrorOf([&] { TConnection(AccessParams(locked)).Connect(); }).find("Permission denied"),
        std::string::npos);
    unlink(locked.c_str());
  }
  EXPECT_EQ(stderrText.Stop(), "") << "libmdb's messages reached stderr";
  rmdir(dir.c_str());
}

// --- Threads ---

// A checksum of everything a connection reads from a file: rows, a free query and metadata.
uint64_t ReadAndSum(const std::string& path) {
  // Opens its own connection, so that calls on several threads share no connection object, just
  // the file and the library beneath.
  const auto connection = Connected(path);
  uint64_t sum = 0;
  for (const std::string& table : connection->GetTableNames()) {
    for (const auto& row : Select(*connection, "select * from [" + table + "]").rows) {
      // Multiplying before adding makes the order count: hashes a, b give 31a + b, and b, a give
      // 31b + a. The sum wraps modulo 2^64. Render puts the kind into the text, so a value read as
      // another kind changes the sum as well.
      for (const TValue& v : row) sum = sum * 31 + Fnv1a(Render(v));
    }
    auto indexes = connection->OpenMetadata("IndexColumns", {"TABLE_NAME=" + table});
    for (; !indexes->Eof(); indexes->Next())
      sum = sum * 31 + Fnv1a(indexes->FieldByName("COLUMN_NAME").AsString());
  }
  // The free query names tables and columns that these two files have, so the other files go
  // without one. It brings the code that evaluates conditions into the threaded run; its number of
  // rows is added to the sum.
  if (path.ends_with("orders250k.mdb")) {
    sum += Select(*connection, "select ID from Orders where Quantity = 248 and ID < 100000")
               .rows.size();
  } else if (path.ends_with("testV2003.mdb")) {
    sum += Select(*connection, "select A from Table1 where C = 2").rows.size();
  }
  return sum;
}

TEST_F(AccessFilesTest, ConnectionsOnSeveralThreadsReadTheSame) {
  std::vector<std::string> files = {File("testV2003.mdb"), File("test2V2003.mdb"),
                                    File("longtext.accdb"), File("testV1997.mdb")};
  if (Readable(kOrders)) files.push_back(kOrders);
  std::vector<uint64_t> expected;
  // Read on this thread before the others start, so the expected sums come from undisturbed reads.
  for (const std::string& f : files) expected.push_back(ReadAndSum(f));
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    // The thread number is captured by value because t changes while the threads run. The files,
    // expected sums and failure counter are captured by reference and stay alive until the joins
    // below.
    threads.emplace_back([&, t] {
      for (size_t k = 0; k < files.size() * 2; ++k) {
        // Each thread goes through the list twice from a different start, so that different files
        // are open at the same moment. With four files, thread 3 reads 3, 0, 1, 2 and then the
        // same again; with five, it starts 3, 4, 0.
        const size_t i = (k + static_cast<size_t>(t)) % files.size();
        // An exception that left the thread's function would end the whole process, so it is
        // counted as a failure instead.
        try {
          if (ReadAndSum(files[i]) != expected[i]) ++failures;
        } catch (const std::exception&) {
          ++failures;
        }
      }
    });
  }
  // All threads must have finished before the counter is read and the vectors they refer to are
  // destroyed.
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(failures.load(), 0);
}

}  // namespace
}  // namespace pellorin::testing
