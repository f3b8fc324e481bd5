/*
 * Converts a section store to its JSON form and back, and hides password values on the way out.
 * StoreToJson passes each line through MaskPasswordLine unless told otherwise. JsonToStore checks
 * the shape step by step and counts sections and lines from 0 for its error messages.
 */
#include "app/config_json.h"

#include "platform/exception.h"
#include "platform/text.h"

namespace pellorin {

// The name is what stands before the first "="; a line without "=" is no password line, even if
// its text matches the key.
bool IsPasswordLine(std::string_view line) {
  const size_t eq = line.find('=');
  return eq != std::string_view::npos && SameText(line.substr(0, eq), kPasswordKey);
}

std::string MaskPasswordLine(std::string_view line) {
  if (!IsPasswordLine(line)) return std::string(line);
  // IsPasswordLine has established that "=" exists. "mainproperty_password=tiger" becomes
  // "mainproperty_password=********", and the fixed mask does not tell the length of the value.
  return std::string(line.substr(0, line.find('=') + 1)) + std::string(kPasswordMask);
}

nlohmann::ordered_json StoreToJson(const TLumStringsComponet& store, bool withPasswords) {
  // ordered_json keeps insertion order, so "name" is written before "lines".
  nlohmann::ordered_json sections = nlohmann::ordered_json::array();
  for (int i = 0; i < store.GetSectionCount(); ++i) {
    const TLumStringList& section = store.GetItem(i);
    nlohmann::ordered_json lines = nlohmann::ordered_json::array();
    for (const std::string& line : section.Lines) {
      lines.push_back(withPasswords ? line : MaskPasswordLine(line));
    }
    sections.push_back({{"name", section.Name}, {"lines", std::move(lines)}});
  }
  return {{"sections", std::move(sections)}};
}

// Sections before the faulty one are already in the store when this throws, so the caller has to
// discard it.
void JsonToStore(const nlohmann::json& json, TLumStringsComponet& store) {
  // Each key is tested with contains first, because operator[] on a const object must not be given
  // a missing key.
  if (!json.is_object() || !json.contains("sections") || !json["sections"].is_array()) {
    throw Exception("expected an object with a \"sections\" array");
  }
  size_t index = 0;
  for (const nlohmann::json& section : json["sections"]) {
    const std::string where = "section " + std::to_string(index++);
    if (!section.is_object() || !section.contains("name") || !section["name"].is_string()) {
      throw Exception(where + ": expected an object with a \"name\" text");
    }
    const std::string name = section["name"].get<std::string>();
    TStrings lines;
    // A section without "lines" is accepted and becomes an empty one.
    if (section.contains("lines")) {
      if (!section["lines"].is_array()) throw Exception(where + ": \"lines\" must be an array");
      size_t lineIndex = 0;
      for (const nlohmann::json& line : section["lines"]) {
        if (!line.is_string()) {
          throw Exception(where + ", line " + std::to_string(lineIndex) + ": expected a text");
        }
        const std::string text = line.get<std::string>();
        // The explicit length 3 keeps the NUL in the search set; without it the view would end
        // before it.
        if (text.find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos) {
          throw Exception(where + ", line " + std::to_string(lineIndex) +
                          ": a line cannot hold a line break or a NUL character");
        }
        lines.push_back(text);
        ++lineIndex;
      }
    }
    store.AddSection(name, {});
    // Reached by position and not by name, since an earlier section may have the same name.
    store.GetItem(store.GetSectionCount() - 1).Lines = std::move(lines);
  }
}

}  // namespace pellorin
