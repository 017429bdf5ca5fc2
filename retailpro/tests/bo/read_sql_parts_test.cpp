/*
 * Tests the building blocks of read statements: joins pulled in with the joins they require,
 * filter value literals, conditions, and dot-delimited name lists.
 */
#include "bo/read_sql_parts.h"

#include <gtest/gtest.h>

#include <string>

#include "bo/filter_operators.h"

namespace norvo {
namespace {

// Each entry gives a join name, the join it requires, and its text, so c requires b, which
// requires a.
const TSQLJoin kTestJoins[] = {
    {"a", "", "join a "},
    {"b", "a", "join b "},
    {"c", "b", "join c "},
};

TEST(ReadSQLParts, JoinsComeOnceAndAfterTheJoinTheyRequire) {
  TJoinPart joins(kTestJoins, "m");
  EXPECT_TRUE(joins.Need("m"));
  EXPECT_EQ(joins.Text(), "");
  EXPECT_TRUE(joins.Need("c"));
  EXPECT_TRUE(joins.Need("b"));
  EXPECT_TRUE(joins.Need("c"));
  // Asking for c first pulls in a and then b ahead of it, and later requests add nothing twice.
  EXPECT_EQ(joins.Text(), "join a join b join c ");
  EXPECT_FALSE(joins.Need("x"));
  EXPECT_EQ(joins.Text(), "join a join b join c ");
}

TEST(ReadSQLParts, FilterValueTexts) {
  struct Case {
    int Op;
    std::string Value;
    bool Date;
    bool Upper;
    std::string Expected;
  } cases[] = {
      {foEQ, "abc", false, false, "'abc'"},
      {foLK, "ab", false, false, "'ab%'"},
      {foLK, "ab", false, true, "'AB%'"},
      {foNL, "ignored", false, false, ""},
      {foNN, "ignored", true, false, ""},
      {foGT, "01/31/2024", true, false, "to_date('01/31/2024', 'mm/dd/yyyy')"},
      {foGT, "01/31/2024 08:00:00", true, true, "to_date('01/31/2024 08:00:00', 'mm/dd/yyyy HH24:MI:SS')"},
      {foEQ, "x' or '1'='1", false, false, "'x'' or ''1''=''1'"},
      {foGE, "1' --", true, false, "to_date('1'' ', 'mm/dd/yyyy')"},  // no comment either
  };
  // Quotes are doubled, LK appends %, Upper uppercases, NL and NN give no value, and a time
  // selects the longer date mask.
  for (const Case& c : cases) {
    EXPECT_EQ(SQLFilterValue(c.Op, c.Value, c.Date, c.Upper), c.Expected) << c.Value;
  }
}

TEST(ReadSQLParts, ConditionsAndOperators) {
  std::string conditions;
  AppendFilterCondition(conditions, "t.a", SQLOperatorText(foEQ), "'1'");
  AppendFilterCondition(conditions, "t.b", SQLOperatorText(foNL), "");
  // The empty NL value leaves two spaces before the closing bracket.
  EXPECT_EQ(conditions, "( t.a = '1' ) and ( t.b IS NULL  ) ");
  EXPECT_EQ(SQLOperatorText(foIN), nullptr);
  EXPECT_EQ(SQLOperatorText(foGELE), nullptr);
  // Only a whole entry between dots matches.
  EXPECT_TRUE(InNameList(".A B.C.", "A B"));
  EXPECT_FALSE(InNameList(".A B.C.", "B"));
}

}  // namespace
}  // namespace norvo
