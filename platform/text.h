#ifndef PELLORIN_PLATFORM_TEXT_H_
#define PELLORIN_PLATFORM_TEXT_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

// Text handling shared by every layer. Text is UTF-8 inside the program; UTF-16 appears only
// where a file format or a rule counts UTF-16 code units.
namespace pellorin {

// Case-insensitive comparison of ASCII letters only; every other byte must match exactly.
bool SameText(std::string_view a, std::string_view b);
std::string AsciiUpperCase(std::string_view s);
std::string AsciiLowerCase(std::string_view s);

// Removes characters at or below U+0020 from both ends (from the start, from the end).
std::string_view Trim(std::string_view s);
std::string_view TrimLeft(std::string_view s);
std::string_view TrimRight(std::string_view s);

// UTF-8 <-> UTF-16. Invalid UTF-8 sequences and unpaired surrogates become U+FFFD.
std::u16string Utf8ToUtf16(std::string_view s);
std::string Utf16ToUtf8(std::u16string_view s);
// A text as UTF-16LE bytes, and back (an odd last byte is ignored).
std::string Utf8ToUtf16LeBytes(std::string_view text);
std::string Utf16LeBytesToUtf8(std::string_view bytes);
// Number of UTF-16 code units of a UTF-8 text (invalid bytes count as one unit each).
size_t Utf16Length(std::string_view s);
// Replaces invalid UTF-8 sequences by U+FFFD; valid text is returned unchanged.
std::string SanitizeUtf8(std::string_view s);
// Decodes bytes of the Windows-1252 single-byte code page into UTF-8.
std::string Cp1252ToUtf8(std::string_view bytes);

// One argument of Format: a text, an integer or a floating-point number.
using FormatArg = std::variant<std::string, int64_t, double>;

// Fills the placeholders of a message text in order: %s takes a text, %d an integer, %u an
// unsigned integer, %x an integer in hexadecimal, %f/%g/%e a number; %% is a percent sign.
// Optional "-", width and ".precision" are understood ("%5d", "%-10s", "%.2f"). A placeholder
// without a fitting argument, or an unknown placeholder, throws EConvertError; surplus
// arguments are ignored.
std::string Format(std::string_view format, const std::vector<FormatArg>& args);

// Decimal text of a 32-bit integer (leading blanks, sign, digits or a $/x/0x hex prefix) with
// nothing after it; false when it is not one or does not fit in 32 bits.
bool TryStrToInt(std::string_view s, int32_t& value);

// A decimal integer in 32-bit range: optional sign, then digits only.
bool TryStrToDecimalInt(std::string_view s, int32_t& value);

}  // namespace pellorin

#endif  // PELLORIN_PLATFORM_TEXT_H_
