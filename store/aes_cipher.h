#ifndef PELLORIN_STORE_AES_CIPHER_H_
#define PELLORIN_STORE_AES_CIPHER_H_

#include <array>
#include <cstdint>
#include <string_view>

#include "store/stream.h"

// AES-128 in ECB mode over streams, as configuration files use it (docs/formats.md).
namespace pellorin {

using TAESKey = std::array<uint8_t, 16>;

// The key from a key text: a-z upper-cased, encoded as UTF-8, the first 16 bytes, zero-filled.
TAESKey PrepareAESKey(std::string_view keyText);

// Enciphers count bytes from the source's position (count 0: the whole source from position 0)
// block by block; a final partial block is completed with zero bytes. Nothing is written for no
// input. Throws EStreamError("Read stream error") when the source has fewer bytes and
// EStreamError("Write stream error") when the target takes fewer.
void EncryptStreamECB(TStream& source, int64_t count, const TAESKey& key, TStream& target);

// Deciphers count bytes from the source's position (count 0: the whole source from position 0).
// Throws EStreamError("Buffer size is Invalid") when count is not a multiple of 16, and the
// read and write errors above. No padding is removed.
void DecryptStreamECB(TStream& source, int64_t count, const TAESKey& key, TStream& target);

// The key text compiled into this build (the PELLORIN_CONFIG_KEY build setting).
std::string_view BuildConfigKeyText();

// The key of configuration files, prepared once, on first use: from the environment variable
// PELLORIN_CONFIG_KEY when it is set and not empty, else from the build's key text.
const TAESKey& ConfigKey();

}  // namespace pellorin

#endif  // PELLORIN_STORE_AES_CIPHER_H_
