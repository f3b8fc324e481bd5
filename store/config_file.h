#ifndef PELLORIN_STORE_CONFIG_FILE_H_
#define PELLORIN_STORE_CONFIG_FILE_H_

#include <cstdint>
#include <string>

#include "platform/guid.h"
#include "store/aes_cipher.h"
#include "store/section_store.h"

// Configuration files (".PNcfg", and the copy inside a dump): a 20-byte header and the section
// store's stream form enciphered with AES-128-ECB; files without the header are read as plain
// stores. docs/formats.md ("Configuration file") describes the layout.
namespace pellorin {

// The file identifier {422A17B3-DBE0-41D5-AA28-ED97E3C1AE38} and the number after it.
extern const TGuid kConfigFileId;
constexpr int32_t kConfigFileMagic = 10141216;

// What writes its sections into a configuration: the converter that owns the setup.
class IConfigSaver {
 public:
  virtual ~IConfigSaver() = default;
  // Appends the owner's sections to store; forDump is set for the copy inside a dump.
  virtual void SaveToConfig(TLumStringsComponet& store, bool forDump) = 0;
};

// Reads a configuration stream into store (after clearing it): header test, decipherment of the
// rest when enciphered, the store's stream form otherwise. Throws EStreamError with
// "Buffer size is Invalid", "Invalid property value" or "Stream read error".
void ReadConfigStore(TStream& stream, TLumStringsComponet& store, const TAESKey& key = ConfigKey());

// Writes the header and the enciphered stream form of store at the target's position.
void WriteConfigStore(TStream& target, const TLumStringsComponet& store, const TAESKey& key = ConfigKey());

class TMainConfigInfo {
 public:
  std::string ConvertName;
  int32_t ConvertVersion = 0;
  TLumStringsComponet Store;
  std::string GUID;

  // False when the file does not exist; otherwise LoadFromStream of the file (read-only).
  bool LoadFromFile(const std::string& fileName);
  // Reads the store, then the "MainInfo" values. False (store kept) when "MainInfo" is missing;
  // false (store cleared) when it names no converter. Stream errors propagate.
  bool LoadFromStream(TStream& stream);
  // Rebuilds the store ("MainInfo", then the converter's sections) and writes the file, which is
  // replaced as a whole. Gives the configuration a new GUID when it has none. Does nothing
  // without a converter. Write errors throw EFileError.
  void SaveToFile(const std::string& fileName, IConfigSaver* converter, bool forDump);
};

}  // namespace pellorin

#endif  // PELLORIN_STORE_CONFIG_FILE_H_
