// Feeds arbitrary bytes to the configuration loader, both as they are and enciphered behind a
// valid header, so that the store reader also sees arbitrary deciphered bodies.
#include <cstddef>
#include <cstdint>

#include "platform/exception.h"
#include "store/config_file.h"

namespace {

void Load(const std::string& bytes) {
  pellorin::TMemoryStream stream(bytes);
  pellorin::TMainConfigInfo info;
  try {
    info.LoadFromStream(stream);
  } catch (const pellorin::EStreamError&) {
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace pellorin;
  const std::string input(reinterpret_cast<const char*>(data), size);
  Load(input);
  TMemoryStream plain(input), enciphered;
  const auto id = kConfigFileId.ToBytes();
  enciphered.WriteBuffer(id.data(), id.size());
  enciphered.WriteBuffer("\x20\xBE\x9A\x00", 4);
  if (size > 0) EncryptStreamECB(plain, 0, ConfigKey(), enciphered);
  Load(std::string(enciphered.View()));
  return 0;
}
