// Registers the drivers this build has (the PELLORIN_DRIVER_<NAME> definitions come from
// uni/drivers/CMakeLists.txt).
#include "uni/driver.h"

namespace pellorin::uni {

// The declaration takes the place of a header per driver: PELLORIN_DECLARE_DRIVER(sqlite) gives
// pellorin::uni::sqlite::RegisterDriver(), whose definition the linker must find in that driver's
// sources.
#define PELLORIN_DECLARE_DRIVER(ns) \
  namespace ns {                    \
  void RegisterDriver();            \
  }

#ifdef PELLORIN_DRIVER_SQLITE
PELLORIN_DECLARE_DRIVER(sqlite)
#endif
#ifdef PELLORIN_DRIVER_POSTGRESQL
PELLORIN_DECLARE_DRIVER(postgresql)
#endif
#ifdef PELLORIN_DRIVER_MYSQL
PELLORIN_DECLARE_DRIVER(mysql)
#endif
#ifdef PELLORIN_DRIVER_ACCESS
PELLORIN_DECLARE_DRIVER(access)
#endif

void RegisterBuiltinDrivers() {
#ifdef PELLORIN_DRIVER_SQLITE
  // Each call needs the same guard as its declaration above, or it would not compile.
  sqlite::RegisterDriver();
#endif
#ifdef PELLORIN_DRIVER_POSTGRESQL
  postgresql::RegisterDriver();
#endif
#ifdef PELLORIN_DRIVER_MYSQL
  mysql::RegisterDriver();
#endif
#ifdef PELLORIN_DRIVER_ACCESS
  access::RegisterDriver();
#endif
}

}  // namespace pellorin::uni
