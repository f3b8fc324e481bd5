/*
 * Builds the driver's exceptions from libpq failures. A result's own SQLSTATE and message come
 * first; a missing result, or one without a state on a dead connection, is reported as a
 * connection failure.
 */
#include "uni/drivers/postgresql/postgresql_driver.h"

#include "platform/text.h"

namespace pellorin::uni::postgresql {
namespace {

EDatabaseError WithState(std::string state, std::string_view message, std::string_view sql) {
  // Computed before state is moved from, as the order in which call arguments are evaluated is not
  // fixed.
  const int code = SqlStateNativeCode(state);
  return EDatabaseError(kProvider, code, std::move(state), std::string(Trim(message)), std::string(sql));
}

}  // namespace

EDatabaseError ConnectionError(PGconn* conn, std::string_view sql) {
  const char* message = conn ? PQerrorMessage(conn) : "out of memory";
  std::string state = conn != nullptr && PQstatus(conn) == CONNECTION_BAD ? "08006" : "";
  return WithState(std::move(state), *message ? message : "The connection failed", sql);
}

EDatabaseError ResultError(PGconn* conn, const PGresult* result, std::string_view sql) {
  if (result == nullptr) return ConnectionError(conn, sql);
  const char* state = PQresultErrorField(result, PG_DIAG_SQLSTATE);
  if (state == nullptr && conn != nullptr && PQstatus(conn) == CONNECTION_BAD) {
    return WithState("08006", PQresultErrorMessage(result), sql);
  }
  const char* message = PQresultErrorMessage(result);
  // An empty message is replaced by the status name, so the error has some text.
  if (*message == '\0') message = PQresStatus(PQresultStatus(result));
  return WithState(state ? state : "", message, sql);
}

}  // namespace pellorin::uni::postgresql
