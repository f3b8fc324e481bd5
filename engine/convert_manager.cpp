/*
 * Keeps the creaters of converters and connection configurations and makes new objects from them
 * by name. Both kinds share the same lookup and registration templates, each with its own creater
 * list and sorted name list. The process-wide registry is filled with the built-in configurations
 * before its first caller receives it.
 */
#include "engine/convert_manager.h"

#include <algorithm>

#include "platform/text.h"
#include "text/string_resource.h"

namespace pellorin {
namespace {

// Returns a pointer the list still owns; it is valid until that creater is replaced. The cast
// gives null the same type as the other return, which the deduced return type requires.
template <class List>
auto* FindCreater(const List& list, std::string_view name) {
  for (const auto& creater : list) {
    if (SameText(creater->Name, name)) return creater.get();
  }
  return static_cast<typename List::value_type::pointer>(nullptr);
}

template <class List, class Creater>
void Register(List& list, TStrings& names, Creater creater) {
  if (!creater) return;
  for (auto& existing : list) {
    // A replacement leaves the name list alone, so the first spelling stays listed: "sqlite"
    // registered over "SQLite" still shows as "SQLite".
    if (SameText(existing->Name, creater->Name)) {
      existing = std::move(creater);
      return;
    }
  }
  // The name must be copied before the move below, which leaves creater null. Names are sorted but
  // creaters stay in registration order, so positions in the two lists do not correspond.
  names.push_back(creater->Name);
  std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
    return AsciiLowerCase(a) < AsciiLowerCase(b);
  });
  list.push_back(std::move(creater));
}

}  // namespace

std::unique_ptr<IDBConvert> TDBConvertManager::CreateConverter(std::string_view name) const {
  const TAbsConvertCreater* creater = FindCreater(converterCreaters_, name);
  return creater ? creater->CreateConverter() : nullptr;
}

std::unique_ptr<IDBConectConfig> TDBConvertManager::CreateConnectConfig(std::string_view name) const {
  const TAbsDBConnectConfigCreater* creater = FindCreater(configCreaters_, name);
  return creater ? creater->CreateConfig() : nullptr;
}

void TDBConvertManager::RegisterConnectConfigCreater(std::unique_ptr<TAbsDBConnectConfigCreater> creater) {
  Register(configCreaters_, configNames_, std::move(creater));
}

void TDBConvertManager::RegisterConverterCreater(std::unique_ptr<TAbsConvertCreater> creater) {
  Register(converterCreaters_, converterNames_, std::move(creater));
}

std::string TDBConvertManager::GetConnectConfigDescription(std::string_view name) const {
  const TAbsDBConnectConfigCreater* creater = FindCreater(configCreaters_, name);
  return creater ? GetResourceSectionText(creater->DescriptionResource, creater->DescriptionSection) : std::string();
}

IDBConvertManager& ConvertManager() {
  // Initialization of a local static runs once, so the built-in kinds are registered a single
  // time.
  static TDBConvertManager manager = [] {
    TDBConvertManager m;
    for (const char* kind : {"Oracle", "Access", "PostgreSQL", "MySQL", "SQLite"}) {
      m.RegisterConnectConfigCreater(
          std::make_unique<TUniDACDBConnectConfigCreater>(kind, kind, "UniDAC_DBTypeDescription"));
    }
    return m;
  }();
  return manager;
}

}  // namespace pellorin
