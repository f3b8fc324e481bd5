#ifndef PELLORIN_PLATFORM_RUN_PARAM_H_
#define PELLORIN_PLATFORM_RUN_PARAM_H_

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// The command line of the classic switches ("/config:", "/operation:", "/dumpfile:",
// "/errorfile:", "/run"), the record that holds it, and the process-wide stop flag.
namespace pellorin {

// Operation codes and names: 0 "modify", 1 "move", 2 "export", 3 "import", 4 "showerror",
// 5 "struct", 6 "config", 7 "cmdcreater".
enum TOperation : int32_t {
  kOpNone = -1,
  kOpModify = 0,
  kOpMove = 1,
  kOpExport = 2,
  kOpImport = 3,
  kOpShowError = 4,
  kOpStruct = 5,
  kOpConfig = 6,
  kOpCmdCreater = 7,
};

// The code of an operation name (ASCII case ignored); -1 for a name not in the table.
int32_t OperationCode(std::string_view name);
// The name of a code; empty for a code outside the table.
std::string OperationName(int32_t code);

struct TRunParam {
  int32_t Operation = kOpNone;
  std::string ConfigFile;
  std::string DumpFile;
  bool RunNow = false;
  std::string ErrorFile;

  // Fills the fields from the arguments (without the program name), first to last; the first
  // matching rule applies, prefixes compare case-sensitively, other arguments are ignored:
  // "/config:", "/errorfile:", "/operation:", "/dumpfile:" take the trimmed rest, an argument
  // beginning with "/run" sets RunNow.
  void ParseCommandLine(const std::vector<std::string>& arguments);
  // The same over the process's own arguments (see SetProcessArguments).
  void ParseCommandLine();
  // Copies Operation, ConfigFile, DumpFile and RunNow; ErrorFile stays.
  void Assign(const TRunParam& other);
  // "\"<executable>\"" followed by the run part ("/run"), the operation part ("/operation:" and
  // the name, codes 0-3 only), the quoted "/config:" part and the quoted "/dumpfile:" part, each
  // preceded by a blank and each a single blank when absent.
  std::string BuildCommandLine() const;
  // Writes an executable shell script that runs this command line; its command is the one
  // BuildCommandLine gives, each argument quoted for the shell so that no character of a path
  // can change what the script does. Throws EFileError when it cannot be written.
  void SaveCommandFile(const std::string& fileName) const;
  // The arguments of the command line (without the executable), as BuildCommandLine has them.
  std::vector<std::string> CommandArguments() const;
};

// The process arguments ParseCommandLine() reads; main sets them at start-up.
void SetProcessArguments(std::vector<std::string> arguments);
const std::vector<std::string>& ProcessArguments();

// The process-wide run parameters, filled at start-up.
TRunParam& RunParam();

// Set when the program is closing; long loops test it and stop early. Only ever goes from false
// to true (tests may reset it with ResetStopRequested).
bool StopRequested();
void RequestStop();
void ResetStopRequested();

}  // namespace pellorin

#endif  // PELLORIN_PLATFORM_RUN_PARAM_H_
