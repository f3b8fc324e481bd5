/*
 * Turns a connection's current SQLite error into an EDatabaseError; with no connection handle to
 * ask, the error is reported as out of memory.
 */
#include <sqlite3.h>

#include "uni/drivers/sqlite/sqlite_driver.h"

namespace pellorin::uni::sqlite {

EDatabaseError LastError(sqlite3* db, std::string_view sql) {
  const int code = db == nullptr ? SQLITE_NOMEM : sqlite3_extended_errcode(db);
  const char* message = db == nullptr ? "out of memory" : sqlite3_errmsg(db);
  return EDatabaseError("SQLite", code, "", message, std::string(sql));
}

}  // namespace pellorin::uni::sqlite
