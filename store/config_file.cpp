/*
 * Loads and saves configuration stores, either plain or enciphered behind a 20-byte header of id
 * and magic number. ReadConfigStore tells the two forms apart by that header, while
 * WriteConfigStore writes the enciphered form. TMainConfigInfo sits on top: it copies the MainInfo
 * section into its fields on loading, and on saving rebuilds the store from those fields and the
 * converter.
 */
#include "store/config_file.h"

#include "platform/files.h"
#include "platform/text.h"

namespace pellorin {

const TGuid kConfigFileId = TGuid::FromText("{422A17B3-DBE0-41D5-AA28-ED97E3C1AE38}");

void ReadConfigStore(TStream& stream, TLumStringsComponet& store, const TAESKey& key) {
  stream.SetPosition(0);
  bool enciphered = false;
  // 16 id bytes plus 4 magic bytes; anything shorter cannot have the header and is read as plain.
  if (stream.Size() >= 20) {
    uint8_t head[20];
    stream.ReadBuffer(head, 16);
    if (TGuid::FromBytes(head) == kConfigFileId) {
      stream.ReadBuffer(head + 16, 4);
      const int32_t magic = static_cast<int32_t>(uint32_t{head[16]} | (uint32_t{head[17]} << 8) |
                                                 (uint32_t{head[18]} << 16) | (uint32_t{head[19]} << 24));
      enciphered = magic == kConfigFileMagic;
    } else {
      // The id test consumed 16 bytes that belong to the plain content.
      stream.SetPosition(0);
    }
  }
  if (!enciphered) {
    store.LoadFromStream(stream);
    return;
  }
  TMemoryStream plain;
  const int64_t count = stream.Size() - 20;
  // A header without a body selects the whole stream, which is then not a multiple of 16.
  DecryptStreamECB(stream, count, key, plain);
  // Deciphering left the position at the end. Zero bytes added to fill the last block are still in
  // the data.
  plain.SetPosition(0);
  store.LoadFromStream(plain);
}

void WriteConfigStore(TStream& target, const TLumStringsComponet& store, const TAESKey& key) {
  const auto id = kConfigFileId.ToBytes();
  target.WriteBuffer(id.data(), id.size());
  const uint32_t magic = static_cast<uint32_t>(kConfigFileMagic);
  // Written low byte first, the order in which ReadConfigStore puts the number together.
  const uint8_t magicBytes[4] = {static_cast<uint8_t>(magic), static_cast<uint8_t>(magic >> 8),
                                 static_cast<uint8_t>(magic >> 16), static_cast<uint8_t>(magic >> 24)};
  target.WriteBuffer(magicBytes, 4);
  TMemoryStream plain;
  store.SaveToStream(plain);
  plain.SetPosition(0);
  if (plain.Size() > 0) EncryptStreamECB(plain, plain.Size(), key, target);
}

bool TMainConfigInfo::LoadFromFile(const std::string& fileName) {
  if (!FileExists(fileName)) return false;
  TFileStream stream(fileName, TFileStream::Mode::kOpenRead);
  return LoadFromStream(stream);
}

bool TMainConfigInfo::LoadFromStream(TStream& stream) {
  ReadConfigStore(stream, Store);
  const TStrings* mainInfo = Store.FindSection("MainInfo");
  if (mainInfo == nullptr) return false;
  ConvertName = std::string(Trim(GetValue(*mainInfo, "ConvertName")));
  int32_t version = 0;
  // A missing or malformed version counts as 0 and does not make loading fail.
  ConvertVersion = TryStrToDecimalInt(GetValue(*mainInfo, "ConvertVersion"), version) ? version : 0;
  GUID = GetValue(*mainInfo, "GUID");
  // The name is required; without it the loaded store is dropped as well.
  if (ConvertName.empty()) {
    Store.Clear();
    return false;
  }
  return true;
}

void TMainConfigInfo::SaveToFile(const std::string& fileName, IConfigSaver* converter, bool forDump) {
  if (converter == nullptr) return;
  Store.Clear();
  TStrings& mainInfo = Store.GetSection("MainInfo");
  SetValue(mainInfo, "ConvertName", ConvertName);
  SetValue(mainInfo, "ConvertVersion", std::to_string(ConvertVersion));
  // A blank GUID is replaced once and kept in the field, so later saves of this object reuse it.
  // If none can be created, it stays empty.
  if (Trim(GUID).empty()) {
    const auto guid = TGuid::Create();
    GUID = guid ? guid->ToString() : std::string();
  }
  SetValue(mainInfo, "GUID", GUID);
  converter->SaveToConfig(Store, forDump);
  // The file is built in memory first, so an exception while saving or enciphering leaves an
  // existing file untouched.
  TMemoryStream file;
  WriteConfigStore(file, Store);
  WriteFileBytes(fileName, file.View());
}

}  // namespace pellorin
