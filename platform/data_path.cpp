/*
 * Works out the data folder and builds file and dump paths below it. DataPath is evaluated afresh
 * on each call, so a new base path setting, environment or executable path takes effect at once.
 */
#include "platform/data_path.h"

#include <unistd.h>

#include <climits>
#include <cstdlib>

#include "platform/files.h"
#include "platform/text.h"

namespace pellorin {
namespace {

std::string& ExecutablePathOverride() {
  static std::string path;
  return path;
}

std::string& BasePath() {
  static std::string path;
  return path;
}

// An empty folder stays empty; adding a slash would turn it into the file system root.
std::string WithSlash(std::string folder) {
  if (!folder.empty() && folder.back() != '/') folder += '/';
  return folder;
}

}  // namespace

std::string ExecutablePath() {
  if (!ExecutablePathOverride().empty()) return ExecutablePathOverride();
  char buffer[PATH_MAX];
  // readlink does not terminate the text, so the string is built from the returned length.
  const ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  return n > 0 ? std::string(buffer, static_cast<size_t>(n)) : std::string("pellorin");
}

void SetExecutablePath(std::string path) { ExecutablePathOverride() = std::move(path); }

void SetBasePathSetting(std::string folder) { BasePath() = std::move(folder); }
const std::string& BasePathSetting() { return BasePath(); }

std::string DataPath() {
  // A setting of blanks only counts as not set.
  if (!Trim(BasePath()).empty()) return WithSlash(BasePath());
  // Only an absolute path is accepted; a relative one would depend on the working directory.
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg != nullptr && *xdg == '/') {
    return WithSlash(xdg) + "Brellan/Pellorin/";
  }
  if (const char* home = std::getenv("HOME"); home != nullptr && *home == '/') {
    return WithSlash(home) + ".local/share/Brellan/Pellorin/";
  }
  return WithSlash(ExtractFilePath(ExecutablePath()));
}

std::string DataFile(std::string_view sub, std::string_view name) {
  return DataPath() + std::string(sub) + "/" + std::string(name);
}

std::string RunDumpFolder(TDateTime when) {
  return DataPath() + "Export/" + FormatDateTime("yyyy-mm-dd@hh_nn", when) + "/";
}

}  // namespace pellorin
