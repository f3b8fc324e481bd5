#ifndef PELLORIN_STORE_OBJECT_FRAME_H_
#define PELLORIN_STORE_OBJECT_FRAME_H_

#include <string_view>

#include "platform/guid.h"
#include "store/tagged_value.h"

// The frame around every stored object: begin marker (integer 1973 and the class identifier as
// 16 raw bytes), version integer, body, end marker (integer 1981). docs/formats.md describes it.
namespace pellorin {

constexpr int32_t kBeginMarker = 1973;
constexpr int32_t kEndMarker = 1981;

void WriteBeginMarker(TValueWriter& writer, const TGuid& classId);
void WriteVersion(TValueWriter& writer, int32_t version);
void WriteEndMarker(TValueWriter& writer);

// Throws EStreamError("read stream class type error!") when the marker or identifier differ.
void ReadBeginMarker(TValueReader& reader, const TGuid& classId);
// Throws the common error 100 (class name, accepted version, version read) on a mismatch.
void ReadVersion(TValueReader& reader, std::string_view className, int32_t accepted);
// Throws EStreamError("read stream class end error!class=<className>") on a mismatch.
void ReadEndMarker(TValueReader& reader, std::string_view className);
// Whether a begin marker with this identifier follows; consumes what it reads. Fails only on a
// malformed integer value.
bool TestBeginMarker(TValueReader& reader, const TGuid& classId);

}  // namespace pellorin

#endif  // PELLORIN_STORE_OBJECT_FRAME_H_
