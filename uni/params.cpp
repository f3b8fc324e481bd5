/*
 * Holds statement parameters and rewrites named markers such as :id into the placeholders a
 * database expects. ParseSqlParameters scans the text once, copying quoted parts and comments
 * unchanged, and lists the names in marker order.
 */
#include "uni/params.h"

#include "platform/exception.h"
#include "platform/text.h"
#include "uni/error.h"

namespace pellorin::uni {
namespace {

// Bytes from 0x80 up count as name characters, so UTF-8 letters in a name are kept whole.
bool IsNameChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
         static_cast<unsigned char>(c) >= 0x80;
}

}  // namespace

void TParam::SetNull(TFieldType type) {
  DataType = type;
  Value.SetNull();
}

void TParam::LoadLob(std::string_view bytes, TFieldType lobType) {
  DataType = lobType;
  // Tested before IsMemoType, which is also true for ftWideMemo; in the other order the UTF-16
  // bytes would be stored unconverted.
  if (lobType == TFieldType::ftWideMemo) {
    Value = TValue::String(Utf16LeBytesToUtf8(bytes));
  } else if (IsMemoType(lobType)) {
    Value = TValue::String(std::string(bytes));
  } else {
    Value = TValue::Bytes(std::string(bytes));
  }
  IsLob = true;
}

TParam& TParams::operator[](int index) {
  if (index < 0 || index >= Count()) throw EListError("List index out of bounds (" + std::to_string(index) + ")");
  return items_[static_cast<size_t>(index)];
}

const TParam& TParams::operator[](int index) const { return const_cast<TParams&>(*this)[index]; }

TParam& TParams::Add(std::string name) {
  items_.emplace_back(std::move(name));
  return items_.back();
}

// Returns the first match, ignoring case, or null; ParamByName throws instead.
TParam* TParams::FindParam(std::string_view name) {
  for (TParam& p : items_) {
    if (SameText(p.Name, name)) return &p;
  }
  return nullptr;
}

const TParam* TParams::FindParam(std::string_view name) const {
  return const_cast<TParams*>(this)->FindParam(name);
}

TParam& TParams::ParamByName(std::string_view name) {
  if (TParam* p = FindParam(name)) return *p;
  throw EDatabaseError("", kLibraryError, "", "Parameter '" + std::string(name) + "' not found");
}

TParsedSql ParseSqlParameters(std::string_view sql, TPlaceholderStyle style) {
  TParsedSql parsed;
  std::string& out = parsed.Text;
  out.reserve(sql.size());
  size_t i = 0;
  // Copies from i through the closer and moves i past it. If the closer is missing, the rest of
  // the text is copied.
  const auto copyUntil = [&](std::string_view closer) {
    const size_t end = sql.find(closer, i);
    const size_t stop = end == std::string_view::npos ? sql.size() : end + closer.size();
    out.append(sql.substr(i, stop - i));
    i = stop;
  };
  while (i < sql.size()) {
    const char c = sql[i];
    if (c == '\'' || c == '"' || c == '`') {
      // The opening quote is copied first, or the search would find it as its own closer.
      out += c;
      ++i;
      copyUntil(std::string_view(&c, 1));  // a doubled quote is two quoted runs in a row
    } else if (c == '[') {
      out += c;
      ++i;
      copyUntil("]");
    } else if (c == '-' && i + 1 < sql.size() && sql[i + 1] == '-') {
      copyUntil("\n");
    } else if (c == '/' && i + 1 < sql.size() && sql[i + 1] == '*') {
      out += "/*";
      i += 2;
      copyUntil("*/");
    } else if (c == ':' && i + 1 < sql.size() && sql[i + 1] == ':') {
      // A doubled colon yields one colon and starts no parameter: "a::b" becomes "a:b".
      out += ':';
      i += 2;
    } else if (c == ':' && i + 1 < sql.size() && IsNameChar(sql[i + 1])) {
      size_t end = i + 1;
      while (end < sql.size() && IsNameChar(sql[end])) ++end;
      // Every occurrence is listed, repeats included, so with kDollarNumber ":a + :a" becomes "$1
      // + $2" with names a, a.
      parsed.Names.emplace_back(sql.substr(i + 1, end - i - 1));
      switch (style) {
        case TPlaceholderStyle::kQuestion: out += '?'; break;
        case TPlaceholderStyle::kDollarNumber: out += '$' + std::to_string(parsed.Names.size()); break;
        case TPlaceholderStyle::kColonNumber: out += ':' + std::to_string(parsed.Names.size()); break;
      }
      i = end;
    } else {
      out += c;
      ++i;
    }
  }
  return parsed;
}

std::vector<std::string> SqlParameterNames(std::string_view sql) {
  std::vector<std::string> names;
  for (std::string& name : ParseSqlParameters(sql, TPlaceholderStyle::kQuestion).Names) {
    bool seen = false;
    // Names differing in case alone count as one, and the first spelling is kept: :Id and :id give
    // "Id".
    for (const std::string& n : names) seen = seen || SameText(n, name);
    if (!seen) names.push_back(std::move(name));
  }
  return names;
}

}  // namespace pellorin::uni
