#ifndef PELLORIN_PLATFORM_SETTINGS_H_
#define PELLORIN_PLATFORM_SETTINGS_H_

#include <cstdint>
#include <string>
#include <string_view>

// The per-user settings file: $XDG_CONFIG_HOME/Brellan/Pellorin/settings.ini
// ($HOME/.config/... without XDG_CONFIG_HOME). It holds name=value lines (UTF-8, one per line).
// The one value the program keeps there is the base path of the data folder, under a name that
// depends on the executable, so that two installations keep two data folders.
namespace pellorin {

std::string SettingsFile();

// CRC-32 as zlib computes it (reflected polynomial 0xEDB88320, initial value and final
// complement).
uint32_t Crc32(std::string_view bytes);

// The value name of the base path setting for an executable: the CRC-32 of the executable's
// full path with a-z upper-cased (other characters unchanged), in UTF-8, as eight upper-case
// hexadecimal digits.
std::string BasePathValueName(std::string_view executablePath);

// Reads the base path setting of the running executable; empty when absent or unreadable.
std::string ReadBasePathSetting();
// Writes it (creating the folder and the file when missing). False when it could not be written;
// callers ignore failures.
bool WriteBasePathSetting(std::string_view folder);

// Reads the setting into SetBasePathSetting (platform/data_path.h). Start-up calls it before the
// global options are loaded.
void LoadBasePathSetting();

}  // namespace pellorin

#endif  // PELLORIN_PLATFORM_SETTINGS_H_
