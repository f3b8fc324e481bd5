// Feeds arbitrary bytes to the field metadata list reader (see round_trip.h).
#include "data/metadata.h"
#include "tests/fuzz/round_trip.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return pellorin::fuzz::RoundTrip(data, size, [] { return pellorin::TFieldMetadataList(); });
}
