#ifndef PELLORIN_STORE_SECTION_STORE_H_
#define PELLORIN_STORE_SECTION_STORE_H_

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "store/stream.h"
#include "store/string_utils.h"
#include "store/tagged_value.h"

// The section string store: an ordered list of named sections, each an ordered list of text
// lines (mostly name=value). Every configuration and every built-in table is one. Its stream
// form is described in docs/formats.md ("Section store").
namespace pellorin {

// One section.
struct TLumStringList {
  TLumStringList(std::string name, std::string_view text) : Name(std::move(name)), Lines(SplitLines(text)) {}
  std::string Name;
  TStrings Lines;
};

// The store. It owns its sections; section names need not be unique and compare without
// regard to ASCII case; every lookup by name finds the first match. References to a section's
// lines stay valid until that section is deleted or the store is cleared or destroyed.
// Indexes are 0-based; an index out of range throws EListError.
class TLumStringsComponet {
 public:
  explicit TLumStringsComponet(std::string componentName = {}) : componentName_(std::move(componentName)) {}
  TLumStringsComponet(const TLumStringsComponet&) = delete;
  TLumStringsComponet& operator=(const TLumStringsComponet&) = delete;

  // The name the store has inside its data module ("MainDataResource_EN").
  const std::string& ComponentName() const { return componentName_; }

  // Appends a section built from name and text (lines split by the line rules).
  void AddSection(std::string name, std::string_view text);
  // The lines of the first matching section; appends an empty section when there is none.
  TStrings& GetSection(std::string_view name);
  TStrings* FindSection(std::string_view name);
  const TStrings* FindSection(std::string_view name) const;
  TLumStringList* FindItem(std::string_view name);
  int IndexOfSection(std::string_view name) const;
  int GetSectionCount() const { return static_cast<int>(sections_.size()); }
  const std::string& GetSectionName(int index) const { return At(index).Name; }
  void SetSectionName(int index, std::string name) { At(index).Name = std::move(name); }
  TLumStringList& GetItem(int index) { return At(index); }
  const TLumStringList& GetItem(int index) const { return At(index); }
  void DeleteSection(int index);
  void Clear() { sections_.clear(); }

  // The value of key in the first section called section; empty when either is missing.
  std::string ReadValue(std::string_view section, std::string_view key) const;

  // Clears the store, then reads the stream form from the stream's current position. On an
  // error (EStreamError) the sections read so far stay.
  void LoadFromStream(TStream& stream);
  // Writes the stream form at the stream's current position; every byte is in the stream when
  // it returns.
  void SaveToStream(TStream& stream) const;
  // Reads the stream form from an open reader, appending to the sections there are.
  void ReadData(TValueReader& reader);
  void WriteData(TValueWriter& writer) const;

 private:
  TLumStringList& At(int index) const;

  std::string componentName_;
  std::vector<std::unique_ptr<TLumStringList>> sections_;
};

// An ordered, owning list of key/value pairs (used to collect the pieces of a string literal).
struct TLumStringsitem {
  std::string Key;
  std::string Value;
};

class TLumStrings {
 public:
  void Add(std::string key, std::string value) { items_.push_back({std::move(key), std::move(value)}); }
  int GetCount() const { return static_cast<int>(items_.size()); }
  // Throws EListError for an index out of range.
  const std::string& GetValue(int index) const;
  const TLumStringsitem& GetItem(int index) const;

 private:
  std::vector<TLumStringsitem> items_;
};

}  // namespace pellorin

#endif  // PELLORIN_STORE_SECTION_STORE_H_
