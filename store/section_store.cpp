/*
 * Implements an ordered store of named text sections and its stream form: a list of string pairs,
 * each a section name followed by its joined lines. Lookups by name all rest on IndexOfSection,
 * and access by index goes through At, which checks the range. Loading clears the store and
 * appends one section per pair, while saving writes the pairs in their current order.
 */
#include "store/section_store.h"

#include "platform/exception.h"
#include "platform/text.h"

namespace pellorin {
namespace {

[[noreturn]] void ListIndexError(int index) {
  throw EListError("List index out of bounds (" + std::to_string(index) + ")");
}

}  // namespace

TLumStringList& TLumStringsComponet::At(int index) const {
  // The test runs on the signed index, since a negative one would turn into a huge size_t in the
  // cast below.
  if (index < 0 || index >= GetSectionCount()) ListIndexError(index);
  return *sections_[static_cast<size_t>(index)];
}

void TLumStringsComponet::AddSection(std::string name, std::string_view text) {
  // Each section has its own heap object, so references to its lines survive when the vector grows
  // and moves its pointers.
  sections_.push_back(std::make_unique<TLumStringList>(std::move(name), text));
}

int TLumStringsComponet::IndexOfSection(std::string_view name) const {
  for (size_t i = 0; i < sections_.size(); ++i) {
    if (SameText(sections_[i]->Name, name)) return static_cast<int>(i);
  }
  return -1;
}

TLumStringList* TLumStringsComponet::FindItem(std::string_view name) {
  const int i = IndexOfSection(name);
  return i < 0 ? nullptr : sections_[static_cast<size_t>(i)].get();
}

TStrings* TLumStringsComponet::FindSection(std::string_view name) {
  TLumStringList* item = FindItem(name);
  return item == nullptr ? nullptr : &item->Lines;
}

const TStrings* TLumStringsComponet::FindSection(std::string_view name) const {
  const int i = IndexOfSection(name);
  return i < 0 ? nullptr : &sections_[static_cast<size_t>(i)]->Lines;
}

TStrings& TLumStringsComponet::GetSection(std::string_view name) {
  if (TStrings* lines = FindSection(name)) return *lines;
  AddSection(std::string(name), {});
  return sections_.back()->Lines;
}

void TLumStringsComponet::DeleteSection(int index) {
  // Called only for its range check; erase has none and would be undefined for a bad index.
  At(index);
  sections_.erase(sections_.begin() + index);
}

std::string TLumStringsComponet::ReadValue(std::string_view section, std::string_view key) const {
  const TStrings* lines = FindSection(section);
  return lines == nullptr ? std::string() : GetValue(*lines, key);
}

void TLumStringsComponet::ReadData(TValueReader& reader) {
  reader.ReadListBegin();
  while (!reader.EndOfList()) {
    std::string name = reader.ReadString();
    const std::string text = reader.ReadString();
    // Both strings are read before anything is added, so a pair cut short leaves no half-built
    // section.
    AddSection(std::move(name), text);
  }
  reader.ReadListEnd();
}

void TLumStringsComponet::WriteData(TValueWriter& writer) const {
  writer.WriteListBegin();
  for (const auto& section : sections_) {
    writer.WriteString(section->Name);
    writer.WriteString(JoinLines(section->Lines));
  }
  writer.WriteListEnd();
}

void TLumStringsComponet::LoadFromStream(TStream& stream) {
  Clear();
  TValueReader reader(stream);
  ReadData(reader);
}

void TLumStringsComponet::SaveToStream(TStream& stream) const {
  TValueWriter writer(stream);
  WriteData(writer);
  // An explicit flush lets a write error reach the caller; the writer's destructor would swallow
  // it.
  writer.FlushBuffer();
}

const TLumStringsitem& TLumStrings::GetItem(int index) const {
  if (index < 0 || index >= GetCount()) ListIndexError(index);
  return items_[static_cast<size_t>(index)];
}

const std::string& TLumStrings::GetValue(int index) const { return GetItem(index).Value; }

}  // namespace pellorin
