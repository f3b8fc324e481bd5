#ifndef PELLORIN_DATA_DUMP_FOLDER_H_
#define PELLORIN_DATA_DUMP_FOLDER_H_

#include <memory>
#include <string>
#include <string_view>

#include "store/stream.h"

// A run's dump folder on disk: the home of a run's dump files and of its error files (sub-folder
// "error", data/error_info.h). Names given to it may use "\" or "/" as separators; on disk the
// separator is "/". The object is used by one thread at a time.
namespace pellorin {

class TFilePathDBDumpData {
 public:
  // The folder of a run started now: RunDumpFolder(Now()) (platform/data_path.h). The folder is
  // not created until a file is created in it.
  TFilePathDBDumpData();
  // A dump object on the given folder (a trailing separator is added when missing). The folder
  // is not checked here; OpenFile checks it.
  explicit TFilePathDBDumpData(std::string_view folder);

  // Folder + subFolder + "/" + name, every "\" turned into "/".
  std::string FilePath(std::string_view subFolder, std::string_view name) const;
  // Creates the file for writing, replacing an existing one; missing folders are created level
  // by level. Throws EFileError naming the file when it cannot be created.
  std::unique_ptr<TFileStream> CreateFile(std::string_view subFolder, std::string_view name) const;
  // The file opened for reading, or nullptr when it does not exist. Throws the "Invalid path"
  // error of SetFolder when the folder is blank or missing, EFileError when the file exists but
  // cannot be opened.
  std::unique_ptr<TFileStream> OpenFile(std::string_view subFolder, std::string_view name) const;
  bool FileExists(std::string_view subFolder, std::string_view name) const;

  // Sets the folder; throws Exception with the text "Error_PathError" of section "global" of
  // MainDataResource ("Invalid path "%s"") when it is blank or does not exist.
  void SetFolder(std::string_view folder);
  // The folder, ending in "/".
  const std::string& GetFolder() const { return folder_; }

 private:
  void CheckFolder() const;

  std::string folder_;
};

// Whether a file name read from a file stays inside the folder it is taken relative to: not
// empty, not absolute (no leading separator, no drive letter) and without a ".." part. Either
// separator counts.
bool IsNameInsideFolder(std::string_view name);

}  // namespace pellorin

#endif  // PELLORIN_DATA_DUMP_FOLDER_H_
