/*
 * Turns the table texts compiled into the program into section stores grouped by module. The first
 * lookup through BuiltinDataModule parses all tables in one pass, and later lookups search the
 * finished map. A malformed table therefore surfaces as an exception from that first lookup.
 */
#include "store/data_module.h"

#include <map>

#include "platform/exception.h"
#include "platform/text.h"
#include "tables/builtin_tables.h"

namespace pellorin {

// The returned reference stays valid when more stores are added, because the vector moves the
// owning pointers and not the stores.
TLumStringsComponet& TDataModule::AddStore(std::string componentName) {
  stores_.push_back(std::make_unique<TLumStringsComponet>(std::move(componentName)));
  return *stores_.back();
}

const TLumStringsComponet* TDataModule::FindStore(std::string_view componentName) const {
  for (const auto& store : stores_) {
    if (SameText(store->ComponentName(), componentName)) return store.get();
  }
  return nullptr;
}

void LoadTableText(std::string_view text, TLumStringsComponet& store) {
  TLumStringList* current = nullptr;
  size_t lineNumber = 0;
  size_t start = 0;
  // The bound includes text.size() so that a last line without a line break is read. A text that
  // ends in a break gives one extra empty line, which is skipped.
  while (start <= text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    start = end + 1;
    ++lineNumber;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty() || line.front() == '#') continue;
    // The blank after @ is required; a lone "@" ends in the exception below.
    if (line.starts_with("@ ")) {
      store.AddSection(std::string(line.substr(2)), {});
      current = &store.GetItem(store.GetSectionCount() - 1);
    } else if (line.front() == '|' && current != nullptr) {
      current->Lines.emplace_back(line.substr(1));
    } else {
      throw Exception("Table " + store.ComponentName() + ", line " + std::to_string(lineNumber) +
                      ": expected \"@ section\", \"|text\" or a comment");
    }
  }
}

namespace {

std::map<std::string, std::unique_ptr<TDataModule>, std::less<>> BuildModules() {
  std::map<std::string, std::unique_ptr<TDataModule>, std::less<>> modules;
  for (const tables::BuiltinTable& table : tables::BuiltinTables()) {
    auto& module = modules[std::string(table.module)];
    if (!module) module = std::make_unique<TDataModule>(std::string(table.module));
    LoadTableText(table.text, module->AddStore(std::string(table.store)));
  }
  return modules;
}

}  // namespace

const TDataModule* BuiltinDataModule(std::string_view name) {
  // Initialisation of a local static runs once even with concurrent callers, and the pointers
  // handed out stay valid until program exit.
  static const auto modules = BuildModules();
  // The map orders names by letter case, so a scan with SameText is used instead of find.
  for (const auto& [moduleName, module] : modules) {
    if (SameText(moduleName, name)) return module.get();
  }
  return nullptr;
}

const TLumStringsComponet* BuiltinStore(std::string_view module, std::string_view store) {
  const TDataModule* m = BuiltinDataModule(module);
  return m == nullptr ? nullptr : m->FindStore(store);
}

}  // namespace pellorin
