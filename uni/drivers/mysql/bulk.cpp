/*
 * Inserts rows through one prepared INSERT that is bound and executed again for each batch or row.
 * InsertBatch cuts its rows into runs that fit a packet, Run binds them and Execute sends them.
 * Where the session has no bulk support, a batch becomes one execute per row.
 */
#include <mysql.h>

#include <algorithm>

#include "uni/drivers/mysql/mysql_driver.h"

namespace pellorin::uni::mysql {
namespace {

constexpr size_t kMaxBatchBytes = 16 << 20;
constexpr size_t kPacketReserve = 64 << 10;

// The bytes a row takes in an execute packet, near enough to keep a batch below the server's
// max_allowed_packet.
size_t RowBytes(const std::vector<TValue>& row) {
  size_t bytes = 0;
  // Texts of 3 and 12 bytes count as 13 + 22 = 35.
  for (const TValue& value : row) bytes += 10 + value.Text().size();
  return bytes;
}

// One prepared INSERT. With MariaDB a batch goes as column-wise arrays in one execute per
// packet's worth of rows; other servers get one execute per row.
class TMySqlBulkInsert : public IDriverBulkInsert {
 public:
  // The statement is built from the member session_, as the parameter has been moved from;
  // session_ must therefore stay declared before statement_.
  TMySqlBulkInsert(SessionPtr session, const TBulkInsertSpec& target)
      : session_(std::move(session)), types_(target.Types), statement_(session_, Sql(target), Sql(target)) {}

  void InsertBatch(const std::vector<std::vector<TValue>>& rows) override {
    if (!session_->BulkSupported()) {
      for (const auto& row : rows) InsertRow(row);
      return;
    }
    // A packet limit of 1 MiB gives 1048576 - 65536 = 983040 bytes. The test before the
    // subtraction keeps a small limit from wrapping around.
    const size_t limit = std::clamp(session_->MaxPacket() > kPacketReserve ? session_->MaxPacket() - kPacketReserve : 0,
                                    kPacketReserve, kMaxBatchBytes);
    for (size_t first = 0; first < rows.size();) {
      size_t count = 0, bytes = 0;
      while (first + count < rows.size()) {
        const size_t row = RowBytes(rows[first + count]);
        // The first row is taken whatever its size, so the outer loop advances even when one row
        // exceeds the limit.
        if (count > 0 && bytes + row > limit) break;
        bytes += row;
        ++count;
      }
      Run(rows, first, count, true);
      first += count;
    }
  }

  void InsertRow(const std::vector<TValue>& row) override {
    Run(row, session_->BulkSupported());
  }

 private:
  static std::string Sql(const TBulkInsertSpec& target) {
    std::string columns, markers;
    for (size_t i = 0; i < target.Columns.size(); ++i) {
      columns += (i ? "," : "") + target.Columns[i];
      markers += i ? ",?" : "?";
    }
    return "INSERT INTO " + target.Table + " (" + columns + ") VALUES (" + markers + ")";
  }

  void Run(const std::vector<std::vector<TValue>>& rows, size_t first, size_t count, bool arrays) {
    binds_.Bind(types_, count, [&](size_t r, size_t c) -> const TValue& { return rows[first + r][c]; }, arrays);
    // An array size of 0 means plain, single-row parameters, whereas 1 is an array of one row.
    Execute(arrays ? static_cast<unsigned>(count) : 0);
  }

  void Run(const std::vector<TValue>& row, bool arrays) {
    binds_.Bind(types_, 1, [&](size_t, size_t c) -> const TValue& { return row[c]; }, arrays);
    Execute(arrays ? 1 : 0);
  }

  void Execute(unsigned arraySize) {
    MYSQL_STMT* s = statement_.Checked();
    // Another cursor's unread rows must be off the connection before this execute.
    session_->Ready();
    if (mysql_stmt_attr_set(s, STMT_ATTR_ARRAY_SIZE, &arraySize) != 0 ||
        mysql_stmt_bind_param(s, binds_.Binds()) != 0 || mysql_stmt_execute(s) != 0) {
      statement_.Fail();
    }
  }

  SessionPtr session_;
  std::vector<TFieldType> types_;
  TStatement statement_;
  TParamBinds binds_;
};

}  // namespace

std::unique_ptr<IDriverBulkInsert> NewBulkInsert(const SessionPtr& session, const TBulkInsertSpec& target) {
  return std::make_unique<TMySqlBulkInsert>(session, target);
}

}  // namespace pellorin::uni::mysql
