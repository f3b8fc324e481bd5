#include "tests/uni/driver_context.h"

#include <cstdlib>

namespace pellorin::testing {

std::vector<TDriverContext>& DriverContexts() {
  static std::vector<TDriverContext> contexts;
  return contexts;
}


}  // namespace pellorin::testing
