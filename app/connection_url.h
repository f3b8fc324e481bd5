#ifndef PELLORIN_APP_CONNECTION_URL_H_
#define PELLORIN_APP_CONNECTION_URL_H_

#include <optional>
#include <string>
#include <string_view>

#include "store/string_utils.h"

namespace pellorin {

// A database named on the command line, parsed as an RFC 3986 URI:
//   access:PATH   sqlite:PATH   (also access:///abs/path)
//   postgresql://user@host:port/db   mysql://user@host:port/db   oracle://user@host:port/service
// Components are percent-decoded; a host may be an IPv6 literal in brackets; a user name may
// hold "@" and ":" when they are percent-encoded (the authority's last "@" ends the user name).
// A query (?name=value&...) gives provider options. A password is refused: it never goes on a
// command line.
struct TConnectionUrl {
  std::string Kind;      // the database kind name ("PostgreSQL")
  std::string User;
  std::string Host;      // without brackets
  int Port = 0;          // 0 when not given
  std::string Database;  // the database, service or file path
  TStrings Options;      // name=value
};

// The parsed URL, or nullopt with the reason in error.
std::optional<TConnectionUrl> ParseConnectionUrl(std::string_view url, std::string& error);

}  // namespace pellorin

#endif  // PELLORIN_APP_CONNECTION_URL_H_
