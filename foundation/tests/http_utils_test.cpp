#include "foundation/http_utils.h"

#include <gtest/gtest.h>

namespace norvo {
namespace {

TEST(SanitizeRequestValueTest, RemovesCommentSeparatorQuotesAndControls) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"a'--b;c", "a'bc"},
      {"x\"y\\z", "xyz"},
      {"t\tr\rn\n", "trn"},
      {"---", "-"},       // one "--" removed, the third dash stays
      {"-;-", "--"},      // "--" is removed before ";", so a pair formed later stays
      {"plain value", "plain value"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(SanitizeRequestValue(c.in), c.out) << c.in;
}

TEST(SanitizeSQLLiteralTest, SingleQuotesAreDoubledSoTheLiteralCannotEnd) {
  EXPECT_EQ(SanitizeSQLLiteral("O'Brien"), "O''Brien");
  EXPECT_EQ(SanitizeSQLLiteral("x' or '1'='1"), "x'' or ''1''=''1");
  EXPECT_EQ(SanitizeSQLLiteral("a'--b;c"), "a''bc");
  EXPECT_EQ(SanitizeSQLLiteral("''"), "''''");
  // However the value is built, inside '...' it never leaves an even run of quotes
  // followed by anything: every quote of the input became a pair.
  const std::string literal = "'" + SanitizeSQLLiteral("1'; drop table x --") + "'";
  EXPECT_EQ(literal, "'1'' drop table x '");
}

TEST(IsSQLNumberTest, OnlyPlainNumbers) {
  for (const char* ok : {"0", "42", "-7", "+3", "1.5", "-0.25", "0012"}) EXPECT_TRUE(IsSQLNumber(ok)) << ok;
  for (const char* bad : {"", "-", "1.", ".5", "1e5", "1 ", " 1", "1,5", "1 or 1=1", "0x1F", "1;", "1--"})
    EXPECT_FALSE(IsSQLNumber(bad)) << bad;
}

TEST(AcceptTypeTest, OrdinalsInOrder) {
  EXPECT_EQ(atNone, 0);
  EXPECT_EQ(atHTML, 1);
  EXPECT_EQ(atXML, 2);
  EXPECT_EQ(atJSON, 3);
  EXPECT_EQ(atCSV, 4);
}

}  // namespace
}  // namespace norvo
