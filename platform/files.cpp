/*
 * Answers questions about paths, splits them as text, creates folder chains and moves whole files
 * between disk and memory. The path functions share LastSeparator and never touch the disk, while
 * the existence checks ask stat. Reads and writes report failure by throwing EFileError, but
 * ForceDirectories returns false.
 */
#include "platform/files.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

#include "platform/exception.h"

namespace pellorin {
namespace {

size_t LastSeparator(std::string_view path) { return path.find_last_of("/\\"); }

}  // namespace

bool DirectoryExists(std::string_view path) {
  struct stat st{};
  return !path.empty() && ::stat(std::string(path).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool FileExists(std::string_view path) {
  struct stat st{};
  // Whatever exists and is not a folder counts as a file, devices included. stat follows links, so
  // a dangling link does not exist.
  return !path.empty() && ::stat(std::string(path).c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

bool ForceDirectories(std::string_view folder) {
  std::string path(folder);
  while (path.size() > 1 && (path.back() == '/' || path.back() == '\\')) path.pop_back();
  if (path.empty()) return false;
  // Each separator ends a level, as does the end of the path: "/a/b" tries "/a" at pos 2 and
  // "/a/b" at pos 4.
  for (size_t pos = 1; pos <= path.size(); ++pos) {
    if (pos != path.size() && path[pos] != '/' && path[pos] != '\\') continue;
    const std::string level = path.substr(0, pos);
    if (DirectoryExists(level)) continue;
    // mkdir also fails when another process has just created the folder, so a second look decides.
    if (::mkdir(level.c_str(), 0777) != 0 && !DirectoryExists(level)) return false;
  }
  return DirectoryExists(path);
}

std::string ExtractFilePath(std::string_view path) {
  const size_t sep = LastSeparator(path);
  return sep == std::string_view::npos ? std::string() : std::string(path.substr(0, sep));
}

std::string ExtractFileName(std::string_view path) {
  const size_t sep = LastSeparator(path);
  return std::string(sep == std::string_view::npos ? path : path.substr(sep + 1));
}

std::string ChangeFileExt(std::string_view path, std::string_view extension) {
  const size_t sep = LastSeparator(path);
  const size_t dot = path.find_last_of('.');
  // A dot before the last separator belongs to a folder: "/a.b/c" has no extension.
  const bool hasExt = dot != std::string_view::npos && (sep == std::string_view::npos || dot > sep);
  return std::string(hasExt ? path.substr(0, dot) : path) + std::string(extension);
}

std::string ReadFileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw EFileError("Cannot open file \"" + path + "\". " + std::strerror(errno));
  std::ostringstream bytes;
  // An empty file sets the fail bit on bytes, not on in, and gives an empty string.
  bytes << in.rdbuf();
  if (in.bad()) throw EFileError("Cannot read file \"" + path + "\"");
  return bytes.str();
}

void WriteFileBytes(const std::string& path, std::string_view bytes) {
  // Written beside the target and renamed over it, so a failed write never leaves half a file.
  const std::string temporary = path + ".part";
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    if (!out) throw EFileError("Cannot create file \"" + path + "\". " + std::strerror(errno));
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // Pushes buffered bytes out now, so that a full disk shows in the test below, before the
    // rename.
    out.flush();
    if (!out) {
      std::remove(temporary.c_str());
      throw EFileError("Cannot write file \"" + path + "\"");
    }
  }
  if (std::rename(temporary.c_str(), path.c_str()) != 0) {
    // Saved first because std::remove may overwrite errno.
    const std::string reason = std::strerror(errno);
    std::remove(temporary.c_str());
    throw EFileError("Cannot create file \"" + path + "\". " + reason);
  }
}

}  // namespace pellorin
