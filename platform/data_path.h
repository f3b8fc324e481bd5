#ifndef PELLORIN_PLATFORM_DATA_PATH_H_
#define PELLORIN_PLATFORM_DATA_PATH_H_

#include <string>
#include <string_view>

#include "platform/date_time.h"

// Where the program keeps its files: the data folder and the names below it.
namespace pellorin {

// The running executable's full path (from /proc/self/exe), or argv[0] when that cannot be read.
// SetExecutablePath overrides it (tests, and start-up with the path the process was given).
std::string ExecutablePath();
void SetExecutablePath(std::string path);

// The base path setting (see platform/settings.h); empty means "not set".
void SetBasePathSetting(std::string folder);
const std::string& BasePathSetting();

// The data folder, always ending in "/": the base path setting when it is not blank; otherwise
// $XDG_DATA_HOME/Brellan/Pellorin/ ($HOME/.local/share/Brellan/Pellorin/ without XDG_DATA_HOME);
// otherwise the executable's folder.
std::string DataPath();

// DataPath() + sub + "/" + name.
std::string DataFile(std::string_view sub, std::string_view name);

// The folder of one run's dumps and error files: DataPath() + "Export/" + the local time as
// "yyyy-mm-dd@hh_nn" + "/".
std::string RunDumpFolder(TDateTime when);

}  // namespace pellorin

#endif  // PELLORIN_PLATFORM_DATA_PATH_H_
