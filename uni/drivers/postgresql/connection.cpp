/*
 * Opens, closes and guards one libpq connection, and runs the driver's short statements on it. Run
 * gets the connection from Idle, which first makes a cursor that is still reading take its
 * remaining rows into memory, because libpq handles one command at a time. reading_ names that
 * cursor until CursorDone or Disconnect clears it. Transactions and the money format go through
 * Run, so a failed statement reaches the caller as an exception.
 */
#include "uni/drivers/postgresql/postgresql_driver.h"

#include <cstdlib>

#include "platform/text.h"

namespace pellorin::uni::postgresql {
namespace {

constexpr int kDefaultConnectTimeout = 30;

EDatabaseError WithState(const char* state, std::string message) {
  return EDatabaseError(kProvider, SqlStateNativeCode(state), state, std::move(message));
}

// Without a processor of its own, libpq prints server notices to stderr.
void IgnoreNotice(void*, const char*) {}

}  // namespace

TPgConnection::~TPgConnection() { Disconnect(); }

void TPgConnection::Connect(const TConnectionParams& params) {
  Disconnect();
  std::string host = params.Server;
  // "[::1]" becomes "::1", the form libpq expects; a bare "[]" is too short and stays as it is.
  if (host.size() > 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  const std::string port = params.Port > 0 ? std::to_string(params.Port) : "";
  int32_t seconds = 0;
  const bool timeoutGiven = TryStrToDecimalInt(OptionValue(params.SpecificOptions, "ConnectionTimeout"), seconds);
  // Zero, a negative number or text that is not a number gives 30 seconds; libpq itself would take
  // zero as no limit.
  const std::string timeout = std::to_string(timeoutGiven && seconds > 0 ? seconds : kDefaultConnectTimeout);
  std::string encoding = OptionValue(params.SpecificOptions, "Charset");
  if (encoding.empty() || SameText(OptionValue(params.SpecificOptions, "UseUnicode"), "True")) encoding = "UTF8";
  const std::string application = "Pellorin";
  const std::string literal = "0";

  std::vector<const char*> keys, values;
  const auto add = [&](const char* key, const std::string& value) {
    if (value.empty()) return;  // libpq's default (an environment variable, ~/.pgpass) applies
    keys.push_back(key);
    // Only the pointer is kept, so each value passed to add must be a variable that lives until
    // PQconnectdbParams returns, not a temporary.
    values.push_back(value.c_str());
  };
  add("host", host);
  add("port", port);
  add("user", params.Username);
  add("password", params.Password);
  add("dbname", params.Database);
  add("connect_timeout", timeout);
  add("client_encoding", encoding);
  add("fallback_application_name", application);
  // libpq finds the end of the arrays by a null key.
  keys.push_back(nullptr);
  values.push_back(nullptr);
  // expand_dbname 0: a database name that looks like a connection string is only a name.
  PGconn* conn = PQconnectdbParams(keys.data(), values.data(), 0);
  if (conn == nullptr) throw WithState("08001", "Out of memory");
  if (PQstatus(conn) != CONNECTION_OK) {
    // The message belongs to conn and is copied before PQfinish frees it; a failed attempt still
    // needs PQfinish.
    EDatabaseError error = WithState("08001", std::string(Trim(PQerrorMessage(conn))));
    PQfinish(conn);
    throw error;
  }
  PQsetNoticeProcessor(conn, IgnoreNotice, nullptr);
  conn_ = conn;
  try {
    // The value readers parse ISO dates; floats print the shortest text that reads back exactly
    // (extra_float_digits 3 asks for that on every server version, also those before 12).
    ExecuteText("SET DateStyle = ISO; SET extra_float_digits = 3");
  } catch (...) {
    Disconnect();
    throw;
  }
}

void TPgConnection::Disconnect() {
  // The cursor is cut while its connection still exists, since it holds the same PGconn pointer.
  if (reading_ != nullptr) reading_->Cut();
  reading_ = nullptr;
  if (conn_ != nullptr) PQfinish(conn_);
  conn_ = nullptr;
  // The next session may have another lc_monetary.
  money_.reset();
}

bool TPgConnection::Connected() const { return conn_ != nullptr && PQstatus(conn_) == CONNECTION_OK; }

PGconn* TPgConnection::Idle() {
  if (conn_ == nullptr) throw EDatabaseError(kProvider, kLibraryError, "", "Connection is not open");
  // The status is tested after this read, which may itself find the connection lost.
  if (reading_ != nullptr) reading_->ReadRest();
  if (PQstatus(conn_) != CONNECTION_OK) throw WithState("08003", "The connection to the server was lost");
  return conn_;
}

void TPgConnection::CursorDone(TPgCursor* cursor) {
  // A cursor that is no longer the reading one must not clear another's registration.
  if (reading_ == cursor) reading_ = nullptr;
}

ResultPtr TPgConnection::Run(const std::string& sql, TPgParams& params) {
  PGconn* conn = Idle();
  ResultPtr result(PQexecParams(conn, sql.c_str(), params.Count(), params.Types(), params.Values(),
                                params.Lengths(), params.Formats(), 0));
  // A null result counts as a fatal error, which ResultError then looks up on the connection.
  const ExecStatusType status = result ? PQresultStatus(result.get()) : PGRES_FATAL_ERROR;
  if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) throw ResultError(conn, result.get(), sql);
  return result;
}

ResultPtr TPgConnection::Run(const std::string& sql) {
  TPgParams none;
  return Run(sql, none);
}

const TMoneyFormat& TPgConnection::MoneyFormat() {
  if (!money_) {
    // scale() of a money value cast to numeric is the locale's number of decimals; the text of
    // one half shows the decimal point just before those decimals.
    ResultPtr result = Run("SELECT scale(0::money::numeric), (0.5::numeric)::money::text");
    TMoneyFormat format;
    format.fractionDigits = std::atoi(PQgetvalue(result.get(), 0, 0));
    const std::string_view text = PQgetvalue(result.get(), 0, 1);
    const size_t last = text.find_last_of("0123456789");
    if (format.fractionDigits > 0 && last != std::string_view::npos && last >= static_cast<size_t>(format.fractionDigits)) {
      // With "$0.50" and two decimals, last is 4 and the character at 4 - 2 = 2 is the point. A
      // currency without decimals keeps the default.
      format.decimalPoint = text[last - static_cast<size_t>(format.fractionDigits)];
    }
    money_ = format;
  }
  return *money_;
}

// The count goes on across reconnects, so a writer from an earlier session never shares a name
// with a newer statement.
std::string TPgConnection::NewStatementName() { return "pellorin_" + std::to_string(++statements_); }

void TPgConnection::StartTransaction() { Run("BEGIN"); }

void TPgConnection::Commit() {
  ResultPtr result = Run("COMMIT");
  // The server answers COMMIT in a failed transaction with success and the tag ROLLBACK, so the
  // tag has to be checked.
  if (std::string_view(PQcmdStatus(result.get())) == "ROLLBACK") {
    throw EDatabaseError(kProvider, SqlStateNativeCode("25P02"), "25P02",
                         "The transaction was rolled back: a statement in it had failed", "COMMIT");
  }
}

void TPgConnection::Rollback() { Run("ROLLBACK"); }

bool TPgConnection::InTransaction() const {
  if (conn_ == nullptr) return false;
  PGTransactionStatusType status = PQtransactionStatus(conn_);
  // While a cursor reads, libpq reports only an active command. A failed transaction counts as
  // open too, as it still needs a rollback.
  if (status == PQTRANS_ACTIVE) status = statusBeforeReading_;
  return status == PQTRANS_INTRANS || status == PQTRANS_INERROR;
}

void RegisterDriver() {
  uni::RegisterDriver(kProvider, [] { return std::unique_ptr<IDriverConnection>(new TPgConnection()); });
}

}  // namespace pellorin::uni::postgresql
