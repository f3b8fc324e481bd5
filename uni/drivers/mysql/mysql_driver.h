#ifndef PELLORIN_UNI_DRIVERS_MYSQL_MYSQL_DRIVER_H_
#define PELLORIN_UNI_DRIVERS_MYSQL_MYSQL_DRIVER_H_

#include <mysql.h>

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "uni/driver.h"
#include "uni/error.h"

// The "MySQL" driver over MariaDB Connector/C, for MySQL and MariaDB servers.
//
// Connection: Server (host; empty for the local socket), Port (3306 when 0), Username, Password,
// Database (empty: none). Options: "ConnectionTimeout" or "MySQL.ConnectionTimeout" (seconds,
// default 30); "Charset" (the connection character set, default utf8mb4; "UseUnicode=True"
// forces utf8mb4). Text is exchanged in the connection character set without conversion, so
// only utf8mb4 (and utf8) give UTF-8 values. The session's sql_mode gets STRICT_TRANS_TABLES
// when it has neither strict mode, so that a bad value is an error instead of a warning.
// Automatic reconnecting is off: a lost server closes the connection.
//
// Statements: a statement that returns rows runs as a server-side prepared statement with typed
// binds (the binary protocol keeps every value exact; the text protocol gives FLOAT values with
// six digits), or through the text protocol when the server cannot prepare it; both give the
// same field types and values. A statement run for its effect goes through the text protocol
// when it has no parameters. Rows are read while they arrive; a connection runs one command at
// a time, so when another statement is run while a result is still arriving, that result's
// remaining rows are read into memory first.
// Query options: "MySQL.EnableBoolean" (default True; False reads TINYINT(1) as ftSmallint);
// "MySQL.CommandTimeout" (seconds): the read and write timeouts of the connection while the
// statement runs (Connector/C keeps them per connection); a statement that times out loses the
// connection.
//
// Values: a date, time or date and time is a day number; a TIME may lie beyond 24 hours (a day
// number above 1) or before zero. Zero dates ('0000-00-00', or a zero month or day), which no day
// number can hold, read as NULL. DECIMAL values are TBcd, or their exact text when they have
// more than 64 digits; BIGINT UNSIGNED reads as ftFMTBcd; a TINYINT(1) value other than 0 and 1
// keeps its number.
namespace pellorin::uni::mysql {

inline constexpr char kProvider[] = "MySQL";

// A result whose rows are still arriving from the server.
class IPendingResult {
 public:
  // Reads the remaining rows into memory so that the connection can run another command.
  virtual void BufferRemainingRows() = 0;
  // The connection is about to close: the result lets go of what refers to it.
  virtual void Detach() = 0;

 protected:
  ~IPendingResult() = default;
};

// One server connection, shared by the driver connection and the cursors, statements and bulk
// writers made on it, which may outlive it: after Close they fail with "Connection is not open".
// Used by one thread at a time, like its connection.
class TSession {
 public:
  TSession() = default;
  TSession(const TSession&) = delete;
  TSession& operator=(const TSession&) = delete;
  ~TSession() { Close(); }

  // Connects (the options are described at the top), or throws EDatabaseError and stays closed.
  void Open(const TConnectionParams& params);
  // Closes the handle (never throws); the pending result, if any, is forgotten.
  void Close();
  bool IsOpen() const { return handle_ != nullptr; }

  // The open handle; throws EDatabaseError "Connection is not open".
  MYSQL* Handle();
  // The open handle, made ready for a new command: the pending result other than except, if
  // any, is read into memory first.
  MYSQL* Ready(const IPendingResult* except = nullptr);
  void SetPending(IPendingResult* result) { pending_ = result; }
  void ClearPending(const IPendingResult* result) {
    if (pending_ == result) pending_ = nullptr;
  }

  // The error of the handle's last call, or of a statement's. When the server is gone (a
  // dropped or killed connection, a timeout) the session is closed as well.
  EDatabaseError Error(std::string_view sql);
  EDatabaseError Error(MYSQL_STMT* statement, std::string_view sql);

  // The server takes array binds (COM_STMT_BULK_EXECUTE; MariaDB only).
  bool BulkSupported() const { return bulkSupported_; }
  // The server's max_allowed_packet, read on connect.
  size_t MaxPacket() const { return maxPacket_; }
  void SetMaxPacket(size_t bytes);

 private:
  void CloseIfGone(unsigned code);

  MYSQL* handle_ = nullptr;
  IPendingResult* pending_ = nullptr;
  bool bulkSupported_ = false;
  size_t maxPacket_ = 4 << 20;
};
using SessionPtr = std::shared_ptr<TSession>;

// A prepared statement of a session. Closing it sends a command, so a result still arriving on
// the connection is read into memory first, unless it is the statement's own (its owner's).
class TStatement {
 public:
  // Prepares text; throws EDatabaseError naming sql (the statement as its caller wrote it).
  TStatement(SessionPtr session, std::string_view text, std::string sql);
  ~TStatement();
  TStatement(const TStatement&) = delete;
  TStatement& operator=(const TStatement&) = delete;

  MYSQL_STMT* get() const { return statement_; }
  TSession& Session() const { return *session_; }
  // The prepared text, and the statement as its caller wrote it (for error messages).
  const std::string& Text() const { return text_; }
  const std::string& Sql() const { return sql_; }
  void SetSql(const std::string& sql) { sql_ = sql; }
  // The cursor that reads this statement's rows.
  void SetOwner(const IPendingResult* owner) { owner_ = owner; }
  // Throws the statement's last error.
  [[noreturn]] void Fail() const;
  // Frees the current result and reads past the results that follow it (a CALL ends with a
  // status result), so that the connection is ready for the next command.
  void DrainResults() const;
  // The statement, checked to be still usable (its session open).
  MYSQL_STMT* Checked() const;

 private:
  SessionPtr session_;
  MYSQL_STMT* statement_ = nullptr;
  std::string text_;
  std::string sql_;
  const IPendingResult* owner_ = nullptr;
};

// How a value goes to the server.
enum class TBindKind : uint8_t {
  kNull, kTiny, kLong, kLongLong, kDouble, kDecimal, kDate, kTime, kDateTime, kText, kBinary,
};

// The bind of a value of a parameter or column of the given field type.
TBindKind BindKindOf(TFieldType type, const TValue& value);

// Values bound to a statement's markers. Binds rows values, column by column: one row as plain
// binds, or several as column-wise arrays with NULL indicators (MariaDB's array binding). The
// binds point into this object and into the values, which must stay unchanged until the
// statement has run.
class TParamBinds {
 public:
  TParamBinds();
  ~TParamBinds();
  // rows rows of types.size() columns, value(row, column) giving each value; types holds each
  // column's declared type (ftUnknown when there is none). Without arrays, rows is 1.
  void Bind(const std::vector<TFieldType>& types, size_t rows,
            const std::function<const TValue&(size_t row, size_t column)>& value, bool arrays);
  MYSQL_BIND* Binds() { return binds_.data(); }

 private:
  struct TColumn;
  std::vector<MYSQL_BIND> binds_;
  std::vector<std::unique_ptr<TColumn>> columns_;
};

// Binds the parameters of a bound statement in marker order; throws EDatabaseError.
void BindParams(TStatement& statement, const TBoundSql& sql, TParamBinds& binds);

// The field definition of a result column as a MySQL user expects it.
TFieldDef FieldDefOf(const MYSQL_FIELD& field, bool enableBoolean);

// Opens a result through a prepared statement, or through the text protocol for the few
// statements that cannot be prepared. A statement without a result set gives a cursor without
// fields or rows.
std::unique_ptr<IDriverCursor> OpenCursor(const SessionPtr& session, const TBoundSql& sql, bool enableBoolean);
// Runs a statement and returns the rows affected: one without parameters through the text
// protocol, one with parameters through a prepared statement kept in cache, which is reused
// while the next statement has the same text.
int64_t ExecuteStatement(const SessionPtr& session, const TBoundSql& sql, std::unique_ptr<TStatement>& cache);

// Cursors over an executed prepared statement with a result, and over a text-protocol result
// (mysql_use_result); each reads its rows as they arrive and is the session's pending result.
std::unique_ptr<IDriverCursor> NewStatementCursor(std::unique_ptr<TStatement> statement, bool enableBoolean);
std::unique_ptr<IDriverCursor> NewTextCursor(const SessionPtr& session, MYSQL_RES* result, std::string sql,
                                             bool enableBoolean);

std::unique_ptr<IDriverCursor> Metadata(const SessionPtr& session, std::string_view kind,
                                        const TStrings& restrictions);

std::unique_ptr<IDriverBulkInsert> NewBulkInsert(const SessionPtr& session, const TBulkInsertSpec& target);

// Day numbers and MYSQL_TIME, microseconds kept. A zero date gives false.
bool TimeToDayNumber(const MYSQL_TIME& time, TDateTime& value);
MYSQL_TIME DayNumberToTime(TDateTime value, TBindKind kind);
MYSQL_TIME TimeStampToTime(const TSQLTimeStamp& value, TBindKind kind);

}  // namespace pellorin::uni::mysql

#endif  // PELLORIN_UNI_DRIVERS_MYSQL_MYSQL_DRIVER_H_
