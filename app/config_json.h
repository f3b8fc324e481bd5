#ifndef PELLORIN_APP_CONFIG_JSON_H_
#define PELLORIN_APP_CONFIG_JSON_H_

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "store/section_store.h"

// The plain JSON form of a configuration's section store:
//   {"sections": [{"name": "MainInfo", "lines": ["ConvertName=CopyConvert", ...]}, ...]}
// with sections and lines in store order and duplicates kept.
namespace pellorin {

inline constexpr std::string_view kPasswordKey = "MainProperty_Password";
inline constexpr std::string_view kPasswordMask = "********";

// Whether the line's name is "MainProperty_Password" (ASCII case ignored).
bool IsPasswordLine(std::string_view line);
// The line with its value replaced by the mask when it is a password line.
std::string MaskPasswordLine(std::string_view line);

nlohmann::ordered_json StoreToJson(const TLumStringsComponet& store, bool withPasswords);

// Fills store (appending) from the JSON form. Throws Exception with a message naming the place
// when the shape is wrong, or when a line holds a line break or a NUL character (it would not
// read back as the same line).
void JsonToStore(const nlohmann::json& json, TLumStringsComponet& store);

}  // namespace pellorin

#endif  // PELLORIN_APP_CONFIG_JSON_H_
