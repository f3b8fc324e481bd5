#ifndef PELLORIN_APP_CLI_H_
#define PELLORIN_APP_CLI_H_

#include <iosfwd>
#include <string>
#include <vector>

// The command line of the pellorin executable: subcommands in the ordinary style ("config
// show FILE") and the classic switches ("/operation:move /config:FILE /run"). Results go to out,
// diagnostics to err; the return value is the exit status (app/exit_status.h).
namespace pellorin {

// Start-up of the process-wide objects in their order: locale formats, string tables and their
// hooks, the configuration key, the base path setting, then the global options. A global
// options file that cannot be read is reported on err and the defaults apply.
void StartUp(std::ostream& err);

// Runs one command line (arguments without the program name).
int RunCommandLine(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err);

// "pellorin inspect URL ..." (arguments after "inspect").
int RunInspectCommand(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err);

// "pellorin config ..." (arguments after "config").
int RunConfigCommand(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err);

// "pellorin errors show FOLDER ..." (arguments after "errors"): the entries of a run's error files.
int RunErrorsCommand(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err);

}  // namespace pellorin

#endif  // PELLORIN_APP_CLI_H_
