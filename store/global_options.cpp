/*
 * Keeps the process-wide option list and reads typed values from it. A getter tries the text in
 * the list first, then the default table, and ends at false or 0 when neither can be read. Setters
 * change the list in memory; SaveGlobalOptions must be called to keep the change.
 */
#include "store/global_options.h"

#include <charconv>

#include "platform/data_path.h"
#include "platform/files.h"
#include "platform/text.h"
#include "store/data_module.h"

namespace pellorin {
namespace {

// The flag tells a store replaced by nullptr, which means no defaults, from one never replaced,
// which means the built-in table.
struct DefaultsSource {
  bool replaced = false;
  const TLumStringsComponet* store = nullptr;
};

DefaultsSource& Defaults() {
  static DefaultsSource source;
  return source;
}

std::string DefaultValue(std::string_view name) {
  const TLumStringsComponet* store =
      Defaults().replaced ? Defaults().store : BuiltinStore("MainDataModule", "GlobalOption");
  return store == nullptr ? std::string() : store->ReadValue("DefaultGlobalOption", name);
}

bool ReadBool(std::string_view text, bool fallback) {
  bool value;
  return TryTextToBool(text, value) ? value : fallback;
}

}  // namespace

TStrings& GlobalOptions() {
  static TStrings options;
  return options;
}

std::string GlobalOptionsFile() {
  return DataPath() + ChangeFileExt(ExtractFileName(ExecutablePath()), ".goption");
}

void LoadGlobalOptions() {
  const std::string file = GlobalOptionsFile();
  GlobalOptions() = FileExists(file) ? SplitLines(ReadFileBytes(file)) : TStrings();
}

void SaveGlobalOptions() {
  const std::string file = GlobalOptionsFile();
  ForceDirectories(ExtractFilePath(file));
  WriteFileBytes(file, JoinLines(GlobalOptions()));
}

// Tries the words, then an integer, then a real number that must use up the whole trimmed text, so
// "1.5" is true and "1.5x" fails. The comma returns assign value first and then yield true; on
// failure value is left unset.
bool TryTextToBool(std::string_view text, bool& value) {
  const std::string_view t = Trim(text);
  if (SameText(t, "True")) return value = true, true;
  if (SameText(t, "False")) return value = false, true;
  int32_t number;
  if (TryStrToInt(t, number)) return value = number != 0, true;
  double real;
  const auto [end, error] = std::from_chars(t.data(), t.data() + t.size(), real);
  if (!t.empty() && error == std::errc() && end == t.data() + t.size()) return value = real != 0, true;
  return false;
}

// An unreadable value counts as absent: "yes" falls through to the default.
bool GetGlobalBool(std::string_view name) {
  return ReadBool(GetValue(GlobalOptions(), name), ReadBool(DefaultValue(name), false));
}

int32_t GetGlobalInt(std::string_view name) {
  int32_t value;
  if (TryStrToDecimalInt(GetValue(GlobalOptions(), name), value)) return value;
  return TryStrToDecimalInt(DefaultValue(name), value) ? value : 0;
}

void SetGlobalBool(std::string_view name, bool value) {
  SetValue(GlobalOptions(), name, value ? "True" : "False");
}

// Keeps the pointer without owning the store, which must outlive later reads of defaults.
void SetGlobalOptionDefaults(const TLumStringsComponet* store) {
  Defaults().replaced = true;
  Defaults().store = store;
}

}  // namespace pellorin
