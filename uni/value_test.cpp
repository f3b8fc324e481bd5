/*
 * Checks value conversions, ISO date text and equality, then the parameter side: large-object
 * loading, marker parsing and identifier unquoting. Table-driven cases print their input on
 * failure, so a broken row can be found without a debugger.
 */
#include "uni/value.h"

#include <gtest/gtest.h>

#include <cmath>

#include "platform/exception.h"
#include "uni/driver.h"
#include "uni/params.h"

namespace pellorin::uni {
namespace {

TEST(ValueTest, ConversionsBetweenKinds) {
  EXPECT_EQ(TValue::Integer(-5).AsString(), "-5");
  EXPECT_EQ(TValue::Float(0.1).AsString(), "0.1");
  EXPECT_EQ(TValue::Float(3.0).AsInteger(), 3);
  EXPECT_THROW(TValue::Float(2.5).AsInteger(), EConvertError);
  // 2^40 fits in 64 bits, so this failure comes from the range check in AsInteger and not from
  // AsLargeInt.
  EXPECT_THROW(TValue::LargeInt(int64_t{1} << 40).AsInteger(), EConvertError);
  EXPECT_EQ(TValue::String(" 42 ").AsInteger(), 42);
  EXPECT_THROW(TValue::String("4x").AsLargeInt(), EConvertError);
  EXPECT_DOUBLE_EQ(TValue::String("1.25").AsFloat(), 1.25);
  // The trailing zero must survive, which shows that text reaches the decimal without passing
  // through a double.
  EXPECT_EQ(BcdToString(TValue::String("12.340").AsBcd()), "12.340");
  EXPECT_EQ(TValue::Bcd(StringToBcd("7")).AsLargeInt(), 7);
  EXPECT_TRUE(TValue::String("true").AsBoolean());
  EXPECT_FALSE(TValue::String("0").AsBoolean());
  EXPECT_THROW(TValue::String("maybe").AsBoolean(), EConvertError);
  EXPECT_EQ(TValue::Boolean(true).AsString(), "True");
  // The explicit length keeps the embedded zero byte; without it the string would end after "a".
  EXPECT_EQ(TValue::Bytes(std::string("a\0b", 3)).AsBytes().size(), 3u);
  EXPECT_THROW(TValue::Bytes("x").AsInteger(), EConvertError);
  const TValue null;
  EXPECT_EQ(null.AsString(), "");
  EXPECT_EQ(null.AsInteger(), 0);
  EXPECT_FALSE(null.AsBoolean());
}

TEST(ValueTest, DatesAsIsoText) {
  // A date before 1899-12-30 has a negative day number, where the time of day is easy to decode
  // wrongly.
  const TDateTime noon = EncodeDateTime({1850, 6, 15, 12, 0, 0, 0});
  EXPECT_EQ(DateTimeToIsoText(noon), "1850-06-15 12:00:00");
  EXPECT_EQ(DateTimeToIsoText(EncodeDateTime({2040, 2, 29, 0, 0, 0, 0})), "2040-02-29");
  EXPECT_EQ(DateTimeToIsoText(EncodeDateTime({2000, 1, 2, 3, 4, 5, 678})), "2000-01-02 03:04:05.678");
  const struct {
    const char* text;
    bool ok;
  } cases[] = {{"2012-01-05", true},          {"2012-01-05 10:11:12", true}, {"2012-01-05T10:11", true},
               {"10:11:12.5", true},          {"2012-02-30", false},         {"2012-1-5", false},
               {"2012-01-05 25:00:00", false}, {"", false},                  {"2012-01-05 10:11:12x", false}};
  for (const auto& c : cases) {
    TDateTime v;
    EXPECT_EQ(TryIsoTextToDateTime(c.text, v), c.ok) << c.text;
  }
  TDateTime v;
  // The day part is -1 and 06:00 is a quarter of a day. Before day zero the fraction counts away
  // from zero, giving -1.25 and not -0.75.
  ASSERT_TRUE(TryIsoTextToDateTime("1899-12-29 06:00:00", v));
  EXPECT_DOUBLE_EQ(v, -1.25);
  ASSERT_TRUE(TryIsoTextToDateTime("13:45:30.250", v));
  // Multiplying by the milliseconds in a day should give 49530250. The tolerance is there because
  // the day fraction is not exact in binary.
  EXPECT_NEAR(v * 86400000.0, (13 * 3600 + 45 * 60 + 30) * 1000.0 + 250, 0.01);
  const TSQLTimeStamp ts = TValue::DateTime(noon).AsSQLTimeStamp();
  EXPECT_EQ(ts.Year, 1850);
  EXPECT_EQ(ts.Hour, 12);
  EXPECT_DOUBLE_EQ(SQLTimeStampToDateTime(ts), noon);
}

TEST(ValueTest, EqualityComparesKindAndValue) {
  EXPECT_EQ(TValue::Integer(1), TValue::Integer(1));
  EXPECT_FALSE(TValue::Integer(1) == TValue::LargeInt(1));
  EXPECT_EQ(TValue::Float(std::nan("")), TValue::Float(std::nan("")));
  EXPECT_EQ(TValue(), TValue());
}

TEST(ParamTest, LargeObjectsFromBytes) {
  TParam p("memo");
  // The length is given because the text contains a zero byte. Low bytes come first, so 2D 4E is
  // U+4E2D, which is E4 B8 AD in UTF-8.
  p.LoadLob(std::string("A\0\x2D\x4E", 4), TFieldType::ftWideMemo);  // "A中" in UTF-16LE
  EXPECT_TRUE(p.IsLob);
  EXPECT_EQ(p.Value.AsString(), "A\xE4\xB8\xAD");
  p.LoadLob("text", TFieldType::ftOraClob);
  EXPECT_EQ(p.Value.Kind(), TValueKind::kString);
  p.LoadLob(std::string("\0\1", 2), TFieldType::ftBlob);
  EXPECT_EQ(p.Value.Kind(), TValueKind::kBytes);
  // The steps share one parameter and depend on their order: SetNull keeps the flag left by
  // LoadLob, and SetInteger then clears it.
  p.SetNull(TFieldType::ftBlob);
  EXPECT_TRUE(p.IsNull());
  EXPECT_TRUE(p.IsLob);  // a large-object parameter stays one
  p.SetInteger(3);
  EXPECT_FALSE(p.IsLob);
  EXPECT_EQ(p.DataType, TFieldType::ftInteger);
}

TEST(ParamTest, MarkersOutsideQuotesAndComments) {
  // Numbers count markers, not names, so a repeated :a gets $1 and then $3. The doubled quote in
  // it''s closes and reopens the quoted text at once, leaving :y outside quotes. A colon with no
  // name after it stays as text, and an unterminated quote runs to the end.
  const struct {
    const char* sql;
    const char* question;
    const char* dollar;
    std::vector<std::string> names;
  } cases[] = {
      {"select :a, :b, :a", "select ?, ?, ?", "select $1, $2, $3", {"a", "b", "a"}},
      {"x = ':a' and y = \":b\" and z = `:c` and w = [:d]", "x = ':a' and y = \":b\" and z = `:c` and w = [:d]",
       "x = ':a' and y = \":b\" and z = `:c` and w = [:d]", {}},
      {"a::b :: :p_1x", "a:b : ?", "a:b : $1", {"p_1x"}},
      {"it''s ':x' :y -- :z\n:w /* :v */", "it''s ':x' ? -- :z\n? /* :v */", "it''s ':x' $1 -- :z\n$2 /* :v */",
       {"y", "w"}},
      {"a := 1, :", "a := 1, :", "a := 1, :", {}},
      {"'unterminated :x", "'unterminated :x", "'unterminated :x", {}},
  };
  for (const auto& c : cases) {
    const TParsedSql q = ParseSqlParameters(c.sql, TPlaceholderStyle::kQuestion);
    EXPECT_EQ(q.Text, c.question) << c.sql;
    EXPECT_EQ(q.Names, c.names) << c.sql;
    EXPECT_EQ(ParseSqlParameters(c.sql, TPlaceholderStyle::kDollarNumber).Text, c.dollar) << c.sql;
  }
  EXPECT_EQ(ParseSqlParameters("v = :v", TPlaceholderStyle::kColonNumber).Text, "v = :1");
  // Names are compared without regard to case and the first spelling is kept, so :A is dropped as
  // a repeat of :a.
  EXPECT_EQ(SqlParameterNames("select :a, :B, :A"), (std::vector<std::string>{"a", "B"}));
}

// A doubled quote character inside the quotes becomes a single one. A lone quote has no partner
// and comes back unchanged.
TEST(ParamTest, RestrictionValuesLoseTheirQuotes) {
  EXPECT_EQ(UnquoteIdentifier("\"a\"\"b\""), "a\"b");
  EXPECT_EQ(UnquoteIdentifier("`x``y`"), "x`y");
  EXPECT_EQ(UnquoteIdentifier("[Order Details]"), "Order Details");
  EXPECT_EQ(UnquoteIdentifier("plain"), "plain");
  EXPECT_EQ(UnquoteIdentifier("\""), "\"");
}

}  // namespace
}  // namespace pellorin::uni
