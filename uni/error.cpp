/*
 * Validates a SQLSTATE while building its decimal and base-36 readings in one pass, then picks
 * one.
 */
#include "uni/error.h"

namespace pellorin::uni {

int SqlStateNativeCode(std::string_view state) {
  if (state.size() != 5) return 0;
  bool digits = true;
  int decimal = 0, base36 = 0;
  for (char c : state) {
    int v;
    if (c >= '0' && c <= '9') {
      v = c - '0';
    } else if (c >= 'A' && c <= 'Z') {
      v = c - 'A' + 10;
      digits = false;
    } else {
      return 0;
    }
    decimal = decimal * 10 + v;
    base36 = base36 * 36 + v;
  }
  // "42P01" is 6844177 in base 36 and returns 6944177; all-digit states end at 99999.
  return digits ? decimal : 100000 + base36;
}

}  // namespace pellorin::uni
