#ifndef PELLORIN_ENGINE_CONVERT_MANAGER_H_
#define PELLORIN_ENGINE_CONVERT_MANAGER_H_

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "dbaccess/connect_config.h"
#include "dbaccess/titled.h"
#include "store/string_utils.h"

// The registry of converters and connection configurations: the program asks it for them by
// name and never names a concrete class. One process-wide registry (ConvertManager), filled at
// start-up and only read afterwards.
namespace pellorin {

// A converter: one kind of migration with its configuration, pages and runs.
class IDBConvert : public ITitled {};

class TAbsConvertCreater {
 public:
  explicit TAbsConvertCreater(std::string name) : Name(std::move(name)) {}
  virtual ~TAbsConvertCreater() = default;
  virtual std::unique_ptr<IDBConvert> CreateConverter() const = 0;
  std::string Name;
};

class IDBConvertManager {
 public:
  virtual ~IDBConvertManager() = default;
  // A new converter / configuration from the creater registered under name (ASCII case
  // ignored); nullptr for an unregistered name. The caller owns it.
  virtual std::unique_ptr<IDBConvert> CreateConverter(std::string_view name) const = 0;
  virtual std::unique_ptr<IDBConectConfig> CreateConnectConfig(std::string_view name) const = 0;
  // Adds a creater, or replaces (and frees) the one registered under its name; null is ignored.
  virtual void RegisterConnectConfigCreater(std::unique_ptr<TAbsDBConnectConfigCreater> creater) = 0;
  virtual void RegisterConverterCreater(std::unique_ptr<TAbsConvertCreater> creater) = 0;
  // Sorted names.
  virtual const TStrings& GetConnectConfigNames() const = 0;
  virtual const TStrings& GetConverterNames() const = 0;
  // The description section of the kind's string table; empty for an unregistered name.
  virtual std::string GetConnectConfigDescription(std::string_view name) const = 0;
};

class TDBConvertManager : public IDBConvertManager {
 public:
  std::unique_ptr<IDBConvert> CreateConverter(std::string_view name) const override;
  std::unique_ptr<IDBConectConfig> CreateConnectConfig(std::string_view name) const override;
  void RegisterConnectConfigCreater(std::unique_ptr<TAbsDBConnectConfigCreater> creater) override;
  void RegisterConverterCreater(std::unique_ptr<TAbsConvertCreater> creater) override;
  const TStrings& GetConnectConfigNames() const override { return configNames_; }
  const TStrings& GetConverterNames() const override { return converterNames_; }
  std::string GetConnectConfigDescription(std::string_view name) const override;

 private:
  std::vector<std::unique_ptr<TAbsDBConnectConfigCreater>> configCreaters_;
  std::vector<std::unique_ptr<TAbsConvertCreater>> converterCreaters_;
  TStrings configNames_;
  TStrings converterNames_;
};

// The process-wide registry, made on first use with the built-in registrations: connection
// configurations "Oracle" and "Access" and, so that those destinations can be chosen,
// "PostgreSQL", "MySQL" and "SQLite", each described by its section of
// "UniDAC_DBTypeDescription".
IDBConvertManager& ConvertManager();

}  // namespace pellorin

#endif  // PELLORIN_ENGINE_CONVERT_MANAGER_H_
