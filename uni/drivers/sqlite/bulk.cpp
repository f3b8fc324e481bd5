/*
 * Inserts rows in bulk into an SQLite table by compiling a single INSERT once and then resetting,
 * binding and stepping it for each row, within whatever transaction the caller has open.
 */
#include <sqlite3.h>

#include "uni/drivers/sqlite/sqlite_driver.h"

namespace pellorin::uni::sqlite {
namespace {

// One prepared INSERT reused for every row.
class TSQLiteBulkInsert : public IDriverBulkInsert {
 public:
  TSQLiteBulkInsert(sqlite3* db, const TBulkInsertSpec& target) : db_(db), types_(target.Types) {
    std::string columns, markers;
    for (size_t i = 0; i < target.Columns.size(); ++i) {
      columns += (i ? "," : "") + target.Columns[i];
      markers += i ? ",?" : "?";
    }
    // Columns a and b of table t give "INSERT INTO t (a,b) VALUES (?,?)"; names are used as they
    // come, so they must arrive ready for SQL.
    sql_ = "INSERT INTO " + target.Table + " (" + columns + ") VALUES (" + markers + ")";
    statement_ = Prepare(db_, sql_);
  }

  void InsertBatch(const std::vector<std::vector<TValue>>& rows) override {
    for (const auto& row : rows) InsertRow(row);
  }

  void InsertRow(const std::vector<TValue>& row) override {
    sqlite3_stmt* s = statement_.get();
    // SQLite refuses to bind to a statement that has been stepped and not reset.
    sqlite3_reset(s);
    for (size_t i = 0; i < row.size(); ++i) BindValue(db_, s, static_cast<int>(i) + 1, types_[i], row[i], sql_);
    if (sqlite3_step(s) != SQLITE_DONE) {
      EDatabaseError error = LastError(db_, sql_);
      sqlite3_reset(s);
      throw error;
    }
  }

 private:
  sqlite3* db_;
  std::vector<TFieldType> types_;
  std::string sql_;
  StatementPtr statement_;
};

}  // namespace

std::unique_ptr<IDriverBulkInsert> NewBulkInsert(sqlite3* db, const TBulkInsertSpec& target) {
  return std::make_unique<TSQLiteBulkInsert>(db, target);
}

}  // namespace pellorin::uni::sqlite
