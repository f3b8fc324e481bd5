#ifndef PELLORIN_UNI_DRIVERS_POSTGRESQL_POSTGRESQL_DRIVER_H_
#define PELLORIN_UNI_DRIVERS_POSTGRESQL_POSTGRESQL_DRIVER_H_

#include <libpq-fe.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "uni/driver.h"
#include "uni/error.h"

// The "PostgreSQL" driver over libpq.
//
// Connecting: Server is libpq's host (a name, an IP address, an IPv6 literal with or without
// brackets, or a Unix socket directory), Port, Username, Password (when empty, PGPASSWORD and
// ~/.pgpass apply), Database. Options: ConnectionTimeout (seconds, default 30), Charset (the
// client_encoding, default UTF8), UseUnicode=True (forces UTF8). Every value goes to libpq as a
// keyword/value pair; none is parsed as a connection string. The session is set to ISO date
// output and shortest-exact float output (the driver parses both); nothing else is changed.
//
// Statements: parameters ($1, $2, ...) go with the type numbers of their field types, so that
// "WHERE a = $1" compares an int column with an int parameter; text parameters go untyped and
// the server reads them as the type the statement needs. A statement that returns rows is
// described first (its fields, and which of them are NOT NULL table columns, are known before
// the first row), then its rows arrive in text form one at a time (libpq's single-row mode):
// reading a large table keeps one row in memory. A result still being read when the connection
// runs another statement first reads its remaining rows into memory. A result closed early is
// read to its end, or, for a query outside a transaction block, cancelled on the server.
//
// Bulk writes: batches go through COPY FROM STDIN in binary format, in text format when a target
// column has a type without a binary form here (bulk.cpp says which, and why binary); single
// rows through a prepared INSERT whose parameters have the target columns' types.
//
// Values: numeric is an exact TBcd (a value beyond 64 digits or 63 decimals, NaN and infinity
// stay text); money is a TBcd read in the session's lc_monetary format; timestamps and dates
// are day numbers to the microsecond, BC dates included; infinite dates and times of 24:00 stay
// text. timestamptz values are read as the server prints them in the session's TimeZone (the
// server's setting unless the session changes it) with the offset dropped: the day number is the
// session's local time. timetz values keep their own wall-clock time; the offset is dropped.
//
// Errors: NativeCode is SqlStateNativeCode of the SQLSTATE. A connection that cannot be made
// reports 08001, a connection lost during a call 08006 (libpq gives no state for either), a call
// on a connection known to be lost 08003. Server notices are dropped.
//
// Threads: a connection and its cursors and writers are used by one thread at a time; libpq
// keeps separate connections apart.
namespace pellorin::uni::postgresql {

inline constexpr char kProvider[] = "PostgreSQL";

// Type numbers of the built-in types (pg_type.oid).
enum : Oid {
  kBoolOid = 16, kByteaOid = 17, kNameOid = 19, kInt8Oid = 20, kInt2Oid = 21, kInt4Oid = 23,
  kTextOid = 25, kOidOid = 26, kJsonOid = 114, kXmlOid = 142, kFloat4Oid = 700, kFloat8Oid = 701,
  kMoneyOid = 790, kBpcharOid = 1042, kVarcharOid = 1043, kDateOid = 1082, kTimeOid = 1083,
  kTimestampOid = 1114, kTimestampTzOid = 1184, kIntervalOid = 1186, kTimeTzOid = 1266,
  kNumericOid = 1700, kUuidOid = 2950, kJsonbOid = 3802,
};

struct ResultDeleter {
  void operator()(PGresult* result) const { PQclear(result); }
};
using ResultPtr = std::unique_ptr<PGresult, ResultDeleter>;

// --- error.cpp

// The error of a failed result; a null result stands for a failure libpq reports on the
// connection.
EDatabaseError ResultError(PGconn* conn, const PGresult* result, std::string_view sql);
// A failure of the connection itself (PQerrorMessage): state 08006 when the connection is lost.
EDatabaseError ConnectionError(PGconn* conn, std::string_view sql);

// --- values.cpp

// How the session prints money (lc_monetary): the digits after the decimal point and the
// decimal point character.
struct TMoneyFormat {
  int fractionDigits = 2;
  char decimalPoint = '.';
};

// The field definition of a result column of type oid with type modifier modifier.
TFieldDef FieldDefOf(std::string name, Oid type, int modifier);
// Reads the text form of a column value of a type. A value that the type's field type cannot
// hold (an infinite date, a numeric of 70 digits) keeps its text.
void ReadValue(Oid type, std::string_view text, const TMoneyFormat& money, TValue& value);

// The type number a parameter of a field type is sent with; 0 lets the server infer it (text,
// which may go into a column of any type). ftUnknown takes the type from the value's kind.
Oid ParamType(TFieldType type, TValueKind kind);
// A day number as whole days since 1899-12-30 (the calendar day, also before that date) and
// microseconds into the day.
void SplitDayNumber(TDateTime value, int64_t& days, int64_t& micros);
// The text form of a value for a parameter or a COPY field of the given field type (bytes are
// copied as they are); the value is not NULL.
void AppendText(TFieldType type, const TValue& value, std::string& out);

// The parameters of one statement as libpq's arrays. Values are sent in text form, bytea
// values in binary form (their bytes as they are). A text form with a zero byte, which libpq
// would cut short, throws EDatabaseError 22021 as the server would.
class TPgParams {
 public:
  // A parameter of the type ParamType gives.
  void Add(TFieldType type, const TValue& value) { Add(ParamType(type, value.Kind()), type, value); }
  // A parameter of a known type (a prepared statement's); the field type renders the value.
  void Add(Oid type, TFieldType fieldType, const TValue& value);
  void Clear();
  int Count() const { return static_cast<int>(types_.size()); }
  const Oid* Types() const { return types_.empty() ? nullptr : types_.data(); }
  // Valid until the next Add or Clear.
  const char* const* Values();
  const int* Lengths() const { return lengths_.empty() ? nullptr : lengths_.data(); }
  const int* Formats() const { return formats_.empty() ? nullptr : formats_.data(); }

 private:
  std::vector<Oid> types_;
  std::vector<std::string> texts_;
  std::vector<bool> nulls_;
  std::vector<const char*> values_;
  std::vector<int> lengths_, formats_;
};

// --- connection.cpp, statement.cpp, metadata.cpp, bulk.cpp

class TPgCursor;

class TPgConnection : public IDriverConnection {
 public:
  ~TPgConnection() override;

  void Connect(const TConnectionParams& params) override;
  void Disconnect() override;
  // False once libpq has noticed that the server went away.
  bool Connected() const override;
  TPlaceholderStyle PlaceholderStyle() const override { return TPlaceholderStyle::kDollarNumber; }

  std::unique_ptr<IDriverCursor> Open(const TBoundSql& sql, const TStrings& options) override;
  // A statement without parameters may hold several statements separated by semicolons.
  int64_t Execute(const TBoundSql& sql, const TStrings& options) override;

  void StartTransaction() override;
  // Throws (SQLSTATE 25P02) when the server rolled the transaction back instead, because a
  // statement in it had failed.
  void Commit() override;
  void Rollback() override;
  bool InTransaction() const override;

  // Databases that are not templates, in name order.
  TStrings DatabaseNames() override;
  // Ordinary and partitioned tables of current_schema(), in name order; partitions are left out
  // (their rows are read through their parent).
  TStrings TableNames() override;
  // Restrictions TABLE_NAME and TABLE_SCHEMA (default current_schema()).
  std::unique_ptr<IDriverCursor> Metadata(std::string_view kind, const TStrings& restrictions) override;
  // Prepares the INSERT (which checks the table and columns) and learns the columns' types;
  // throws EDatabaseError.
  std::unique_ptr<IDriverBulkInsert> NewBulkInsert(const TBulkInsertSpec& target) override;

  // For the driver's parts. The open connection with no command in progress: a cursor still
  // reading is made to read its remaining rows first. Throws when the connection is not open or
  // lost.
  PGconn* Idle();
  // Runs one statement with parameters and returns its successful result; throws EDatabaseError.
  ResultPtr Run(const std::string& sql, TPgParams& params);
  ResultPtr Run(const std::string& sql);
  // The session's money format, asked of the server once per connection.
  const TMoneyFormat& MoneyFormat();
  // A name for a prepared statement that no other statement of this connection uses.
  std::string NewStatementName();
  // Called by a cursor when it has read its last result from the connection.
  void CursorDone(TPgCursor* cursor);

 private:
  PGconn* conn_ = nullptr;
  TPgCursor* reading_ = nullptr;
  // The transaction status before the reading cursor's statement was sent; the status while a
  // command is in progress.
  PGTransactionStatusType statusBeforeReading_ = PQTRANS_IDLE;
  std::optional<TMoneyFormat> money_;
  int statements_ = 0;
};

// A cursor over a statement sent in single-row mode; fields are known before the first row.
class TPgCursor : public IDriverCursor {
 public:
  // cancellable: closing the cursor before its last row may cancel the statement on the server
  // (a query outside a transaction block, whose cancelling undoes nothing).
  TPgCursor(TPgConnection& connection, PGconn* conn, std::vector<TFieldDef> fields, std::vector<Oid> types,
            TMoneyFormat money, std::string sql, bool cancellable);
  ~TPgCursor() override;
  const std::vector<TFieldDef>& Fields() const override { return fields_; }
  bool Fetch(std::vector<TValue>& row) override;
  // Reads the remaining results into memory; the connection is free afterwards.
  void ReadRest();
  // The connection is closing. Rows read ahead can still be fetched; a cursor that had not
  // read its last result then throws EDatabaseError (08003) instead of ending short.
  void Cut();

 private:
  // The next result from the connection (a COPY is ended on the way); null after the last.
  ResultPtr FromConnection();
  ResultPtr NextResult();
  void Detach() { connection_ = nullptr, conn_ = nullptr; }

  TPgConnection* connection_;  // null once every result has been read from the connection
  PGconn* conn_;
  std::vector<TFieldDef> fields_;
  std::vector<Oid> types_;
  TMoneyFormat money_;
  std::string sql_;
  bool cancellable_;
  std::vector<ResultPtr> readAhead_;  // results read by ReadRest, in order
  size_t nextReadAhead_ = 0;
  ResultPtr current_;
  int currentRow_ = 0;
  bool cut_ = false;
};

// Ends a COPY that a statement started outside a bulk writer: the rows of COPY TO STDOUT are
// read and dropped, COPY FROM STDIN is refused (its result then reports the error).
void EndCopy(PGconn* conn, ExecStatusType status);

}  // namespace pellorin::uni::postgresql

#endif  // PELLORIN_UNI_DRIVERS_POSTGRESQL_POSTGRESQL_DRIVER_H_
