#ifndef PELLORIN_DBACCESS_CONNECT_CONFIG_H_
#define PELLORIN_DBACCESS_CONNECT_CONFIG_H_

#include <memory>
#include <string>
#include <vector>

#include "dbaccess/titled.h"
#include "store/string_utils.h"

// Connection configurations: the persistent description of one database endpoint, a database
// kind and name=value properties. Keys beginning with "MainProperty_" are the program's own;
// every other line is a provider option.
namespace pellorin {

class IDBConnection;

// A wizard page of a configuration; the pages come with the wizard.
class IUIFrame;
using TUIFarmeList = std::vector<IUIFrame*>;

class IDBConectConfig : public ITitled {
 public:
  virtual int GetDBType() const = 0;
  virtual TUIFarmeList& GetUIFrames() = 0;
  // The properties themselves; callers may read and change them.
  virtual TStrings& GetProperties() = 0;
  // The properties without "MainProperty_Password" and with "MainProperty_LoginPrompt=True",
  // lines joined by CR LF; the configuration is unchanged.
  virtual std::string GetSafePropertiesText() const = 0;
  // Takes the password from another property list and sets "MainProperty_LoginPrompt=False";
  // a null list does nothing.
  virtual void RestorePassword(const TStrings* list) = 0;
  // A new connection of this kind with ApplyProperties(GetProperties()) done; the caller owns it.
  virtual std::unique_ptr<IDBConnection> CreateConnection() = 0;
  virtual std::unique_ptr<IDBConnection> CreateConnectionFrom(const TStrings& properties) = 0;
};

class TAbsDBConectConfig : public IDBConectConfig {
 public:
  explicit TAbsDBConectConfig(int kind) : kind_(kind) {}

  std::string GetName() const override { return Name; }
  std::string GetTitle() const override { return Name.empty() ? Name : LocalizedTitle(TitleModule, TitleSection, Name); }
  int GetDBType() const override { return kind_; }
  TUIFarmeList& GetUIFrames() override { return frames_; }
  TStrings& GetProperties() override { return properties_; }
  std::string GetSafePropertiesText() const override;
  void RestorePassword(const TStrings* list) override;
  std::unique_ptr<IDBConnection> CreateConnection() override;

  std::string TitleSection, TitleModule, Name;

 protected:
  TStrings properties_;

 private:
  TUIFarmeList frames_;
  int kind_;
};

// The one concrete configuration: its properties start as the kind's "Default_<kind>" section of
// the built-in "UniDAC_Resource" table.
class TUniDACDBConectConfig : public TAbsDBConectConfig {
 public:
  explicit TUniDACDBConectConfig(int kind);
  std::unique_ptr<IDBConnection> CreateConnectionFrom(const TStrings& properties) override;
};

// Makes configurations of one kind, registered under the kind's name.
class TAbsDBConnectConfigCreater {
 public:
  TAbsDBConnectConfigCreater(std::string name, std::string descriptionSection, std::string descriptionResource)
      : Name(std::move(name)),
        DescriptionSection(std::move(descriptionSection)),
        DescriptionResource(std::move(descriptionResource)) {}
  virtual ~TAbsDBConnectConfigCreater() = default;
  virtual std::unique_ptr<IDBConectConfig> CreateConfig() const = 0;

  std::string Name;
  std::string DescriptionSection;
  std::string DescriptionResource;
};

class TUniDACDBConnectConfigCreater : public TAbsDBConnectConfigCreater {
 public:
  using TAbsDBConnectConfigCreater::TAbsDBConnectConfigCreater;
  // A configuration of the kind named like the creater.
  std::unique_ptr<IDBConectConfig> CreateConfig() const override;
};

// The provider name of a kind ("DataTypeMapping"), empty when the kind has none.
std::string ProviderNameOfKind(int dbKind);
// The default port of a kind: MySQL 3306, Oracle 1521, MSSQL 1433, PostgreSQL 5432; 0 otherwise.
int DefaultPortOfKind(int dbKind);

}  // namespace pellorin

#endif  // PELLORIN_DBACCESS_CONNECT_CONFIG_H_
