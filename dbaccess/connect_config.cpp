/*
 * Builds connection configurations from built-in defaults and turns them into connections. The
 * creater maps its name to a kind, the configuration copies that kind's default properties, and
 * CreateConnection passes the current properties to a new connection object. The connection is
 * configured here but not opened.
 */
#include "dbaccess/connect_config.h"

#include "data/db_kind.h"
#include "dbaccess/connection.h"
#include "store/data_module.h"

namespace pellorin {
namespace {

const TLumStringsComponet* Resources() { return BuiltinStore("UniDAC_DataModule", "UniDAC_Resource"); }

}  // namespace

std::string ProviderNameOfKind(int dbKind) {
  const TLumStringsComponet* store = Resources();
  return store ? store->ReadValue("DataTypeMapping", DBKindName(dbKind)) : std::string();
}

int DefaultPortOfKind(int dbKind) {
  switch (dbKind) {
    case kDBMySQL: return 3306;
    case kDBOracle: return 1521;
    case kDBMSSQL: return 1433;
    case kDBPostgreSQL: return 5432;
    default: return 0;
  }
}

std::string TAbsDBConectConfig::GetSafePropertiesText() const {
  // Works on a copy, so the password stays in the configuration itself.
  TStrings copy = properties_;
  SetValue(copy, "MainProperty_Password", "");
  SetValue(copy, "MainProperty_LoginPrompt", "True");
  return JoinLines(copy);
}

void TAbsDBConectConfig::RestorePassword(const TStrings* list) {
  if (list == nullptr) return;
  // If the list has no password, the empty value removes the one held here; the login prompt is
  // switched off in either case.
  SetValue(properties_, "MainProperty_Password", GetValue(*list, "MainProperty_Password"));
  SetValue(properties_, "MainProperty_LoginPrompt", "False");
}

// The subclass decides the connection type through the virtual CreateConnectionFrom.
std::unique_ptr<IDBConnection> TAbsDBConectConfig::CreateConnection() { return CreateConnectionFrom(properties_); }

TUniDACDBConectConfig::TUniDACDBConectConfig(int kind) : TAbsDBConectConfig(kind) {
  if (const TLumStringsComponet* store = Resources()) {
    // A kind without a default section starts with no properties.
    if (const TStrings* defaults = store->FindSection("Default_" + DBKindName(kind))) properties_ = *defaults;
  }
}

std::unique_ptr<IDBConnection> TUniDACDBConectConfig::CreateConnectionFrom(const TStrings& properties) {
  auto connection = std::make_unique<TUniDAC_Connection>(GetDBType());
  connection->ApplyProperties(properties);
  return connection;
}

std::unique_ptr<IDBConectConfig> TUniDACDBConnectConfigCreater::CreateConfig() const {
  return std::make_unique<TUniDACDBConectConfig>(DBKindCode(Name));
}

}  // namespace pellorin
