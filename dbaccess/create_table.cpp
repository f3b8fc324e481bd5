/*
 * Turns table and field names into text that can stand in an SQL statement, and picks the builder
 * whose quote characters fit the database kind. A name is cased first and only then tested and
 * quoted, so the decision is made on the final spelling. Options are read from the shared DBOption
 * at each call, so a change also affects builders that already exist.
 */
#include "dbaccess/create_table.h"

#include "data/db_kind.h"
#include "dbaccess/db_option.h"
#include "platform/text.h"

namespace pellorin {
namespace {

// Works on bytes, so a UTF-8 letter outside ASCII fails the test and the name gets quoted.
bool IsPlainIdentifier(std::string_view name) {
  if (name.empty() || (name[0] >= '0' && name[0] <= '9')) return false;
  for (char c : name) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
                    c == '$' || c == '#';
    if (!ok) return false;
  }
  return true;
}

}  // namespace

std::string TAbsCreateTable::QuoteFieldName(std::string_view name) const {
  const std::string text = UpperOnlyName(name);
  // A dialect without quote characters writes plain names as they are.
  if ((!DBOption().QuoteFieldName || GetQuoteBegin().empty()) && IsPlainIdentifier(text)) return text;
  return QuoteExactName(text);
}

std::string TAbsCreateTable::QuoteExactName(std::string_view name) const {
  std::string begin = GetQuoteBegin(), end = GetQuoteEnd();
  // An empty opening quote decides for both ends, which keeps the pair matching.
  if (begin.empty()) begin = end = "\"";
  std::string quoted = begin;
  for (char c : name) {
    quoted += c;
    // Only the closing quote can end the name early, so "[" stays single: a]b becomes [a]]b].
    if (end.size() == 1 && c == end[0]) quoted += c;
  }
  return quoted + end;
}

std::string TAbsCreateTable::UpperOnlyName(std::string_view name) const {
  return DBOption().UppercaseFieldName ? AsciiUpperCase(name) : std::string(name);
}

std::string TAbsCreateTable::AddTimeSuffix(std::string_view name) const {
  return DBOption().TimeSuffix ? std::string(name) + DBOption().TimeSuffixText : std::string(name);
}

std::unique_ptr<TAbsCreateTable> NewCreateTable(int dbKind) {
  switch (dbKind) {
    case kDBMySQL: return std::make_unique<TMySQLCreateTable>(dbKind);
    case kDBOracle: return std::make_unique<TOracleCreateTable>(dbKind);
    case kDBAccess:
    case kDBMSSQL: return std::make_unique<TAccessCreateTable>(dbKind);
    case kDBPostgreSQL: return std::make_unique<TPostgreSQLCreateTable>(dbKind);
    case kDBSQLite: return std::make_unique<TSQLiteCreateTable>(dbKind);
    // Kinds without a case of their own, such as kDBDB2, get the builder without quote characters.
    default: return std::make_unique<TCommonCreateTable>(dbKind);
  }
}

}  // namespace pellorin
