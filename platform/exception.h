#ifndef PELLORIN_PLATFORM_EXCEPTION_H_
#define PELLORIN_PLATFORM_EXCEPTION_H_

#include <stdexcept>
#include <string>

namespace pellorin {

// Base of every error the program raises itself. The message is the fixed text that the user or
// the caller sees; subclasses tell kinds apart for callers that handle one kind only.
class Exception : public std::runtime_error {
 public:
  explicit Exception(const std::string& message) : std::runtime_error(message) {}
};

// A binary stream that does not hold the expected form ("Invalid property value"), ends early
// ("Stream read error") or cannot be written ("Stream write error").
class EStreamError : public Exception {
 public:
  using Exception::Exception;
};

// A format text whose placeholders do not fit its arguments, or a text that is not a number.
class EConvertError : public Exception {
 public:
  using Exception::Exception;
};

// An index outside a list's bounds: a caller error.
class EListError : public Exception {
 public:
  using Exception::Exception;
};

// A file or folder that cannot be opened, created or written.
class EFileError : public Exception {
 public:
  using Exception::Exception;
};

}  // namespace pellorin

#endif  // PELLORIN_PLATFORM_EXCEPTION_H_
