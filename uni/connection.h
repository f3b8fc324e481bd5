#ifndef PELLORIN_UNI_CONNECTION_H_
#define PELLORIN_UNI_CONNECTION_H_

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "uni/driver.h"
#include "uni/error.h"
#include "uni/field_type.h"
#include "uni/params.h"
#include "uni/value.h"

// The access library: connections by provider name, queries with ":name" parameters, typed
// field access, metadata result sets, transactions and bulk writes, over the drivers in
// uni/drivers/<db>/ ("Access", "SQLite", "PostgreSQL", "MySQL").
//
// Threads: a connection, and every query and bulk writer made on it, is used by one thread at a
// time. Separate connections may be used on separate threads at the same time.
// Ownership: a query or bulk writer refers to its connection, which must outlive it. A data set
// returned by OpenMetadata is independent of the connection.
// Errors: database failures throw EDatabaseError (uni/error.h) with the database's message,
// native code, SQLSTATE and the statement; conversions of values throw EConvertError.
//
// Metadata kinds and their columns (names compare without regard to case):
//   "COLUMNS": TABLE_NAME, Column_Name, Data_Type (the database's type name, or for PostgreSQL
//     the type's number in its type catalogue), Data_Length (characters of text, bytes of
//     binary; NULL when unbounded), Data_Precision, Data_Scale (NULL when not numeric),
//     NullAble (1 or 0; for Access 1 means NOT NULL), POSITION; one row per column in order.
//   "Indexes": TABLE_NAME, INDEX_NAME, UNIQUE (1 or 0), PRIMARY_KEY (1 for the table's primary
//     key); one row per index.
//   "IndexColumns": TABLE_NAME, INDEX_NAME, COLUMN_NAME, COLUMN_POSITION (from 1), SORT_ORDER
//     ("ASC" or "DESC"); ordered by index, then position.
// Restrictions: "TABLE_NAME", and "TABLE_SCHEMA" / "TABLE_CATALOG" where the database has them.
namespace pellorin::uni {

class TDataSet;

// A column of a data set's current row. Valid while the data set stays on that row.
class TField {
 public:
  TField(const TFieldDef& def, const TValue& value) : def_(&def), value_(&value) {}
  const TFieldDef& Def() const { return *def_; }
  const std::string& FieldName() const { return def_->Name; }
  TFieldType DataType() const { return def_->DataType; }
  const TValue& Value() const { return *value_; }

  bool IsNull() const { return value_->IsNull(); }
  std::string AsString() const { return value_->AsString(); }
  int32_t AsInteger() const { return value_->AsInteger(); }
  int64_t AsLargeInt() const { return value_->AsLargeInt(); }
  double AsFloat() const { return value_->AsFloat(); }
  TBcd AsBcd() const { return value_->AsBcd(); }
  TDateTime AsDateTime() const { return value_->AsDateTime(); }
  TSQLTimeStamp AsSQLTimeStamp() const { return value_->AsSQLTimeStamp(); }
  bool AsBoolean() const { return value_->AsBoolean(); }
  std::string AsBytes() const { return value_->AsBytes(); }
  // Large-object columns (memo and binary large objects).
  bool IsBlob() const { return IsLobType(def_->DataType); }
  // Bytes of the value (UTF-8 for text); 0 for NULL.
  int64_t BlobSize() const { return static_cast<int64_t>(value_->AsBytes().size()); }

 private:
  const TFieldDef* def_;
  const TValue* value_;
};

// Rows with named, typed columns: a query's result or a metadata result. Reading is forward
// only when UniDirectional (the default): First is then allowed only before the first Next.
// Otherwise every row is read at Open and First, Next and RecordCount work freely.
class TDataSet {
 public:
  TDataSet() = default;
  virtual ~TDataSet();
  TDataSet(const TDataSet&) = delete;
  TDataSet& operator=(const TDataSet&) = delete;

  bool UniDirectional = true;

  bool Active() const { return active_; }
  virtual void Close();
  int FieldCount() const { return static_cast<int>(fields_.size()); }
  const std::vector<TFieldDef>& FieldDefs() const { return fields_; }
  // Throws EListError for an index out of range.
  TField Field(int index) const;
  // Throws EDatabaseError "Field '<name>' not found".
  TField FieldByName(std::string_view name) const;
  // The first column of that name (ASCII case ignored), -1 when none.
  int FieldIndex(std::string_view name) const;

  void First();
  void Next();
  bool Eof() const { return eof_; }
  // Every row for a buffered data set; the rows read so far for a forward-only one.
  int64_t RecordCount() const;

  // Takes the rows of a cursor; the data set is active on its first row afterwards.
  void OpenCursor(std::unique_ptr<IDriverCursor> cursor);

 private:
  void Fetch();

  std::unique_ptr<IDriverCursor> cursor_;
  std::vector<TFieldDef> fields_;
  std::vector<TValue> row_;
  std::vector<std::vector<TValue>> buffered_;
  size_t position_ = 0;
  int64_t fetched_ = 0;
  bool active_ = false;
  bool eof_ = true;
  bool moved_ = false;
};

class TConnection {
 public:
  TConnection() = default;
  explicit TConnection(TConnectionParams params) : Params(std::move(params)) {}
  ~TConnection();
  TConnection(const TConnection&) = delete;
  TConnection& operator=(const TConnection&) = delete;

  // Read when connecting; changes take effect at the next Connect.
  TConnectionParams Params;

  // Opens the connection (closing it first when open). Throws EDatabaseError, also for an
  // unknown provider name; a failed connect leaves the connection closed.
  void Connect();
  // Closes the connection; never throws. An open transaction is rolled back.
  void Disconnect();
  bool Connected() const;

  void StartTransaction();
  void Commit();
  void Rollback();
  bool InTransaction() const;

  TStrings GetDatabaseNames();
  TStrings GetTableNames();
  std::unique_ptr<TDataSet> OpenMetadata(std::string_view kind, const TStrings& restrictions);
  std::string QuoteIdentifier(std::string_view name);

  // The open driver connection; throws EDatabaseError "Connection is not open".
  IDriverConnection& Driver();
  // Changes at every Connect and Disconnect, so that objects made on one session can tell.
  uint64_t Session() const { return session_; }

 private:
  std::unique_ptr<IDriverConnection> driver_;
  uint64_t session_ = 0;
};

// A statement on a connection. Setting the SQL parses its parameters (ParamCheck on): one
// parameter per distinct ":name", values kept for names that stay.
class TQuery : public TDataSet {
 public:
  explicit TQuery(TConnection& connection) : connection_(connection) {}

  void SetSQL(std::string sql);
  const std::string& SQL() const { return sql_; }
  TParams& Params() { return params_; }
  const TParams& Params() const { return params_; }
  bool ParamCheck = true;
  // Provider-specific options of the statement ("MySQL.CommandTimeout=300").
  TStrings SpecificOptions;

  // Runs the statement and reads its rows. Throws EDatabaseError with the statement.
  void Open();
  // Runs a statement that returns no rows.
  void Execute();
  int64_t RowsAffected() const { return rowsAffected_; }

 private:
  TBoundSql Bind() const;

  TConnection& connection_;
  std::string sql_;
  TParams params_;
  int64_t rowsAffected_ = -1;
};

// One failed row of a bulk write: its 0-based position in the batch and the database's error.
struct TBulkRowError {
  size_t Row;
  EDatabaseError Error;
};

// A bulk INSERT into one table: rows are collected by AddRow and written by Flush through the
// driver's fastest path (COPY, array binding, a prepared statement). When the fast path fails,
// every row of the batch is written on its own, so that exactly the failing rows come back with
// their own errors and every other row is written. Flush works inside the connection's open
// transaction (the rows become part of it) or, without one, in a transaction of its own that it
// commits. A bulk writer belongs to the connection's current session: once the connection is
// closed or reopened, Flush throws EDatabaseError and a new writer must be made.
class TBulkInsert {
 public:
  TBulkInsert(TConnection& connection, TBulkInsertSpec target);
  ~TBulkInsert();

  const TBulkInsertSpec& Target() const { return target_; }
  size_t PendingRows() const { return rows_.size(); }
  // One value per column (a NULL value for NULL). Throws EListError when the row has another
  // number of values than there are columns.
  void AddRow(std::vector<TValue> row);
  // Writes the pending rows; returns the failed ones, in order. Errors that are not about rows
  // (the connection is lost) throw EDatabaseError.
  std::vector<TBulkRowError> Flush();

 private:
  // Each row on its own, inside a savepoint; returns the failed ones.
  std::vector<TBulkRowError> InsertRowByRow(IDriverConnection& driver);

  TConnection& connection_;
  TBulkInsertSpec target_;
  std::unique_ptr<IDriverBulkInsert> driver_;
  uint64_t session_;
  std::vector<std::vector<TValue>> rows_;
};

}  // namespace pellorin::uni

#endif  // PELLORIN_UNI_CONNECTION_H_
