/*
 * Shows a configuration file as text or JSON, and writes one from its JSON form. RunConfigCommand
 * picks the verb; show and decode share Show, and encode has its own function. Both parse their
 * options first, then fill a section store, from the file or from JSON, and only then produce
 * output. Usage errors, unreadable input and failed writes each end with a message on err and a
 * matching status.
 */
#include <fstream>
#include <iostream>
#include <sstream>

#include "app/cli.h"
#include "app/config_json.h"
#include "app/exit_status.h"
#include "platform/exception.h"
#include "platform/files.h"
#include "store/config_file.h"

namespace pellorin {
namespace {

constexpr const char* kConfigUsage =
    "Usage: pellorin config show [--json] FILE\n"
    "       pellorin config decode [--with-passwords] FILE\n"
    "       pellorin config encode JSON OUT     (JSON may be - for standard input)\n";

// What ParseArguments found, still unjudged: the callers decide which combination is an error and
// in what order to report it.
struct Arguments {
  std::vector<std::string> files;
  bool json = false;
  bool withPasswords = false;
  bool help = false;
  std::string unknown;
};

// An option that the caller does not allow falls through to the unknown branch, so "show
// --with-passwords a" reports "--with-passwords" as unknown. After "--" everything is a file,
// which lets a name begin with "-". A lone "-" is a file as well, and Encode takes it as standard
// input.
Arguments ParseArguments(const std::vector<std::string>& arguments, bool allowJson, bool allowPasswords) {
  Arguments parsed;
  bool optionsEnd = false;
  for (const std::string& a : arguments) {
    if (!optionsEnd && a == "--") {
      optionsEnd = true;
    } else if (!optionsEnd && allowJson && a == "--json") {
      parsed.json = true;
    } else if (!optionsEnd && allowPasswords && a == "--with-passwords") {
      parsed.withPasswords = true;
    } else if (!optionsEnd && (a == "-h" || a == "--help")) {
      parsed.help = true;
    } else if (!optionsEnd && a.size() > 1 && a[0] == '-') {
      // Only the first unknown option is kept, so the message names the leftmost one.
      if (parsed.unknown.empty()) parsed.unknown = a;
    } else {
      parsed.files.push_back(a);
    }
  }
  return parsed;
}

// Returns the status, so that a caller can report and leave in one statement.
int Usage(std::ostream& err, const std::string& problem) {
  err << "pellorin config: " << problem << "\n" << kConfigUsage;
  return kExitUsage;
}

// Reads the store of a configuration file; false (with the reason on err) when it cannot.
bool ReadStore(const std::string& file, TLumStringsComponet& store, std::ostream& err) {
  // Tested apart from the read to give a missing file its own message; other failures to open it
  // are caught below.
  if (!FileExists(file)) {
    err << "pellorin: configuration file not found: \"" << file << "\"\n";
    return false;
  }
  try {
    TFileStream stream(file, TFileStream::Mode::kOpenRead);
    ReadConfigStore(stream, store);
  } catch (const std::exception& e) {
    err << "pellorin: cannot read configuration file \"" << file << "\": " << e.what() << "\n";
    return false;
  }
  // Only a warning: the store is still returned, so a file that is no complete setup can be looked
  // at. It goes to err and leaves JSON on out intact.
  if (store.ReadValue("MainInfo", "ConvertName").empty()) {
    err << "pellorin: warning: \"" << file
        << "\" has no \"MainInfo\" section naming a converter; it is not loadable as a setup\n";
  }
  return true;
}

// Masks passwords without a choice; the real ones come only from decode --with-passwords.
void PrintText(const TLumStringsComponet& store, std::ostream& out) {
  for (int i = 0; i < store.GetSectionCount(); ++i) {
    const TLumStringList& section = store.GetItem(i);
    if (i > 0) out << "\n";
    out << "[" << section.Name << "]\n";
    for (const std::string& line : section.Lines) out << MaskPasswordLine(line) << "\n";
  }
}

// Serves both verbs. The decode flag selects the one option each accepts, so for show
// a.withPasswords stays false and its JSON is masked too. Help is answered before an unknown
// option or a wrong file count is reported.
int Show(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err, bool decode) {
  const Arguments a = ParseArguments(arguments, !decode, decode);
  if (a.help) {
    out << kConfigUsage;
    return kExitOk;
  }
  if (!a.unknown.empty()) return Usage(err, "unknown option \"" + a.unknown + "\"");
  if (a.files.size() != 1) return Usage(err, "expected one configuration file");
  TLumStringsComponet store;
  if (!ReadStore(a.files[0], store, err)) return kExitFailed;
  if (decode || a.json) {
    out << StoreToJson(store, a.withPasswords).dump(2) << "\n";
  } else {
    PrintText(store, out);
  }
  return kExitOk;
}

int Encode(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err) {
  const Arguments a = ParseArguments(arguments, false, false);
  if (a.help) {
    out << kConfigUsage;
    return kExitOk;
  }
  if (!a.unknown.empty()) return Usage(err, "unknown option \"" + a.unknown + "\"");
  if (a.files.size() != 2) return Usage(err, "expected a JSON file and an output file");
  const std::string& input = a.files[0];
  const std::string& output = a.files[1];
  TLumStringsComponet store;
  // Reading, parsing and filling the store share one try, so bad input ends here before the output
  // file is touched.
  try {
    std::string text;
    if (input == "-") {
      std::ostringstream buffer;
      // With empty input nothing is inserted and the text stays empty, which the JSON parser then
      // rejects.
      buffer << std::cin.rdbuf();
      text = buffer.str();
    } else {
      text = ReadFileBytes(input);
    }
    JsonToStore(nlohmann::json::parse(text), store);
  } catch (const std::exception& e) {
    err << "pellorin: cannot read \"" << input << "\": " << e.what() << "\n";
    return kExitFailed;
  }
  for (int i = 0; i < store.GetSectionCount(); ++i) {
    for (const std::string& line : store.GetItem(i).Lines) {
      // Compares everything after the first "=" with the mask. A password that really is
      // "********" gets the warning too.
      if (IsPasswordLine(line) && line.substr(line.find('=') + 1) == kPasswordMask) {
        err << "pellorin: warning: section \"" << store.GetItem(i).Name
            << "\" holds a masked password; decode with --with-passwords to keep the real one\n";
      }
    }
  }
  try {
    // The file is built in memory first, so a failure in WriteConfigStore leaves an existing
    // output file as it was.
    TMemoryStream file;
    WriteConfigStore(file, store);
    WriteFileBytes(output, file.View());
  } catch (const std::exception& e) {
    err << "pellorin: cannot write \"" << output << "\": " << e.what() << "\n";
    return kExitFailed;
  }
  return kExitOk;
}

}  // namespace

int RunConfigCommand(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err) {
  if (arguments.empty()) return Usage(err, "expected show, decode or encode");
  const std::string& verb = arguments[0];
  const std::vector<std::string> rest(arguments.begin() + 1, arguments.end());
  if (verb == "-h" || verb == "--help") {
    out << kConfigUsage;
    return kExitOk;
  }
  if (verb == "show") return Show(rest, out, err, false);
  if (verb == "decode") return Show(rest, out, err, true);
  if (verb == "encode") return Encode(rest, out, err);
  return Usage(err, "unknown subcommand \"" + verb + "\"");
}

}  // namespace pellorin
