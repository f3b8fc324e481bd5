#include <errmsg.h>
#include <mysql.h>

#include "uni/drivers/mysql/mysql_driver.h"

namespace pellorin::uni::mysql {
namespace {

// Errors after which the server no longer serves this connection.
bool ServerGone(unsigned code) {
  switch (code) {
    case CR_SERVER_GONE_ERROR:
    case CR_SERVER_LOST:
    case CR_SERVER_LOST_EXTENDED:
    case 1053:  // ER_SERVER_SHUTDOWN
    case 1927:  // ER_CONNECTION_KILLED (MariaDB)
    case 4031:  // ER_CLIENT_INTERACTION_TIMEOUT (MySQL 8)
      return true;
    default:
      return false;
  }
}

}  // namespace

void TSession::CloseIfGone(unsigned code) {
  // The connector closes its socket when a read or write fails; the codes cover the server's
  // own notice that it ends the connection.
  if (handle_ != nullptr && (ServerGone(code) || mysql_get_socket(handle_) == MARIADB_INVALID_SOCKET)) Close();
}

EDatabaseError TSession::Error(std::string_view sql) {
  if (handle_ == nullptr) {
    return EDatabaseError(kProvider, kLibraryError, "", "Connection is not open", std::string(sql));
  }
  const unsigned code = mysql_errno(handle_);
  EDatabaseError error(kProvider, static_cast<int>(code), mysql_sqlstate(handle_),
                       code != 0 ? mysql_error(handle_) : "Unknown error", std::string(sql));
  CloseIfGone(code);
  return error;
}

EDatabaseError TSession::Error(MYSQL_STMT* statement, std::string_view sql) {
  if (handle_ == nullptr) {
    return EDatabaseError(kProvider, kLibraryError, "", "Connection is not open", std::string(sql));
  }
  unsigned code = mysql_stmt_errno(statement);
  if (code == 0) return Error(sql);  // the failure was recorded on the connection
  EDatabaseError error(kProvider, static_cast<int>(code), mysql_stmt_sqlstate(statement), mysql_stmt_error(statement),
                       std::string(sql));
  CloseIfGone(code);
  return error;
}

}  // namespace pellorin::uni::mysql
