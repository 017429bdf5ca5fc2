/*
 * These tests cover how the engine evaluates expressions. String_Expression turns an expression
 * into text, Double_expression and IntNumber_expression read it as a number, and SpecialUpper
 * uppercases a line outside its quotes. Conditions are tested through a short IF script run with
 * Execute. Variables are set directly through ScriptVars before evaluation or before the run.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/date_time.h"
#include "foundation/string_utils.h"
#include "language/script_engine.h"
#include "support/script_runner.h"
#include "support/param_names.h"

namespace norvo {
namespace {

using testing::LoadScript;

// An engine whose reserved variable names answer "reserved:" and the name, so a test sees when
// a name was not found among the script variables.
class ReservedEngine : public TSimpleScriptLanguageEngine {
 public:
  // Any name not found among the script variables comes back marked, so a test can tell a variable
  // lookup from a reserved one.
  std::string ReservedVar(const std::string& ValueName) override { return "reserved:" + ValueName; }
};

struct ValueCase {
  std::string expression;
  std::string value;
};

void PrintTo(const ValueCase& c, std::ostream* os) { testing::PrintLabel(c.expression, os); }

class ScriptExpression : public ::testing::TestWithParam<ValueCase> {};

// A is 5, N is abc, and E holds kNoValueMarker, which evaluates to an empty string.
TEST_P(ScriptExpression, HasTheValue) {
  TSimpleScriptLanguageEngine engine;
  engine.ScriptVars().SetValue("A", "5");
  engine.ScriptVars().SetValue("N", "abc");
  engine.ScriptVars().SetValue("E", kNoValueMarker);
  EXPECT_EQ(engine.String_Expression(GetParam().expression), GetParam().value) << GetParam().expression;
}

// "1+2" gives "" because + only joins texts here; it does not add numbers. COPY with a start of 0
// returns its argument text unchanged. A start past the end gives "", and a count past the end
// stops at the end. "a" finds A because names match without regard to letter case.
INSTANTIATE_TEST_SUITE_P(
    Table, ScriptExpression,
    ::testing::Values(ValueCase{"42", "42"}, ValueCase{"007", "007"}, ValueCase{"-3.5", "-3.5"},
                      ValueCase{"'x'+N", "xabc"}, ValueCase{"N+'y'", "abcy"}, ValueCase{"1+2", ""},
                      ValueCase{"'a+b'", "a+b"}, ValueCase{"COPY('hello',2,3)", "ell"},
                      ValueCase{"COPY('hello',0,3)", "hello,0,3"}, ValueCase{"COPY('hello',4,10)", "lo"},
                      ValueCase{"COPY('hello',9,2)", ""}, ValueCase{"LEN('hello')", "5"},
                      ValueCase{"POS('l','hello')", "3"}, ValueCase{"POS('z','hello')", "0"},
                      ValueCase{"'A'+CHR(66)", "AB"}, ValueCase{"CHR(66)", "B"},
                      // Every CHR( call is replaced, so a line end built from two calls is whole.
                      ValueCase{"CHR(13)+CHR(10)", "\r\n"}, ValueCase{"CHR(65)+N+CHR(67)", "AabcC"},
                      ValueCase{"CHR(x)", ""}, ValueCase{"CHR(300)", ""},
                      ValueCase{"\"it's\"", "it's"}, ValueCase{"'say \"hi\"'", "say \"hi\""},
                      ValueCase{"E", ""}, ValueCase{"A.B", ""}, ValueCase{"a", "5"},
                      // Calls without room for their closing character answer without failing.
                      ValueCase{"LEN(", "0"}, ValueCase{"POS(", "0"}, ValueCase{"COPY(", ""}));

// The clock is fixed at 4 March 2026, 05:06:07. SYSDATE() with an empty format gives "03/04/2026".
// ClearFixedNow runs even when an EXPECT fails, so later tests see the real clock again.
TEST(ScriptExpressions, SysdateFormatsTheClock) {
  SetFixedNow(EncodeDateTime(2026, 3, 4, 5, 6, 7, 0));
  TSimpleScriptLanguageEngine engine;
  EXPECT_EQ(engine.String_Expression("SYSDATE(yyyy)"), "2026");
  EXPECT_EQ(engine.String_Expression("SYSDATE()"), "03/04/2026");
  EXPECT_EQ(engine.String_Expression("'d='+SYSDATE(\"yyyymmdd\")"), "d=20260304");
  ClearFixedNow();
}

TEST(ScriptExpressions, VariablesAreFoundByTheirExactName) {
  ReservedEngine engine;
  engine.ScriptVars().SetValue("XA", "1");
  // "A" is not a variable even though "XA=" contains "A=".
  EXPECT_EQ(engine.String_Expression("A"), "reserved:A");
  engine.ScriptVars().SetValue("A", "2");
  EXPECT_EQ(engine.String_Expression("a"), "2");
}

// Unlike String_Expression, Double_expression adds, so "1+2.5" gives 3.5. A non-number gives -1
// and an empty text gives 0. IntNumber_expression cuts toward zero (-7.9 gives -7) and throws
// above 2147483647. Four hundred nines exceed a double and give -1 instead.
TEST(ScriptExpressions, NumericReading) {
  TSimpleScriptLanguageEngine engine;
  EXPECT_DOUBLE_EQ(engine.Double_expression("1+2.5"), 3.5);
  EXPECT_DOUBLE_EQ(engine.Double_expression("abc"), -1);
  EXPECT_DOUBLE_EQ(engine.Double_expression(""), 0);
  EXPECT_DOUBLE_EQ(engine.Double_expression("1-2"), -1);
  EXPECT_DOUBLE_EQ(engine.Double_expression("#5"), 5);
  EXPECT_EQ(engine.IntNumber_expression("-7.9"), -7);
  EXPECT_EQ(engine.IntNumber_expression("2147483647"), 2147483647);
  EXPECT_THROW(engine.IntNumber_expression("2147483648"), ERangeError);
  EXPECT_THROW(engine.IntNumber_expression(std::string(30, '9')), ERangeError);
  EXPECT_EQ(engine.IntNumber_expression(std::string(400, '9')), -1);  // beyond a double: no number
  EXPECT_EQ(TSimpleScriptLanguageEngine::SpecialUpper("set a = 'b' + \"c\""), "SET A = 'b' + \"c\"");
}

struct ConditionCase {
  std::string condition;
  bool result;
};

void PrintTo(const ConditionCase& c, std::ostream* os) { testing::PrintLabel(c.condition, os); }

class ScriptCondition : public ::testing::TestWithParam<ConditionCase> {};

// The condition goes into a real IF line, so it is read the same way a running script reads it.
TEST_P(ScriptCondition, HasTheResult) {
  TSimpleScriptLanguageEngine engine;
  std::vector<std::string> messages;
  engine.ScriptVars().SetValue("A", "5");
  engine.ScriptVars().SetValue("N", "abc");
  LoadScript(engine, {"SET R = 'no'", "IF " + GetParam().condition + " THEN", "SET R = 'yes'", "ENDIF"}, messages);
  engine.Execute(false);
  EXPECT_EQ(engine.Form_Error, 0) << engine.ErrorMessage;
  EXPECT_EQ(engine.ScriptVars().Value("R"), GetParam().result ? "yes" : "no") << GetParam().condition;
}

// "N > 'ABC'" is true while "N = 'ABC'" is false, so text comparison depends on letter case. "A =
// 5.0" is true, so numeric values compare as numbers.
INSTANTIATE_TEST_SUITE_P(Table, ScriptCondition,
                         ::testing::Values(ConditionCase{"A > 3", true}, ConditionCase{"A = 5.0", true},
                                           ConditionCase{"N = 'abc'", true}, ConditionCase{"N < 'abd'", true},
                                           ConditionCase{"A >= 'x'", true}, ConditionCase{"-5 < -3", false},
                                           ConditionCase{"A <= 5", true}, ConditionCase{"A < 5", false},
                                           ConditionCase{"N > 'ABC'", true}, ConditionCase{"N = 'ABC'", false},
                                           ConditionCase{"A >= 6", false}, ConditionCase{"'' = ''", true}));

}  // namespace
}  // namespace norvo
