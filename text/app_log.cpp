/*
 * Formats log messages into lines held in memory and writes them to a file in one go. Messages of
 * every level pass through Add; saving empties the list, so the next save starts afresh.
 */
#include "text/app_log.h"

#include "platform/date_time.h"
#include "platform/files.h"
#include "platform/text.h"
#include "text/string_resource.h"

namespace pellorin {

void TAppLog::Add(std::string_view text, int level) {
  if (IsBlank(text)) return;
  const std::string stamp = IncludeTimeStamp ? FormatDateTime("yyyy-mm-dd hh:nn:ss", Now()) : std::string();
  lines_.push_back(Format(LineFormat, {stamp, LevelName(level), std::string(text)}));
}

void TAppLog::AddErrorLine(std::string_view text, int errorKind) {
  // The kind and tab are added before Add tests for blank text, so an error with an empty text is
  // still logged.
  Add(Format("(%s)\t%s", {ErrorKindName(errorKind), std::string(text)}), kError);
}

void TAppLog::SaveToFile(const std::string& fileName) {
  const std::string folder = ExtractFilePath(fileName);
  if (!folder.empty() && !DirectoryExists(folder)) ForceDirectories(folder);
  WriteFileBytes(fileName, JoinLines(lines_));
  lines_.clear();
}

std::string TAppLog::SaveWithTimestamp(const std::string& pathPrefix) {
  if (lines_.empty()) return {};
  // The time uses underscores because Windows file names cannot contain colons.
  const std::string fileName = pathPrefix + FormatDateTime("yyyy-mm-dd hh_nn_ss", Now()) + ".log";
  SaveToFile(fileName);
  return fileName;
}

std::string TAppLog::LevelName(int level) {
  switch (level) {
    case kInfo: return "Info";
    case kHint: return "Hint";
    case kWarning: return "Warning";
    case kError: return "Error";
    default: return {};
  }
}

TBrellanAppLog& AppLog() {
  static TBrellanAppLog log;
  return log;
}

}  // namespace pellorin
