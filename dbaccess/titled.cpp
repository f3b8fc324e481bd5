/*
 * Finds the localized title of a name, falling back to the name when resource or section is empty.
 */
#include "dbaccess/titled.h"

#include "text/string_resource.h"

namespace pellorin {

std::string LocalizedTitle(const std::string& resource, const std::string& section, const std::string& name) {
  if (resource.empty() || section.empty()) return name;
  return GetResourceString(resource, section, name);
}

}  // namespace pellorin
