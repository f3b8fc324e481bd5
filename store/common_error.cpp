/*
 * Throws errors that carry a code and position beside their text, which comes from a process-wide
 * lookup function when one is installed.
 */
#include "store/common_error.h"

namespace pellorin {
namespace {

CommonErrorLookup& Lookup() {
  static CommonErrorLookup lookup = nullptr;
  return lookup;
}

}  // namespace

CommonErrorLookup SetCommonErrorLookup(CommonErrorLookup lookup) {
  const CommonErrorLookup previous = Lookup();
  Lookup() = lookup;
  return previous;
}

bool CommonErrorLookupInstalled() { return Lookup() != nullptr; }

void RaiseCommonError(int code, int position) {
  throw ECommonError(code, position,
                     "Common error,errorcode=" + std::to_string(code) +
                         " position=" + std::to_string(position));
}

void RaiseCommonErrorFmt(int code, int position, const std::vector<FormatArg>& args) {
  // RaiseCommonError does not return, so the null lookup is not called below.
  if (Lookup() == nullptr) RaiseCommonError(code, position);
  throw ECommonError(code, position, Format(Lookup()(code), args));
}

}  // namespace pellorin
