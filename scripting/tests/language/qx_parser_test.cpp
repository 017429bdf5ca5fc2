/*
 * These tests cover a tokenizer and its text source. TQXStringParserInput trims the text and keeps
 * a read position. TQXParser::CreateUsual builds a parser over that input, and Parse or
 * ParseToList append tokens to the parser's List. First, Next and PeekNext then walk that list
 * with a cursor.
 */
#include "language/qx_parser.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace norvo {
namespace {

std::vector<std::string> UsualTokens(const std::string& text) {
  TQXStringParserInput input(text);
  TQXParser parser = TQXParser::CreateUsual(&input);
  std::vector<std::string> tokens;
  parser.ParseToList(tokens);
  return tokens;
}

TEST(QXParser, UsualSetsKeepQuotedTextsAndSplitPunctuation) {
  EXPECT_EQ(UsualTokens("abc 'd e' (f)"), (std::vector<std::string>{"abc", "'d e'", "(", "f", ")"}));
  // Numbers are not read whole: a sign, the digits and the decimal point each become their own
  // token.
  EXPECT_EQ(UsualTokens("a+b=-1.5"), (std::vector<std::string>{"a", "+", "b", "=", "-", "1", ".", "5"}));
  // A byte above 127 splits tokens the way a space does.
  EXPECT_EQ(UsualTokens("  \t x\x80y  "), (std::vector<std::string>{"x", "y"}));
  // A quotation opened by one quote character is closed only by the same one.
  EXPECT_EQ(UsualTokens("\"it's\" z"), (std::vector<std::string>{"\"it's\"", "z"}));
  // A text that ends inside a quotation gives what was collected.
  EXPECT_EQ(UsualTokens("'open"), (std::vector<std::string>{"'open"}));
}

TEST(QXParser, CursorWalksTheList) {
  TQXStringParserInput input("a b c");
  TQXParser parser = TQXParser::CreateUsual(&input);
  parser.Parse();
  std::string token;
  ASSERT_TRUE(parser.First(token));
  EXPECT_EQ(token, "a");
  ASSERT_TRUE(parser.PeekNext(token));
  EXPECT_EQ(token, "b");
  ASSERT_TRUE(parser.Next(token));
  EXPECT_EQ(token, "b");
  ASSERT_TRUE(parser.Next(token));
  EXPECT_EQ(token, "c");
  EXPECT_FALSE(parser.Next(token));
  EXPECT_TRUE(parser.EndOfTokens());
  // Parse appends; Reset empties.
  parser.Parse();
  // The second Parse re-reads the same three tokens and appends them, giving 3 + 3.
  EXPECT_EQ(parser.List.size(), 6u);
  parser.Reset();
  EXPECT_TRUE(parser.List.empty());
}

// Buff shows the text with its surrounding spaces trimmed, so the last position is 6. The expected
// positions pin down Seek as it stands: a move past the end stops at 6, and an origin of 7 leaves
// the position where it was.
TEST(QXStringParserInput, SeekStaysWithinTheText) {
  TQXStringParserInput input("  abcdef ");
  EXPECT_EQ(input.Buff(), "abcdef");
  char ch = 0;
  ASSERT_TRUE(input.NextChar(ch));
  ASSERT_TRUE(input.NextChar(ch));
  EXPECT_EQ(ch, 'b');
  input.Seek(-5, 0);
  EXPECT_EQ(input.Position(), 1);
  input.Seek(100, 0);
  EXPECT_EQ(input.Position(), 6);
  EXPECT_TRUE(input.EndOfInput());
  EXPECT_FALSE(input.NextChar(ch));
  input.Seek(3, -1);
  EXPECT_EQ(input.Position(), 3);
  input.Seek(1, 1);
  EXPECT_EQ(input.Position(), 2);
  input.Seek(1, 7);
  EXPECT_EQ(input.Position(), 2);
  input.Reset();
  EXPECT_EQ(input.Position(), 0);
}

}  // namespace
}  // namespace norvo
