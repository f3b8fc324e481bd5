/*
 * Converts, compares, formats and parses text without consulting the locale for letter case or
 * blanks. The UTF-8 readers share DecodeUtf8, which turns bad input into U+FFFD instead of
 * failing, and the UTF-8 writers share AppendUtf8, so the conversions agree on what counts as
 * valid. Format walks its template once and takes arguments in order, reporting a mismatch by
 * exception. The integer parsers report failure by their return value and leave the output
 * untouched.
 */
#include "platform/text.h"

#include <cstdio>
#include <limits>

#include "platform/exception.h"

namespace pellorin {
namespace {

char AsciiUpper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }
char AsciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Without the unsigned cast, bytes from 0x80 up would be negative where char is signed, and parts
// of UTF-8 sequences would be trimmed as blanks.
bool IsTrimmed(char c) { return static_cast<unsigned char>(c) <= 0x20; }

// Puts the high bits in the lead byte and six bits in each following byte: U+00E9 gives 0xC0|3 and
// 0x80|0x29, so C3 A9. It does not check for surrogates or values above 0x10FFFF; callers must
// pass valid code points.
void AppendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

constexpr char32_t kReplacement = 0xFFFD;

// Decodes one code point at s[i]; advances i. Invalid input yields U+FFFD and advances by one.
char32_t DecodeUtf8(std::string_view s, size_t& i) {
  // The caller guarantees i < s.size().
  const auto b0 = static_cast<unsigned char>(s[i]);
  if (b0 < 0x80) {
    ++i;
    return b0;
  }
  int extra;
  char32_t cp;
  // Smallest code point that needs this sequence length; anything lower is an overlong form.
  char32_t min;
  if ((b0 & 0xE0) == 0xC0) {
    extra = 1, cp = b0 & 0x1F, min = 0x80;
  } else if ((b0 & 0xF0) == 0xE0) {
    extra = 2, cp = b0 & 0x0F, min = 0x800;
  } else if ((b0 & 0xF8) == 0xF0) {
    extra = 3, cp = b0 & 0x07, min = 0x10000;
  } else {
    ++i;
    return kReplacement;
  }
  // i + extra is the index of the last byte needed, so it must lie inside the text before the loop
  // below reads it.
  if (i + extra >= s.size()) {
    ++i;
    return kReplacement;
  }
  for (int k = 1; k <= extra; ++k) {
    const auto b = static_cast<unsigned char>(s[i + k]);
    if ((b & 0xC0) != 0x80) {
      // Advancing by one, not by the whole sequence, lets a valid character that follows a broken
      // lead byte still be decoded.
      ++i;
      return kReplacement;
    }
    cp = (cp << 6) | (b & 0x3F);
  }
  // Rejects overlong forms, values beyond Unicode and encoded surrogates. C0 AF decodes to 0x2F,
  // which is below the minimum 0x80, so it is not accepted as a slash.
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
    ++i;
    return kReplacement;
  }
  i += extra + 1;
  return cp;
}

}  // namespace

bool SameText(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (AsciiUpper(a[i]) != AsciiUpper(b[i])) return false;
  }
  return true;
}

std::string AsciiUpperCase(std::string_view s) {
  std::string r(s);
  for (char& c : r) c = AsciiUpper(c);
  return r;
}

std::string AsciiLowerCase(std::string_view s) {
  std::string r(s);
  for (char& c : r) c = AsciiLower(c);
  return r;
}

// The trim functions return views into the caller's text, so that text must outlive the result.
std::string_view TrimLeft(std::string_view s) {
  size_t b = 0;
  while (b < s.size() && IsTrimmed(s[b])) ++b;
  return s.substr(b);
}

std::string_view TrimRight(std::string_view s) {
  size_t e = s.size();
  while (e > 0 && IsTrimmed(s[e - 1])) --e;
  return s.substr(0, e);
}

std::string_view Trim(std::string_view s) { return TrimRight(TrimLeft(s)); }

std::u16string Utf8ToUtf16(std::string_view s) {
  std::u16string out;
  // One unit per byte is enough: even a four-byte sequence yields only two units.
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    const char32_t cp = DecodeUtf8(s, i);
    if (cp >= 0x10000) {
      // Splits the 20 bits above 0x10000 into two halves of ten. U+1F600 leaves 0xF600, whose
      // halves 0x3D and 0x200 give D83D DE00.
      out += static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10));
      out += static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF));
    } else {
      out += static_cast<char16_t>(cp);
    }
  }
  return out;
}

std::string Utf16ToUtf8(std::u16string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    const char16_t u = s[i];
    // A high surrogate counts only with a low one right behind it. The size test comes first so
    // that s[i + 1] is not read past the end.
    if (u >= 0xD800 && u <= 0xDBFF && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) {
      AppendUtf8(out, 0x10000 + ((static_cast<char32_t>(u) - 0xD800) << 10) + (s[i + 1] - 0xDC00));
      // Skips the low half, which would otherwise be taken for an unpaired surrogate.
      ++i;
    } else if (u >= 0xD800 && u <= 0xDFFF) {
      AppendUtf8(out, kReplacement);
    } else {
      AppendUtf8(out, u);
    }
  }
  return out;
}

std::string Utf8ToUtf16LeBytes(std::string_view text) {
  const std::u16string units = Utf8ToUtf16(text);
  std::string bytes(units.size() * 2, '\0');
  for (size_t i = 0; i < units.size(); ++i) {
    // Low byte first, whatever the byte order of the machine: U+20AC becomes AC 20.
    bytes[2 * i] = static_cast<char>(units[i] & 0xFF);
    bytes[2 * i + 1] = static_cast<char>(units[i] >> 8);
  }
  return bytes;
}

std::string Utf16LeBytesToUtf8(std::string_view bytes) {
  std::u16string units(bytes.size() / 2, u'\0');
  for (size_t i = 0; i < units.size(); ++i) {
    // The unsigned casts stop sign extension; a negative low byte would otherwise set all the bits
    // of the high byte.
    units[i] = static_cast<char16_t>(static_cast<unsigned char>(bytes[2 * i]) |
                                     (static_cast<unsigned char>(bytes[2 * i + 1]) << 8));
  }
  return Utf16ToUtf8(units);
}

size_t Utf16Length(std::string_view s) {
  size_t n = 0;
  // Uses the same decoder as Utf8ToUtf16, so the count equals the size of its result without
  // building it.
  for (size_t i = 0; i < s.size();) n += DecodeUtf8(s, i) >= 0x10000 ? 2 : 1;
  return n;
}

std::string SanitizeUtf8(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  // Decoding and encoding again reproduces valid sequences byte for byte. Each invalid byte grows
  // to the three bytes of U+FFFD, so the reserved size is only a first estimate.
  for (size_t i = 0; i < s.size();) AppendUtf8(out, DecodeUtf8(s, i));
  return out;
}

std::string Cp1252ToUtf8(std::string_view bytes) {
  // 0x80..0x9F of Windows-1252; 0 marks the five undefined positions (kept as C1 controls).
  static constexpr char16_t kHigh[32] = {
      0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
      0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
      0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};
  std::string out;
  out.reserve(bytes.size());
  for (char c : bytes) {
    const auto b = static_cast<unsigned char>(c);
    char32_t cp = b;
    // Outside 0x80..0x9F the byte value already is the code point. Byte 0x80 maps to U+20AC, while
    // 0x81 has a 0 entry and stays U+0081.
    if (b >= 0x80 && b <= 0x9F && kHigh[b - 0x80] != 0) cp = kHigh[b - 0x80];
    AppendUtf8(out, cp);
  }
  return out;
}

// Does not return, so the checks in Format need no else branch after calling it.
[[noreturn]] void FormatError(std::string_view format) {
  throw EConvertError("Format '" + std::string(format) + "' invalid or incompatible with argument");
}

std::string Format(std::string_view format, const std::vector<FormatArg>& args) {
  std::string out;
  size_t next = 0;
  for (size_t i = 0; i < format.size(); ++i) {
    const char c = format[i];
    if (c != '%') {
      out += c;
      continue;
    }
    if (++i >= format.size()) FormatError(format);
    if (format[i] == '%') {
      out += '%';
      continue;
    }
    // Rebuilds the placeholder from an optional '-', digits and '.' with digits only. Whatever
    // reaches snprintf below therefore holds one conversion, with no '*' that would ask for a
    // further argument.
    std::string conversion = "%";
    if (format[i] == '-') conversion += format[i++];
    while (i < format.size() && format[i] >= '0' && format[i] <= '9') conversion += format[i++];
    if (i < format.size() && format[i] == '.') {
      conversion += format[i++];
      while (i < format.size() && format[i] >= '0' && format[i] <= '9') conversion += format[i++];
    }
    if (i >= format.size()) FormatError(format);
    // i stays on the conversion letter, and the loop's own ++i then moves past it.
    const char conv = format[i];
    if (next >= args.size()) FormatError(format);
    const FormatArg& arg = args[next++];
    char buffer[512];
    switch (conv) {
      case 's': {
        const auto* text = std::get_if<std::string>(&arg);
        if (text == nullptr) FormatError(format);
        // Width and precision apply to the text; built by hand so long texts are never cut.
        std::string value = *text;
        const size_t dot = conversion.find('.');
        if (dot != std::string::npos) {
          // The leading "0" makes "%.s" mean precision 0, since stoul throws on an empty text.
          // Precision and width both count bytes.
          const size_t precision = std::stoul("0" + conversion.substr(dot + 1));
          if (value.size() > precision) value.resize(precision);
        }
        const bool left = conversion.size() > 1 && conversion[1] == '-';
        // Takes the digits between the optional '-' and the dot. "%-10s" gives "10"; in "%5.3s"
        // the dot is at index 2, so one character, "5", is taken.
        const std::string widthText = conversion.substr(left ? 2 : 1, dot == std::string::npos ? std::string::npos : dot - (left ? 2 : 1));
        const size_t width = widthText.empty() ? 0 : std::stoul(widthText);
        if (value.size() < width) {
          const std::string pad(width - value.size(), ' ');
          value = left ? value + pad : pad + value;
        }
        out += value;
        break;
      }
      case 'd':
      case 'u':
      case 'x':
      case 'X': {
        const auto* number = std::get_if<int64_t>(&arg);
        if (number == nullptr) FormatError(format);
        // The ll length modifier matches the long long passed below: "%5d" becomes "%5lld".
        const std::string f = conversion + (conv == 'd' ? "lld" : conv == 'u' ? "llu" : conv == 'x' ? "llx" : "llX");
        std::snprintf(buffer, sizeof buffer, f.c_str(), static_cast<long long>(*number));
        out += buffer;
        break;
      }
      case 'f':
      case 'g':
      case 'e': {
        double value;
        if (const auto* d = std::get_if<double>(&arg)) {
          value = *d;
        } else if (const auto* n = std::get_if<int64_t>(&arg)) {
          // Integers are accepted for floating-point placeholders, but a double is not accepted
          // for %d.
          value = static_cast<double>(*n);
        } else {
          FormatError(format);
        }
        std::snprintf(buffer, sizeof buffer, (conversion + conv).c_str(), value);
        out += buffer;
        break;
      }
      default:
        FormatError(format);
    }
  }
  return out;
}

// Collects the digits as an unsigned magnitude first and applies the sign last, because the
// allowed range depends on both the base and the sign.
bool TryStrToInt(std::string_view s, int32_t& value) {
  size_t i = 0;
  while (i < s.size() && s[i] == ' ') ++i;
  bool negative = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
  bool hex = false;
  if (i < s.size() && s[i] == '$') {
    hex = true, ++i;
  } else if (i < s.size() && (s[i] == 'x' || s[i] == 'X')) {
    hex = true, ++i;
  } else if (i + 1 < s.size() && s[i] == '0' && (s[i + 1] == 'x' || s[i + 1] == 'X')) {
    hex = true, i += 2;
  }
  // Catches empty text, a lone sign and a prefix without digits, such as "$" or "0x".
  if (i >= s.size()) return false;
  uint64_t magnitude = 0;
  for (; i < s.size(); ++i) {
    const char c = s[i];
    int digit;
    if (c >= '0' && c <= '9') {
      digit = c - '0';
    } else if (hex && c >= 'a' && c <= 'f') {
      digit = c - 'a' + 10;
    } else if (hex && c >= 'A' && c <= 'F') {
      digit = c - 'A' + 10;
    } else {
      return false;
    }
    magnitude = magnitude * (hex ? 16 : 10) + digit;
    // Checking after each digit keeps the magnitude within 32 bits, so the next multiplication
    // cannot overflow 64 bits however long the text is.
    if (magnitude > 0xFFFFFFFFull) return false;
  }
  if (hex) {
    // A hexadecimal literal covers the 32 bits of the value: $FFFFFFFF is -1.
    const auto bits = static_cast<uint32_t>(magnitude);
    // Negation is done unsigned, where wrapping is defined: "-$1" gives 0xFFFFFFFF, which is -1.
    value = static_cast<int32_t>(negative ? 0u - bits : bits);
    return true;
  }
  if (negative) {
    // The negative side reaches one further, to -2147483648. Negating in 64 bits avoids overflow
    // for that value.
    if (magnitude > 2147483648ull) return false;
    value = static_cast<int32_t>(-static_cast<int64_t>(magnitude));
  } else {
    if (magnitude > 2147483647ull) return false;
    value = static_cast<int32_t>(magnitude);
  }
  return true;
}

bool TryStrToDecimalInt(std::string_view s, int32_t& value) {
  // Index of the first digit, 1 after a sign. Checking the rest here shuts out the blanks and hex
  // prefixes TryStrToInt would take; the range check is left to it.
  const size_t digits = !s.empty() && (s[0] == '+' || s[0] == '-') ? 1 : 0;
  if (s.size() == digits) return false;
  for (size_t i = digits; i < s.size(); ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
  }
  return TryStrToInt(s, value);
}

}  // namespace pellorin
