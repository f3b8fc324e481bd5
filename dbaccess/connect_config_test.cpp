/*
 * Checks how connection configurations get their defaults, how they hide and restore a password,
 * and how properties end up as connection parameters. Some tests only apply properties and inspect
 * the parameters; others connect, because global options and the login prompt take effect only
 * then. Global options and the prompt hook are shared by the process, so tests that set them also
 * reset them.
 */
#include "dbaccess/connect_config.h"

#include <gtest/gtest.h>

#include "data/db_kind.h"
#include "dbaccess/connection.h"
#include "store/global_options.h"

namespace pellorin {
namespace {

TEST(ConnectConfigTest, DefaultsPerKind) {
  EXPECT_EQ(TUniDACDBConectConfig(kDBOracle).GetProperties(),
            (TStrings{"Direct=False", "UseUnicode=True", "ConnectionTimeout=300"}));
  EXPECT_EQ(GetValue(TUniDACDBConectConfig(kDBPostgreSQL).GetProperties(), "MainProperty_Username"), "postgres");
  EXPECT_TRUE(TUniDACDBConectConfig(kDBSQLite).GetProperties().empty());
  EXPECT_EQ(ProviderNameOfKind(kDBMSSQL), "SQL Server");
  // The provider name can differ from the kind: Firebird goes through the InterBase provider.
  EXPECT_EQ(ProviderNameOfKind(kDBFirebird), "InterBase");
}

TEST(ConnectConfigTest, SafeTextAndRestoredPassword) {
  TUniDACDBConectConfig config(kDBMySQL);
  SetValue(config.GetProperties(), "MainProperty_Password", "s3cret");
  const std::string safe = config.GetSafePropertiesText();
  EXPECT_EQ(safe.find("s3cret"), std::string::npos);
  EXPECT_EQ(safe.find("MainProperty_Password"), std::string::npos);
  EXPECT_NE(safe.find("MainProperty_LoginPrompt=True\r\n"), std::string::npos);
  // The safe text is made from a copy, so the real password must still be here.
  EXPECT_EQ(GetValue(config.GetProperties(), "MainProperty_Password"), "s3cret");
  const TStrings withoutPassword = {"MainProperty_Username=x"};
  config.RestorePassword(&withoutPassword);
  // Restoring from a list without a password removes the old line altogether instead of leaving it
  // in place.
  EXPECT_EQ(IndexOfName(config.GetProperties(), "MainProperty_Password"), -1);
  EXPECT_EQ(GetValue(config.GetProperties(), "MainProperty_LoginPrompt"), "False");
  config.RestorePassword(nullptr);
}

// Applies properties without connecting and returns a copy of the parameters, as the connection
// ends with the function.
uni::TConnectionParams Applied(int kind, const TStrings& properties) {
  TUniDAC_Connection connection(kind);
  connection.ApplyProperties(properties);
  return connection.UniConnection().Params;
}

// Port 0 or an unreadable port such as "abc" falls back to the kind's default, 1521 or 5432, and
// 6543 is kept; SQLite has no default, so 0 remains. Keys without a parameter of their own, such
// as MainProperty_IP, pass on to the specific options, where a timeout of 300 is added under the
// provider's prefix.
TEST(ConnectConfigTest, ApplyPropertiesStepByStep) {
  const uni::TConnectionParams p =
      Applied(kDBOracle, {"MainProperty_ProviderName=Oracle", "MainProperty_Username=scott", "MainProperty_Password=tiger",
                          "MainProperty_Server=db:1521:XE", "MainProperty_Port=0", "MainProperty_LoginPrompt=True",
                          "MainProperty_IP=10.0.0.1", "Direct=True"});
  EXPECT_EQ(p.ProviderName, "Oracle");
  EXPECT_EQ(p.Username, "scott");
  EXPECT_EQ(p.Password, "tiger");
  EXPECT_EQ(p.Port, 1521);
  EXPECT_EQ(p.SpecificOptions, (TStrings{"MainProperty_LoginPrompt=True", "MainProperty_IP=10.0.0.1", "Direct=True",
                                         "Oracle.ConnectionTimeout=300"}));
  EXPECT_EQ(Applied(kDBSQLite, {"MainProperty_Port=0"}).Port, 0);
  EXPECT_EQ(Applied(kDBPostgreSQL, {"MainProperty_Port=abc"}).Port, 5432);
  EXPECT_EQ(Applied(kDBPostgreSQL, {"MainProperty_Port=6543"}).Port, 6543);
  // A UTF-8 charset, in either case, forces UseUnicode to True over the given False; latin1 leaves
  // it alone.
  for (const char* charset : {"utf-8", "UTF-8"}) {
    const auto mysql = Applied(kDBMySQL, {std::string("Charset=") + charset, "UseUnicode=False"});
    EXPECT_EQ(GetValue(mysql.SpecificOptions, "UseUnicode"), "True");
    EXPECT_EQ(GetValue(mysql.SpecificOptions, "MySQL.ConnectionTimeout"), "300");
  }
  EXPECT_EQ(GetValue(Applied(kDBMySQL, {"Charset=latin1", "UseUnicode=False"}).SpecificOptions, "UseUnicode"), "False");
  TUniDAC_Connection prompt(kDBOracle);
  prompt.ApplyProperties({"MainProperty_LoginPrompt=yes"});
  // "yes" does not count as true, so the prompt stays off.
  EXPECT_FALSE(prompt.LoginPrompt());
  prompt.ApplyProperties({"MainProperty_LoginPrompt=true"});
  EXPECT_TRUE(prompt.LoginPrompt());
}

// Global options "DestCon.@..." and "SourceCon.@..." override the configuration at connect time.
TEST(ConnectConfigTest, GlobalConnectionOptionsApplyToTheirSide) {
  char pattern[] = "/tmp/pellorin-cfg-XXXXXX";
  const std::string file = std::string(mkdtemp(pattern)) + "/x.db";
  // The second entry has a lower-case prefix and must have no effect, which shows that the prefix
  // is matched with case.
  GlobalOptions() = {"DestCon.@UseUnicode=False", "destcon.@Charset=ignored", "SourceCon.@Charset=latin1"};
  const TStrings properties = {"MainProperty_ProviderName=SQLite", "MainProperty_Database=" + file, "UseUnicode=True"};
  TUniDAC_Connection dest(kDBSQLite), source(kDBSQLite);
  dest.ApplyProperties(properties);
  source.ApplyProperties(properties);
  std::string error;
  // The destination has to connect first, because it creates the file that the source then opens.
  ASSERT_TRUE(dest.Connect(error, true)) << error;  // a destination file is created
  ASSERT_TRUE(source.Connect(error, false)) << error;
  // The overrides were copied into the parameters while connecting, so the checks below no longer
  // need the options.
  GlobalOptions().clear();
  const TStrings& d = dest.UniConnection().Params.SpecificOptions;
  const TStrings& s = source.UniConnection().Params.SpecificOptions;
  EXPECT_EQ(GetValue(d, "UseUnicode"), "False");
  EXPECT_EQ(GetValue(d, "Charset"), "");
  EXPECT_EQ(GetValue(s, "UseUnicode"), "True");
  EXPECT_EQ(GetValue(s, "Charset"), "latin1");
}

TEST(ConnectConfigTest, ASourceThatMustAskForALoginFailsWithoutSomeoneToAsk) {
  TUniDAC_Connection connection(kDBSQLite);
  connection.ApplyProperties({"MainProperty_ProviderName=SQLite", "MainProperty_Database=/tmp/x.db",
                              "MainProperty_LoginPrompt=True", "MainProperty_Password=hidden"});
  std::string error;
  int code = 0;
  EXPECT_FALSE(connection.ConnectEx(error, code, false));
  // With no hook installed the attempt ends in an error, whose text must not contain the password.
  EXPECT_NE(error.find("no one to ask"), std::string::npos);
  EXPECT_EQ(error.find("hidden"), std::string::npos);
  // Returning true means the user answered; the name set here must reach the connection
  // parameters.
  SetLoginPromptHook([](int, std::string& user, std::string&) {
    user = "asked";
    return true;
  });
  // The result is ignored, since only the effect of the prompt matters and not whether the file
  // opens.
  connection.ConnectEx(error, code, false);
  SetLoginPromptHook(nullptr);
  EXPECT_EQ(connection.UniConnection().Params.Username, "asked");
  // After an answered prompt the flag is off, so the same connection does not ask again.
  EXPECT_FALSE(connection.LoginPrompt());
}

}  // namespace
}  // namespace pellorin
