/*
 * Builds the connection parameters of a test database server from environment variables whose
 * prefix depends on the server, or reports why there is none.
 */
#include "tests/support/test_servers.h"

#include <cstdlib>

namespace pellorin::testing {

std::string Env(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

std::optional<uni::TConnectionParams> TestServerParams(TTestServer server, std::string& why) {
  const bool pg = server == TTestServer::kPostgreSQL;
  const std::string prefix = pg ? "PELLORIN_TEST_PG_" : "PELLORIN_TEST_MYSQL_";
  const auto get = [&](const char* key) { return Env((prefix + key).c_str()); };
  // Only the host decides whether the server counts as present. Other unset variables become empty
  // strings, and an unset port becomes 0 through atoi.
  if (get("HOST").empty()) {
    why = std::string(pg ? "PostgreSQL" : "MariaDB") + " is not running here: " + prefix +
          "HOST is not set (run through scripts/test-servers)";
    return std::nullopt;
  }
  uni::TConnectionParams params;
  params.ProviderName = pg ? "PostgreSQL" : "MySQL";
  params.Server = get("HOST");
  params.Port = std::atoi(get("PORT").c_str());
  params.Username = get("USER");
  params.Password = get("PASSWORD");
  params.Database = get("DATABASE");
  return params;
}

}  // namespace pellorin::testing
