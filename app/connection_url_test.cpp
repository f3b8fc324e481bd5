/*
 * Feeds ParseConnectionUrl tables of URLs and checks the parts it returns or the refusal. Accepted
 * forms are compared field by field, options from the query are compared as a list, and rejected
 * forms need a reason as well as an empty result.
 */
#include "app/connection_url.h"

#include <gtest/gtest.h>

namespace pellorin {
namespace {

TEST(ConnectionUrlTest, ParsesEveryForm) {
  // Among the rows are a scheme in capitals, a server URL without a database, encoded "@" and ":"
  // in a user name, a raw "@" in one, and IPv6 hosts with and without a port. A port of 0 means
  // that the URL gave none.
  const struct {
    const char* url;
    const char* kind;
    const char* user;
    const char* host;
    int port;
    const char* database;
  } cases[] = {
      {"postgresql://scott@db.example.com:5433/sales", "PostgreSQL", "scott", "db.example.com", 5433, "sales"},
      {"postgres://db/sales", "PostgreSQL", "", "db", 0, "sales"},
      {"POSTGRESQL://h", "PostgreSQL", "", "h", 0, ""},
      {"mysql://a%40b%3Ac@[::1]:3307/my%20db", "MySQL", "a@b:c", "::1", 3307, "my db"},
      {"mysql://user@name@host/db", "MySQL", "user@name", "host", 0, "db"},
      {"mariadb://[fe80::1%25eth0]/x", "MySQL", "", "fe80::1%25eth0", 0, "x"},
      {"oracle://system@ora:1521/XEPDB1", "Oracle", "system", "ora", 1521, "XEPDB1"},
      {"sqlite:/tmp/a%20b.db", "SQLite", "", "", 0, "/tmp/a b.db"},
      {"sqlite:relative/file.db", "SQLite", "", "", 0, "relative/file.db"},
      {"access:///srv/data/orders.mdb", "Access", "", "", 0, "/srv/data/orders.mdb"},
      {"access:C%3A/x.mdb", "Access", "", "", 0, "C:/x.mdb"},
  };
  for (const auto& c : cases) {
    std::string error;
    const auto url = ParseConnectionUrl(c.url, error);
    // Asserts, because the lines below dereference the result; the parser's reason goes into the
    // failure message.
    ASSERT_TRUE(url) << c.url << ": " << error;
    EXPECT_EQ(url->Kind, c.kind) << c.url;
    EXPECT_EQ(url->User, c.user) << c.url;
    EXPECT_EQ(url->Host, c.host) << c.url;
    EXPECT_EQ(url->Port, c.port) << c.url;
    EXPECT_EQ(url->Database, c.database) << c.url;
  }
}

TEST(ConnectionUrlTest, OptionsFromTheQuery) {
  std::string error;
  const auto url = ParseConnectionUrl("mysql://h/db?Charset=utf8mb4&ConnectionTimeout=5&x=a%26b", error);
  ASSERT_TRUE(url) << error;
  // The pairs keep their order in the URL, and "%26" is decoded only after the split at "&", so
  // "a%26b" stays one value.
  EXPECT_EQ(url->Options, (TStrings{"Charset=utf8mb4", "ConnectionTimeout=5", "x=a&b"}));
}

TEST(ConnectionUrlTest, RejectsWhatItCannotTakeSafely) {
  const char* bad[] = {
      "postgresql://scott:tiger@h/db",  // password on the command line
      "nosuch://h/db",  "odbc:MyDsn",      "justtext",        "postgresql:h/db",  "postgresql://h:0/db",
      "postgresql://h:99999/db",         "postgresql://h:x/db",  "postgresql://[::1/db", "postgresql://:5432/db",
      "postgresql://h/a/b",              "postgresql://h/db#frag", "sqlite:",         "sqlite://host/file.db",
      "sqlite:/a%2",                     "sqlite:/a%zz",          "mysql://h/db?password=x", "mysql://h/db?novalue",
      "mysql://h/db?MainProperty_Server=x",
  };
  for (const char* url : bad) {
    // Fresh for each URL, so a reason left by the one before cannot satisfy the check below.
    std::string error;
    EXPECT_FALSE(ParseConnectionUrl(url, error)) << url;
    EXPECT_FALSE(error.empty()) << url;
  }
}

}  // namespace
}  // namespace pellorin
