#ifndef PELLORIN_STORE_TEST_BYTES_H_
#define PELLORIN_STORE_TEST_BYTES_H_

#include <string>
#include <string_view>

#include "store/stream.h"

// Helpers for tests that compare bytes.
namespace pellorin::testing {

// "01 06 08" -> the three bytes; blanks separate bytes.
inline std::string Hex(std::string_view text) {
  std::string bytes;
  int high = -1;
  for (char c : text) {
    int v;
    if (c >= '0' && c <= '9') v = c - '0';
    else if (c >= 'a' && c <= 'f') v = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F') v = c - 'A' + 10;
    else continue;
    if (high < 0) {
      high = v;
    } else {
      bytes += static_cast<char>(high * 16 + v);
      high = -1;
    }
  }
  return bytes;
}

inline std::string ToHex(std::string_view bytes) {
  static const char* digits = "0123456789ABCDEF";
  std::string text;
  for (unsigned char b : bytes) {
    if (!text.empty()) text += ' ';
    text += digits[b >> 4];
    text += digits[b & 15];
  }
  return text;
}

inline std::string Bytes(const TMemoryStream& stream) { return std::string(stream.View()); }

// The message of the exception that f throws; "(no error)" when it throws none.
template <class F>
std::string ThrownMessage(F f) {
  try {
    f();
  } catch (const std::exception& e) {
    return e.what();
  }
  return "(no error)";
}

}  // namespace pellorin::testing

#endif  // PELLORIN_STORE_TEST_BYTES_H_
