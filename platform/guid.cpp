/*
 * Converts GUIDs between text, the 16-byte binary layout and the four fields of TGuid, and makes
 * random ones. Text holds each group with its highest byte first, whereas the binary form holds
 * the first three groups lowest byte first, so Parse assembles the fields itself and does not go
 * through FromBytes. Create does use FromBytes, since byte order is irrelevant to random data.
 */
#include "platform/guid.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>

namespace pellorin {
namespace {

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::optional<TGuid> TGuid::Parse(std::string_view text) {
  static constexpr std::string_view kShape = "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}";
  if (text.size() != kShape.size()) return std::nullopt;
  uint8_t bytes[16];
  int count = 0;
  for (size_t i = 0; i < kShape.size(); ++i) {
    // The shape drives the scan: braces and dashes must match exactly, and an X starts a pair of
    // digits. Its X groups have even lengths, so text[i + 1] is always the pair's second digit.
    if (kShape[i] != 'X') {
      if (text[i] != kShape[i]) return std::nullopt;
      continue;
    }
    const int high = HexDigit(text[i]);
    const int low = HexDigit(text[i + 1]);
    if (high < 0 || low < 0) return std::nullopt;
    bytes[count++] = static_cast<uint8_t>(high * 16 + low);
    ++i;
  }
  TGuid g;
  // Text "12345678" gives bytes 12 34 56 78 and data1 0x12345678, which ToBytes stores as 78 56 34
  // 12.
  g.data1 = (uint32_t{bytes[0]} << 24) | (uint32_t{bytes[1]} << 16) | (uint32_t{bytes[2]} << 8) | bytes[3];
  g.data2 = static_cast<uint16_t>((bytes[4] << 8) | bytes[5]);
  g.data3 = static_cast<uint16_t>((bytes[6] << 8) | bytes[7]);
  for (int i = 0; i < 8; ++i) g.data4[i] = bytes[8 + i];
  return g;
}

TGuid TGuid::FromText(std::string_view text) {
  const auto g = Parse(text);
  if (!g) std::abort();
  return *g;
}

// Reads 16 bytes from b, which must not be null or shorter.
TGuid TGuid::FromBytes(const uint8_t* b) {
  TGuid g;
  g.data1 = uint32_t{b[0]} | (uint32_t{b[1]} << 8) | (uint32_t{b[2]} << 16) | (uint32_t{b[3]} << 24);
  g.data2 = static_cast<uint16_t>(b[4] | (b[5] << 8));
  g.data3 = static_cast<uint16_t>(b[6] | (b[7] << 8));
  for (int i = 0; i < 8; ++i) g.data4[i] = b[8 + i];
  return g;
}

std::optional<TGuid> TGuid::Create() {
  uint8_t bytes[16];
  std::ifstream random("/dev/urandom", std::ios::binary);
  if (!random.read(reinterpret_cast<char*>(bytes), sizeof bytes)) return std::nullopt;
  TGuid g = FromBytes(bytes);
  // Marks version 4 in the top four bits and the variant in the top two of data4[0]: 0xABCD
  // becomes 0x4BCD, and 0xFF becomes 0xBF.
  g.data3 = static_cast<uint16_t>((g.data3 & 0x0FFF) | 0x4000);
  g.data4[0] = static_cast<uint8_t>((g.data4[0] & 0x3F) | 0x80);
  return g;
}

std::array<uint8_t, 16> TGuid::ToBytes() const {
  std::array<uint8_t, 16> b{};
  for (int i = 0; i < 4; ++i) b[i] = static_cast<uint8_t>(data1 >> (8 * i));
  b[4] = static_cast<uint8_t>(data2), b[5] = static_cast<uint8_t>(data2 >> 8);
  b[6] = static_cast<uint8_t>(data3), b[7] = static_cast<uint8_t>(data3 >> 8);
  for (int i = 0; i < 8; ++i) b[8 + i] = data4[i];
  return b;
}

std::string TGuid::ToString() const {
  // The text takes 38 characters and a terminator.
  char buffer[40];
  std::snprintf(buffer, sizeof buffer, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", data1,
                data2, data3, data4[0], data4[1], data4[2], data4[3], data4[4], data4[5], data4[6],
                data4[7]);
  return buffer;
}

}  // namespace pellorin
