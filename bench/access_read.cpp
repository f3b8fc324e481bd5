// Reads every row and every column of the 250,000-row Orders table of
// ../shared/bench/orders250k.mdb two ways and prints rows per second of each, best of five: the
// Access driver through TQuery ("select * from Orders", each value touched), and a plain libmdb
// loop (mdb_fetch_row with no column bound, each value's raw bytes touched where libmdb says
// they lie), which is what a reader of the file with mdbtools alone gets at best. The ratio is
// the driver's speed over libmdb's.
#if __has_include(<mdbtools.h>)
#include <glib.h>
#include <mdbtools.h>
#define PELLORIN_BENCH_LIBMDB 1
#endif

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>

#include <unistd.h>

#include "uni/connection.h"

namespace pellorin::uni {
namespace {

constexpr int kRuns = 5;
const std::string kFile = std::string(PELLORIN_SOURCE_DIR) + "/../shared/bench/orders250k.mdb";

// The best of kRuns runs of read, which returns the rows it read and a checksum of the values.
double Best(const char* what, const std::function<int64_t(uint64_t&)>& read, int64_t& rows) {
  double best = 1e30;
  for (int run = 0; run < kRuns; ++run) {
    uint64_t checksum = 0;
    const auto start = std::chrono::steady_clock::now();
    rows = read(checksum);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    best = std::min(best, seconds);
    std::printf("  %-8s run %d: %lld rows in %.3f s (checksum %llx)\n", what, run + 1,
                static_cast<long long>(rows), seconds, static_cast<unsigned long long>(checksum));
  }
  return best;
}

int64_t ReadThroughTQuery(TConnection& connection, uint64_t& checksum) {
  TQuery query(connection);
  query.SetSQL("select * from Orders");
  query.Open();
  int64_t rows = 0;
  for (; !query.Eof(); query.Next(), ++rows) {
    for (int i = 0; i < query.FieldCount(); ++i) {
      const TValue& v = query.Field(i).Value();
      switch (v.Kind()) {
        case TValueKind::kNull:
          checksum += 1;
          break;
        case TValueKind::kInteger:
        case TValueKind::kLargeInt:
        case TValueKind::kBoolean:
          checksum += static_cast<uint64_t>(v.AsLargeInt());
          break;
        case TValueKind::kFloat:
        case TValueKind::kDateTime:
          checksum += static_cast<uint64_t>(v.AsFloat());
          break;
        case TValueKind::kBcd:
          checksum += v.AsBcd().Precision;
          break;
        default:
          checksum += v.Text().size();
          break;
      }
    }
  }
  return rows;
}

#ifdef PELLORIN_BENCH_LIBMDB
int64_t ReadThroughLibmdb(uint64_t& checksum) {
  MdbHandle* mdb = mdb_open(kFile.c_str(), MDB_NOFLAGS);
  if (mdb == nullptr || mdb_read_catalog(mdb, MDB_TABLE) == nullptr) return -1;
  MdbCatalogEntry* entry = mdb_get_catalogentry_by_name(mdb, "Orders");
  MdbTableDef* table = entry ? mdb_read_table(entry) : nullptr;
  if (table == nullptr) return -1;
  mdb_read_columns(table);
  mdb_rewind_table(table);
  int64_t rows = 0;
  while (mdb_fetch_row(table)) {
    ++rows;
    for (unsigned i = 0; i < table->num_cols; ++i) {
      const auto* col = static_cast<MdbColumn*>(g_ptr_array_index(table->columns, i));
      // For a Yes/No column libmdb keeps the null bit in cur_value_len.
      checksum += static_cast<uint64_t>(col->cur_value_len);
      if (col->col_type != MDB_BOOL && col->cur_value_len > 0)
        checksum += mdb->pg_buf[col->cur_value_start];
    }
  }
  mdb_free_tabledef(table);
  mdb_close(mdb);
  return rows;
}
#endif

int Main() {
  if (access(kFile.c_str(), R_OK) != 0) {
    std::printf("access_read: skipped, %s is absent\n", kFile.c_str());
    return 0;
  }
  TConnectionParams params;
  params.ProviderName = "Access";
  params.Database = kFile;
  TConnection connection(params);
  try {
    connection.Connect();
  } catch (const std::exception& e) {
    std::printf("access_read: skipped, cannot open %s: %s\n", kFile.c_str(), e.what());
    return 0;
  }
  std::printf("access_read: %s, table Orders, best of %d\n", kFile.c_str(), kRuns);
  int64_t driverRows = 0;
  const double driver = Best(
      "TQuery", [&](uint64_t& sum) { return ReadThroughTQuery(connection, sum); }, driverRows);
  const double driverRate = static_cast<double>(driverRows) / driver;
  std::printf("TQuery (Access driver):     %10.0f rows/s  (%lld rows, %.3f s)\n", driverRate,
              static_cast<long long>(driverRows), driver);
#ifdef PELLORIN_BENCH_LIBMDB
  int64_t libmdbRows = 0;
  const double plain = Best("libmdb", ReadThroughLibmdb, libmdbRows);
  const double plainRate = static_cast<double>(libmdbRows) / plain;
  std::printf("libmdb mdb_fetch_row loop:  %10.0f rows/s  (%lld rows, %.3f s)\n", plainRate,
              static_cast<long long>(libmdbRows), plain);
  std::printf("ratio TQuery / libmdb:      %10.2f\n", driverRate / plainRate);
  if (libmdbRows != driverRows)
    std::printf("WARNING: the two ways read different numbers of rows\n");
#else
  std::printf("libmdb loop: not built (mdbtools.h not found)\n");
#endif
  return 0;
}

}  // namespace
}  // namespace pellorin::uni

int main() { return pellorin::uni::Main(); }
