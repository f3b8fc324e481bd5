#ifndef PELLORIN_STORE_GLOBAL_OPTIONS_H_
#define PELLORIN_STORE_GLOBAL_OPTIONS_H_

#include <cstdint>
#include <string>
#include <string_view>

#include "store/section_store.h"

// The global options: one process-wide list of name=value lines, read from the options file in
// the data folder at start-up, with defaults from the built-in section "DefaultGlobalOption".
// Read on the user-interface thread and by the worker thread that loads metadata; changed only
// on the user-interface thread while no run is active.
namespace pellorin {

// The options list. Other layers read its lines directly (connection option lines).
TStrings& GlobalOptions();

// DataPath() + the executable's file name with its extension replaced by ".goption"
// (pellorin.goption).
std::string GlobalOptionsFile();

// Replaces the list with the file's lines when the file exists (an empty list otherwise).
// Throws EFileError when the file exists but cannot be read.
void LoadGlobalOptions();
// Writes the list (lines ended by CR LF), creating the data folder when needed; the file is
// replaced as a whole. Throws EFileError when it cannot be written.
void SaveGlobalOptions();

// The value as a boolean: "True"/"False" in any letter case, or a number (zero is false).
// Anything else, or an absent name, gives the default.
bool GetGlobalBool(std::string_view name);
// The value as a decimal 32-bit integer; anything else gives the default.
int32_t GetGlobalInt(std::string_view name);
// Sets name=True or name=False in the list (saved by SaveGlobalOptions).
void SetGlobalBool(std::string_view name, bool value);

// The store whose "DefaultGlobalOption" section gives the defaults: the built-in "GlobalOption"
// store of the main data module unless replaced. With nullptr the defaults are false and 0.
void SetGlobalOptionDefaults(const TLumStringsComponet* store);

// Boolean reading shared with other option lists ("True", "false", "0", "1.5").
bool TryTextToBool(std::string_view text, bool& value);

}  // namespace pellorin

#endif  // PELLORIN_STORE_GLOBAL_OPTIONS_H_
