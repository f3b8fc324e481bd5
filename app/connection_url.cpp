/*
 * Parses a database URL into kind, user, host, port, database and options. The text is first cut
 * at its raw delimiters, from the scheme through the query to the authority and path, and only the
 * pieces are percent-decoded, so an encoded delimiter stays part of a name. The scheme table
 * decides whether the rest is read as a file path or as a server address. The first problem found
 * ends the parse with a reason in error.
 */
#include "app/connection_url.h"

#include "platform/text.h"

namespace pellorin {
namespace {

// Gives -1 for a character that is no hex digit, which PercentDecode tests for.
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Replaces each "%" and its two hex digits by one byte: "%23" gives 2 * 16 + 3 = 35, which is "#".
// Other characters, "+" among them, are copied unchanged.
bool PercentDecode(std::string_view text, std::string& out, std::string& error) {
  out.clear();
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out += text[i];
      continue;
    }
    // Both digits have to exist: in "/a%2" the "%" is at index 2 and 2 + 2 reaches the size 4, so
    // it is refused.
    if (i + 2 >= text.size()) {
      error = "incomplete percent-encoding in \"" + std::string(text) + "\"";
      return false;
    }
    const int high = HexValue(text[i + 1]), low = HexValue(text[i + 2]);
    if (high < 0 || low < 0) {
      error = "bad percent-encoding in \"" + std::string(text) + "\"";
      return false;
    }
    out += static_cast<char>(high * 16 + low);
    i += 2;
  }
  return true;
}

// server tells whether the URL needs a host or names a file; kind is what the caller gets, so
// aliases such as "postgres" and "postgresql" end up the same.
struct Scheme {
  const char* name;
  const char* kind;
  bool server;
};

constexpr Scheme kSchemes[] = {
    {"access", "Access", false},     {"sqlite", "SQLite", false},   {"postgresql", "PostgreSQL", true},
    {"postgres", "PostgreSQL", true}, {"mysql", "MySQL", true},      {"mariadb", "MySQL", true},
    {"oracle", "Oracle", true},
};

}  // namespace

// The caller passes an empty error: the option loop takes a non-empty one as a reason already
// given by PercentDecode.
std::optional<TConnectionUrl> ParseConnectionUrl(std::string_view url, std::string& error) {
  const size_t colon = url.find(':');
  if (colon == std::string_view::npos || colon == 0) {
    error = "not a database URL (expected a scheme such as postgresql: or sqlite:)";
    return std::nullopt;
  }
  const std::string scheme = AsciiLowerCase(url.substr(0, colon));
  const Scheme* known = nullptr;
  for (const Scheme& s : kSchemes) {
    if (scheme == s.name) known = &s;
  }
  if (known == nullptr) {
    error = scheme == "odbc" ? "ODBC data sources are not supported in this build" : "unknown database scheme \"" + scheme + "\"";
    return std::nullopt;
  }
  std::string_view rest = url.substr(colon + 1);
  // Tested before the query is split off, so a raw "#" in an option value is refused too.
  if (const size_t hash = rest.find('#'); hash != std::string_view::npos) {
    error = "a database URL has no fragment (\"#...\"); percent-encode a \"#\" in a name as %23";
    return std::nullopt;
  }
  std::string_view query;
  // Cut off before the authority is looked for, so "/" or "@" in an option value cannot be taken
  // for part of the address.
  if (const size_t q = rest.find('?'); q != std::string_view::npos) {
    query = rest.substr(q + 1);
    rest = rest.substr(0, q);
  }
  TConnectionUrl result;
  result.Kind = known->kind;
  std::string_view authority, path = rest;
  const bool hasAuthority = rest.starts_with("//");
  if (hasAuthority) {
    const size_t slash = rest.find('/', 2);
    authority = rest.substr(2, slash == std::string_view::npos ? std::string_view::npos : slash - 2);
    path = slash == std::string_view::npos ? std::string_view() : rest.substr(slash);
  }
  if (!known->server) {
    if (!authority.empty()) {
      error = "a file URL names no host: write " + scheme + ":/path/to/file or " + scheme + ":relative/file";
      return std::nullopt;
    }
    if (!PercentDecode(path, result.Database, error)) return std::nullopt;
    if (result.Database.empty()) {
      error = "no file given after \"" + scheme + ":\"";
      return std::nullopt;
    }
  } else {
    if (!hasAuthority) {
      error = "expected " + scheme + "://user@host:port/database";
      return std::nullopt;
    }
    std::string_view hostPort = authority;
    // The last "@" separates the user from the host, so "user@name@host" gives the user
    // "user@name".
    if (const size_t at = authority.rfind('@'); at != std::string_view::npos) {
      const std::string_view userInfo = authority.substr(0, at);
      hostPort = authority.substr(at + 1);
      // Looked for before decoding: a raw ":" would start a password, while "%3A" is part of the
      // name, so "a%40b%3Ac" becomes "a@b:c".
      if (userInfo.find(':') != std::string_view::npos) {
        error = "a password does not go on the command line; set PELLORIN_SOURCE_PASSWORD or PELLORIN_DEST_PASSWORD, "
                "or use the database's password file";
        return std::nullopt;
      }
      if (!PercentDecode(userInfo, result.User, error)) return std::nullopt;
    }
    std::string_view portText;
    // An IPv6 address holds colons itself, so the port is looked for only after the closing
    // bracket. The text between the brackets is kept as written, without decoding.
    if (hostPort.starts_with("[")) {
      const size_t close = hostPort.find(']');
      if (close == std::string_view::npos) {
        error = "unclosed \"[\" in the host";
        return std::nullopt;
      }
      result.Host = std::string(hostPort.substr(1, close - 1));
      const std::string_view after = hostPort.substr(close + 1);
      if (!after.empty() && !after.starts_with(":")) {
        error = "unexpected text after the IPv6 address";
        return std::nullopt;
      }
      if (!after.empty()) portText = after.substr(1);
    } else {
      const size_t portColon = hostPort.rfind(':');
      std::string_view host = hostPort;
      if (portColon != std::string_view::npos) {
        host = hostPort.substr(0, portColon);
        portText = hostPort.substr(portColon + 1);
      }
      if (!PercentDecode(host, result.Host, error)) return std::nullopt;
    }
    // A colon with nothing after it leaves Port at 0, the same as no port.
    if (!portText.empty()) {
      int32_t port = 0;
      // 0 is refused because it stands for "not given" in the result. The sign tests keep out
      // forms such as "+5432", which the range alone would let through.
      if (!TryStrToDecimalInt(portText, port) || port < 1 || port > 65535 || portText[0] == '+' || portText[0] == '-') {
        error = "bad port \"" + std::string(portText) + "\"";
        return std::nullopt;
      }
      result.Port = port;
    }
    if (result.Host.empty()) {
      error = "no host given";
      return std::nullopt;
    }
    std::string database;
    // Drops the slash in front of the name. An empty path is passed on as it is, since substr(1)
    // would throw on it.
    if (!PercentDecode(path.empty() ? path : path.substr(1), database, error)) return std::nullopt;
    // Tested after decoding, so "%2F" is refused as well as a plain second slash.
    if (database.find('/') != std::string::npos) {
      error = "the database name \"" + database + "\" holds a \"/\"";
      return std::nullopt;
    }
    result.Database = database;
  }
  while (!query.empty()) {
    const size_t amp = query.find('&');
    const std::string_view pair = query.substr(0, amp);
    query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
    if (pair.empty()) continue;
    const size_t eq = pair.find('=');
    std::string name, value;
    // The order matters: without "=", eq + 1 would wrap to 0 and the whole pair would be taken as
    // the value. A missing name, as in "=x", is refused last.
    if (eq == std::string_view::npos || !PercentDecode(pair.substr(0, eq), name, error) ||
        !PercentDecode(pair.substr(eq + 1), value, error) || name.empty()) {
      if (error.empty()) error = "bad option \"" + std::string(pair) + "\" (expected name=value)";
      return std::nullopt;
    }
    // Works on the decoded name, so a percent-encoded spelling of these names is refused too.
    if (SameText(name, "password") || StartsWith(AsciiLowerCase(name), "mainproperty_")) {
      error = "option \"" + name + "\" cannot be set in a URL";
      return std::nullopt;
    }
    SetValue(result.Options, name, value);
  }
  return result;
}

}  // namespace pellorin
