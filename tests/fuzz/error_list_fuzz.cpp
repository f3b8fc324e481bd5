// Feeds arbitrary bytes to the error list reader, and through it to the group, entry, field
// definition, field metadata and record readers. Any input must end in a list or a program
// error, and no group may keep an entry that was not read completely; a list that was read must
// show its records as text (or fail with a program error), and write back and read again to the
// same bytes.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "data/error_info.h"
#include "platform/exception.h"

namespace {

std::string Save(const pellorin::TErrInfoList& list) {
  pellorin::TMemoryStream stream;
  pellorin::TValueWriter writer(stream);
  list.saveToStream(writer);
  writer.FlushBuffer();
  return std::string(stream.View());
}

bool GroupsHoldOnlyListedEntries(const pellorin::TErrInfoList& list) {
  for (const auto& group : list.Groups) {
    for (const pellorin::TErrInfo* entry : group->Errors) {
      if (std::none_of(list.Errors.begin(), list.Errors.end(), [&](const auto& e) { return e.get() == entry; })) {
        return false;
      }
    }
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace pellorin;
  TMemoryStream stream(std::string_view(reinterpret_cast<const char*>(data), size));
  TErrInfoList list(nullptr);
  try {
    TValueReader reader(stream, kErrorFileBufferSize);
    list.loadFromStream(reader, false);
  } catch (const Exception&) {
    if (!GroupsHoldOnlyListedEntries(list)) std::abort();
    return 0;
  }
  if (!GroupsHoldOnlyListedEntries(list)) std::abort();
  for (const auto& entry : list.Errors) {
    if (entry->Record == nullptr) continue;
    for (int i = 0; i < entry->Record->GetFieldCount(); ++i) {
      try {
        entry->Record->GetField(i).GetAsString();
      } catch (const Exception&) {
      }
    }
  }
  const std::string bytes = Save(list);
  TMemoryStream again(bytes);
  TErrInfoList back(nullptr);
  TValueReader reader(again);
  back.loadFromStream(reader, false);
  if (Save(back) != bytes) std::abort();
  return 0;
}
