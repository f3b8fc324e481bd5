/*
 * Prepares the process-wide objects and sends a command line to the code that handles it. StartUp
 * does the preparation. RunCommandLine then chooses by the first argument: none at all, or one
 * with a leading "/", goes to the classic switches, a help or version word is answered on the
 * spot, and a subcommand gets the remaining arguments. Whichever path is taken, its return value
 * is the exit status.
 */
#include "app/cli.h"

#include <ostream>

#include "app/exit_status.h"
#include "build_config.h"
#include "dbaccess/connection.h"
#include "platform/locale_formats.h"
#include "platform/run_param.h"
#include "platform/settings.h"
#include "store/aes_cipher.h"
#include "store/global_options.h"
#include "text/string_resource.h"

namespace pellorin {
namespace {

// The command list is kept by hand beside the dispatch in RunCommandLine, so a new subcommand
// needs an entry in both.
constexpr const char* kUsage =
    "Usage: pellorin COMMAND [OPTIONS]\n"
    "       pellorin [/operation:NAME] [/config:FILE] [/dumpfile:FILE] [/errorfile:FILE] [/run]\n"
    "\n"
    "Moves the tables of one database into another.\n"
    "\n"
    "Commands:\n"
    "  config show [--json] FILE          the sections of a configuration file, passwords masked\n"
    "  config decode [--with-passwords] FILE\n"
    "                                     the configuration file as JSON\n"
    "  config encode JSON OUT             writes a configuration file from its JSON form\n"
    "  inspect URL [--table T] [--rows N] [--json]\n"
    "                                     the tables, columns, indexes and rows of a database\n"
    "  errors show [--json] FOLDER        the errors a run recorded in its folder's error files\n"
    "\n"
    "Options:\n"
    "  -h, --help                         this text\n"
    "  --version                          the program's version\n"
    "\n"
    "Exit status: 0 done; 1 done with errors, or an input could not be read; 2 bad usage;\n"
    "3 could not run at all.\n";

// Runs the classic switches. The run modes themselves arrive with the wizard and the engine;
// until then each says that it is not available and ends with the usage status.
int RunClassicCommandLine(const std::vector<std::string>& arguments, std::ostream& err) {
  // Bound by reference, so the parsed switches land in the object RunParam() refers to and not in
  // a local copy.
  TRunParam& param = RunParam();
  param.ParseCommandLine(arguments);
  const std::string name = OperationName(param.Operation);
  switch (param.Operation) {
    case kOpShowError:
      err << "pellorin: the error viewer is not available in this build\n";
      break;
    case kOpConfig:
      err << "pellorin: the options dialog is not available in this build\n";
      break;
    case kOpCmdCreater:
      err << "pellorin: the command-file creator is not available in this build\n";
      break;
    default:
      // An empty name drops the whole bracketed part, so the message shows no empty quotes.
      err << "pellorin: the wizard" << (name.empty() ? std::string() : " (operation \"" + name + "\")")
          << " is not available in this build; see pellorin --help\n";
      break;
  }
  return kExitUsage;
}

}  // namespace

void StartUp(std::ostream& err) {
  InitLocaleFormats();
  InitStringResources();
  InstallDBAccessHooks();
  ConfigKey();
  LoadBasePathSetting();
  try {
    // Only this step is caught; an exception from an earlier one leaves StartUp and reaches the
    // caller.
    LoadGlobalOptions();
  } catch (const std::exception& e) {
    err << "pellorin: warning: global options not read, defaults apply: " << e.what() << "\n";
  }
}

int RunCommandLine(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err) {
  // The empty test comes first because a bare start has no arguments[0]. Any first argument with a
  // leading "/" counts as a classic switch, even an absolute path.
  if (arguments.empty() || arguments[0].starts_with("/")) {
    return RunClassicCommandLine(arguments, err);
  }
  const std::string& command = arguments[0];
  // At least one argument is known to exist here, so begin() + 1 is at most end().
  const std::vector<std::string> rest(arguments.begin() + 1, arguments.end());
  if (command == "-h" || command == "--help" || command == "help") {
    out << kUsage;
    return kExitOk;
  }
  if (command == "--version") {
    out << "pellorin " << PELLORIN_VERSION << "\n";
    return kExitOk;
  }
  if (command == "config") return RunConfigCommand(rest, out, err);
  if (command == "inspect") return RunInspectCommand(rest, out, err);
  if (command == "errors") return RunErrorsCommand(rest, out, err);
  err << "pellorin: unknown command \"" << command << "\"; see pellorin --help\n";
  return kExitUsage;
}

}  // namespace pellorin
