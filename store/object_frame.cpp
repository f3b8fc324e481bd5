/*
 * Writes and checks the marks that enclose a stored object. The readers consume the stream in the
 * order of the writers: begin marker, version, body, end marker. A mismatch throws, except in
 * TestBeginMarker, which reports it.
 */
#include "store/object_frame.h"

#include "platform/exception.h"
#include "store/common_error.h"

namespace pellorin {

void WriteBeginMarker(TValueWriter& writer, const TGuid& classId) {
  writer.WriteInteger(kBeginMarker);
  const auto bytes = classId.ToBytes();
  writer.Write(bytes.data(), bytes.size());
}

void WriteVersion(TValueWriter& writer, int32_t version) { writer.WriteInteger(version); }

void WriteEndMarker(TValueWriter& writer) { writer.WriteInteger(kEndMarker); }

namespace {

TGuid ReadClassId(TValueReader& reader) {
  uint8_t bytes[16];
  reader.Read(bytes, sizeof bytes);
  return TGuid::FromBytes(bytes);
}

}  // namespace

// Checks that 16 bytes remain before reading the identifier, so a short stream gives false and not
// a read error. The reader is not moved back, so a caller that wants to read the marker again must
// restore the position.
bool TestBeginMarker(TValueReader& reader, const TGuid& classId) {
  if (reader.ReadInteger() != kBeginMarker || reader.Remaining() < 16) return false;
  return ReadClassId(reader) == classId;
}

void ReadBeginMarker(TValueReader& reader, const TGuid& classId) {
  if (reader.ReadInteger() != kBeginMarker || ReadClassId(reader) != classId) {
    throw EStreamError("read stream class type error!");
  }
}

void ReadVersion(TValueReader& reader, std::string_view className, int32_t accepted) {
  const int32_t version = reader.ReadInteger();
  // Older versions are refused as well as newer ones, since just one number is accepted.
  if (version != accepted) {
    RaiseCommonErrorFmt(100, 1, {std::string(className), std::to_string(accepted), int64_t{version}});
  }
}

void ReadEndMarker(TValueReader& reader, std::string_view className) {
  if (reader.ReadInteger() != kEndMarker) {
    throw EStreamError("read stream class end error!class=" + std::string(className));
  }
}

}  // namespace pellorin
