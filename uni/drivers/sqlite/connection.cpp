/*
 * Opens an SQLite database and runs statements, transactions and catalogue queries on it. One
 * handle, db_, is shared by the methods: Connect sets it, Disconnect clears it, and Db throws
 * while it is null, so the methods that prepare statements call Db before they use the handle
 * directly. Open hands its statement over to a cursor, whereas Execute steps each statement of the
 * text to its end itself.
 */
#include <sqlite3.h>

#include "platform/text.h"
#include "uni/drivers/sqlite/sqlite_driver.h"

namespace pellorin::uni::sqlite {
namespace {

class TSQLiteConnection : public IDriverConnection {
 public:
  ~TSQLiteConnection() override { Disconnect(); }

  void Connect(const TConnectionParams& params) override {
    Disconnect();
    // Without the create flag a missing file is an error. NOMUTEX leaves out SQLite's locking of
    // the handle, so two threads must not use one connection at once.
    int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX;
    if (SameText(OptionValue(params.SpecificOptions, "SQLite.ForceCreateDatabase"), "True")) {
      flags |= SQLITE_OPEN_CREATE;
    }
    if (params.Database.empty()) {
      throw EDatabaseError("SQLite", kLibraryError, "", "No database file given");
    }
    sqlite3* db = nullptr;
    const int rc = sqlite3_open_v2(params.Database.c_str(), &db, flags, nullptr);
    if (rc != SQLITE_OK) {
      EDatabaseError error("SQLite", rc, "",
                           std::string(db ? sqlite3_errmsg(db) : sqlite3_errstr(rc)) + ": \"" +
                               params.Database + "\"");
      // A failed open can still yield a handle that needs closing, once its message has been
      // copied.
      sqlite3_close(db);
      throw error;
    }
    db_ = db;
    sqlite3_extended_result_codes(db_, 1);
    int32_t seconds = 0;
    const std::string timeout = OptionValue(params.SpecificOptions, "ConnectionTimeout");
    // "30" gives 30000 milliseconds; a missing, malformed or non-positive value gives 5000.
    sqlite3_busy_timeout(db_, TryStrToDecimalInt(timeout, seconds) && seconds > 0 ? seconds * 1000 : 5000);
    // The file must be a database: reading its schema fails for any other file.
    try {
      ExecuteText("SELECT count(*) FROM sqlite_master");
    } catch (...) {
      Disconnect();
      throw;
    }
  }

  void Disconnect() override {
    // The v2 form puts the real close off until cursors still open have finalized their
    // statements.
    if (db_ != nullptr) sqlite3_close_v2(db_);
    db_ = nullptr;
  }

  bool Connected() const override { return db_ != nullptr; }

  std::unique_ptr<IDriverCursor> Open(const TBoundSql& sql, const TStrings&) override {
    StatementPtr statement = Prepare(Db(), sql.Text);
    if (!statement) throw EDatabaseError("SQLite", kLibraryError, "", "The statement is empty", sql.Original);
    BindParams(db_, statement.get(), sql);
    return OpenCursor(db_, std::move(statement), sql.Original);
  }

  int64_t Execute(const TBoundSql& sql, const TStrings&) override {
    const char* tail = sql.Text.c_str();
    const char* end = tail + sql.Text.size();
    int64_t changes = 0;
    bool bound = false;
    while (tail < end) {
      StatementPtr statement = Prepare(Db(), std::string_view(tail, static_cast<size_t>(end - tail)), &tail);
      if (!statement) break;  // only blanks or comments remain
      // Parameters go to the first statement alone; later ones run without values.
      if (!bound) {
        BindParams(db_, statement.get(), sql);
        bound = true;
      }
      int rc;
      while ((rc = sqlite3_step(statement.get())) == SQLITE_ROW) {
      }
      if (rc != SQLITE_DONE) throw LastError(db_, sql.Original);
      // SQLite keeps the count of the latest INSERT, UPDATE or DELETE, so a CREATE TABLE after an
      // INSERT of 3 rows still returns 3.
      changes = sqlite3_changes64(db_);
    }
    return changes;
  }

  void StartTransaction() override { ExecuteText("BEGIN"); }
  void Commit() override { ExecuteText("COMMIT"); }
  void Rollback() override { ExecuteText("ROLLBACK"); }
  // Autocommit is off between BEGIN and its end, so a transaction started through Execute counts
  // too.
  bool InTransaction() const override { return db_ != nullptr && sqlite3_get_autocommit(db_) == 0; }

  TStrings DatabaseNames() override {
    TStrings names;
    StatementPtr statement = Prepare(Db(), "PRAGMA database_list");
    while (sqlite3_step(statement.get()) == SQLITE_ROW) {
      names.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(statement.get(), 1)));
    }
    return names;
  }

  TStrings TableNames() override {
    TStrings names;
    // A bare _ in LIKE matches any character; escaped, only names that begin with "sqlite_" are
    // left out.
    StatementPtr statement = Prepare(
        Db(), "SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite\\_%' ESCAPE '\\' ORDER BY rowid");
    int rc;
    while ((rc = sqlite3_step(statement.get())) == SQLITE_ROW) {
      names.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(statement.get(), 0)));
    }
    if (rc != SQLITE_DONE) throw LastError(db_, "sqlite_master");
    return names;
  }

  std::unique_ptr<IDriverCursor> Metadata(std::string_view kind, const TStrings& restrictions) override {
    // The qualifier is needed, as the member hides the free function of the same name.
    return sqlite::Metadata(Db(), kind, restrictions);
  }

  std::unique_ptr<IDriverBulkInsert> NewBulkInsert(const TBulkInsertSpec& target) override {
    return sqlite::NewBulkInsert(Db(), target);
  }

 private:
  sqlite3* Db() {
    if (db_ == nullptr) throw EDatabaseError("SQLite", kLibraryError, "", "Connection is not open");
    return db_;
  }

  sqlite3* db_ = nullptr;
};

}  // namespace

void RegisterDriver() {
  uni::RegisterDriver("SQLite", [] { return std::unique_ptr<IDriverConnection>(new TSQLiteConnection()); });
}

}  // namespace pellorin::uni::sqlite
