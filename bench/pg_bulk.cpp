// Loads 250,000 rows shaped like an orders table into PostgreSQL three ways and prints rows per
// second: psql's \copy of a CSV file (what a user would otherwise run), TBulkInsert flushing every
// 300 rows (the program's transaction size), and TBulkInsert in one flush. Each way runs three
// times into an emptied table; the median is printed. Needs PELLORIN_TEST_PG_* (scripts/bench).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <unistd.h>

#include "platform/date_time.h"
#include "tests/support/test_servers.h"
#include "uni/connection.h"

namespace pellorin::uni {
namespace {

constexpr int kRows = 250000;
// The labels printed in Run spell out 300, so a new value here must be carried into those texts
// too.
constexpr size_t kTransactionRows = 300;
// Odd, so that rates[kRuns / 2] is a true middle value: with 3 runs it is index 1 of the sorted
// rates.
constexpr int kRuns = 3;
constexpr char kTable[] = "pel_bench_orders";

using testing::Env;

// Every row follows from its number alone, so all loads get the same data. The names mix
// apostrophes, double quotes, a comma and multi-byte UTF-8 to exercise quoting and encoding.
std::vector<std::vector<TValue>> MakeRows() {
  const char* customers[] = {"O'Brien & S\xC3\xB8n \"Ltd\"", "M\xC3\xBCller, K\xC3\xA4the", "Fran\xC3\xA7ois \"Le Grand\"",
                             "\xE6\x9D\xB1\xE4\xBA\xAC Trading", "D'Angelo \xE2\x80\x94 Imports"};
  const char* cities[] = {"Z\xC3\xBCrich", "S\xC3\xA3o Paulo", "Krak\xC3\xB3w", "\xE6\x9D\xB1\xE4\xBA\xAC", "Reykjav\xC3\xADk"};
  std::vector<std::vector<TValue>> rows;
  rows.reserve(kRows);
  const TDateTime start = EncodeDateTime({2019, 1, 1});
  for (int i = 0; i < kRows; ++i) {
    // Row i = 12 gives "84.012": 1000 + 12 is 1012, and substr(1) drops the leading digit but
    // keeps the zero. From i % 10000 = 9000 on the sum has five digits, so the fraction has four,
    // the scale of the amount column.
    const TBcd amount = StringToBcd(std::to_string(i * 7 % 100000) + "." + std::to_string(1000 + i % 10000).substr(1));
    // Values meet their columns by position, so this order must stay that of the CREATE TABLE
    // statement and of target in Run. The id i + 1 differs in each row, as the primary key needs.
    rows.push_back({
        TValue::Integer(i + 1),
        TValue::String(std::string(customers[i % 5]) + " #" + std::to_string(i % 977)),
        TValue::String(cities[i % 5]),
        TValue::Integer(i % 50 + 1),
        TValue::Float(1.25 + i % 1000 / 7.0),
        TValue::Bcd(amount),
        TValue::DateTime(start + i / 97.0),
        TValue::Boolean(i % 3 == 0),
        i % 7 == 0 ? TValue()
                   : TValue::String("Deliver to the back door, it's the one with the \"blue\" sign \xE2\x80\x94 ring twice"),
    });
  }
  return rows;
}

// NULL becomes an unquoted empty field and an empty string becomes "", the two forms by which
// PostgreSQL's CSV format tells them apart.
std::string CsvField(const TValue& value) {
  if (value.IsNull()) return {};
  if (value.Kind() == TValueKind::kBoolean) return value.AsBoolean() ? "t" : "f";
  if (value.Kind() == TValueKind::kDateTime) return DateTimeToIsoText(value.AsDateTime());
  const std::string text = value.AsString();
  if (text.find_first_of(",\"\n\r") == std::string::npos && !text.empty()) return text;
  std::string quoted = "\"";
  // A quote inside a quoted field is doubled: a "b" becomes "a ""b""".
  for (char c : text) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
  return quoted + "\"";
}

void WriteCsv(const std::vector<std::vector<TValue>>& rows, const std::string& path) {
  std::ofstream out(path, std::ios::binary);
  for (const auto& row : rows) {
    for (size_t i = 0; i < row.size(); ++i) out << (i ? "," : "") << CsvField(row[i]);
    out << '\n';
  }
}

// Inside single quotes the shell treats only the closing quote specially, so a quote in the text
// closes the string, adds an escaped quote and opens it again: it's becomes 'it'\''s'.
std::string ShellQuote(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

void Exec(TConnection& connection, const std::string& sql) {
  TQuery query(connection);
  query.SetSQL(sql);
  query.Execute();
}

int64_t Count(TConnection& connection) {
  TQuery query(connection);
  query.SetSQL(std::string("SELECT count(*) FROM ") + kTable);
  query.Open();
  return query.Field(0).AsLargeInt();
}

// The median of kRuns runs of load into an emptied table, in rows per second.
double RowsPerSecond(TConnection& connection, const char* what, const std::function<void()>& load) {
  std::vector<double> rates;
  for (int run = 0; run < kRuns; ++run) {
    // Emptying the table and counting its rows both lie outside the timed span. Without the
    // TRUNCATE the next load would repeat the ids and break the primary key.
    Exec(connection, std::string("TRUNCATE ") + kTable);
    const auto begin = std::chrono::steady_clock::now();
    load();
    const std::chrono::duration<double> seconds = std::chrono::steady_clock::now() - begin;
    if (Count(connection) != kRows) {
      std::fprintf(stderr, "%s loaded %lld rows instead of %d\n", what, static_cast<long long>(Count(connection)), kRows);
      std::exit(1);
    }
    rates.push_back(kRows / seconds.count());
  }
  std::sort(rates.begin(), rates.end());
  const double median = rates[kRuns / 2];
  std::printf("%-36s %10.0f rows/s  (%.2f s)\n", what, median, kRows / median);
  return median;
}

int Run() {
  if (Env("PELLORIN_TEST_PG_HOST").empty()) {
    std::printf("pg_bulk: skipped, PELLORIN_TEST_PG_HOST is not set (run it through scripts/bench)\n");
    return 0;
  }
  std::string why;
  const TConnectionParams params = *testing::TestServerParams(testing::TTestServer::kPostgreSQL, why);
  TConnection connection(params);
  connection.Connect();
  // A run that ended through std::exit or an exception does not reach the drop at the end, so its
  // table may still be here.
  Exec(connection, std::string("DROP TABLE IF EXISTS ") + kTable);
  Exec(connection, std::string("CREATE TABLE ") + kTable +
                       " (id integer PRIMARY KEY, customer varchar(100), city varchar(50), quantity integer,"
                       " price double precision, amount numeric(19,4), ordered timestamp, shipped boolean, note text)");

  const std::vector<std::vector<TValue>> rows = MakeRows();
  const std::string csv = "/tmp/pellorin-pg-bulk-" + std::to_string(getpid()) + ".csv";
  WriteCsv(rows, csv);
  const TBulkInsertSpec target = {kTable,
                                {"id", "customer", "city", "quantity", "price", "amount", "ordered", "shipped", "note"},
                                {TFieldType::ftInteger, TFieldType::ftWideString, TFieldType::ftWideString,
                                 TFieldType::ftInteger, TFieldType::ftFloat, TFieldType::ftFMTBcd,
                                 TFieldType::ftDateTime, TFieldType::ftBoolean, TFieldType::ftWideMemo}};
  std::printf("%d rows into %s\n", kRows, kTable);

  // psql takes its password from PGPASSWORD, so it need not prompt, and the command text printed
  // on failure does not contain it.
  setenv("PGPASSWORD", params.Password.c_str(), 1);
  // -X keeps a personal psqlrc from changing the session. The file name is quoted for \copy, and
  // then the whole \copy command is quoted again for the shell.
  const std::string psql = "psql -X -q -v ON_ERROR_STOP=1 -h " + ShellQuote(params.Server) + " -p " +
                           std::to_string(params.Port) + " -U " + ShellQuote(params.Username) + " -d " +
                           ShellQuote(params.Database) + " -c " +
                           ShellQuote(std::string("\\copy ") + kTable + " FROM '" + csv + "' CSV");
  // The timed part includes starting the shell and psql and connecting; the CSV file was written
  // earlier and is not counted.
  const double copy = RowsPerSecond(connection, "psql \\copy of a CSV file", [&] {
    if (std::system(psql.c_str()) != 0) {
      std::fprintf(stderr, "psql failed: %s\n", psql.c_str());
      std::exit(1);
    }
  });
  const double batched = RowsPerSecond(connection, "TBulkInsert, a flush every 300 rows", [&] {
    TBulkInsert bulk(connection, target);
    for (const auto& row : rows) {
      bulk.AddRow(row);
      // A non-empty result of Flush is treated as a failed load. 250,000 rows are 833 batches of
      // 300 and 100 rows more, which are left for the flush after the loop.
      if (bulk.PendingRows() == kTransactionRows && !bulk.Flush().empty()) std::exit(1);
    }
    if (!bulk.Flush().empty()) std::exit(1);
  });
  const double single = RowsPerSecond(connection, "TBulkInsert, one flush", [&] {
    TBulkInsert bulk(connection, target);
    for (const auto& row : rows) bulk.AddRow(row);
    if (!bulk.Flush().empty()) std::exit(1);
  });
  // A ratio above 1 means TBulkInsert loaded faster than psql.
  std::printf("flush every 300 rows / psql \\copy: %.2f\n", batched / copy);
  std::printf("one flush / psql \\copy:            %.2f\n", single / copy);
  std::remove(csv.c_str());
  Exec(connection, std::string("DROP TABLE ") + kTable);
  return 0;
}

}  // namespace
}  // namespace pellorin::uni

int main() {
  try {
    return pellorin::uni::Run();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "pg_bulk: %s\n", e.what());
    return 1;
  }
}
