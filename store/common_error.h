#ifndef PELLORIN_STORE_COMMON_ERROR_H_
#define PELLORIN_STORE_COMMON_ERROR_H_

#include <string>
#include <vector>

#include "platform/exception.h"
#include "platform/text.h"

// Errors meant for the user whose text comes from the "common error" string table, by code.
// The table lives in the string resources (text/string_resource.h), which sit above this layer:
// they install a lookup hook at start-up. Without it, every common error carries the generic
// text "Common error,errorcode=<code> position=<position>".
namespace pellorin {

class ECommonError : public Exception {
 public:
  ECommonError(int code, int position, const std::string& message)
      : Exception(message), code_(code), position_(position) {}
  int Code() const { return code_; }
  int Position() const { return position_; }

 private:
  int code_;
  int position_;
};

// Returns the stored text for a common error code (escapes already replaced), or an empty text.
using CommonErrorLookup = std::string (*)(int code);

// Installs the lookup (nullptr uninstalls it); returns the previous one.
CommonErrorLookup SetCommonErrorLookup(CommonErrorLookup lookup);
bool CommonErrorLookupInstalled();

// Always the generic text: "Common error,errorcode=1000 position=2" for code 1000 at position 2.
[[noreturn]] void RaiseCommonError(int code, int position);

// The stored text for the code, formatted with the arguments (a mismatch between placeholders
// and arguments throws EConvertError instead); the generic text without an installed lookup.
[[noreturn]] void RaiseCommonErrorFmt(int code, int position, const std::vector<FormatArg>& args);

}  // namespace pellorin

#endif  // PELLORIN_STORE_COMMON_ERROR_H_
