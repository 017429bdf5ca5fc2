/*
 * Checks TTokenizer with a table of lines. Each SplitCase gives an input, the second argument for
 * Split and the tokens ArgList must hold afterwards. The cases fix how blanks, control characters,
 * quotes, backslash escapes, commas, comparison operators, ';' and '*' are treated, and how the
 * second argument limits the tokens kept. Separate tests cover the exception for an open quote,
 * SetToken and GetToken with indexes counted from 1, and SqueezeOperatorBlanks on very long runs
 * of blanks.
 */
#include "language/tokenizer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/exception.h"
#include "foundation/list_error.h"
#include "support/param_names.h"

namespace norvo {
namespace {

struct SplitCase {
  std::string line;
  // Passed as Split's second argument. In these cases -1 keeps every token and a value n keeps the
  // first n + 1, so 2 on "PROCEDURE NAME X Y" keeps three tokens and 0 on "WHILE A < 3 DO" keeps
  // one.
  int testArg;
  std::vector<std::string> args;
};

// Gives gtest a label made from the input line, so a failing parameter is reported by its text.
void PrintTo(const SplitCase& c, std::ostream* os) { testing::PrintLabel(c.line, os); }

class TokenizerSplit : public ::testing::TestWithParam<SplitCase> {};

TEST_P(TokenizerSplit, GivesTheArguments) {
  TTokenizer t;
  t.Split(GetParam().line, GetParam().testArg);
  EXPECT_EQ(t.ArgList, GetParam().args) << GetParam().line;
}

// A comma inside quotes or parentheses stays in its token, while bare commas only separate, so
// "A,B,,C" gives three tokens. A backslash before a quote drops out inside quotes but stays
// outside them. A line starting with ';' gives no tokens, while "* note" keeps only "*".
INSTANTIATE_TEST_SUITE_P(
    Lines, TokenizerSplit,
    ::testing::Values(
        SplitCase{"SET A = B", -1, {"SET", "A", "=", "B"}},
        SplitCase{"SET A=B", -1, {"SET", "A", "=", "B"}},
        SplitCase{"IF X <= 10 THEN", -1, {"IF", "X", "<=", "10", "THEN"}},
        SplitCase{"IF X<10 THEN", -1, {"IF", "X", "<", "10", "THEN"}},
        SplitCase{"MESSAGE 'a, b'", -1, {"MESSAGE", "'a, b'"}},
        SplitCase{"COPY(A, 1, 2)", -1, {"COPY(A, 1, 2)"}},
        SplitCase{"'it\\'s'", -1, {"'it's'"}},
        SplitCase{"; note", -1, {}},
        SplitCase{"* note", -1, {"*"}},
        SplitCase{"PROCEDURE NAME X Y", 2, {"PROCEDURE", "NAME", "X"}},
        // Further lines: blanks and control characters around, operators next to each other,
        // the blanks next to "+" squeezed inside quotes too, no "<>" operator.
        SplitCase{"  \tSET   A   =   'x'  +  N \r\n", -1, {"SET", "A", "=", "'x'+N"}},
        SplitCase{"SET T = 'a + b'", -1, {"SET", "T", "=", "'a+b'"}},
        SplitCase{"IF A <> B THEN", -1, {"IF", "A", "<", ">", "B", "THEN"}},
        SplitCase{"IF A>=B THEN", -1, {"IF", "A", ">=", "B", "THEN"}},
        SplitCase{"SET A = \"x = y\"", -1, {"SET", "A", "=", "\"x=y\""}},
        SplitCase{"A,B,,C", -1, {"A", "B", "C"}},
        SplitCase{"SET B = \"say \\\"hi\\\"\"", -1, {"SET", "B", "=", "\"say \"hi\"\""}},
        SplitCase{"x \\y", -1, {"x", "\\y"}},
        SplitCase{"SET A = B * 2", -1, {"SET", "A", "=", "B", "*", "2"}},
        SplitCase{"", -1, {}},
        SplitCase{"   ", -1, {}},
        SplitCase{"WHILE A < 3 DO", 0, {"WHILE"}}));

TEST(Tokenizer, UnterminatedStringRaises) {
  TTokenizer t;
  try {
    t.Split("MESSAGE 'open", -1);
    FAIL() << "no exception";
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), "Unterminated string encountered");
  }
}

// Index 4 on a two-token list appends a third token rather than padding up to position 4. Index 1
// then replaces the first token, so the count stays 3.
TEST(Tokenizer, SetTokenAppendsBeyondTheEndAndReplacesInside) {
  TTokenizer t;
  t.Split("CASE 2", -1);
  t.SetToken(4, "X");
  EXPECT_EQ(t.ArgList, (std::vector<std::string>{"CASE", "2", "X"}));
  t.SetToken(1, "Y");
  EXPECT_EQ(t.GetToken(1), "Y");
  EXPECT_EQ(t.Count(), 3);
}

TEST(Tokenizer, GetTokenOutsideTheListRaisesTheIndexError) {
  TTokenizer t;
  t.Split("SET A", -1);
  EXPECT_EQ(t.GetToken(2), "A");
  EXPECT_THROW(t.GetToken(3), EListError);
  EXPECT_THROW(t.GetToken(0), EListError);
}

TEST(Tokenizer, SqueezeIsLinearOnLongLines) {
  // A million blanks between operators: the squeeze is one pass, so this takes milliseconds.
  std::string line = "SET A = '" + std::string(1'000'000, ' ') + "+" + std::string(1'000'000, ' ') + "x'";
  TTokenizer t;
  t.Split(line, -1);
  EXPECT_EQ(t.ArgList, (std::vector<std::string>{"SET", "A", "=", "'+x'"}));
  EXPECT_EQ(SqueezeOperatorBlanks("a  b + c<  d"), "a  b+c<d");
}

}  // namespace
}  // namespace norvo
