#include "tests/uni/driver_context.h"

#include <cstdlib>

namespace pellorin::testing {

std::vector<TDriverContext>& DriverContexts() {
  static std::vector<TDriverContext> contexts;
  return contexts;
}

std::string Env(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

}  // namespace pellorin::testing
