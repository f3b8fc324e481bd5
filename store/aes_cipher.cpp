/*
 * Turns key text into an AES key and runs streams through the cipher one block at a time. Both
 * directions share TransformBlocks and differ only in the length check and the cipher direction.
 * Output is written as it is produced, so an error midway leaves the earlier blocks in the target.
 */
#include "store/aes_cipher.h"

#include <openssl/evp.h>

#include <cstdlib>
#include <memory>

#include "build_config.h"
#include "platform/exception.h"
#include "platform/text.h"

namespace pellorin {
namespace {

// Lets unique_ptr free the OpenSSL context on every exit, including the throws in the loop.
struct CipherContextDeleter {
  void operator()(EVP_CIPHER_CTX* context) const { EVP_CIPHER_CTX_free(context); }
};

// Runs every 16-byte block of the source through AES-128-ECB in one direction.
void TransformBlocks(TStream& source, int64_t count, const TAESKey& key, TStream& target, bool encrypt) {
  if (count == 0) {
    source.SetPosition(0);
    count = source.Size();
  }
  // Only deciphering needs whole blocks; enciphering fills up the last one.
  if (!encrypt && count % 16 != 0) throw EStreamError("Buffer size is Invalid");
  std::unique_ptr<EVP_CIPHER_CTX, CipherContextDeleter> context(EVP_CIPHER_CTX_new());
  if (!context || EVP_CipherInit_ex(context.get(), EVP_aes_128_ecb(), nullptr, key.data(), nullptr,
                                    encrypt ? 1 : 0) != 1) {
    throw Exception("AES cipher not available");
  }
  // With padding on, OpenSSL would hold back the last block when deciphering, and the check for 16
  // produced bytes would fail.
  EVP_CIPHER_CTX_set_padding(context.get(), 0);
  uint8_t in[16];
  uint8_t out[32];
  while (count > 0) {
    const size_t want = count >= 16 ? 16 : static_cast<size_t>(count);
    if (source.Read(in, want) != want) throw EStreamError("Read stream error");
    // Completes a short last block: 20 source bytes become two blocks, the second with 12 zero
    // bytes.
    std::fill(in + want, in + 16, uint8_t{0});
    int produced = 0;
    if (EVP_CipherUpdate(context.get(), out, &produced, in, 16) != 1 || produced != 16) {
      throw Exception("AES cipher failed");
    }
    if (target.Write(out, 16) != 16) throw EStreamError("Write stream error");
    count -= static_cast<int64_t>(want);
  }
}

}  // namespace

TAESKey PrepareAESKey(std::string_view keyText) {
  const std::string upper = AsciiUpperCase(keyText);
  TAESKey key{};
  for (size_t i = 0; i < key.size() && i < upper.size(); ++i) key[i] = static_cast<uint8_t>(upper[i]);
  return key;
}

void EncryptStreamECB(TStream& source, int64_t count, const TAESKey& key, TStream& target) {
  TransformBlocks(source, count, key, target, true);
}

void DecryptStreamECB(TStream& source, int64_t count, const TAESKey& key, TStream& target) {
  TransformBlocks(source, count, key, target, false);
}

std::string_view BuildConfigKeyText() { return PELLORIN_CONFIG_KEY_TEXT; }

const TAESKey& ConfigKey() {
  // The static is initialised once, so later changes to the environment variable have no effect in
  // this process.
  static const TAESKey key = [] {
    const char* text = std::getenv("PELLORIN_CONFIG_KEY");
    return PrepareAESKey(text != nullptr && *text != '\0' ? std::string_view(text) : BuildConfigKeyText());
  }();
  return key;
}

}  // namespace pellorin
