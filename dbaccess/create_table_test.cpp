/*
 * Checks how names are written for each dialect under the naming options, and how the time suffix
 * combines with quoting. The tests set the process-wide options directly, and the fixture puts the
 * defaults back after each one.
 */
#include "dbaccess/create_table.h"

#include <gtest/gtest.h>

#include "data/db_kind.h"
#include "dbaccess/db_option.h"

namespace pellorin {
namespace {

class NamingTest : public ::testing::Test {
 protected:
  // DBOption outlives the test, so a leftover flag would change the result of the next one.
  void TearDown() override { DBOption() = TDBOption(); }
};

TEST_F(NamingTest, QuotingAndUpperCaseFollowTheOptions) {
  const struct {
    int kind;
    bool quote, upper;
    const char* name;
    const char* expected;
  } cases[] = {
      {kDBOracle, true, true, "Name", "\"NAME\""},
      {kDBAccess, true, true, "Name", "[NAME]"},
      {kDBMSSQL, true, false, "Name", "[Name]"},
      {kDBMySQL, true, false, "Name", "`Name`"},
      {kDBPostgreSQL, true, false, "Name", "\"Name\""},
      {kDBOracle, false, false, "Name", "Name"},
      {kDBOracle, false, true, "Name", "NAME"},
      // Names that would change a statement are quoted whatever the options, quotes doubled.
      {kDBOracle, false, false, "a b", "\"a b\""},
      {kDBOracle, true, false, "x\"; drop table t; --", "\"x\"\"; drop table t; --\""},
      {kDBAccess, true, false, "a]b", "[a]]b]"},
      {kDBMySQL, true, false, "a`b", "`a``b`"},
      {kDBDB2, false, false, "1st", "\"1st\""},
      {kDBDB2, true, false, "plain", "plain"},  // no quote characters in this dialect
  };
  // The builder reads the options when it quotes, so they must be set before QuoteFieldName runs.
  for (const auto& c : cases) {
    DBOption().QuoteFieldName = c.quote;
    DBOption().UppercaseFieldName = c.upper;
    EXPECT_EQ(NewCreateTable(c.kind)->QuoteFieldName(c.name), c.expected) << c.name;
  }
}

TEST_F(NamingTest, TimeSuffix) {
  auto builder = NewCreateTable(kDBOracle);
  // The suffix option is off by default, so the name comes back unchanged.
  EXPECT_EQ(builder->AddTimeSuffix("T"), "T");
  DBOption().TimeSuffix = true;
  DBOption().PrepareTimeSuffix();
  // One underscore plus the twelve digits of yyyymmddhhnn.
  EXPECT_EQ(DBOption().TimeSuffixText.size(), 13u);
  EXPECT_EQ(builder->AddTimeSuffix("T"), "T" + DBOption().TimeSuffixText);
  DBOption().QuoteFieldName = true;
  // The suffix is added before quoting, so it ends up inside the quotes.
  EXPECT_EQ(builder->DestTableName("T"), "\"T" + DBOption().TimeSuffixText + "\"");
  EXPECT_FALSE(builder->InlinePrimaryKey());
  EXPECT_TRUE(NewCreateTable(kDBMySQL)->InlinePrimaryKey());
}

}  // namespace
}  // namespace pellorin
