/*
 * Parses the program's switches into TRunParam, turns such a record back into a command line or a
 * shell script, and owns the process-wide arguments, parameters and stop flag. ParseCommandLine
 * without arguments reads what SetProcessArguments stored, so that call must come first. The
 * shared objects are function-local statics, built on first use, so they do not depend on the
 * initialization order of other source files.
 */
#include "platform/run_param.h"

#include <sys/stat.h>

#include "platform/data_path.h"
#include "platform/files.h"
#include "platform/text.h"

namespace pellorin {
namespace {

// A name's position is its TOperation code, so the order here must follow the enum.
constexpr std::string_view kOperationNames[] = {"modify", "move",   "export", "import",
                                                "showerror", "struct", "config", "cmdcreater"};

std::atomic<bool>& StopFlag() {
  static std::atomic<bool> flag{false};
  return flag;
}

std::vector<std::string>& Arguments() {
  static std::vector<std::string> arguments;
  return arguments;
}

// Leaves target untouched when the prefix does not match, so a failed try cannot erase an earlier
// value.
bool TakeRest(const std::string& argument, std::string_view prefix, std::string& target) {
  if (!argument.starts_with(prefix)) return false;
  target = std::string(Trim(std::string_view(argument).substr(prefix.size())));
  return true;
}

bool IsBlankPath(std::string_view path) { return Trim(path).empty(); }

std::string ShellQuote(std::string_view argument) {
  std::string quoted = "'";
  for (char c : argument) {
    if (c == '\'') {
      // Nothing can be escaped inside single quotes, so the quote is closed, an escaped one added
      // and the text reopened: it's becomes 'it'\''s'.
      quoted += "'\\''";
    } else {
      quoted += c;
    }
  }
  return quoted + "'";
}

}  // namespace

int32_t OperationCode(std::string_view name) {
  for (size_t i = 0; i < std::size(kOperationNames); ++i) {
    if (SameText(kOperationNames[i], name)) return static_cast<int32_t>(i);
  }
  return kOpNone;
}

std::string OperationName(int32_t code) {
  if (code < 0 || code >= static_cast<int32_t>(std::size(kOperationNames))) return {};
  return std::string(kOperationNames[code]);
}

void TRunParam::ParseCommandLine(const std::vector<std::string>& arguments) {
  for (const std::string& argument : arguments) {
    std::string operation;
    if (TakeRest(argument, "/config:", ConfigFile)) continue;
    if (TakeRest(argument, "/errorfile:", ErrorFile)) continue;
    if (TakeRest(argument, "/operation:", operation)) {
      // The last "/operation:" decides, and an unknown name sets kOpNone even after a valid one.
      Operation = OperationCode(operation);
      continue;
    }
    if (TakeRest(argument, "/dumpfile:", DumpFile)) continue;
    if (argument.starts_with("/run")) RunNow = true;
  }
}

void TRunParam::ParseCommandLine() { ParseCommandLine(ProcessArguments()); }

void TRunParam::Assign(const TRunParam& other) {
  Operation = other.Operation;
  ConfigFile = other.ConfigFile;
  DumpFile = other.DumpFile;
  RunNow = other.RunNow;
}

std::string TRunParam::BuildCommandLine() const {
  // An absent part is a blank in addition to the blank that joins it, so an empty record ends in
  // eight blanks.
  const std::string run = RunNow ? "/run" : " ";
  const std::string operation =
      Operation >= kOpModify && Operation <= kOpImport ? "/operation:" + OperationName(Operation) : " ";
  const std::string config = IsBlankPath(ConfigFile) ? " " : "\"/config:" + ConfigFile + "\"";
  const std::string dump = IsBlankPath(DumpFile) ? " " : "\"/dumpfile:" + DumpFile + "\"";
  return "\"" + ExecutablePath() + "\" " + run + " " + operation + " " + config + " " + dump;
}

std::vector<std::string> TRunParam::CommandArguments() const {
  std::vector<std::string> arguments;
  if (RunNow) arguments.push_back("/run");
  // Codes 4 to 7 are left out, as in BuildCommandLine; the two conditions must change together.
  if (Operation >= kOpModify && Operation <= kOpImport) {
    arguments.push_back("/operation:" + OperationName(Operation));
  }
  if (!IsBlankPath(ConfigFile)) arguments.push_back("/config:" + ConfigFile);
  if (!IsBlankPath(DumpFile)) arguments.push_back("/dumpfile:" + DumpFile);
  return arguments;
}

void TRunParam::SaveCommandFile(const std::string& fileName) const {
  // exec replaces the shell, so the script's exit status is the program's own.
  std::string command = "exec " + ShellQuote(ExecutablePath());
  for (const std::string& argument : CommandArguments()) command += " " + ShellQuote(argument);
  // The mode is set after the write because WriteFileBytes renames a new file into place, which
  // would discard a mode set earlier.
  WriteFileBytes(fileName, "#!/bin/sh\n" + command + "\n");
  ::chmod(fileName.c_str(), 0755);
}

void SetProcessArguments(std::vector<std::string> arguments) { Arguments() = std::move(arguments); }
const std::vector<std::string>& ProcessArguments() { return Arguments(); }

TRunParam& RunParam() {
  static TRunParam param;
  return param;
}

// Relaxed order is enough while the flag says nothing about other data; a thread that must see
// results written before the stop would need more.
bool StopRequested() { return StopFlag().load(std::memory_order_relaxed); }
void RequestStop() { StopFlag().store(true, std::memory_order_relaxed); }
void ResetStopRequested() { StopFlag().store(false, std::memory_order_relaxed); }

}  // namespace pellorin
