/*
 * Checks lookup, descriptions and replacement in the registry of connection configurations. The
 * first test reads the process-wide registry without changing it; the second registers into a
 * manager of its own.
 */
#include "engine/convert_manager.h"

#include <gtest/gtest.h>

#include "data/db_kind.h"
#include "text/string_resource.h"

namespace pellorin {
namespace {

TEST(ConvertManagerTest, ConnectionConfigurationsByName) {
  // The descriptions compared below come from the string resources, so these are set up first.
  InitStringResources();
  IDBConvertManager& manager = ConvertManager();
  // Sorted by name, although Oracle is registered first.
  EXPECT_EQ(manager.GetConnectConfigNames(), (TStrings{"Access", "MySQL", "Oracle", "PostgreSQL", "SQLite"}));
  auto config = manager.CreateConnectConfig("oracle");
  ASSERT_NE(config, nullptr);
  EXPECT_EQ(config->GetDBType(), kDBOracle);
  EXPECT_EQ(manager.CreateConnectConfig("DB2"), nullptr);
  EXPECT_EQ(manager.GetConnectConfigDescription("Oracle"),
            "Oracle database connectivity, support Orace 8i, Oracle 9i, Oracle 10g and Oracle 11g\r\n");
  EXPECT_EQ(manager.GetConnectConfigDescription("DB2"), "");
  EXPECT_EQ(manager.CreateConverter("CopyConvert"), nullptr);  // registered with the migration engine
}

TEST(ConvertManagerTest, RegisteringAgainReplaces) {
  TDBConvertManager manager;
  manager.RegisterConnectConfigCreater(std::make_unique<TUniDACDBConnectConfigCreater>("SQLite", "SQLite", "X"));
  manager.RegisterConnectConfigCreater(std::make_unique<TUniDACDBConnectConfigCreater>("sqlite", "SQLite", "Y"));
  manager.RegisterConnectConfigCreater(nullptr);
  // The second registration differs only in case, so it replaces the first without adding a name,
  // and null adds nothing.
  EXPECT_EQ(manager.GetConnectConfigNames(), (TStrings{"SQLite"}));
  EXPECT_EQ(manager.CreateConnectConfig("SQLITE")->GetDBType(), kDBSQLite);
}

}  // namespace
}  // namespace pellorin
