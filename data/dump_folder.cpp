/*
 * Turns a sub-folder and a name into a path below one dump folder and creates, opens or tests
 * files there. Both constructors and SetFolder store the folder with forward slashes and a closing
 * one, so FilePath can simply join the parts.
 */
#include "data/dump_folder.h"

#include <cctype>

#include "platform/data_path.h"
#include "platform/date_time.h"
#include "platform/exception.h"
#include "platform/files.h"
#include "platform/text.h"
#include "store/string_utils.h"
#include "text/string_resource.h"

namespace pellorin {
namespace {

std::string Slashes(std::string_view path) {
  std::string out(path);
  for (char& c : out) {
    if (c == '\\') c = '/';
  }
  return out;
}

// An empty folder stays empty; adding the separator would turn it into "/", the root, and hide it
// from the blank test in CheckFolder.
std::string WithTrailingSeparator(std::string_view folder) {
  std::string out = Slashes(folder);
  if (!out.empty() && out.back() != '/') out += '/';
  return out;
}

}  // namespace

TFilePathDBDumpData::TFilePathDBDumpData() : folder_(WithTrailingSeparator(RunDumpFolder(Now()))) {}

TFilePathDBDumpData::TFilePathDBDumpData(std::string_view folder) : folder_(WithTrailingSeparator(folder)) {}

std::string TFilePathDBDumpData::FilePath(std::string_view subFolder, std::string_view name) const {
  return folder_ + Slashes(subFolder) + "/" + Slashes(name);
}

std::unique_ptr<TFileStream> TFilePathDBDumpData::CreateFile(std::string_view subFolder,
                                                             std::string_view name) const {
  const std::string path = FilePath(subFolder, name);
  // Taken from the joined path and not from subFolder, because name may contain folders of its
  // own.
  const std::string folder = ExtractFilePath(path);
  if (!folder.empty() && !DirectoryExists(folder) && !ForceDirectories(folder)) {
    throw EFileError("Cannot create folder \"" + folder + "\"");
  }
  return std::make_unique<TFileStream>(path, TFileStream::Mode::kCreate);
}

std::unique_ptr<TFileStream> TFilePathDBDumpData::OpenFile(std::string_view subFolder, std::string_view name) const {
  CheckFolder();
  const std::string path = FilePath(subFolder, name);
  // The qualifier is needed: inside the class the two-argument member FileExists hides the free
  // function.
  if (!pellorin::FileExists(path)) return nullptr;
  return std::make_unique<TFileStream>(path, TFileStream::Mode::kOpenRead);
}

bool TFilePathDBDumpData::FileExists(std::string_view subFolder, std::string_view name) const {
  return pellorin::FileExists(FilePath(subFolder, name));
}

void TFilePathDBDumpData::SetFolder(std::string_view folder) {
  // Stored before it is checked, so after a throw the object already holds the new folder.
  folder_ = WithTrailingSeparator(folder);
  CheckFolder();
}

void TFilePathDBDumpData::CheckFolder() const {
  if (!IsBlank(folder_) && DirectoryExists(folder_)) return;
  std::string text = GetResourceString("MainDataResource", "global", "Error_PathError");
  // Before the string tables are loaded the English text stands in.
  if (text.empty()) text = "Invalid path \"%s\"";
  throw Exception(Format(text, {folder_}));
}

// Compares whole parts between separators, so "a/../b" is refused while "a..b" passes.
bool IsNameInsideFolder(std::string_view name) {
  if (IsBlank(name) || name.front() == '/' || name.front() == '\\') return false;
  if (name.size() >= 2 && name[1] == ':' && std::isalpha(static_cast<unsigned char>(name[0]))) return false;
  size_t start = 0;
  // With <= a name ending in a separator gets one last, empty part: for "a/" start becomes 2, the
  // size, where substr is still valid.
  while (start <= name.size()) {
    const size_t end = name.find_first_of("/\\", start);
    const std::string_view part = name.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    if (part == "..") return false;
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return true;
}

}  // namespace pellorin
