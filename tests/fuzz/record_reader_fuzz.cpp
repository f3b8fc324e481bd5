// Feeds arbitrary bytes to the record reader over a small fixed layout (one field of each kind
// family). Any input must end in a record or a program error; a record that was read must show
// every value as text or fail with a program error, and must write back and read again to the
// same bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "data/record.h"
#include "platform/exception.h"
#include "tests/fuzz/round_trip.h"

namespace {

const pellorin::TDatasetFieldDefList& Layout() {
  using pellorin::uni::TFieldType;
  static const pellorin::TDatasetFieldDefList defs = [] {
    pellorin::TDatasetFieldDefList list;
    for (const auto& [name, type] : {std::pair{"ID", TFieldType::ftInteger}, std::pair{"NAME", TFieldType::ftString},
                                     std::pair{"PRICE", TFieldType::ftFMTBcd}, std::pair{"WHEN", TFieldType::ftDateTime},
                                     std::pair{"STAMP", TFieldType::ftTimeStamp}, std::pair{"DATA", TFieldType::ftBlob},
                                     std::pair{"RATIO", TFieldType::ftExtended}}) {
      list.Add({name, static_cast<uint8_t>(type), false});
    }
    return list;
  }();
  return defs;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace pellorin;
  return fuzz::RoundTrip(
      data, size, [] { return TReadDataRecord_Hash(&Layout()); },
      [](const TReadDataRecord_Hash& record) {
        for (int i = 0; i < record.GetFieldCount(); ++i) {
          try {
            record.GetField(i).GetAsString();
            record.GetField(i).GetAsFloat();
          } catch (const Exception&) {
          }
        }
      });
}
