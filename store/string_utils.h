#ifndef PELLORIN_STORE_STRING_UTILS_H_
#define PELLORIN_STORE_STRING_UTILS_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Small string helpers and the rules for lists of text lines. Comparisons are exact (case
// matters) unless a function says otherwise.
namespace pellorin {

using TStrings = std::vector<std::string>;

// True when s is empty after trimming characters at or below U+0020 from both ends.
bool IsBlank(std::string_view s);
// A complete 32-bit integer literal: optional leading blanks, optional sign, decimal digits or
// hexadecimal digits after $, x, X, 0x or 0X; nothing may follow.
bool IsInteger(std::string_view s);
bool StartsWith(std::string_view s, std::string_view prefix);  // an empty prefix gives true
bool EndsWith(std::string_view s, std::string_view suffix);
std::string RemovePrefix(std::string_view s, std::string_view prefix);
std::string RemoveSuffix(std::string_view s, std::string_view suffix);
// s without any TAB, LF or CR.
std::string RemoveLineBreaks(std::string_view s);
// Splits at the first separator; false (outputs untouched) when there is none.
bool SplitAt(std::string_view s, std::string_view separator, std::string& left, std::string& right);
// The text before / after the first separator; empty when there is none.
std::string TextBefore(std::string_view separator, std::string_view s);
std::string TextAfter(std::string_view separator, std::string_view s);
// The names (text before the first "=") of the lines that contain "=", in order.
TStrings NamesOf(const TStrings& lines);
// Appends b=a to target for every line a=b (split at the first "="); other lines are skipped.
void InvertNameValueLines(const TStrings& lines, TStrings& target);
std::string MakeNameValue(std::string_view name, std::string_view value);
// The decimal text of number, padded with "0" in front to width, or cut to its first width
// characters when longer.
std::string ZeroPad(int64_t number, int width);
// False for a blank path, else whether a file of that path exists.
bool FileExistsNotBlank(std::string_view path);

// Line rules. Joining: every line, the last one included, is followed by CR LF (an empty list
// joins to the empty text). Splitting: cut at CR LF, a lone CR and a lone LF; a line break at the
// very end adds no empty line; a NUL character ends the text.
TStrings SplitLines(std::string_view text);
std::string JoinLines(const TStrings& lines);

// Name=value rules. The name of a line is the text before its first "="; a line without "="
// has no name. Names compare without regard to ASCII case; the first matching line counts.
int IndexOfName(const TStrings& lines, std::string_view name);
// The text after the first "=" of the first matching line; empty when there is none.
std::string GetValue(const TStrings& lines, std::string_view name);
// A non-empty value replaces the first matching line by name=value or appends it; an empty
// value deletes the first matching line.
void SetValue(TStrings& lines, std::string_view name, std::string_view value);

}  // namespace pellorin

#endif  // PELLORIN_STORE_STRING_UTILS_H_
