/*
 * Opens MySQL connections and runs statements, transactions and catalogue queries on them.
 * TMySqlConnection is the driver's face to the rest of the program and shares a TSession, which
 * owns the MYSQL handle, with the cursors and bulk inserts it creates. A session is opened, then
 * set up, and only then kept by the connection. The session also tracks the one result whose rows
 * are still arriving: Ready buffers it before another command is sent, and Close detaches it
 * before the handle goes.
 */
#include <mysql.h>
// The transport's declarations, which need those of mysql.h.
#include <ma_pvio.h>

#include <mutex>

#include "platform/text.h"
#include "uni/drivers/mysql/mysql_driver.h"

namespace pellorin::uni::mysql {
namespace {

constexpr unsigned kDefaultPort = 3306;
constexpr unsigned kDefaultConnectTimeout = 30;

// mysql_library_init is not thread-safe; it runs once, before the first connection.
void InitLibrary() {
  static std::once_flag once;
  std::call_once(once, [] { mysql_library_init(0, nullptr, nullptr); });
}

// A whole number of seconds from an option, or fallback when absent or not a number.
unsigned Seconds(const std::string& text, unsigned fallback) {
  int32_t seconds = 0;
  // "15" gives 15 and "0" stays 0, while a negative number gives the fallback.
  return TryStrToDecimalInt(Trim(text), seconds) && seconds >= 0 ? static_cast<unsigned>(seconds) : fallback;
}

bool OptionTrue(const TStrings& options, std::string_view name, bool fallback) {
  const std::string value(Trim(OptionValue(options, name)));
  // Only a blank value takes the fallback; other text than "True" or "1", such as "yes", is false.
  if (value.empty()) return fallback;
  return SameText(value, "True") || value == "1";
}

// The read and write timeouts of the connection while one statement runs. Connector/C takes
// its timeouts per connection, set before connecting; a live connection's are those of its
// transport, which this sets and afterwards restores.
class TCommandTimeout {
 public:
  TCommandTimeout(TSession& session, const TStrings& options) {
    const unsigned seconds = Seconds(OptionValue(options, "MySQL.CommandTimeout"), 0);
    // session_ stays null here, which tells the destructor that there is nothing to restore.
    if (seconds == 0 || !session.IsOpen()) return;
    session_ = &session;
    Set(static_cast<int>(seconds));
  }
  ~TCommandTimeout() {
    if (session_ != nullptr) Set(0);
  }
  TCommandTimeout(const TCommandTimeout&) = delete;
  TCommandTimeout& operator=(const TCommandTimeout&) = delete;

 private:
  // 0 is no timeout.
  void Set(int seconds) {
    // The statement may have ended with the session closed, and Handle would then throw out of the
    // destructor.
    if (!session_->IsOpen()) return;
    MARIADB_PVIO* pvio = session_->Handle()->net.pvio;
    if (pvio == nullptr || pvio->methods == nullptr || pvio->methods->set_timeout == nullptr) return;
    pvio->methods->set_timeout(pvio, PVIO_READ_TIMEOUT, seconds);
    pvio->methods->set_timeout(pvio, PVIO_WRITE_TIMEOUT, seconds);
  }

  TSession* session_ = nullptr;
};

class TMySqlConnection : public IDriverConnection {
 public:
  ~TMySqlConnection() override { Disconnect(); }

  void Connect(const TConnectionParams& params) override {
    // The old connection is closed first, so a failed Connect leaves the object disconnected, not
    // on its former session.
    Disconnect();
    auto session = std::make_shared<TSession>();
    session->Open(params);
    try {
      // Setup works on the local session; session_ is set only once it has succeeded.
      Setup(session);
    } catch (...) {
      session->Close();
      throw;
    }
    session_ = std::move(session);
  }

  void Disconnect() override {
    // The cached statement belongs to the handle, so it is released while the handle is still
    // open.
    cache_.reset();
    if (session_) session_->Close();
    session_.reset();
  }

  bool Connected() const override { return session_ && session_->IsOpen(); }

  std::unique_ptr<IDriverCursor> Open(const TBoundSql& sql, const TStrings& options) override {
    // Session() throws here when the connection is closed, before session_ is used below. The
    // timeout lasts until this method returns, so it covers opening the cursor and not the later
    // fetches.
    TCommandTimeout timeout(Session(), options);
    return OpenCursor(session_, sql, OptionTrue(options, "MySQL.EnableBoolean", true));
  }

  int64_t Execute(const TBoundSql& sql, const TStrings& options) override {
    TCommandTimeout timeout(Session(), options);
    return ExecuteStatement(session_, sql, cache_);
  }

  void StartTransaction() override { ExecuteText("START TRANSACTION"); }
  void Commit() override { ExecuteText("COMMIT"); }
  void Rollback() override { ExecuteText("ROLLBACK"); }

  bool InTransaction() const override {
    if (!Connected()) return false;
    unsigned status = 0;
    // Reads the status flags the client keeps from the server's last reply, without a round trip.
    // This also sees transactions started by a statement's own text.
    mariadb_get_infov(session_->Handle(), MARIADB_CONNECTION_SERVER_STATUS, &status);
    return (status & SERVER_STATUS_IN_TRANS) != 0;
  }

  TStrings DatabaseNames() override {
    static const char* const kSystem[] = {"information_schema", "performance_schema", "mysql", "sys"};
    TStrings names;
    for (const std::string& name : Column("SHOW DATABASES")) {
      bool system = false;
      for (const char* s : kSystem) system = system || SameText(name, s);
      if (!system) names.push_back(name);
    }
    return names;
  }

  TStrings TableNames() override {
    return Column(
        "SELECT TABLE_NAME FROM information_schema.TABLES WHERE TABLE_SCHEMA = DATABASE() AND TABLE_TYPE = 'BASE "
        "TABLE' ORDER BY TABLE_NAME");
  }

  std::unique_ptr<IDriverCursor> Metadata(std::string_view kind, const TStrings& restrictions) override {
    Session();
    // The namespace is needed, since the member of the same name hides the free function.
    return mysql::Metadata(session_, kind, restrictions);
  }

  std::string QuoteIdentifier(std::string_view name) const override {
    std::string quoted = "`";
    // A backtick inside the name is doubled: a`b becomes `a``b`.
    for (char c : name) quoted += c == '`' ? std::string("``") : std::string(1, c);
    return quoted + "`";
  }

  std::unique_ptr<IDriverBulkInsert> NewBulkInsert(const TBulkInsertSpec& target) override {
    Session();
    return mysql::NewBulkInsert(session_, target);
  }

 private:
  TSession& Session() {
    if (!Connected()) throw EDatabaseError(kProvider, kLibraryError, "", "Connection is not open");
    return *session_;
  }

  // Reads the server's packet limit, and gives the session strict mode when it has none: without
  // it a NULL for a NOT NULL column in a batch becomes a warning and a default value.
  static void Setup(const SessionPtr& session) {
    TBoundSql sql;
    sql.Text = sql.Original =
        "SELECT @@max_allowed_packet, FIND_IN_SET('STRICT_TRANS_TABLES', @@SESSION.sql_mode) > 0 OR "
        "FIND_IN_SET('STRICT_ALL_TABLES', @@SESSION.sql_mode) > 0";
    bool strict = true;
    {
      // Booleans are off because both columns are read as numbers. The inner block destroys the
      // cursor, and so frees the connection, before the SET below is sent.
      auto cursor = OpenCursor(session, sql, false);
      std::vector<TValue> row;
      while (cursor->Fetch(row)) {
        session->SetMaxPacket(static_cast<size_t>(row[0].AsLargeInt()));
        strict = row[1].AsLargeInt() != 0;
      }
    }
    if (!strict) {
      std::unique_ptr<TStatement> none;
      // NULLIF turns an empty mode into NULL, which CONCAT_WS skips, so no leading comma appears.
      // An empty mode becomes "STRICT_TRANS_TABLES", and "ANSI_QUOTES" becomes
      // "ANSI_QUOTES,STRICT_TRANS_TABLES".
      sql.Text = sql.Original =
          "SET SESSION sql_mode = CONCAT_WS(',', NULLIF(@@SESSION.sql_mode, ''), 'STRICT_TRANS_TABLES')";
      ExecuteStatement(session, sql, none);
    }
  }

  // The first column of a statement's rows, as text.
  TStrings Column(const std::string& sql) {
    Session();
    TBoundSql bound;
    bound.Text = bound.Original = sql;
    auto cursor = OpenCursor(session_, bound, true);
    TStrings values;
    std::vector<TValue> row;
    while (cursor->Fetch(row)) values.push_back(row[0].AsString());
    return values;
  }

  SessionPtr session_;
  std::unique_ptr<TStatement> cache_;
};

}  // namespace

void TSession::Open(const TConnectionParams& params) {
  Close();
  InitLibrary();
  MYSQL* handle = mysql_init(nullptr);
  if (handle == nullptr) throw EDatabaseError(kProvider, kLibraryError, "", "Out of memory");
  const TStrings& options = params.SpecificOptions;
  std::string timeout = OptionValue(options, "MySQL.ConnectionTimeout");
  // The driver's own option wins over the general one, which is read only when the first is blank.
  if (Trim(timeout).empty()) timeout = OptionValue(options, "ConnectionTimeout");
  const unsigned connectTimeout = Seconds(timeout, kDefaultConnectTimeout);
  std::string charset(Trim(OptionValue(options, "Charset")));
  // UseUnicode overrides a Charset that names something else.
  if (charset.empty() || OptionTrue(options, "UseUnicode", false)) charset = "utf8mb4";
  const my_bool off = 0, on = 1;
  const unsigned noLocalFiles = 0;
  mysql_optionsv(handle, MYSQL_OPT_CONNECT_TIMEOUT, &connectTimeout);
  mysql_optionsv(handle, MYSQL_SET_CHARSET_NAME, charset.c_str());
  // A silent reconnect would lose the session's state: its open transaction, its prepared
  // statements and the strict mode set by Setup.
  mysql_optionsv(handle, MYSQL_OPT_RECONNECT, &off);
  // Refuses LOAD DATA LOCAL, by which a server asks the client for a file.
  mysql_optionsv(handle, MYSQL_OPT_LOCAL_INFILE, &noLocalFiles);
  mysql_optionsv(handle, MYSQL_REPORT_DATA_TRUNCATION, &on);
  const unsigned port = params.Port > 0 ? static_cast<unsigned>(params.Port) : kDefaultPort;
  if (mysql_real_connect(handle, params.Server.empty() ? nullptr : params.Server.c_str(), params.Username.c_str(),
                         params.Password.c_str(), params.Database.empty() ? nullptr : params.Database.c_str(), port,
                         nullptr, CLIENT_MULTI_RESULTS) == nullptr) {
    // The error is copied out before mysql_close, which frees the handle holding its text. handle_
    // is still null at this point, so the session counts as closed.
    EDatabaseError error(kProvider, static_cast<int>(mysql_errno(handle)), mysql_sqlstate(handle), mysql_error(handle));
    mysql_close(handle);
    throw error;
  }
  handle_ = handle;
  unsigned long long extended = 0;
  mariadb_get_infov(handle_, MARIADB_CONNECTION_EXTENDED_SERVER_CAPABILITIES, &extended);
  // The library returns the extended capabilities as a separate word, while its constant counts
  // bits from the start of the full 64-bit set, hence the shift by 32.
  bulkSupported_ = (extended & (MARIADB_CLIENT_STMT_BULK_OPERATIONS >> 32)) != 0;
}

void TSession::SetMaxPacket(size_t bytes) { maxPacket_ = bytes; }

void TSession::Close() {
  if (pending_ != nullptr) {
    // Detach comes before mysql_close, because a text result still refers to the handle and would
    // use it when freed.
    pending_->Detach();
    pending_ = nullptr;
  }
  if (handle_ != nullptr) mysql_close(handle_);
  handle_ = nullptr;
}

MYSQL* TSession::Handle() {
  if (handle_ == nullptr) throw EDatabaseError(kProvider, kLibraryError, "", "Connection is not open");
  return handle_;
}

// A connection can carry one unread result at a time, and a command sent in between fails as out
// of sync. The pending cursor therefore reads its remaining rows into memory first, unless it is
// the one passed as except. Throws when the session is closed.
MYSQL* TSession::Ready(const IPendingResult* except) {
  Handle();
  if (pending_ != nullptr && pending_ != except) {
    // A local copy is kept because reading to the end makes the cursor clear pending_ itself.
    IPendingResult* pending = pending_;
    pending->BufferRemainingRows();
    ClearPending(pending);
  }
  return Handle();
}

void RegisterDriver() {
  // The qualified name reaches the general registry; unqualified, it would find this function.
  uni::RegisterDriver(kProvider, [] { return std::unique_ptr<IDriverConnection>(new TMySqlConnection()); });
}

}  // namespace pellorin::uni::mysql
