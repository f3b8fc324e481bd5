#ifndef PELLORIN_PLATFORM_GUID_H_
#define PELLORIN_PLATFORM_GUID_H_

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace pellorin {

// A GUID. Its binary layout (16 bytes) is the first group as a little-endian 32-bit number, the
// second and third groups as little-endian 16-bit numbers and the last eight bytes as written.
struct TGuid {
  uint32_t data1 = 0;
  uint16_t data2 = 0;
  uint16_t data3 = 0;
  std::array<uint8_t, 8> data4{};

  bool operator==(const TGuid&) const = default;

  // Parses "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" (either letter case); nullopt otherwise.
  static std::optional<TGuid> Parse(std::string_view text);
  // A compile-time-safe form for the fixed identifiers of the program; aborts on a bad text.
  static TGuid FromText(std::string_view text);
  static TGuid FromBytes(const uint8_t* bytes16);
  // A new random (version 4) GUID; nullopt when the system has no random source.
  static std::optional<TGuid> Create();

  std::array<uint8_t, 16> ToBytes() const;
  // "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" in upper-case hexadecimal.
  std::string ToString() const;
};

}  // namespace pellorin

#endif  // PELLORIN_PLATFORM_GUID_H_
