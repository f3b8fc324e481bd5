/*
 * Holds the process-wide naming options, created on first use, and builds their time suffix.
 */
#include "dbaccess/db_option.h"

#include "platform/date_time.h"

namespace pellorin {

void TDBOption::PrepareTimeSuffix() { TimeSuffixText = "_" + FormatDateTime("yyyymmddhhnn", Now()); }

TDBOption& DBOption() {
  static TDBOption option;
  return option;
}

}  // namespace pellorin
