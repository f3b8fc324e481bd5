#ifndef PELLORIN_TEXT_APP_LOG_H_
#define PELLORIN_TEXT_APP_LOG_H_

#include <string>
#include <string_view>

#include "store/string_utils.h"

// The application log: the messages of one operation (a migration, an export, an import),
// collected in memory one formatted line each and saved as a time-stamped file at the end. No
// lock: every writer runs on the user-interface thread.
namespace pellorin {

class TAppLog {
 public:
  enum Level { kInfo = 0, kHint = 1, kWarning = 2, kError = 3 };

  TAppLog() = default;
  virtual ~TAppLog() = default;

  // Appends format(time stamp, level name, text); a blank text adds nothing.
  void Add(std::string_view text, int level);
  void AddInfo(std::string_view text) { Add(text, kInfo); }
  void AddHint(std::string_view text) { Add(text, kHint); }
  void AddWarning(std::string_view text) { Add(text, kWarning); }
  // An Error line "(<error kind name>)<TAB><text>".
  void AddErrorLine(std::string_view text, int errorKind);
  // An empty line: no time stamp, no level.
  void AddBlankLine() { lines_.emplace_back(); }
  void Clear() { lines_.clear(); }

  // Creates the missing folders of the path, writes every line ended by CR LF (replacing the
  // file), then clears the lines. On a write error (EFileError) the lines stay.
  void SaveToFile(const std::string& fileName);
  // With lines: saves to prefix + "yyyy-mm-dd hh_nn_ss" + ".log" and returns that name; without
  // lines: writes nothing and returns an empty name.
  std::string SaveWithTimestamp(const std::string& pathPrefix);

  // "Info", "Hint", "Warning", "Error"; empty for any other level.
  static std::string LevelName(int level);

  const TStrings& Lines() const { return lines_; }
  bool IncludeTimeStamp = true;
  std::string LineFormat = "%s[%s]:%s";

 private:
  TStrings lines_;
};

class TBrellanAppLog : public TAppLog {};

// The process-wide log.
TBrellanAppLog& AppLog();

}  // namespace pellorin

#endif  // PELLORIN_TEXT_APP_LOG_H_
