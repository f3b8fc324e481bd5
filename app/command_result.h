#ifndef PELLORIN_APP_COMMAND_RESULT_H_
#define PELLORIN_APP_COMMAND_RESULT_H_

#include <sstream>
#include <string>
#include <vector>

#include "app/cli.h"

namespace pellorin {

// A command line run in the process, as the tests run it: its exit status and both outputs.
struct TCommandResult {
  int status;
  std::string out;
  std::string err;
};

inline TCommandResult RunCommand(const std::vector<std::string>& arguments) {
  std::ostringstream out, err;
  const int status = RunCommandLine(arguments, out, err);
  return {status, out.str(), err.str()};
}

}  // namespace pellorin

#endif  // PELLORIN_APP_COMMAND_RESULT_H_
