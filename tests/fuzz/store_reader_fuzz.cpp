// Feeds arbitrary bytes to the section store reader. Any input must end in a stored store or an
// EStreamError; a store that was read must write back and read again to the same sections.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "platform/exception.h"
#include "store/section_store.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace pellorin;
  TMemoryStream stream(std::string_view(reinterpret_cast<const char*>(data), size));
  TLumStringsComponet store;
  try {
    store.LoadFromStream(stream);
  } catch (const EStreamError&) {
    return 0;
  }
  TMemoryStream written;
  store.SaveToStream(written);
  written.SetPosition(0);
  TLumStringsComponet again;
  again.LoadFromStream(written);
  if (again.GetSectionCount() != store.GetSectionCount()) std::abort();
  for (int i = 0; i < store.GetSectionCount(); ++i) {
    if (again.GetItem(i).Name != store.GetItem(i).Name) std::abort();
    if (again.GetItem(i).Lines != store.GetItem(i).Lines) std::abort();
  }
  return 0;
}
