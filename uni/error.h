#ifndef PELLORIN_UNI_ERROR_H_
#define PELLORIN_UNI_ERROR_H_

#include <string>
#include <string_view>

#include "platform/exception.h"

namespace pellorin::uni {

// Every failure a database reports, and every failure of the library to reach or understand a
// database (connecting, an unknown provider, a statement the driver cannot run). what() is the
// database's own message.
class EDatabaseError : public Exception {
 public:
  EDatabaseError(std::string provider, int nativeCode, std::string sqlState, std::string message,
                 std::string sql = {})
      : Exception(message),
        provider_(std::move(provider)),
        nativeCode_(nativeCode),
        sqlState_(std::move(sqlState)),
        sql_(std::move(sql)) {}

  // The provider name the connection was made with ("PostgreSQL").
  const std::string& Provider() const { return provider_; }
  // The database's error number: MySQL's error code, SQLite's extended result code, Oracle's
  // ORA number. PostgreSQL has none, so its SQLSTATE stands in (PostgreSqlNativeCode below).
  // -1 for failures of the library itself.
  int NativeCode() const { return nativeCode_; }
  // The five-character SQLSTATE where the database gives one, else empty.
  const std::string& SqlState() const { return sqlState_; }
  std::string Message() const { return what(); }
  // The statement that failed; empty for failures outside a statement.
  const std::string& Sql() const { return sql_; }
  void SetSql(std::string sql) { sql_ = std::move(sql); }

 private:
  std::string provider_;
  int nativeCode_;
  std::string sqlState_;
  std::string sql_;
};

// Native codes of failures that come from the library rather than the database.
constexpr int kLibraryError = -1;

// The number that stands for a SQLSTATE: the state itself when it is all digits ("22001" is
// 22001), otherwise 100000 plus the state read as a base-36 number ("42P01"), so that every
// state has its own number and the two ranges never meet. 0 for an empty or malformed state.
int SqlStateNativeCode(std::string_view sqlState);

}  // namespace pellorin::uni

#endif  // PELLORIN_UNI_ERROR_H_
