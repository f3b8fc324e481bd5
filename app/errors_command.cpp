/*
 * Prints the errors that a run recorded in its folder, as text or as JSON. Show goes over the
 * files twice through TErrorFiles: the first pass proves them readable and collects groups and
 * counts, the second prints the entries one at a time. Group totals can therefore stand ahead of
 * the entries without the whole output being held in memory. Both forms get their record values
 * from RecordFields, and a failure in either pass names the file and ends with the failed status.
 */
#include <map>
#include <optional>
#include <ostream>

#include <nlohmann/json.hpp>

#include "app/cli.h"
#include "app/exit_status.h"
#include "data/error_info.h"
#include "platform/files.h"
#include "platform/text.h"
#include "text/string_resource.h"
#include "uni/field_type.h"

namespace pellorin {
namespace {

using nlohmann::ordered_json;

constexpr const char* kErrorsUsage =
    "Usage: pellorin errors show [--json] FOLDER\n"
    "  FOLDER is the folder of a run, holding error/error.errinfo and the error files it names.\n";

int Usage(std::ostream& err, const std::string& problem) {
  err << "pellorin errors: " << problem << "\n" << kErrorsUsage;
  return kExitUsage;
}

// Why a run folder's error files could not be read, naming the file.
struct TReadFailure {
  std::string file;
  std::string reason;
};

// One group as the first pass found it, merged over all files; errorCount is counted from the
// entries.
struct TGroupSummary {
  std::string name;
  std::string destTable;
  TStrings mapping;
  int errorCount = 0;
};

// Walks the error files of a run folder in file order through the tracker, the way the error
// viewer pages through them.
class TErrorFiles {
 public:
  explicit TErrorFiles(const std::string& folder) : folder_(folder), storage_(folder), list_(&storage_) {}

  // Calls visit once per file, with the file's list loaded. Returns the failure, if any.
  template <class Visit>
  std::optional<TReadFailure> ForEachFile(Visit visit) {
    // Both fields are reset so that a second walk starts like the first. A CurrentFile left at 1
    // would blame the first list file for a failure in the index.
    TErrTrack& track = *list_.Track;
    track.CurrentFile = 0;
    track.IndexLines.clear();
    try {
      track.Open();
    } catch (const std::exception& e) {
      // Open sets CurrentFile just before it shows file 1, so a failure after that is the list
      // file's, not the index's.
      if (track.CurrentFile == 1) return TReadFailure{FileOf(1), e.what()};
      return TReadFailure{IndexPath(), e.what()};
    }
    // Open has already loaded file 1, so only later files are loaded here. With a FileCount of 0
    // the visitor is not called at all.
    for (int32_t n = 1; n <= track.FileCount; ++n) {
      // Checks that the index names the file before it is loaded. With a count of 3 and no
      // "FileItem2", the walk stops after the first file and blames the index.
      if (IsBlank(GetValue(track.IndexLines, "FileItem" + std::to_string(n)))) {
        return TReadFailure{IndexPath(), "it counts " + std::to_string(track.FileCount) + " error files but names no file " +
                                             std::to_string(n)};
      }
      if (n > 1) {
        try {
          track.ShowFile(n);
        } catch (const std::exception& e) {
          return TReadFailure{FileOf(n), e.what()};
        }
      }
      // Outside the try blocks, so an exception from the visitor is not reported as an unreadable
      // file.
      visit(list_);
    }
    return std::nullopt;
  }

  std::string IndexPath() const { return storage_.FilePath("error", "error.errinfo"); }

 private:
  std::string FileOf(int32_t n) const {
    return storage_.FilePath("error", GetValue(list_.Track->IndexLines, "FileItem" + std::to_string(n)));
  }

  std::string folder_;
  // Declared before list_, which holds its address: it is built first and destroyed last.
  TFilePathDBDumpData storage_;
  TErrInfoList list_;
};

// A record field made ready for printing, shared by the text and JSON forms.
struct TFieldText {
  std::string name;
  std::string type;
  bool null;
  std::string text;
};

std::vector<TFieldText> RecordFields(const IReadDataRecord& record) {
  std::vector<TFieldText> fields;
  for (int i = 0; i < record.GetFieldCount(); ++i) {
    const IReadDataField& field = record.GetField(i);
    const uint8_t ordinal = field.GetFieldTypeOrdinal();
    std::string type(uni::FieldTypeName(static_cast<uni::TFieldType>(ordinal)));
    // A type without a name is shown by its number, so the column is not left empty.
    if (type.empty()) type = std::to_string(ordinal);
    std::string text;
    try {
      text = field.GetAsString();
    } catch (const std::exception& e) {
      // A value that cannot be turned into text shows the reason in its place, and the rest of the
      // record is still printed.
      text = e.what();
    }
    fields.push_back({field.GetFieldName(), std::move(type), field.IsNull(), std::move(text)});
  }
  return fields;
}

// Continuation lines of a multi-line text start with the indent.
std::string Indented(std::string_view text, std::string_view indent) {
  const TStrings lines = SplitLines(text);
  std::string out;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) out += "\n" + std::string(indent);
    out += lines[i];
  }
  return out;
}

void PrintEntryText(int number, const TErrInfo& e, std::ostream& out) {
  // An entry may have no group; the text form then says "(no table)" and the JSON form writes
  // null.
  out << "#" << number << " " << (e.Group != nullptr ? e.Group->GroupName : std::string("(no table)")) << ": kind "
      << e.ErrorType;
  const std::string kindText = ErrorKindName(e.ErrorType);
  if (!kindText.empty()) out << " (" << kindText << ")";
  out << "\n  message: " << Indented(e.ErrorMessage, "    ") << "\n";
  if (!e.SQL.empty()) out << "  sql: " << Indented(e.SQL, "    ") << "\n";
  out << "  database: " << e.DBType << "  code: " << e.ErrorCode << "  state: " << e.ErrorState;
  const std::string stateText = ErrorStateName(e.ErrorState);
  if (!stateText.empty()) out << " (" << stateText << ")";
  out << "\n";
  if (!e.ExecutedSQL.empty()) out << "  executed sql: " << Indented(e.ExecutedSQL, "    ") << "\n";
  // The record comes last, so an entry without one can end here.
  if (e.Record == nullptr) return;
  out << "  record:\n";
  for (const TFieldText& f : RecordFields(*e.Record)) {
    out << "    " << f.name << " (" << f.type << "): " << (f.null ? std::string("NULL") : Indented(f.text, "      "))
        << "\n";
  }
}

ordered_json EntryJson(int number, const TErrInfo& e) {
  ordered_json entry;
  entry["number"] = number;
  entry["group"] = e.Group != nullptr ? ordered_json(e.Group->GroupName) : ordered_json(nullptr);
  entry["kind"] = e.ErrorType;
  entry["kindText"] = ErrorKindName(e.ErrorType);
  entry["message"] = e.ErrorMessage;
  entry["sql"] = e.SQL;
  entry["dbType"] = e.DBType;
  entry["code"] = e.ErrorCode;
  entry["state"] = e.ErrorState;
  if (e.Record == nullptr) {
    // Null tells an entry without a record from one whose record has no fields, which gives an
    // empty array.
    entry["record"] = nullptr;
  } else {
    entry["record"] = ordered_json::array();
    for (const TFieldText& f : RecordFields(*e.Record)) {
      entry["record"].push_back({{"name", f.name},
                                 {"type", f.type},
                                 {"null", f.null},
                                 {"text", f.null ? ordered_json(nullptr) : ordered_json(f.text)}});
    }
  }
  return entry;
}

// Writes on one line and replaces bytes that are not valid UTF-8; the default handler would throw
// on them in the middle of the output.
std::string Dump(const ordered_json& value) { return value.dump(-1, ' ', false, ordered_json::error_handler_t::replace); }

int Show(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err) {
  bool json = false;
  std::vector<std::string> folders;
  // Help is answered as soon as it is met, and an unknown option ends the loop at once, so
  // whichever comes first wins. A lone "-" counts as a folder name.
  for (const std::string& a : arguments) {
    if (a == "--json") {
      json = true;
    } else if (a == "-h" || a == "--help") {
      out << kErrorsUsage;
      return kExitOk;
    } else if (a.size() > 1 && a[0] == '-') {
      return Usage(err, "unknown option \"" + a + "\"");
    } else {
      folders.push_back(a);
    }
  }
  if (folders.size() != 1) return Usage(err, "expected one run folder");
  const std::string& folder = folders[0];
  if (!DirectoryExists(folder)) {
    err << "pellorin errors: no such folder: \"" << folder << "\"\n";
    return kExitFailed;
  }
  // RunCommandLine can be called without StartUp, as RunCommand does, so the string tables may not
  // be loaded yet.
  if (StringResourceManager().FindResource("MainDataResource.EN") == nullptr) InitStringResources();

  // First pass: check every file and count; nothing is printed from a damaged set of files.
  TErrorFiles files(folder);
  std::vector<TGroupSummary> groups;
  std::map<std::string, size_t> groupIndex;  // by upper-cased name, as entries find their groups
  int total = 0;
  int fileCount = 0;
  std::optional<TReadFailure> failure = files.ForEachFile([&](const TErrInfoList& list) {
    ++fileCount;
    for (const auto& group : list.Groups) {
      const std::string key = AsciiUpperCase(group->GroupName);
      // A group met again, in a later file or in other letter case, keeps the name, destination
      // and mapping of its first appearance.
      if (groupIndex.count(key) != 0) continue;
      groupIndex[key] = groups.size();
      groups.push_back({group->GroupName, group->DestTableName, group->FieldMapping, 0});
    }
    for (const auto& entry : list.Errors) {
      ++total;
      // at() relies on an entry's group being in the same list's Groups, which the loop above has
      // just indexed. Entries without a group count only in total, so the group counts can add up
      // to less.
      if (entry->Group != nullptr) ++groups[groupIndex.at(AsciiUpperCase(entry->Group->GroupName))].errorCount;
    }
  });
  if (!failure) {
    if (json) {
      ordered_json head = ordered_json::array();
      for (const TGroupSummary& g : groups) {
        head.push_back({{"name", g.name}, {"destTable", g.destTable}, {"fieldMapping", g.mapping},
                        {"errorCount", g.errorCount}});
      }
      // The JSON document is put together by hand, so that each entry can be written as soon as it
      // is read.
      out << "{\"total\": " << total << ", \"groups\": " << Dump(head) << ", \"errors\": [";
    } else {
      out << "Error files of \"" << folder << "\": " << total << " errors in " << fileCount << " files\n\nGroups:\n";
      for (const TGroupSummary& g : groups) {
        out << "  " << g.name << (g.destTable.empty() ? std::string() : " -> " + g.destTable) << ": " << g.errorCount
            << " errors\n";
        for (const std::string& line : g.mapping) out << "    " << line << "\n";
      }
      out << "\nErrors:\n";
    }
    // Runs on across the files, so entry numbers do not restart with each one.
    int number = 0;
    failure = files.ForEachFile([&](const TErrInfoList& list) {
      for (const auto& entry : list.Errors) {
        ++number;
        if (json) {
          // The separator goes before an entry: a line break for the first, a comma and a line
          // break for the others, which leaves no comma at the end.
          out << (number > 1 ? ",\n" : "\n") << Dump(EntryJson(number, *entry));
        } else {
          PrintEntryText(number, *entry, out);
        }
      }
    });
    // Written even if the second pass failed, so the JSON is still closed; the status and err then
    // tell that entries are lacking.
    if (json) out << "\n]}\n";
  }
  // Reached after either pass: a failure in the first leaves out empty, while one in the second
  // comes after part of the output.
  if (failure) {
    err << "pellorin errors: cannot read \"" << failure->file << "\": " << failure->reason << "\n";
    return kExitFailed;
  }
  return kExitOk;
}

}  // namespace

int RunErrorsCommand(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err) {
  if (arguments.empty()) return Usage(err, "expected show");
  if (arguments[0] == "-h" || arguments[0] == "--help") {
    out << kErrorsUsage;
    return kExitOk;
  }
  if (arguments[0] != "show") return Usage(err, "unknown command \"" + arguments[0] + "\"");
  // Passes on what follows "show"; arguments is known not to be empty here.
  return Show(std::vector<std::string>(arguments.begin() + 1, arguments.end()), out, err);
}

}  // namespace pellorin
