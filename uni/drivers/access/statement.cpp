/*
 * Turns the text of a statement into a TSelect, or throws if it is anything but a simple SELECT
 * from one table. Tokenize cuts the text into tokens closed by an end mark; TParser goes through
 * them once from left to right, with one method for each level of the WHERE grammar. FoldConstants
 * then works out comparisons between plain numbers, so that a condition such as 1=1 disappears.
 * Table and column names are passed on as written, without a check that they exist.
 */
#include <algorithm>
#include <cctype>
#include <cstdlib>

#include "platform/text.h"
#include "uni/drivers/access/access_driver.h"

namespace pellorin::uni::access {
namespace {

// The quotes are gone from the text, so the kind must be checked as well: 'a', [a] and a all carry
// the text a, but the first is a string and the others are names.
struct TToken {
  enum Kind { kEnd, kWord, kQuoted, kString, kNumber, kSymbol } kind = kEnd;
  std::string text;  // words and symbols as written; quoted names and strings unquoted
};

// Bytes from 0x80 up count as letters, so names in UTF-8 stay whole. The parameter is unsigned
// because isalpha is undefined for negative values other than EOF.
bool IsWordStart(unsigned char c) { return std::isalpha(c) || c == '_' || c >= 0x80; }
bool IsWordPart(unsigned char c) { return std::isalnum(c) || c == '_' || c == '$' || c >= 0x80; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

[[noreturn]] void SyntaxError(const std::string& what, std::string_view sql) {
  throw AccessError("Syntax error in the statement: " + what, std::string(sql));
}

// Kept apart from SyntaxError so that the user can tell SQL this driver does not handle from a
// statement that is malformed.
[[noreturn]] void NotSupported(const std::string& what, std::string_view sql) {
  throw AccessError("This query is not supported on Access files: " + what, std::string(sql));
}

// The list ends with a kEnd token even for empty text, and TParser relies on that to look ahead
// without running off the end.
std::vector<TToken> Tokenize(std::string_view sql) {
  std::vector<TToken> tokens;
  size_t i = 0;
  const size_t n = sql.size();
  while (i < n) {
    const char c = sql[i];
    // Treats control characters as blanks along with the space. Without the cast, bytes from 0x80
    // up could be negative and be dropped here.
    if (static_cast<unsigned char>(c) <= 0x20) {
      ++i;
    } else if (c == '-' && i + 1 < n && sql[i + 1] == '-') {
      while (i < n && sql[i] != '\n') ++i;
    } else if (c == '/' && i + 1 < n && sql[i + 1] == '*') {
      const size_t end = sql.find("*/", i + 2);
      if (end == std::string_view::npos) SyntaxError("unterminated comment", sql);
      i = end + 2;
    } else if (c == '[' || c == '"' || c == '`' || c == '\'') {
      const char close = c == '[' ? ']' : c;
      TToken t{c == '\'' ? TToken::kString : TToken::kQuoted, {}};
      // The first step passes the opening mark. Comment signs and line breaks inside the quotes
      // are kept as ordinary text.
      for (++i;; ++i) {
        if (i >= n)
          SyntaxError(c == '\'' ? "unterminated string" : "unterminated quoted name", sql);
        if (sql[i] == close) {
          // A doubled closing mark is one character of the text: 'it''s' gives it's.
          if (i + 1 < n && sql[i + 1] == close) {
            t.text += close;
            ++i;
            continue;
          }
          ++i;
          break;
        }
        t.text += sql[i];
      }
      // An empty string is a valid value, but an empty name cannot refer to anything.
      if (t.kind == TToken::kQuoted && t.text.empty()) SyntaxError("empty quoted name", sql);
      tokens.push_back(std::move(t));
    } else if (IsDigit(c) || (c == '.' && i + 1 < n && IsDigit(sql[i + 1]))) {
      // Covers 5, 5., .5 and 1.5e-3. A leading minus is a separate symbol, which ParseOperand
      // joins to the number.
      const size_t start = i;
      while (i < n && IsDigit(sql[i])) ++i;
      if (i < n && sql[i] == '.') {
        for (++i; i < n && IsDigit(sql[i]);) ++i;
      }
      if (i < n && (sql[i] == 'e' || sql[i] == 'E')) {
        // The exponent is looked at through j and taken only if a digit follows. For 1e the
        // position stays on the e, and the next check rejects the number.
        size_t j = i + 1;
        if (j < n && (sql[j] == '+' || sql[j] == '-')) ++j;
        if (j < n && IsDigit(sql[j])) {
          for (i = j; i < n && IsDigit(sql[i]);) ++i;
        }
      }
      // Without this, 12abc would be split into the number 12 and the name abc.
      if (i < n && IsWordPart(static_cast<unsigned char>(sql[i])))
        SyntaxError("malformed number", sql);
      tokens.push_back({TToken::kNumber, std::string(sql.substr(start, i - start))});
    } else if (IsWordStart(static_cast<unsigned char>(c))) {
      const size_t start = i;
      while (i < n && IsWordPart(static_cast<unsigned char>(sql[i]))) ++i;
      tokens.push_back({TToken::kWord, std::string(sql.substr(start, i - start))});
    } else {
      static constexpr std::string_view kPairs[] = {"<>", "<=", ">=", "!=", "==", "||"};
      std::string symbol(1, c);
      // Tries the two-character symbols, so that <= does not become < and =. At the end of the
      // text the piece is one character long and matches no pair.
      for (std::string_view pair : kPairs) {
        if (sql.substr(i, 2) == pair) symbol = pair;
      }
      i += symbol.size();
      tokens.push_back({TToken::kSymbol, symbol});
    }
  }
  tokens.push_back({TToken::kEnd, {}});
  return tokens;
}

// These words cannot be bare names, though they can be quoted: [Order] is a name and Order is not.
// COUNT is left out, so a column called Count needs no quotes.
constexpr std::string_view kKeywords[] = {
    "SELECT",  "FROM",        "WHERE",     "AND",    "OR",    "NOT",     "LIKE",   "ILIKE",
    "IS",      "NULL",        "AS",        "ORDER",  "GROUP", "BY",      "HAVING", "JOIN",
    "INNER",   "LEFT",        "RIGHT",     "FULL",   "OUTER", "CROSS",   "ON",     "UNION",
    "TOP",     "LIMIT",       "DISTINCT",  "ALL",    "IN",    "BETWEEN", "EXISTS", "INTO",
    "PERCENT", "DISTINCTROW", "INTERSECT", "EXCEPT", "MINUS", "WITH",    "OFFSET", "ESCAPE"};

// Statements that would change the file (or its transaction state).
constexpr std::string_view kWriting[] = {
    "INSERT",  "UPDATE",  "DELETE",   "CREATE",    "DROP",      "ALTER",    "TRUNCATE", "MERGE",
    "REPLACE", "UPSERT",  "GRANT",    "REVOKE",    "RENAME",    "COMMENT",  "LOCK",     "BEGIN",
    "START",   "COMMIT",  "ROLLBACK", "SAVEPOINT", "RELEASE",   "EXEC",     "EXECUTE",  "CALL",
    "VACUUM",  "REINDEX", "ATTACH",   "DETACH",    "PROCEDURE", "TRANSFORM"};

// The word is put in upper case and the list is not, so entries must be written in capitals to be
// found.
bool In(std::string_view word, const auto& list) {
  const std::string upper = AsciiUpperCase(word);
  return std::find(std::begin(list), std::end(list), upper) != std::end(list);
}

// Recursive descent over the token list with one token of lookahead. The position is not reset, so
// one object parses one statement, and the text behind sql_ must outlive it.
class TParser {
 public:
  TParser(std::string_view sql) : sql_(sql), tokens_(Tokenize(sql)) {}

  TSelect Parse() {
    if (Peek().kind == TToken::kEnd) throw AccessError("The statement is empty", std::string(sql_));
    if (Peek().kind != TToken::kWord) SyntaxError("a statement begins with a keyword", sql_);
    // Comes before the SELECT test so that a writing statement gets the read-only error and not a
    // syntax error.
    if (In(Peek().text, kWriting)) throw ReadOnlyError(std::string(sql_));
    if (!IsWord("SELECT")) {
      SyntaxError("\"" + Peek().text +
                      "\" is not a statement this driver can run (Access files accept SELECT only)",
                  sql_);
    }
    Take();
    TSelect select;
    // -1 stands for no limit, as TOP 0 is a valid request for no rows.
    int64_t top = -1;
    if (IsWord("DISTINCT") || IsWord("DISTINCTROW")) NotSupported("SELECT DISTINCT", sql_);
    if (IsWord("ALL")) Take();
    if (IsWord("TOP")) {
      Take();
      top = Count("TOP");
      if (IsWord("PERCENT")) NotSupported("TOP ... PERCENT", sql_);
    }
    ParseSelectList(select);
    // SELECT ... INTO would create a table, so it counts as writing.
    if (IsWord("INTO")) throw ReadOnlyError(std::string(sql_));
    if (!IsWord("FROM")) SyntaxError("FROM expected", sql_);
    Take();
    if (IsSymbol("(")) NotSupported("subqueries", sql_);
    select.table = Name("a table name");
    if (IsSymbol(".")) NotSupported("qualified names (owner.table)", sql_);
    if (IsSymbol(",")) NotSupported("joins of several tables", sql_);
    for (std::string_view join : {"JOIN", "INNER", "LEFT", "RIGHT", "FULL", "CROSS", "OUTER"}) {
      if (IsWord(join)) NotSupported("joins", sql_);
    }
    // A name right after the table is an alias without AS. WHERE, ORDER, LIMIT and the like are in
    // kKeywords, so they do not end up here.
    if (IsWord("AS") || IsName()) NotSupported("aliases", sql_);
    if (IsWord("WHERE")) {
      Take();
      TCondition where = FoldConstants(ParseOr());
      // A condition that folds to true is dropped, so WHERE 1=1 leaves the select unfiltered. One
      // that folds to false, as in WHERE 1=0, is kept for whoever runs the select.
      if (where.kind != TCondition::kTrue) select.where = std::move(where);
    }
    // LIMIT is the one clause that comes round again; the others throw, and anything else leaves
    // the loop.
    for (;;) {
      if (IsWord("ORDER")) NotSupported("ORDER BY", sql_);
      if (IsWord("GROUP")) NotSupported("GROUP BY", sql_);
      if (IsWord("HAVING")) NotSupported("HAVING", sql_);
      for (std::string_view set : {"UNION", "INTERSECT", "EXCEPT", "MINUS"}) {
        if (IsWord(set)) NotSupported(std::string(set), sql_);
      }
      if (IsWord("LIMIT")) {
        Take();
        const int64_t limit = Count("LIMIT");
        // The smaller limit wins: TOP 10 with LIMIT 5 gives 5, and so does a LIMIT 5 followed by
        // LIMIT 8.
        top = top < 0 ? limit : std::min(top, limit);
        if (IsWord("OFFSET") || IsSymbol(",")) NotSupported("OFFSET", sql_);
        continue;
      }
      if (IsSymbol(";")) {
        Take();
        if (Peek().kind != TToken::kEnd) NotSupported("several statements at once", sql_);
      }
      break;
    }
    // Catches what is left over, such as a stray closing parenthesis after the condition.
    if (Peek().kind != TToken::kEnd) SyntaxError("unexpected \"" + Peek().text + "\"", sql_);
    select.top = top;
    return select;
  }

 private:
  const TToken& Peek(size_t ahead = 0) const {
    // Looking past the end returns the final kEnd token, so callers need not test how many tokens
    // remain.
    return tokens_[std::min(pos_ + ahead, tokens_.size() - 1)];
  }
  // Does not move past the end mark, so repeated calls there keep returning it.
  TToken Take() { return tokens_[pos_ < tokens_.size() - 1 ? pos_++ : pos_]; }
  bool IsWord(std::string_view word, size_t ahead = 0) const {
    // Requires an unquoted word, so a column written as [FROM] is not taken for the keyword.
    return Peek(ahead).kind == TToken::kWord && SameText(Peek(ahead).text, word);
  }
  bool IsSymbol(std::string_view symbol) const {
    return Peek().kind == TToken::kSymbol && Peek().text == symbol;
  }
  bool IsName(size_t ahead = 0) const {
    const TToken& t = Peek(ahead);
    return t.kind == TToken::kQuoted || (t.kind == TToken::kWord && !In(t.text, kKeywords));
  }
  std::string Name(const char* what) {
    if (!IsName()) SyntaxError(std::string(what) + " expected", sql_);
    return Take().text;
  }
  int64_t Count(const char* clause) {
    const TToken t = Take();
    int64_t value = 0;
    // Fractions and exponents contain characters other than digits and fail here, and a minus sign
    // is not a number token. The cap of 15 digits keeps the sum below within 64 bits.
    if (t.kind != TToken::kNumber || t.text.find_first_not_of("0123456789") != std::string::npos ||
        t.text.size() > 15) {
      SyntaxError(std::string(clause) + " needs a whole number of rows", sql_);
    }
    for (char c : t.text) value = value * 10 + (c - '0');
    return value;
  }

  void ParseSelectList(TSelect& select) {
    if (IsSymbol("*")) {
      Take();
      select.star = true;
      return;
    }
    // The parenthesis decides: COUNT followed by ( is the function, while Count alone falls
    // through and is read as a column name.
    if (IsWord("COUNT") && Peek(1).kind == TToken::kSymbol && Peek(1).text == "(") {
      Take(), Take();
      if (!IsSymbol("*")) NotSupported("COUNT of a column", sql_);
      Take();
      if (!IsSymbol(")")) SyntaxError(") expected after COUNT(*", sql_);
      Take();
      if (IsWord("AS") || IsName()) NotSupported("aliases", sql_);
      if (IsSymbol(",")) NotSupported("COUNT(*) together with columns", sql_);
      select.count = true;
      return;
    }
    for (;;) {
      if (Peek().kind == TToken::kNumber || Peek().kind == TToken::kString) {
        NotSupported("expressions in the select list", sql_);
      }
      if (IsSymbol("*")) NotSupported("* together with columns", sql_);
      select.columns.push_back(Name("a column name"));
      if (IsSymbol(".")) NotSupported("qualified names (table.column)", sql_);
      if (IsSymbol("(")) NotSupported("functions in the select list", sql_);
      if (IsWord("AS") || IsName()) NotSupported("aliases", sql_);
      if (Peek().kind == TToken::kSymbol && Peek().text != ",")
        NotSupported("expressions in the select list", sql_);
      // Stops at the first token that is not a comma without judging it; Parse then insists on
      // INTO or FROM.
      if (!IsSymbol(",")) return;
      Take();
    }
  }

  // OR binds loosest, so a=1 OR b=2 AND c=3 becomes an OR of a=1 and an AND node. A single operand
  // is returned without a wrapper, and a chain of ORs becomes one node with several children.
  TCondition ParseOr() {
    TCondition first = ParseAnd();
    if (!IsWord("OR")) return first;
    TCondition any;
    any.kind = TCondition::kOr;
    any.children.push_back(std::move(first));
    while (IsWord("OR")) {
      Take();
      any.children.push_back(ParseAnd());
    }
    return any;
  }

  TCondition ParseAnd() {
    TCondition first = ParseNot();
    if (!IsWord("AND")) return first;
    TCondition all;
    all.kind = TCondition::kAnd;
    all.children.push_back(std::move(first));
    while (IsWord("AND")) {
      Take();
      all.children.push_back(ParseNot());
    }
    return all;
  }

  // Binds tighter than AND but looser than a comparison: NOT a=1 AND b=2 negates a=1 alone.
  // Calling itself lets NOT NOT through.
  TCondition ParseNot() {
    if (!IsWord("NOT")) return ParsePrimary();
    Take();
    TCondition negation;
    negation.kind = TCondition::kNot;
    negation.children.push_back(ParseNot());
    return negation;
  }

  TOperand ParseOperand() {
    TOperand operand;
    if (IsName()) {
      operand.kind = TOperand::kColumn;
      operand.text = Take().text;
      if (IsSymbol(".")) NotSupported("qualified names (table.column)", sql_);
      if (IsSymbol("(")) NotSupported("functions", sql_);
    } else if (Peek().kind == TToken::kString) {
      operand.kind = TOperand::kString;
      operand.text = Take().text;
    } else if (Peek().kind == TToken::kNumber) {
      // The kind is left at its initial value here and in the signed case below, unlike for
      // columns and strings.
      operand.text = Take().text;
    } else if ((IsSymbol("-") || IsSymbol("+")) && Peek(1).kind == TToken::kNumber) {
      const std::string sign = Take().text;
      // The minus becomes part of the text and a plus is dropped: - 5 gives "-5" and +5 gives "5".
      operand.text = (sign == "-" ? "-" : "") + Take().text;
    } else if (IsSymbol("#")) {
      NotSupported("date literals", sql_);
    } else if (IsWord("NULL")) {
      // In SQL a comparison with NULL is not true for any row, so it is refused with a hint
      // instead of quietly returning nothing.
      NotSupported("comparisons with NULL (use IS NULL)", sql_);
    } else if (IsWord("SELECT") || IsWord("EXISTS")) {
      NotSupported("subqueries", sql_);
    } else {
      SyntaxError("unexpected \"" + Peek().text + "\" in the WHERE clause", sql_);
    }
    // Checked right after the operand so that a + 1 = 2 is reported as an unsupported expression
    // and not as a missing comparison.
    for (std::string_view op : {"+", "-", "*", "/", "&", "||", "%", "\\", "^"}) {
      if (IsSymbol(op)) NotSupported("expressions", sql_);
    }
    return operand;
  }

  TCondition ParsePrimary() {
    // Parentheses group whole conditions, not operands, so (a) = 1 is a syntax error while (a = 1)
    // is accepted.
    if (IsSymbol("(")) {
      Take();
      if (IsWord("SELECT")) NotSupported("subqueries", sql_);
      TCondition inner = ParseOr();
      if (!IsSymbol(")")) SyntaxError(") expected", sql_);
      Take();
      return inner;
    }
    TCondition c;
    c.left = ParseOperand();
    if (IsWord("IS")) {
      Take();
      c.kind = TCondition::kIsNull;
      // IS NOT NULL is marked by a flag on the node itself, whereas NOT LIKE is wrapped in a kNot
      // node. Code that reads the tree must handle both forms.
      if (IsWord("NOT")) Take(), c.negated = true;
      if (!IsWord("NULL")) SyntaxError("NULL expected after IS", sql_);
      Take();
      return c;
    }
    bool negated = false;
    // NOT is taken only when LIKE or ILIKE follows. Otherwise it stays in place for the messages
    // below.
    if (IsWord("NOT") && (IsWord("LIKE", 1) || IsWord("ILIKE", 1))) Take(), negated = true;
    if (IsWord("LIKE") || IsWord("ILIKE")) {
      c.kind = TCondition::kLike;
      // The operator is kept in capitals, so a reader of the tree can tell LIKE from ILIKE by a
      // plain comparison.
      c.op = AsciiUpperCase(Take().text);
      if (Peek().kind != TToken::kString)
        NotSupported("LIKE with anything but a string pattern", sql_);
      c.right = ParseOperand();
      if (IsWord("ESCAPE")) NotSupported("LIKE ... ESCAPE", sql_);
      if (!negated) return c;
      TCondition negation;
      negation.kind = TCondition::kNot;
      negation.children.push_back(std::move(c));
      return negation;
    }
    if (IsWord("BETWEEN")) NotSupported("BETWEEN", sql_);
    if (IsWord("IN")) NotSupported("IN", sql_);
    if (IsWord("NOT")) NotSupported("NOT after an operand", sql_);
    static constexpr std::string_view kOps[] = {"=", "<>", "!=", "<", ">", "<=", ">="};
    // The == token is not in the list, so a == 1 ends in this syntax error.
    if (Peek().kind != TToken::kSymbol ||
        std::find(std::begin(kOps), std::end(kOps), Peek().text) == std::end(kOps)) {
      SyntaxError("a comparison expected in the WHERE clause", sql_);
    }
    c.kind = TCondition::kCompare;
    c.op = Take().text;
    // Leaves one spelling of "not equal" for CompareNumbers and other readers of the tree.
    if (c.op == "!=") c.op = "<>";
    c.right = ParseOperand();
    return c;
  }

  std::string_view sql_;
  std::vector<TToken> tokens_;
  size_t pos_ = 0;
};

// Compares values and not spelling, so 1.0 = 1 is true. The last line stands for >=, so op must be
// one of the operators ParsePrimary lets through.
bool CompareNumbers(const std::string& a, const std::string& op, const std::string& b) {
  const long double x = std::strtold(a.c_str(), nullptr), y = std::strtold(b.c_str(), nullptr);
  if (op == "=") return x == y;
  if (op == "<>") return x != y;
  if (op == "<") return x < y;
  if (op == ">") return x > y;
  if (op == "<=") return x <= y;
  return x >= y;
}

}  // namespace

// Works from the leaves up and hands back a condition with the same meaning. Only comparisons
// between two numbers become constants; 'a' = 'a' stays as it is.
TCondition FoldConstants(TCondition c) {
  switch (c.kind) {
    case TCondition::kCompare:
      if (c.left.kind == TOperand::kNumber && c.right.kind == TOperand::kNumber) {
        c.kind = CompareNumbers(c.left.text, c.op, c.right.text) ? TCondition::kTrue
                                                                 : TCondition::kFalse;
      }
      return c;
    case TCondition::kNot: {
      TCondition inner = FoldConstants(std::move(c.children[0]));
      if (inner.kind == TCondition::kTrue || inner.kind == TCondition::kFalse) {
        // NOT over a constant becomes the opposite constant, so NOT 1=1 folds to false.
        inner.kind = inner.kind == TCondition::kTrue ? TCondition::kFalse : TCondition::kTrue;
        return inner;
      }
      c.children[0] = std::move(inner);
      return c;
    }
    case TCondition::kAnd:
    case TCondition::kOr: {
      // In AND a FALSE decides and a TRUE drops out; in OR the other way round. Constants are
      // never NULL, so this holds in SQL's three-valued logic too.
      const auto decisive = c.kind == TCondition::kAnd ? TCondition::kFalse : TCondition::kTrue;
      const auto neutral = c.kind == TCondition::kAnd ? TCondition::kTrue : TCondition::kFalse;
      std::vector<TCondition> kept;
      for (TCondition& child : c.children) {
        TCondition folded = FoldConstants(std::move(child));
        // The remaining children cannot change the result any more, so they are dropped unvisited:
        // a=1 AND 1=0 is false whatever a holds.
        if (folded.kind == decisive) return folded;
        if (folded.kind != neutral) kept.push_back(std::move(folded));
      }
      // Nothing is kept when each child was neutral: 1=1 AND 2=2 is true, and 1=0 OR 2=3 is false.
      if (kept.empty()) {
        TCondition constant;
        constant.kind = neutral;
        return constant;
      }
      // A group with one child left is replaced by that child, so a=1 AND 1=1 becomes plain a=1.
      if (kept.size() == 1) return std::move(kept[0]);
      c.children = std::move(kept);
      return c;
    }
    default:
      return c;
  }
}

// The parser is a temporary that lives for this call, so the view it holds on the text does not
// outlast the caller's argument.
TSelect ParseSelect(std::string_view sql) { return TParser(sql).Parse(); }

}  // namespace pellorin::uni::access
