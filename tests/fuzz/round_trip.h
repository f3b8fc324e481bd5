#ifndef PELLORIN_TESTS_FUZZ_ROUND_TRIP_H_
#define PELLORIN_TESTS_FUZZ_ROUND_TRIP_H_

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/exception.h"
#include "store/stream.h"
#include "store/tagged_value.h"

// The check every stream reader's fuzz target makes: any input ends in an object or a program
// error (Exception), never a crash; an object that was read writes back, and reads again to the
// same bytes.
namespace pellorin::fuzz {

template <class T>
std::string Save(const T& object) {
  TMemoryStream stream;
  TValueWriter writer(stream);
  object.saveToStream(writer);
  writer.FlushBuffer();
  return std::string(stream.View());
}

// make() gives an empty object to read into; inspect(object) may exercise what was read.
template <class Make, class Inspect>
int RoundTrip(const uint8_t* data, size_t size, Make make, Inspect inspect) {
  TMemoryStream stream(std::string_view(reinterpret_cast<const char*>(data), size));
  auto object = make();
  try {
    TValueReader reader(stream);
    object.loadFromStream(reader, false);
  } catch (const Exception&) {
    return 0;
  }
  inspect(object);
  const std::string bytes = Save(object);
  TMemoryStream again(bytes);
  auto back = make();
  TValueReader reader(again);
  back.loadFromStream(reader, false);
  if (Save(back) != bytes) std::abort();
  return 0;
}

template <class Make>
int RoundTrip(const uint8_t* data, size_t size, Make make) {
  return RoundTrip(data, size, make, [](const auto&) {});
}

}  // namespace pellorin::fuzz

#endif  // PELLORIN_TESTS_FUZZ_ROUND_TRIP_H_
