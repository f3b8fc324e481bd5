#ifndef PELLORIN_TESTS_SUPPORT_TEST_SERVERS_H_
#define PELLORIN_TESTS_SUPPORT_TEST_SERVERS_H_

#include <optional>
#include <string>
#include <string_view>

#include "uni/driver.h"

// The database servers scripts/test-servers starts for tests and benchmarks: their connection
// settings come from PELLORIN_TEST_PG_* and PELLORIN_TEST_MYSQL_* (HOST, PORT, USER, PASSWORD,
// DATABASE).
namespace pellorin::testing {

enum class TTestServer { kPostgreSQL, kMySQL };

// An environment variable, or empty.
std::string Env(const char* name);

// The server's scratch database, or nullopt with the reason in why when it is not running.
std::optional<uni::TConnectionParams> TestServerParams(TTestServer server, std::string& why);

}  // namespace pellorin::testing

#endif  // PELLORIN_TESTS_SUPPORT_TEST_SERVERS_H_
