#ifndef PELLORIN_PLATFORM_FILES_H_
#define PELLORIN_PLATFORM_FILES_H_

#include <string>
#include <string_view>

namespace pellorin {

// Creates a folder and every missing folder above it, one level at a time from the root down;
// stops at the first folder that cannot be created. True when the folder exists afterwards.
bool ForceDirectories(std::string_view folder);

// The folder part of a path ("/a/b/c.txt" gives "/a/b"); readers accept "\" as a separator too.
std::string ExtractFilePath(std::string_view path);
// The name part of a path ("/a/b/c.txt" gives "c.txt").
std::string ExtractFileName(std::string_view path);
// The path with its extension (from the last "." of the name on) replaced; "x.exe" with
// ".goption" gives "x.goption", a name without "." gets the extension appended.
std::string ChangeFileExt(std::string_view path, std::string_view extension);

bool FileExists(std::string_view path);
bool DirectoryExists(std::string_view path);

// Whole-file reads and writes. ReadFileBytes throws EFileError when the file cannot be read.
// WriteFileBytes creates or replaces the file as a whole (written beside it, then renamed over
// it): on failure it throws EFileError and the old file, if any, is unchanged.
std::string ReadFileBytes(const std::string& path);
void WriteFileBytes(const std::string& path, std::string_view bytes);

}  // namespace pellorin

#endif  // PELLORIN_PLATFORM_FILES_H_
