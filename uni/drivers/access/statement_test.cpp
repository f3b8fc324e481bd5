// The statement parser: the SELECT forms it reads, the conditions it folds, and the statements
// it refuses with the reason.
#include <gtest/gtest.h>

#include "uni/drivers/access/access_driver.h"

namespace pellorin::uni::access {
namespace {

// Columns print in brackets and strings in single quotes, so a summary shows which kind the parser
// chose. The text is printed as stored, without escaping it again: 'it''s' in a statement appears
// as 'it's'. Other kinds, such as numbers, print bare.
std::string Text(const TOperand& o) {
  switch (o.kind) {
    case TOperand::kColumn:
      return "[" + o.text + "]";
    case TOperand::kString:
      return "'" + o.text + "'";
    default:
      return o.text;
  }
}

// Recurses through the children and puts parentheses around NOT, AND and OR groups, so the
// expected strings check the shape of the tree and not just its words.
std::string Text(const TCondition& c) {
  switch (c.kind) {
    case TCondition::kTrue:
      return "TRUE";
    case TCondition::kFalse:
      return "FALSE";
    case TCondition::kCompare:
      return Text(c.left) + " " + c.op + " " + Text(c.right);
    case TCondition::kLike:
      return Text(c.left) + " " + c.op + " " + Text(c.right);
    case TCondition::kIsNull:
      // Negation comes in two forms: IS NOT NULL is a flag on the node itself, while NOT LIKE is
      // expected as a kNot node around a kLike one and prints as NOT ([c] LIKE 'y').
      return Text(c.left) + (c.negated ? " IS NOT NULL" : " IS NULL");
    case TCondition::kNot:
      return "NOT (" + Text(c.children[0]) + ")";
    // AND and OR both land here, and one node may hold more than two children: three conditions
    // joined by AND print as one group of three, not as nested pairs.
    default: {
      std::string text = "(";
      for (size_t i = 0; i < c.children.size(); ++i) {
        text += (i ? (c.kind == TCondition::kAnd ? " AND " : " OR ") : "") + Text(c.children[i]);
      }
      return text + ")";
    }
  }
}

// "star count table columns | where | top"
std::string Summary(const TSelect& s) {
  // With neither star nor count the text starts empty, which the comma test in the next loop
  // relies on.
  std::string text = s.star ? "*" : s.count ? "count" : "";
  for (const std::string& c : s.columns) text += (text.empty() ? "" : ",") + c;
  text += " from " + s.table;
  // A statement without a condition, or with one that folds to TRUE such as 1 = 1, is expected to
  // leave where unset.
  if (s.where) text += " where " + Text(*s.where);
  // A negative top means no limit, so a limit of 0 would still be printed.
  if (s.top >= 0) text += " top " + std::to_string(s.top);
  return text;
}

// Folding shows in the printed condition: 0 = 1 or b = 2 loses its false half and prints as [b] =
// 2 without a group, while b = 2 and 1 = 0 becomes FALSE as a whole. Unlike TRUE, FALSE has to
// stay in the result, since dropping it would turn a query for no rows into one for all rows.
TEST(AccessStatement, ReadsTheSelectForms) {
  const struct {
    const char* sql;
    const char* summary;
  } cases[] = {
      {"select * from Orders", "* from Orders"},
      {"SELECT [Order ID], \"Ship\"\"To\", `x`, plain FROM [My Table]",
       "Order ID,Ship\"To,x,plain from My Table"},
      {"select [a]]b] from t", "a]b from t"},
      {"select count(*) from t", "count from t"},
      {"Select Count ( * ) From t Where 0=1", "count from t where FALSE"},
      {"select a from t where 0=1", "a from t where FALSE"},
      {"select a from t where 1 = 1", "a from t"},
      {"select a from t where 1=1 and 2 > 1", "a from t"},
      {"select a from t where 0 = 1 or b = 2", "a from t where [b] = 2"},
      {"select a from t where b = 2 and 1 = 0", "a from t where FALSE"},
      {"select a from t where not 1 = 0", "a from t"},
      {"select a from t where b = 2 and c <> 3 and d >= -4.5",
       "a from t where ([b] = 2 AND [c] <> 3 AND [d] >= -4.5)"},
      {"select a from t where b != 2 or (c < 3 and not d > +4)",
       "a from t where ([b] <> 2 OR ([c] < 3 AND NOT ([d] > 4)))"},
      {"select a from t where b ilike 'x%' and c not like 'y'",
       "a from t where ([b] ILIKE 'x%' AND NOT ([c] LIKE 'y'))"},
      {"select a from t where b is not null or c is null",
       "a from t where ([b] IS NOT NULL OR [c] IS NULL)"},
      {"select a from t where 'it''s' = b", "a from t where 'it's' = [b]"},
      {"select top 5 a from t limit 3", "a from t top 3"},
      {"select all a from t limit 10;", "a from t top 10"},
      {"select a /* a comment */ from t -- another\n", "a from t"},
      {"select a from t where b = 1e3", "a from t where [b] = 1e3"},
  };
  for (const auto& c : cases) {
    // The try is inside the loop so that a refused statement is reported with its text and the
    // remaining cases still run.
    try {
      EXPECT_EQ(Summary(ParseSelect(c.sql)), c.summary) << c.sql;
    } catch (const EDatabaseError& e) {
      ADD_FAILURE() << c.sql << ": " << e.what();
    }
  }
}

// Statements that would write, SELECT ... INTO included, share one read-only message, while a
// misspelt verb such as SELEC is a syntax error.
TEST(AccessStatement, RefusesWithTheReason) {
  const struct {
    const char* sql;
    const char* message;
  } cases[] = {
      {"", "The statement is empty"},
      {"   -- only a comment", "The statement is empty"},
      {"insert into t values (1)", "Access files are read-only for now"},
      {"UPDATE t SET a = 1", "Access files are read-only for now"},
      {"Delete From t", "Access files are read-only for now"},
      {"create index i on t (a)", "Access files are read-only for now"},
      {"drop table t", "Access files are read-only for now"},
      {"alter table t drop column a", "Access files are read-only for now"},
      {"commit", "Access files are read-only for now"},
      {"select a into u from t", "Access files are read-only for now"},
      {"SELEC a from t", "Syntax error"},
      {"42", "Syntax error"},
      {"select a where b = 1", "FROM expected"},
      {"select a from", "a table name expected"},
      {"select a from t where", "Syntax error"},
      {"select a from t where (b = 1", ") expected"},
      {"select a from t where b = 'open", "unterminated string"},
      {"select [a from t", "unterminated quoted name"},
      {"select a from t /* open", "unterminated comment"},
      {"select a from t where b = 1x", "malformed number"},
      {"select a from t limit x", "whole number of rows"},
      {"select a from t extra stuff", "aliases"},
      {"select a from t where b = 1 garbage", "unexpected"},
      {"select a from t; select b from t", "several statements"},
      {"select distinct a from t", "not supported on Access files: SELECT DISTINCT"},
      {"select top 5 percent a from t", "TOP ... PERCENT"},
      {"select a, * from t", "* together with columns"},
      {"select count(a) from t", "COUNT of a column"},
      {"select count(*), a from t", "COUNT(*) together with columns"},
      {"select a b from t", "aliases"},
      {"select a as b from t", "aliases"},
      {"select t.a from t", "qualified names"},
      {"select a from o.t", "qualified names"},
      {"select len(a) from t", "functions"},
      {"select a + 1 from t", "expressions"},
      {"select 1 from t", "expressions in the select list"},
      {"select a from t, u", "joins"},
      {"select a from t left join u on t.a = u.a", "joins"},
      {"select a from (select a from t)", "subqueries"},
      {"select a from t where b in (1, 2)", "IN"},
      {"select a from t where b between 1 and 2", "BETWEEN"},
      {"select a from t where b = c + 1", "expressions"},
      {"select a from t where f(b) = 1", "functions"},
      {"select a from t where b = null", "IS NULL"},
      {"select a from t where b = #2001-01-01#", "date literals"},
      {"select a from t where exists (select 1 from u)", "subqueries"},
      {"select a from t order by a", "ORDER BY"},
      {"select a from t group by a", "GROUP BY"},
      {"select a from t having a > 1", "HAVING"},
      {"select a from t union select a from u", "UNION"},
      {"select a from t limit 1 offset 2", "OFFSET"},
  };
  for (const auto& c : cases) {
    try {
      ParseSelect(c.sql);
      // Reached only when ParseSelect returns normally; without it, a statement accepted by
      // mistake would pass unnoticed.
      ADD_FAILURE() << c.sql << ": no error";
    } catch (const EDatabaseError& e) {
      // The table may hold just a piece of the message, matched with its case, so the wording
      // around it can change freely.
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos)
          << c.sql << ": " << e.what();
      // The exception has to carry the statement exactly as passed in, not only the part at fault.
      EXPECT_EQ(e.Sql(), c.sql);
      EXPECT_EQ(e.NativeCode(), kLibraryError);
      EXPECT_EQ(e.Provider(), "Access");
    }
  }
}

// A doubled quote inside a quoted name stands for one. Text that is not a complete quoted name
// comes back unchanged: [open lacks its closing bracket, and a lone " cannot close itself.
TEST(AccessStatement, UnquotesNames) {
  const struct {
    const char* written;
    const char* name;
  } cases[] = {{"Orders", "Orders"},   {"[Order Details]", "Order Details"},
               {"\"a\"\"b\"", "a\"b"}, {"`x``y`", "x`y"},
               {"[a]]b]", "a]b"},      {"[open", "[open"},
               {"\"", "\""},           {"", ""}};
  for (const auto& c : cases) EXPECT_EQ(UnquoteName(c.written), c.name) << c.written;
}

}  // namespace
}  // namespace pellorin::uni::access
