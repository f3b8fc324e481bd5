/*
 * Turns the stored bytes of Access values into UTF-8 text, TBcd numbers and GUID strings. Jet 4
 * text is written through raw pointers into output sized for the worst case and trimmed
 * afterwards, so those size formulas and the bytes written per character must change together.
 * Code page text goes through an iconv handle that TCodePage opens on first need and keeps, so
 * Decode changes the object it is called on. Currency and decimal values are both first spelled
 * out as decimal digits, and BcdFromDigits then packs them.
 */
#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>

#include <iconv.h>

#include "platform/text.h"
#include "uni/drivers/access/access_driver.h"

namespace pellorin::uni::access {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

// Writes UTF-8 through a raw pointer into space the caller reserved: at most 3 bytes per
// UTF-16 unit (a surrogate pair's 4 bytes fit in its two units' 6) and 2 per Latin-1 byte.
inline char* PutUtf8(char* o, char32_t cp) {
  // The ranges pick the shortest encoding. U+20AC, for example, takes the three-byte branch and
  // gives E2 82 AC.
  if (cp < 0x80) {
    *o++ = static_cast<char>(cp);
  } else if (cp < 0x800) {
    *o++ = static_cast<char>(0xC0 | (cp >> 6));
    *o++ = static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    *o++ = static_cast<char>(0xE0 | (cp >> 12));
    *o++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    *o++ = static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    *o++ = static_cast<char>(0xF0 | (cp >> 18));
    *o++ = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    *o++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    *o++ = static_cast<char>(0x80 | (cp & 0x3F));
  }
  return o;
}

// Goes through a local buffer, four bytes being the longest encoding, so out needs no space
// reserved beforehand.
inline void AppendUtf8(std::string& out, char32_t cp) {
  char bytes[4];
  out.append(bytes, static_cast<size_t>(PutUtf8(bytes, cp) - bytes));
}

// UTF-16LE units to UTF-8, surrogate pairs joined; unpaired surrogates become U+FFFD.
char* PutUtf16Le(char* o, const uint8_t* data, size_t units) {
  for (size_t i = 0; i < units; ++i) {
    // The low byte comes first: 2D 4E is U+4E2D.
    const auto u = static_cast<char16_t>(data[2 * i] | (data[2 * i + 1] << 8));
    if (u < 0x80) {
      *o++ = static_cast<char>(u);
    } else if (u < 0xD800 || u > 0xDFFF) {
      o = PutUtf8(o, u);
    } else if (u <= 0xDBFF && i + 1 < units) {
      const auto next = static_cast<char16_t>(data[2 * i + 2] | (data[2 * i + 3] << 8));
      if (next >= 0xDC00 && next <= 0xDFFF) {
        // Each half carries ten bits. For D83D DE01, 0x3D shifted by ten is 0xF400, plus 0x201 is
        // 0xF601, plus 0x10000 is U+1F601.
        o = PutUtf8(o, 0x10000 + ((static_cast<char32_t>(u) - 0xD800) << 10) + (next - 0xDC00));
        ++i;
      } else {
        // Only the high half is replaced. The next unit is not skipped, so D83D followed by 'a'
        // gives U+FFFD and then 'a'.
        o = PutUtf8(o, kReplacement);
      }
    } else {
      // Either a low surrogate with no high one before it, or a high surrogate in the last unit.
      o = PutUtf8(o, kReplacement);
    }
  }
  return o;
}

}  // namespace

// Keeps what out already holds. An odd last byte is ignored here, and DecodeJet4Text adds the
// replacement for it.
void AppendUtf16Le(const uint8_t* data, size_t size, std::string& out) {
  const size_t base = out.size();
  out.resize(base + size / 2 * 3);
  char* end = PutUtf16Le(out.data() + base, data, size / 2);
  out.resize(static_cast<size_t>(end - out.data()));
}

void DecodeJet4Text(const uint8_t* data, size_t size, std::string& out) {
  out.clear();
  // The leading FF FE marks the compressed form; without it the bytes are plain UTF-16LE.
  if (size < 2 || data[0] != 0xFF || data[1] != 0xFE) {
    AppendUtf16Le(data, size, out);
    if (size % 2 != 0) AppendUtf8(out, kReplacement);
    return;
  }
  // Two output bytes per input byte are enough: a single byte gives at most two, a two-byte unit
  // at most three, and a lone last byte's three are covered by the marker, which yields no output.
  out.resize(size * 2);
  char* o = out.data();
  size_t i = 2;
  while (i < size) {
    // A run of one-byte characters up to a 0x00, then a run of UTF-16 units up to a 0x00 at a
    // unit boundary, and so on.
    for (; i < size && data[i] != 0; ++i) {
      if (data[i] < 0x80) {
        *o++ = static_cast<char>(data[i]);
      } else {
        o = PutUtf8(o, data[i]);
      }
    }
    if (i >= size) break;
    // Steps over the 0x00 that ended the single-byte run, then j moves by whole units. Only a zero
    // low byte ends the run; a zero high byte is part of its unit.
    size_t j = ++i;
    while (j + 1 < size && data[j] != 0) j += 2;
    o = PutUtf16Le(o, data + i, (j - i) / 2);
    if (j + 1 == size && data[j] != 0) o = PutUtf8(o, kReplacement);  // a lone byte at the end
    // Skips the 0x00 that switches back to single bytes, or moves past the end and stops the loop.
    i = j + 1;
  }
  out.resize(static_cast<size_t>(o - out.data()));
}

TCodePage::TCodePage(int codePage) : codePage_(codePage == 0 ? 1252 : codePage) {}

// iconv_ has three states: null before the first need, -1 after a failed open, otherwise a handle
// to close.
TCodePage::~TCodePage() {
  if (iconv_ != nullptr && iconv_ != reinterpret_cast<void*>(-1))
    iconv_close(static_cast<iconv_t>(iconv_));
}

void TCodePage::Decode(const uint8_t* data, size_t size, std::string& out) {
  const auto* text = reinterpret_cast<const char*>(data);
  bool ascii = true;
  for (size_t i = 0; i < size && ascii; ++i) ascii = data[i] < 0x80;
  if (ascii) {
    out.assign(text, size);
    return;
  }
  // A failed open leaves -1, which is not null, so it is not tried again; such text is then read
  // as code page 1252.
  if (codePage_ != 1252 && iconv_ == nullptr) {
    iconv_ = iconv_open("UTF-8", ("CP" + std::to_string(codePage_)).c_str());
  }
  if (codePage_ == 1252 || iconv_ == reinterpret_cast<void*>(-1)) {
    out = Cp1252ToUtf8(std::string_view(text, size));
    return;
  }
  auto cd = static_cast<iconv_t>(iconv_);
  iconv(cd, nullptr, nullptr, nullptr, nullptr);
  out.clear();
  char buffer[1024];
  char* in = const_cast<char*>(text);
  size_t inLeft = size;
  while (inLeft > 0) {
    char* o = buffer;
    size_t oLeft = sizeof buffer;
    const size_t rc = iconv(cd, &in, &inLeft, &o, &oLeft);
    out.append(buffer, static_cast<size_t>(o - buffer));
    // E2BIG only means that the buffer is full, and the next round goes on from where in now
    // points.
    if (rc == static_cast<size_t>(-1) && errno != E2BIG) {
      // A byte the code page does not define: keep a replacement and go on.
      AppendUtf8(out, kReplacement);
      ++in;
      --inLeft;
      iconv(cd, nullptr, nullptr, nullptr, nullptr);
    }
  }
}

TBcd BcdFromDigits(std::string_view digits, int scale, bool negative) {
  char buffer[TBcd::kMaxDigits + TBcd::kMaxScale + 2];
  size_t n = 0;
  // Pads on the left until there are at least scale digits, so the subtraction for intDigits
  // cannot go below zero: "5" with scale 4 becomes "0005".
  for (int pad = scale - static_cast<int>(digits.size()); pad > 0; --pad) buffer[n++] = '0';
  for (char c : digits) {
    if (n == sizeof buffer) break;
    buffer[n++] = c;
  }
  // Leading zeros are dropped only before the decimal point. "000123" with scale 2 has four
  // integer digits, loses three and keeps "123", which reads as 1.23.
  const size_t intDigits = n - static_cast<size_t>(scale);
  size_t lead = 0;
  while (lead < intDigits && buffer[lead] == '0') ++lead;
  std::string_view kept(buffer + lead, n - lead);
  if (kept.empty()) kept = "0";
  if (kept.size() > static_cast<size_t>(TBcd::kMaxDigits)) kept = kept.substr(0, TBcd::kMaxDigits);
  TBcd value;
  value.Precision = static_cast<uint8_t>(kept.size());
  const bool zero = kept.find_first_not_of('0') == std::string_view::npos;
  // The scale sits in the low bits and the sign in 0x80. Zero never gets the sign, so there is no
  // negative zero.
  value.SignSpecialPlaces = static_cast<uint8_t>(scale | (negative && !zero ? 0x80 : 0));
  for (size_t i = 0; i < kept.size(); ++i) {
    const auto d = static_cast<uint8_t>(kept[i] - '0');
    // Two digits share a byte, the first in the high half: "123" is stored as 12 30.
    value.Fraction[i / 2] |= (i & 1) ? d : static_cast<uint8_t>(d << 4);
  }
  return value;
}

TBcd CurrencyToBcd(int64_t tenThousandths) {
  const bool negative = tenThousandths < 0;
  // Negating as unsigned also works for INT64_MIN, whose magnitude does not fit in int64_t.
  const uint64_t magnitude =
      negative ? 0 - static_cast<uint64_t>(tenThousandths) : static_cast<uint64_t>(tenThousandths);
  char digits[24];
  const auto end = std::to_chars(digits, digits + sizeof digits, magnitude).ptr;
  return BcdFromDigits(std::string_view(digits, static_cast<size_t>(end - digits)), 4, negative);
}

// Reads 17 bytes, a sign byte and four words, most significant word first. A scale out of range
// returns false and leaves value untouched.
bool DecimalToBcd(const uint8_t* data, int scale, TBcd& value) {
  if (scale < 0 || scale > TBcd::kMaxScale) return false;
  uint32_t words[4];
  for (int w = 0; w < 4; ++w) {
    const uint8_t* p = data + 1 + 4 * w;
    words[w] = p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
  }
  // Long division of the 128-bit integer by 10^9 gives its digits nine at a time.
  char reversed[48];
  size_t n = 0;
  // Starts true so that a zero value still produces one block of digits.
  bool nonZero = true;
  while (nonZero) {
    uint64_t remainder = 0;
    nonZero = false;
    for (uint32_t& word : words) {
      // The remainder is below 10^9, so the quotient fits in 32 bits. For 2^32 the first pass
      // leaves 4 with remainder 294967296, and the second yields the 4.
      const uint64_t current = (remainder << 32) | word;
      word = static_cast<uint32_t>(current / 1000000000u);
      remainder = current % 1000000000u;
      nonZero = nonZero || word != 0;
    }
    // Writes all nine digits, inner zeros included; BcdFromDigits drops the surplus ones in front.
    for (int k = 0; k < 9; ++k) {
      reversed[n++] = static_cast<char>('0' + remainder % 10);
      remainder /= 10;
    }
  }
  std::string digits(reversed, n);
  std::reverse(digits.begin(), digits.end());
  value = BcdFromDigits(digits, scale, (data[0] & 0x80) != 0);
  return true;
}

std::string GuidToText(const uint8_t* d) {
  // The first three groups are stored little-endian, so their bytes are reversed; the last eight
  // keep their order.
  static constexpr int kOrder[16] = {3, 2, 1, 0, 5, 4, 7, 6, 8, 9, 10, 11, 12, 13, 14, 15};
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string text = "{";
  for (int i = 0; i < 16; ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) text += '-';
    text += kHex[d[kOrder[i]] >> 4];
    text += kHex[d[kOrder[i]] & 0x0F];
  }
  return text + "}";
}

}  // namespace pellorin::uni::access
