/*
 * Finds the program's texts in the tables of the current language. A lookup joins the resource
 * name and the language into a full name, finds the registered store, then its section, then the
 * key's value, and finally expands line break escapes. A missing step gives an empty text instead
 * of an error, so lookups made before InitStringResources simply return nothing. The free
 * functions go through one process-wide manager, and replaceable function pointers let error names
 * and the error dialog be supplied from outside.
 */
#include "text/string_resource.h"

#include "platform/user_prompt.h"
#include "store/common_error.h"

namespace pellorin {
namespace {

constexpr std::string_view kMainResource = "MainDataResource";

// Returns a reference, so the same function serves to read the pointer and to replace it.
ErrorKindLookup& KindLookup() {
  static ErrorKindLookup lookup = nullptr;
  return lookup;
}

ErrorDialogHook& DialogHook() {
  static ErrorDialogHook hook = nullptr;
  return hook;
}

std::string LookupErrorKind(int kind) {
  // Numeric codes are stored under their decimal text: kind 4 is looked up as key "4".
  return GetResourceString(kMainResource, "ErrorDataType", std::to_string(kind));
}

std::string LookupCommonError(int code) {
  return GetResourceString(kMainResource, "common error", std::to_string(code));
}

}  // namespace

bool IsKnownLanguage(std::string_view code) {
  for (std::string_view known : kLanguageCodes) {
    if (SameText(known, code)) return true;
  }
  return false;
}

void TStringResourceManager::RegisterResourceModule(const TDataModule& module) {
  for (const auto& store : module.Stores()) {
    const std::string& name = store->ComponentName();
    // At least one character must precede the three-character suffix; the length test also keeps
    // size() - 3 from wrapping around. In "MainDataResource_EN", 19 characters long, the
    // underscore is at index 16.
    if (name.size() < 4 || name[name.size() - 3] != '_') continue;
    const std::string language = name.substr(name.size() - 2);
    if (!IsKnownLanguage(language)) continue;
    // Only the pointer is kept, so the module must outlive its use by the manager.
    RegisterStringResource(std::string_view(name).substr(0, name.size() - 3), store.get(), language);
  }
}

void TStringResourceManager::RegisterStringResource(std::string_view name,
                                                    const TLumStringsComponet* component,
                                                    std::string_view language) {
  if (component == nullptr || name.empty() || language.empty()) return;
  std::string fullName = std::string(name) + "." + std::string(language);
  // The search ignores case, so "Main.en" counts as a duplicate of "Main.EN".
  if (FindResource(fullName) != nullptr) {
    ShowMessage("ResourceModule Name duplication name=\"" + std::string(name) + "\"");
    return;
  }
  resources_.push_back({std::move(fullName), component});
}

const TLumStringsComponet* TStringResourceManager::FindResource(std::string_view fullName) const {
  for (const TResourceItem& item : resources_) {
    if (SameText(item.FullName, fullName)) return item.Component;
  }
  return nullptr;
}

const TStrings* TStringResourceManager::GetResourceSection(std::string_view resource,
                                                           std::string_view section) const {
  // The language is read at each lookup, so a change takes effect at once without registering
  // anything again.
  const TLumStringsComponet* store = FindResource(std::string(resource) + "." + language_);
  return store == nullptr ? nullptr : store->FindSection(section);
}

std::string TStringResourceManager::GetResourceSectionText(std::string_view resource,
                                                           std::string_view section) const {
  const TStrings* lines = GetResourceSection(resource, section);
  // A missing section and an empty text look the same here; a caller that must tell them apart
  // needs GetResourceSection, which returns nullptr.
  return lines == nullptr ? std::string() : JoinLines(*lines);
}

std::string TStringResourceManager::GetResourceString(std::string_view resource,
                                                      std::string_view section,
                                                      std::string_view key) const {
  const TStrings* lines = GetResourceSection(resource, section);
  return lines == nullptr ? std::string() : ReplaceLineBreakEscape(GetValue(*lines, key));
}

void TStringResourceManager::SetLanguage(std::string_view code) {
  if (SameText(code, language_)) return;
  // Set before the handlers run, so the texts they fetch are already in the new language.
  language_ = std::string(code);
  // A handler may remove itself (its window closes) while the others are notified.
  const std::vector<TLanguageChangeHandler> handlers = handlers_;
  for (const TLanguageChangeHandler& handler : handlers) handler.Procedure(handler.Object);
}

void TStringResourceManager::AddLanguageChangeHandler(TLanguageChangeHandler handler) {
  if (handler.Procedure != nullptr) handlers_.push_back(handler);
}

void TStringResourceManager::RemoveLanguageChangeHandler(TLanguageChangeHandler handler) {
  // Stops after one entry, so a handler added twice must be removed twice. Returning at once also
  // avoids using the iterator that erase has invalidated.
  for (auto it = handlers_.begin(); it != handlers_.end(); ++it) {
    if (*it == handler) {
      handlers_.erase(it);
      return;
    }
  }
}

TStringResourceManager& StringResourceManager() {
  static TStringResourceManager manager;
  return manager;
}

void InitStringResources() {
  TStringResourceManager& manager = StringResourceManager();
  // Every call returns the language to EN, even if another was selected since, and notifies the
  // handlers when that is a change.
  manager.SetLanguage("EN");
  static bool registered = false;  // a second start-up registers nothing twice
  if (!registered) {
    for (std::string_view module : {"ResourceEN", "ResourceCN"}) {
      if (const TDataModule* m = BuiltinDataModule(module)) manager.RegisterResourceModule(*m);
    }
    registered = true;
  }
  // Installed on every call, so this replaces a lookup that was set in the meantime.
  SetErrorKindLookup(LookupErrorKind);
  SetCommonErrorLookup(LookupCommonError);
}

std::string ReplaceLineBreakEscape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    // Matches the four typed characters, not a real line break. Near the end substr returns fewer
    // than four, which cannot match. The skip of 3 plus the loop's own step passes the whole
    // escape; a lone \n stays as it is.
    if (text.substr(i, 4) == "\\r\\n") {
      out += "\r\n";
      i += 3;
    } else {
      out += text[i];
    }
  }
  return out;
}

std::string GetResourceString(std::string_view resource, std::string_view section, std::string_view key) {
  return StringResourceManager().GetResourceString(resource, section, key);
}

std::string GetResourceSectionText(std::string_view resource, std::string_view section) {
  return StringResourceManager().GetResourceSectionText(resource, section);
}

std::string StringResource(int code) {
  return GetResourceString(kMainResource, "string resource", std::to_string(code));
}

std::string FormatStringResource(int code, const std::vector<FormatArg>& args) {
  return Format(StringResource(code), args);
}

std::string ErrorStateName(int state) {
  return GetResourceString(kMainResource, "errorstate", std::to_string(state));
}

std::string DataTypeName(std::string_view fieldKindName) {
  return GetResourceString(kMainResource, "DataTypeName", fieldKindName);
}

std::string BuildFileFilter(std::string_view filterKey, std::string_view extensionOrFileName) {
  // Fetches the section once, for both the chosen description and the "all" entry.
  const TStrings* lines = StringResourceManager().GetResourceSection(kMainResource, "fileext");
  if (lines == nullptr) return {};
  const std::string argument(extensionOrFileName);
  const std::string description = Format(ReplaceLineBreakEscape(GetValue(*lines, filterKey)), {argument});
  // An extension becomes a wildcard, ".PNcfg" to "*.PNcfg", while a full file name such as "a.txt"
  // is kept and matches only itself. The description receives the argument without the star.
  const std::string pattern = StartsWith(argument, ".") ? "*" + argument : argument;
  return description + "|" + pattern + "|" + ReplaceLineBreakEscape(GetValue(*lines, "all")) + "|*.*";
}

void RaiseInvalidValue(bool condition, std::string_view fieldKindName, std::string_view valueText) {
  // The type name is looked up only when the error is raised, so a passing check costs almost
  // nothing.
  if (condition) RaiseCommonErrorFmt(2000, 1, {std::string(valueText), DataTypeName(fieldKindName)});
}

bool CheckIdentifierLength(int databaseKind, std::string_view name) {
  // A name of exactly 30 passes and 31 fails. The length is not taken in bytes, so 30 accented
  // letters are accepted although they fill 60 bytes in UTF-8.
  return databaseKind != 2 || Utf16Length(name) <= 30;
}

// Returns the replaced lookup so that a caller can restore it; nullptr removes the hook.
ErrorKindLookup SetErrorKindLookup(ErrorKindLookup lookup) {
  const ErrorKindLookup previous = KindLookup();
  KindLookup() = lookup;
  return previous;
}

std::string ErrorKindName(int kind) {
  return KindLookup() == nullptr ? std::string() : KindLookup()(kind);
}

ErrorDialogHook SetErrorDialogHook(ErrorDialogHook hook) {
  const ErrorDialogHook previous = DialogHook();
  DialogHook() = hook;
  return previous;
}

bool ShowErrorDialog(const std::string& message, const std::string& detail) {
  // The hook is tested first, so without one nothing is shown and the answer is false.
  return DialogHook() != nullptr && DialogHook()(message, detail);
}

}  // namespace pellorin
