/*
 * Keeps one name=value line per executable in the per-user settings file. Reading and writing both
 * take the path from SettingsFile and the name from BasePathValueName, so they agree on which line
 * belongs to the running program. Nothing is cached here: a read or write opens the file afresh,
 * and a write puts the other lines back in their order.
 */
#include "platform/settings.h"

#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <vector>

#include "platform/data_path.h"
#include "platform/files.h"
#include "platform/text.h"

namespace pellorin {
namespace {

// A file that cannot be opened gives no lines, just like an empty one. Dropping the CR lets lines
// with CRLF ends compare cleanly.
std::vector<std::string> ReadLines(const std::string& path) {
  std::vector<std::string> lines;
  std::ifstream in(path, std::ios::binary);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

}  // namespace

// Only absolute paths count: a relative XDG_CONFIG_HOME falls through to HOME. With neither usable
// the result is empty, which both callers test for.
std::string SettingsFile() {
  std::string base;
  if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg != nullptr && *xdg == '/') {
    base = xdg;
  } else if (const char* home = std::getenv("HOME"); home != nullptr && *home == '/') {
    base = std::string(home) + "/.config";
  } else {
    return {};
  }
  return base + "/Brellan/Pellorin/settings.ini";
}

uint32_t Crc32(std::string_view bytes) {
  return static_cast<uint32_t>(
      ::crc32(0L, reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(bytes.size())));
}

std::string BasePathValueName(std::string_view executablePath) {
  char buffer[16];
  // %08X keeps leading zeros, so the name has a fixed length. For the text "123456789" the CRC is
  // 0xCBF43926 and the name "CBF43926".
  std::snprintf(buffer, sizeof buffer, "%08X", Crc32(AsciiUpperCase(executablePath)));
  return buffer;
}

std::string ReadBasePathSetting() {
  const std::string file = SettingsFile();
  if (file.empty()) return {};
  const std::string name = BasePathValueName(ExecutablePath());
  for (const std::string& line : ReadLines(file)) {
    const size_t eq = line.find('=');
    if (eq != std::string::npos && line.compare(0, eq, name) == 0) return line.substr(eq + 1);
  }
  return {};
}

bool WriteBasePathSetting(std::string_view folder) {
  const std::string file = SettingsFile();
  if (file.empty() || !ForceDirectories(ExtractFilePath(file))) return false;
  const std::string name = BasePathValueName(ExecutablePath());
  std::vector<std::string> lines = ReadLines(file);
  bool replaced = false;
  for (std::string& line : lines) {
    const size_t eq = line.find('=');
    // Compares everything before the first '=', so a name that is merely a prefix does not match.
    // Only the first match changes, the same one ReadBasePathSetting returns.
    if (!replaced && eq != std::string::npos && line.compare(0, eq, name) == 0) {
      line = name + "=" + std::string(folder);
      replaced = true;
    }
  }
  if (!replaced) lines.push_back(name + "=" + std::string(folder));
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  try {
    WriteFileBytes(file, text);
  } catch (const std::exception&) {
    return false;
  }
  return true;
}

void LoadBasePathSetting() { SetBasePathSetting(ReadBasePathSetting()); }

}  // namespace pellorin
