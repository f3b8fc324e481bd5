#ifndef PELLORIN_DBACCESS_TITLED_H_
#define PELLORIN_DBACCESS_TITLED_H_

#include <string>

namespace pellorin {

// Something with a raw name, which is also the resource key of its localized title: converters,
// mappings, connection configurations, wizard pages.
class ITitled {
 public:
  virtual ~ITitled() = default;
  virtual std::string GetName() const = 0;
  virtual std::string GetTitle() const = 0;
};

// The localized title of a name: the string of key name in (resource, section) when both are
// given, otherwise the name itself.
std::string LocalizedTitle(const std::string& resource, const std::string& section, const std::string& name);

}  // namespace pellorin

#endif  // PELLORIN_DBACCESS_TITLED_H_
