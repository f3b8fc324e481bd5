/*
 * Keeps the process-wide table of driver factories and supplies the parts of a driver that do not
 * depend on its database. A lookup first registers the built-in drivers, then searches the table
 * under a mutex and calls the matching factory. BindSql turns a statement with named parameters
 * into the form a driver executes, and the default bulk writer reuses one such bound statement for
 * its rows. The savepoint defaults all pass through ExecuteText into the driver's own Execute.
 */
#include "uni/driver.h"

#include <mutex>

#include "platform/text.h"
#include "uni/error.h"

namespace pellorin::uni {

void RegisterBuiltinDrivers();  // uni/drivers/drivers.cpp

namespace {

struct Registration {
  std::string name;
  TDriverFactory factory;
};

std::vector<Registration>& Registry() {
  static std::vector<Registration> registry;
  return registry;
}

std::mutex& RegistryMutex() {
  static std::mutex mutex;
  return mutex;
}

// Must run before the caller locks RegistryMutex: registration goes through RegisterDriver, which
// takes the same non-recursive mutex, so calling this under the lock would deadlock.
void EnsureBuiltins() {
  static std::once_flag once;
  std::call_once(once, RegisterBuiltinDrivers);
}

// Writes rows one at a time through a prepared INSERT with parameters.
class TStatementBulkInsert : public IDriverBulkInsert {
 public:
  TStatementBulkInsert(IDriverConnection& connection, const TBulkInsertSpec& target)
      : connection_(connection), target_(target) {
    std::string columns, markers;
    // Parameters are named by position, so columns A and B of table T give "INSERT INTO T (A,B)
    // VALUES (:p0,:p1)", whatever characters the column names contain.
    for (size_t i = 0; i < target.Columns.size(); ++i) {
      columns += (i ? "," : "") + target.Columns[i];
      markers += (i ? ",:p" : ":p") + std::to_string(i);
      params_.Add("p" + std::to_string(i)).DataType = target.Types[i];
    }
    sql_ = "INSERT INTO " + target.Table + " (" + columns + ") VALUES (" + markers + ")";
    // bound_ points at the parameters in params_, so values that InsertRow assigns later reach
    // Execute without binding again.
    bound_ = BindSql(sql_, params_, connection.PlaceholderStyle());
  }

  // A row that throws ends the loop with earlier rows already executed; the caller's rollback is
  // what makes the batch all or none.
  void InsertBatch(const std::vector<std::vector<TValue>>& rows) override {
    for (const auto& row : rows) InsertRow(row);
  }

  void InsertRow(const std::vector<TValue>& row) override {
    for (size_t i = 0; i < row.size(); ++i) params_[static_cast<int>(i)].Value = row[i];
    connection_.Execute(bound_, {});
  }

 private:
  IDriverConnection& connection_;
  TBulkInsertSpec target_;
  TParams params_;
  std::string sql_;
  TBoundSql bound_;
};

}  // namespace

bool TRowsCursor::Fetch(std::vector<TValue>& row) {
  if (next_ >= rows_.size()) return false;
  row = rows_[next_++];
  return true;
}

void IDriverConnection::SetSavepoint(std::string_view name) { ExecuteText("SAVEPOINT " + std::string(name)); }
void IDriverConnection::ReleaseSavepoint(std::string_view name) {
  ExecuteText("RELEASE SAVEPOINT " + std::string(name));
}
void IDriverConnection::RollbackToSavepoint(std::string_view name) {
  ExecuteText("ROLLBACK TO SAVEPOINT " + std::string(name));
}

std::string IDriverConnection::QuoteIdentifier(std::string_view name) const {
  std::string quoted = "\"";
  for (char c : name) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
  return quoted + "\"";
}

std::unique_ptr<IDriverBulkInsert> IDriverConnection::NewBulkInsert(const TBulkInsertSpec& target) {
  return std::make_unique<TStatementBulkInsert>(*this, target);
}

int64_t IDriverConnection::ExecuteText(const std::string& sql) {
  TBoundSql bound;
  bound.Text = sql;
  bound.Original = sql;
  return Execute(bound, {});
}

void RegisterDriver(std::string_view providerName, TDriverFactory factory) {
  std::lock_guard lock(RegistryMutex());
  Registry().push_back({std::string(providerName), factory});
}

std::unique_ptr<IDriverConnection> CreateDriverConnection(std::string_view providerName) {
  EnsureBuiltins();
  std::lock_guard lock(RegistryMutex());
  for (const Registration& r : Registry()) {
    // The first registration wins when a name occurs twice. The factory runs with the mutex held,
    // so it must not call back into the registry.
    if (SameText(r.name, providerName)) return r.factory();
  }
  return nullptr;
}

std::vector<std::string> RegisteredProviders() {
  EnsureBuiltins();
  std::lock_guard lock(RegistryMutex());
  std::vector<std::string> names;
  for (const Registration& r : Registry()) names.push_back(r.name);
  return names;
}

std::string UnquoteIdentifier(std::string_view name) {
  if (name.size() < 2) return std::string(name);
  const char open = name.front(), close = name.back();
  const bool quoted = (open == '"' && close == '"') || (open == '`' && close == '`') || (open == '[' && close == ']');
  if (!quoted) return std::string(name);
  std::string inner;
  for (size_t i = 1; i + 1 < name.size(); ++i) {
    inner += name[i];
    // The bound i + 2 keeps the final closing quote from counting as half of a pair. In "a""b" the
    // quote at index 2 is kept, index 3 is skipped and b follows.
    if (name[i] == close && i + 2 < name.size() && name[i + 1] == close) ++i;  // a doubled quote
  }
  return inner;
}

std::string OptionValue(const TStrings& options, std::string_view name) {
  return GetValue(options, name);
}

// The result points into params, which must outlive it and stay in place.
TBoundSql BindSql(std::string_view sql, const TParams& params, TPlaceholderStyle style) {
  TParsedSql parsed = ParseSqlParameters(sql, style);
  TBoundSql bound;
  bound.Text = std::move(parsed.Text);
  bound.Original = std::string(sql);
  for (const std::string& name : parsed.Names) {
    const TParam* param = params.FindParam(name);
    if (param == nullptr) {
      throw EDatabaseError("", kLibraryError, "", "No value for parameter '" + name + "'", std::string(sql));
    }
    bound.Params.push_back(param);
  }
  return bound;
}

}  // namespace pellorin::uni
