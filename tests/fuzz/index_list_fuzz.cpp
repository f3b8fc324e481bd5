// Feeds arbitrary bytes to the index list reader. Any input must end in a list or a program
// error; a list that was read must write back and read again to the same bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "data/metadata.h"
#include "platform/exception.h"

namespace {

std::string Save(const pellorin::TIndexMetadataList& list) {
  pellorin::TMemoryStream stream;
  pellorin::TValueWriter writer(stream);
  list.saveToStream(writer);
  writer.FlushBuffer();
  return std::string(stream.View());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace pellorin;
  TMemoryStream stream(std::string_view(reinterpret_cast<const char*>(data), size));
  TIndexMetadataList list;
  try {
    TValueReader reader(stream);
    list.loadFromStream(reader, false);
  } catch (const Exception&) {
    return 0;
  }
  const std::string bytes = Save(list);
  TMemoryStream again(bytes);
  TIndexMetadataList back;
  TValueReader reader(again);
  back.loadFromStream(reader, false);
  if (Save(back) != bytes) std::abort();
  return 0;
}
