/*
 * Implements small string helpers and the rules for text lines and name=value lists. SplitLines
 * and JoinLines convert between one text and a list of lines. GetValue and SetValue both find
 * their line through IndexOfName, so they agree on which of several equal names counts. Results
 * are new strings, except where a function changes a list or an output argument.
 */
#include "store/string_utils.h"

#include "platform/files.h"
#include "platform/text.h"

namespace pellorin {

bool IsBlank(std::string_view s) { return Trim(s).empty(); }

bool IsInteger(std::string_view s) {
  // Left unset because only the success of the conversion matters.
  int32_t value;
  return TryStrToInt(s, value);
}

bool StartsWith(std::string_view s, std::string_view prefix) { return s.starts_with(prefix); }

bool EndsWith(std::string_view s, std::string_view suffix) { return s.ends_with(suffix); }

std::string RemovePrefix(std::string_view s, std::string_view prefix) {
  return std::string(StartsWith(s, prefix) ? s.substr(prefix.size()) : s);
}

std::string RemoveSuffix(std::string_view s, std::string_view suffix) {
  return std::string(EndsWith(s, suffix) ? s.substr(0, s.size() - suffix.size()) : s);
}

std::string RemoveLineBreaks(std::string_view s) {
  std::string out;
  for (char c : s) {
    if (c != '\t' && c != '\n' && c != '\r') out += c;
  }
  return out;
}

bool SplitAt(std::string_view s, std::string_view separator, std::string& left, std::string& right) {
  const size_t pos = s.find(separator);
  if (pos == std::string_view::npos) return false;
  // s must not view the text of left or right, since left is overwritten before right is cut from
  // s.
  left = s.substr(0, pos);
  right = s.substr(pos + separator.size());
  return true;
}

std::string TextBefore(std::string_view separator, std::string_view s) {
  std::string left, right;
  return SplitAt(s, separator, left, right) ? left : std::string();
}

std::string TextAfter(std::string_view separator, std::string_view s) {
  std::string left, right;
  return SplitAt(s, separator, left, right) ? right : std::string();
}

TStrings NamesOf(const TStrings& lines) {
  TStrings names;
  for (const std::string& line : lines) {
    const size_t eq = line.find('=');
    if (eq != std::string::npos) names.push_back(line.substr(0, eq));
  }
  return names;
}

// target must be a different list from lines: appending to the list being walked would invalidate
// the loop.
void InvertNameValueLines(const TStrings& lines, TStrings& target) {
  for (const std::string& line : lines) {
    const size_t eq = line.find('=');
    if (eq != std::string::npos) target.push_back(line.substr(eq + 1) + "=" + line.substr(0, eq));
  }
}

std::string MakeNameValue(std::string_view name, std::string_view value) {
  return std::string(name) + "=" + std::string(value);
}

std::string ZeroPad(int64_t number, int width) {
  std::string text = std::to_string(number);
  // A negative width counts as 0, which gives an empty result.
  const size_t w = width < 0 ? 0 : static_cast<size_t>(width);
  if (text.size() < w) return std::string(w - text.size(), '0') + text;
  return text.substr(0, w);
}

bool FileExistsNotBlank(std::string_view path) { return !IsBlank(path) && FileExists(path); }

TStrings SplitLines(std::string_view text) {
  // The text is cut at the first NUL before splitting, so line breaks after it have no effect.
  const size_t nul = text.find('\0');
  if (nul != std::string_view::npos) text = text.substr(0, nul);
  TStrings lines;
  size_t start = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\r' && text[i] != '\n') continue;
    lines.emplace_back(text.substr(start, i - start));
    // Skips the LF of a CR LF pair, which would otherwise add an empty line. For "a\r\nb" the CR
    // at index 1 ends "a", i moves to 2 and start becomes 3, where "b" begins.
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    start = i + 1;
  }
  // After a final line break start equals the size, so no empty line is added.
  if (start < text.size()) lines.emplace_back(text.substr(start));
  return lines;
}

std::string JoinLines(const TStrings& lines) {
  std::string text;
  for (const std::string& line : lines) {
    text += line;
    text += "\r\n";
  }
  return text;
}

int IndexOfName(const TStrings& lines, std::string_view name) {
  for (size_t i = 0; i < lines.size(); ++i) {
    const size_t eq = lines[i].find('=');
    // A line such as "=x" has an empty name and matches an empty name; a line without "=" never
    // matches.
    if (eq != std::string::npos && SameText(std::string_view(lines[i]).substr(0, eq), name)) {
      return static_cast<int>(i);
    }
  }
  return -1;
}

std::string GetValue(const TStrings& lines, std::string_view name) {
  const int i = IndexOfName(lines, name);
  // The find cannot fail, because IndexOfName returns only lines that contain "=".
  return i < 0 ? std::string() : lines[i].substr(lines[i].find('=') + 1);
}

void SetValue(TStrings& lines, std::string_view name, std::string_view value) {
  const int i = IndexOfName(lines, name);
  if (value.empty()) {
    // Deleting a name that is not there changes nothing.
    if (i >= 0) lines.erase(lines.begin() + i);
  } else if (i >= 0) {
    lines[i] = MakeNameValue(name, value);
  } else {
    lines.push_back(MakeNameValue(name, value));
  }
}

}  // namespace pellorin
