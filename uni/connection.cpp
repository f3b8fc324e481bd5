/*
 * Runs queries and bulk inserts over a driver chosen by provider name. TConnection owns the
 * driver, and whatever needs an open connection goes through Driver(), which throws when there is
 * none. TQuery binds its parameters and passes the resulting cursor to TDataSet, which either
 * buffers all rows or reads them one at a time. TBulkInsert gathers rows and sends them as one
 * batch, falling back to single rows to find the ones that fail. A session number ties each bulk
 * writer to the connection it was made on.
 */
#include "uni/connection.h"

#include "platform/exception.h"
#include "platform/text.h"

namespace pellorin::uni {

TDataSet::~TDataSet() = default;

// Returns to the closed state, in which eof_ is true, so loops that test for the end stop at once.
// The UniDirectional setting is kept.
void TDataSet::Close() {
  cursor_.reset();
  fields_.clear();
  row_.clear();
  buffered_.clear();
  position_ = 0;
  fetched_ = 0;
  active_ = false;
  eof_ = true;
  moved_ = false;
}

void TDataSet::OpenCursor(std::unique_ptr<IDriverCursor> cursor) {
  Close();
  // The fields must be read before the next line moves the cursor away.
  fields_ = cursor->Fields();
  cursor_ = std::move(cursor);
  active_ = true;
  // Buffered mode reads all rows now and lets go of the cursor, so the record count is final from
  // the start. In unidirectional mode only the first row is fetched and the count grows as rows
  // are read.
  if (!UniDirectional) {
    std::vector<TValue> row;
    while (cursor_->Fetch(row)) buffered_.push_back(row);
    cursor_.reset();
    fetched_ = static_cast<int64_t>(buffered_.size());
    position_ = 0;
    eof_ = buffered_.empty();
    if (!eof_) row_ = buffered_[0];
    return;
  }
  Fetch();
}

void TDataSet::Fetch() {
  eof_ = !cursor_->Fetch(row_);
  if (eof_) {
    // After the last row each column gets a default value, so Field still has something to index.
    row_.assign(fields_.size(), TValue());
  } else {
    ++fetched_;
  }
}

TField TDataSet::Field(int index) const {
  if (index < 0 || index >= FieldCount()) throw EListError("List index out of bounds (" + std::to_string(index) + ")");
  return TField(fields_[static_cast<size_t>(index)], row_[static_cast<size_t>(index)]);
}

// Ignores case and returns the first match, so a later column with the same name can be reached
// only by index.
int TDataSet::FieldIndex(std::string_view name) const {
  for (size_t i = 0; i < fields_.size(); ++i) {
    if (SameText(fields_[i].Name, name)) return static_cast<int>(i);
  }
  return -1;
}

TField TDataSet::FieldByName(std::string_view name) const {
  const int index = FieldIndex(name);
  if (index < 0) throw EDatabaseError("", kLibraryError, "", "Field '" + std::string(name) + "' not found");
  return Field(index);
}

void TDataSet::First() {
  if (!active_) return;
  if (UniDirectional) {
    // A cursor cannot go back. Before the first Next the data set still stands on its first row,
    // so the call is allowed and does nothing.
    if (moved_) throw EDatabaseError("", kLibraryError, "", "Operation not allowed on a unidirectional dataset");
    return;
  }
  position_ = 0;
  eof_ = buffered_.empty();
  if (!eof_) row_ = buffered_[0];
}

void TDataSet::Next() {
  if (!active_ || eof_) return;
  moved_ = true;
  if (UniDirectional) {
    Fetch();
    return;
  }
  ++position_;
  // The check at the top keeps position_ from going beyond the row count. When the end is reached
  // here, row_ still holds the last row.
  eof_ = position_ >= buffered_.size();
  if (!eof_) row_ = buffered_[position_];
}

int64_t TDataSet::RecordCount() const { return fetched_; }

TConnection::~TConnection() { Disconnect(); }

// Closes any existing connection first, so that one is gone even if the new attempt fails.
void TConnection::Connect() {
  Disconnect();
  auto driver = CreateDriverConnection(Params.ProviderName);
  if (!driver) {
    throw EDatabaseError(Params.ProviderName, kLibraryError, "",
                         "Unknown provider name \"" + Params.ProviderName + "\"");
  }
  driver->Connect(Params);
  // The driver is kept only after it has connected; when Connect throws, this object stays closed.
  driver_ = std::move(driver);
  // The number rises on opening and on closing, so an equal value means the same driver connection
  // is still in use.
  ++session_;
}

void TConnection::Disconnect() {
  if (!driver_) return;
  if (driver_->Connected() && driver_->InTransaction()) {
    try {
      driver_->Rollback();
    } catch (const std::exception&) {
    }
  }
  driver_->Disconnect();
  driver_.reset();
  ++session_;
}

bool TConnection::Connected() const { return driver_ && driver_->Connected(); }

IDriverConnection& TConnection::Driver() {
  if (!driver_) throw EDatabaseError(Params.ProviderName, kLibraryError, "", "Connection is not open");
  return *driver_;
}

void TConnection::StartTransaction() { Driver().StartTransaction(); }
void TConnection::Commit() { Driver().Commit(); }
void TConnection::Rollback() { Driver().Rollback(); }
bool TConnection::InTransaction() const { return driver_ && driver_->InTransaction(); }
TStrings TConnection::GetDatabaseNames() { return Driver().DatabaseNames(); }
TStrings TConnection::GetTableNames() { return Driver().TableNames(); }
std::string TConnection::QuoteIdentifier(std::string_view name) { return Driver().QuoteIdentifier(name); }

std::unique_ptr<TDataSet> TConnection::OpenMetadata(std::string_view kind, const TStrings& restrictions) {
  auto dataSet = std::make_unique<TDataSet>();
  // Buffering makes OpenCursor read everything and release the driver's cursor before the data set
  // is returned.
  dataSet->UniDirectional = false;
  dataSet->OpenCursor(Driver().Metadata(kind, restrictions));
  return dataSet;
}

void TQuery::SetSQL(std::string sql) {
  Close();
  sql_ = std::move(sql);
  // Without ParamCheck the text is not scanned and the existing parameters stay as they are.
  if (!ParamCheck) return;
  // Sets the old parameters aside so that names which also occur in the new text keep their
  // values, while the others are dropped.
  TParams previous = std::move(params_);
  params_ = TParams();
  for (const std::string& name : SqlParameterNames(sql_)) {
    TParam& param = params_.Add(name);
    if (const TParam* old = previous.FindParam(name)) {
      param = *old;
      // The copy overwrote the name as well, so the one from the new text is put back.
      param.Name = name;
    }
  }
}

TBoundSql TQuery::Bind() const {
  // Fetched first so that a closed connection throws even when there is nothing to bind.
  IDriverConnection& driver = connection_.Driver();
  if (!ParamCheck) {
    TBoundSql bound;
    bound.Text = sql_;
    bound.Original = sql_;
    return bound;
  }
  return BindSql(sql_, params_, driver.PlaceholderStyle());
}

void TQuery::Open() {
  Close();
  const TBoundSql bound = Bind();
  try {
    OpenCursor(connection_.Driver().Open(bound, SpecificOptions));
  } catch (EDatabaseError& e) {
    // Buffering may fail after some rows have been read; closing drops them, so no partial result
    // is left open.
    Close();
    // Adds the query text only if the driver gave none. The exception is caught by reference, so
    // the plain rethrow carries the change along.
    if (e.Sql().empty()) e.SetSql(sql_);
    throw;
  }
}

void TQuery::Execute() {
  Close();
  const TBoundSql bound = Bind();
  try {
    rowsAffected_ = connection_.Driver().Execute(bound, SpecificOptions);
  } catch (EDatabaseError& e) {
    if (e.Sql().empty()) e.SetSql(sql_);
    throw;
  }
}

TBulkInsert::TBulkInsert(TConnection& connection, TBulkInsertSpec target)
    : connection_(connection), target_(std::move(target)), session_(connection.Session()) {
  // Types and columns are matched by position, so their counts must agree before the driver sees
  // them.
  if (target_.Types.size() != target_.Columns.size()) {
    throw EListError("Bulk insert into " + target_.Table + ": " + std::to_string(target_.Columns.size()) +
                     " columns but " + std::to_string(target_.Types.size()) + " types");
  }
  driver_ = connection_.Driver().NewBulkInsert(target_);
}

TBulkInsert::~TBulkInsert() = default;

void TBulkInsert::AddRow(std::vector<TValue> row) {
  if (row.size() != target_.Columns.size()) {
    throw EListError("Bulk insert into " + target_.Table + ": row " + std::to_string(rows_.size()) + " has " +
                     std::to_string(row.size()) + " values for " + std::to_string(target_.Columns.size()) +
                     " columns");
  }
  rows_.push_back(std::move(row));
}

// Needs an open transaction, because each row gets a savepoint. If the second of three rows fails,
// only that row is undone, its index 1 is reported, and the other two stay. Errors of other kinds
// end the loop and reach the caller.
std::vector<TBulkRowError> TBulkInsert::InsertRowByRow(IDriverConnection& driver) {
  std::vector<TBulkRowError> errors;
  for (size_t i = 0; i < rows_.size(); ++i) {
    driver.SetSavepoint("pellorin_row");
    try {
      driver_->InsertRow(rows_[i]);
      driver.ReleaseSavepoint("pellorin_row");
    } catch (const EDatabaseError& e) {
      driver.RollbackToSavepoint("pellorin_row");
      // Rolling back to a savepoint does not remove it, so it is released before the next row
      // reuses the name.
      driver.ReleaseSavepoint("pellorin_row");
      errors.push_back({i, e});
    }
  }
  return errors;
}

std::vector<TBulkRowError> TBulkInsert::Flush() {
  std::vector<TBulkRowError> errors;
  if (rows_.empty()) return errors;
  // The driver's bulk writer belongs to the earlier session and must not be used on a new one. The
  // gathered rows are dropped before throwing.
  if (connection_.Session() != session_) {
    rows_.clear();
    throw EDatabaseError(connection_.Params.ProviderName, kLibraryError, "",
                         "The connection was closed or reopened since this bulk writer was made");
  }
  IDriverConnection& driver = connection_.Driver();
  // Decides who ends the transaction: one started here is committed or rolled back here, one of
  // the caller's is left open.
  const bool ownTransaction = !driver.InTransaction();
  try {
    if (ownTransaction) {
      // The batch is the whole transaction: a failure rolls it back, no savepoint needed.
      driver.StartTransaction();
      try {
        driver_->InsertBatch(rows_);
        driver.Commit();
        rows_.clear();
        return errors;
      } catch (const EDatabaseError&) {
        if (driver.InTransaction()) driver.Rollback();
      }
      // The failed batch is undone by now, so the rows are sent again one by one in a new
      // transaction. The commit keeps the good ones.
      driver.StartTransaction();
      errors = InsertRowByRow(driver);
      driver.Commit();
    } else {
      // Protects the caller's earlier work: a failed batch is undone only back to this point,
      // which stays in place until the single rows are done.
      driver.SetSavepoint("pellorin_batch");
      try {
        driver_->InsertBatch(rows_);
        driver.ReleaseSavepoint("pellorin_batch");
      } catch (const EDatabaseError&) {
        driver.RollbackToSavepoint("pellorin_batch");
        errors = InsertRowByRow(driver);
        driver.ReleaseSavepoint("pellorin_batch");
      }
    }
  } catch (...) {
    // The rows are dropped on failure as well, so a later Flush does not send them again.
    rows_.clear();
    if (ownTransaction && driver.InTransaction()) {
      try {
        // An error here is ignored so that the first one reaches the caller.
        driver.Rollback();
      } catch (const std::exception&) {
      }
    }
    throw;
  }
  rows_.clear();
  return errors;
}

}  // namespace pellorin::uni
