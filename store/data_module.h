#ifndef PELLORIN_STORE_DATA_MODULE_H_
#define PELLORIN_STORE_DATA_MODULE_H_

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "store/section_store.h"

namespace pellorin {

// A named container of section stores: the built-in tables of one area of the program (the
// main data module, the database data module, the string resources of one language). It owns
// its stores; they keep the order in which they were added.
class TDataModule {
 public:
  explicit TDataModule(std::string name) : name_(std::move(name)) {}
  TDataModule(const TDataModule&) = delete;
  TDataModule& operator=(const TDataModule&) = delete;

  const std::string& Name() const { return name_; }
  TLumStringsComponet& AddStore(std::string componentName);
  // The store with this component name (ASCII case ignored); nullptr when there is none.
  const TLumStringsComponet* FindStore(std::string_view componentName) const;
  const std::vector<std::unique_ptr<TLumStringsComponet>>& Stores() const { return stores_; }

 private:
  std::string name_;
  std::vector<std::unique_ptr<TLumStringsComponet>> stores_;
};

// Fills a store from the table file form (docs/formats.md, "Built-in table files"): "@ name"
// begins a section, "|text" is one of its lines, "#" lines and empty lines are ignored. Throws
// Exception naming the line for anything else.
void LoadTableText(std::string_view text, TLumStringsComponet& store);

// The data modules compiled into the program, by folder name under tables/: "MainDataModule",
// "UniDAC_DataModule", "ResourceEN", "ResourceCN". Built on first use, then only read; safe to
// call from several threads. Returns nullptr for an unknown name.
const TDataModule* BuiltinDataModule(std::string_view name);

// The store of a built-in module, or nullptr.
const TLumStringsComponet* BuiltinStore(std::string_view module, std::string_view store);

}  // namespace pellorin

#endif  // PELLORIN_STORE_DATA_MODULE_H_
