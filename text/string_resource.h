#ifndef PELLORIN_TEXT_STRING_RESOURCE_H_
#define PELLORIN_TEXT_STRING_RESOURCE_H_

#include <string>
#include <string_view>
#include <vector>

#include "platform/text.h"
#include "store/data_module.h"
#include "store/section_store.h"

// Localized texts. Every text the program shows or logs is looked up by resource, section and
// key in the string tables of the current language ("CN" or "EN"). The tables are section
// stores registered under "<resource>.<language>" (MainDataResource.EN); the manager does not
// own them. Registration and language changes happen on the user-interface thread at start-up
// and from the language selector; lookups afterwards need no lock.
namespace pellorin {

// The two known language codes, in this order.
inline constexpr std::string_view kLanguageCodes[] = {"CN", "EN"};
bool IsKnownLanguage(std::string_view code);

struct TResourceItem {
  std::string FullName;  // resource + "." + language
  const TLumStringsComponet* Component;
};

// A procedure and the object it is called on, called when the language changes. Two handlers
// are the same when both procedure and object are.
struct TLanguageChangeHandler {
  void (*Procedure)(void* object) = nullptr;
  void* Object = nullptr;
  bool operator==(const TLanguageChangeHandler&) const = default;

  // A handler that calls (object->*Member)().
  template <auto Member, class T>
  static TLanguageChangeHandler Bind(T* object) {
    return {[](void* o) { (static_cast<T*>(o)->*Member)(); }, object};
  }
};

class TStringResourceManager {
 public:
  // Registers every store of the module whose component name ends in "_" and a known language
  // code ("MainDataResource_EN" as MainDataResource for EN); other stores are skipped.
  void RegisterResourceModule(const TDataModule& module);
  // Adds name.language -> component. Nothing happens for a missing component or an empty name
  // or language; a duplicate full name shows "ResourceModule Name duplication name="<name>""
  // and keeps the first registration.
  void RegisterStringResource(std::string_view name, const TLumStringsComponet* component,
                              std::string_view language);
  // The first registered store whose full name matches, ignoring case; nullptr when none.
  const TLumStringsComponet* FindResource(std::string_view fullName) const;

  // The section of the resource in the current language; nullptr when either is missing.
  const TStrings* GetResourceSection(std::string_view resource, std::string_view section) const;
  // The section's lines joined with CR LF (a CR LF after the last); no escape replacement.
  std::string GetResourceSectionText(std::string_view resource, std::string_view section) const;
  // The value of key (first matching line, case ignored) with every "\r\n" escape replaced by a
  // line break; empty when resource, section or key is missing.
  std::string GetResourceString(std::string_view resource, std::string_view section,
                                std::string_view key) const;

  // Changes the language (when it differs, ignoring case) and calls every handler once, in
  // registration order.
  void SetLanguage(std::string_view code);
  const std::string& GetLanguage() const { return language_; }
  // A handler without a procedure is ignored. The same handler may be added twice.
  void AddLanguageChangeHandler(TLanguageChangeHandler handler);
  // Removes the first entry equal to handler.
  void RemoveLanguageChangeHandler(TLanguageChangeHandler handler);

  const std::vector<TResourceItem>& Resources() const { return resources_; }

 private:
  std::vector<TResourceItem> resources_;
  std::vector<TLanguageChangeHandler> handlers_;
  std::string language_ = "CN";
};

// The process-wide manager: language "CN", nothing registered until InitStringResources.
TStringResourceManager& StringResourceManager();

// Start-up: sets the language to "EN", registers the built-in EN and CN string modules (so the
// language can be switched; only the first call registers them) and installs the error-kind and
// common-error lookups.
void InitStringResources();

// Replaces the four characters \r\n by CR LF.
std::string ReplaceLineBreakEscape(std::string_view text);

// Lookups of the global manager.
std::string GetResourceString(std::string_view resource, std::string_view section, std::string_view key);
std::string GetResourceSectionText(std::string_view resource, std::string_view section);

// Texts of "MainDataResource": "string resource" by code, formatted; "errorstate" by state;
// "DataTypeName" by a field kind's enumeration name ("rftString").
std::string StringResource(int code);
std::string FormatStringResource(int code, const std::vector<FormatArg>& args);
std::string ErrorStateName(int state);
std::string DataTypeName(std::string_view fieldKindName);

// An open/save dialog filter from "fileext": description|pattern|all files|*.*; with ".PNcfg"
// it is "Configuration file(*.PNcfg)|*.PNcfg|All file(*.*)|*.*". Empty when the section is
// missing.
std::string BuildFileFilter(std::string_view filterKey, std::string_view extensionOrFileName);

// When condition holds, raises common error 2000 with the value text and the kind's name.
void RaiseInvalidValue(bool condition, std::string_view fieldKindName, std::string_view valueText);

// False only for Oracle (database kind 2) and a name longer than 30 characters.
bool CheckIdentifierLength(int databaseKind, std::string_view name);

// The error-kind lookup hook: the name of an error kind ("ErrorDataType" by kind). Without the
// hook the name is empty.
using ErrorKindLookup = std::string (*)(int kind);
ErrorKindLookup SetErrorKindLookup(ErrorKindLookup lookup);
std::string ErrorKindName(int kind);

// The error dialog hook: shows a database error with its detail and asks whether to go on.
// Without the hook the answer is false.
using ErrorDialogHook = bool (*)(const std::string& message, const std::string& detail);
ErrorDialogHook SetErrorDialogHook(ErrorDialogHook hook);
bool ShowErrorDialog(const std::string& message, const std::string& detail);

}  // namespace pellorin

#endif  // PELLORIN_TEXT_STRING_RESOURCE_H_
