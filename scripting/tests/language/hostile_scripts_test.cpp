// Scripts built to exhaust the engine: deep expressions, many calls, many variables. Each must
// end with the script's result or a line error, never with a crash.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "language/script_engine.h"
#include "support/script_runner.h"

namespace norvo {
namespace {

using testing::LoadScript;

// Builds Depth nested LEN( calls around the literal "a": each level adds "LEN(" and ")", so the
// reserve is 5 characters a level plus 3 for the quoted "a". For example, Depth 2 gives
// LEN(LEN("a")), 13 characters.
std::string NestedLen(int Depth) {
  std::string expression;
  expression.reserve(static_cast<std::size_t>(Depth) * 5 + 3);
  for (int i = 0; i < Depth; ++i) expression += "LEN(";
  expression += "\"a\"";
  expression.append(static_cast<std::size_t>(Depth), ')');
  return expression;
}

struct DepthCase {
  int depth;
  bool runs;
};

class LenNesting : public ::testing::TestWithParam<DepthCase> {};

TEST_P(LenNesting, GivesTheLengthOrALineError) {
  const DepthCase& c = GetParam();
  TSimpleScriptLanguageEngine engine;
  std::vector<std::string> messages;
  LoadScript(engine, {"SET X = " + NestedLen(c.depth), "SET AFTER = 1"}, messages);
  engine.Execute(false);
  const std::string tooDeep = "Expression nested more than " +
                              std::to_string(TSimpleScriptLanguageEngine::MaxExpressionDepth) + " levels deep";
  if (c.runs) {
    EXPECT_EQ(engine.ScriptVars().Value("X"), "1");
    EXPECT_EQ(engine.ScriptVars().Value("AFTER"), "1");
    EXPECT_EQ(engine.Form_Error, 0);
    EXPECT_TRUE(messages.empty());
  } else {
    EXPECT_EQ(engine.ScriptVars().IndexOfName("X"), -1);
    EXPECT_EQ(engine.ScriptVars().IndexOfName("AFTER"), -1);
    EXPECT_EQ(engine.Form_Error, 1);
    EXPECT_EQ(engine.ErrorLine, 1);
    EXPECT_EQ(engine.ErrorMessage, "EScriptLanguageException exception on line #1: " + tooDeep);
    EXPECT_EQ(messages, std::vector<std::string>{"File:   \rLine #: 1\r" + tooDeep});
  }
}

// The SET's own expression is the first level, so 99 LEN( calls are the deepest that run.
INSTANTIATE_TEST_SUITE_P(Depths, LenNesting,
                         ::testing::Values(DepthCase{1, true}, DepthCase{64, true}, DepthCase{99, true},
                                           DepthCase{100, false}, DepthCase{30'000, false}),
                         [](const ::testing::TestParamInfo<DepthCase>& info) {
                           // Names each instance after its depth, for example Depth30000.
                           return "Depth" + std::to_string(info.param.depth);
                         });

// The QUIT after the 40,000 DO lines keeps the procedure body from running inline at the end. Each
// call adds one to N, and the run must finish with no error under the engine's default limits.
TEST(ManyCalls, FortyThousandCallsOfOneProcedureAllRun) {
  std::vector<std::string> lines(40'000, "DO P");
  lines.insert(lines.end(), {"QUIT", "PROCEDURE P", "INC(N)", "RETURN"});
  TSimpleScriptLanguageEngine engine;
  std::vector<std::string> messages;
  LoadScript(engine, lines, messages);
  engine.Execute(false);
  EXPECT_EQ(engine.ErrorMessage, "");
  EXPECT_EQ(engine.ScriptVars().Value("N"), "40000");
}

// MaxSteps is far below the 40,000 lines, yet the run ends on the very first DO.
TEST(ManyCalls, CallsOfManyMissingProceduresEndAtTheRunBound) {
  std::vector<std::string> lines;
  for (int i = 0; i < 40'000; ++i) lines.push_back("DO P" + std::to_string(i));
  TSimpleScriptLanguageEngine engine;
  engine.MaxSteps = 100;
  std::vector<std::string> messages;
  LoadScript(engine, lines, messages);
  engine.Execute(false);
  // The first DO searches to the end and finds nothing: its line error ends the run.
  EXPECT_EQ(engine.ErrorMessage, "EScriptLanguageException exception on line #1: Procedure P0 not found after its DO");
}

// Names match without regard to letter case, so "v17" updates V17 and Count stays 60,000. Removing
// V5 shifts every later entry down one place: V6 moves to index 5 and V59999 to 59,998. Setting V5
// again appends it at the end. A trailing space, a bare prefix or a missing letter each fail the
// lookup.
TEST(ManyVariables, EachIsFoundByItsExactNameAmongSixtyThousand) {
  TScriptVariables vars;
  for (int i = 0; i < 60'000; ++i) vars.SetValue("V" + std::to_string(i), std::to_string(i));
  vars.SetValue("v17", "changed");  // the same variable, whatever the letter case
  EXPECT_EQ(vars.Count(), 60'000);
  EXPECT_TRUE(vars.Remove("V5"));
  EXPECT_FALSE(vars.Remove("V5"));
  struct Lookup {
    std::string name;
    int index;
    std::string value;
  };
  for (const Lookup& l : {Lookup{"V0", 0, "0"}, Lookup{"v17", 16, "changed"}, Lookup{"V4", 4, "4"},
                          Lookup{"V6", 5, "6"}, Lookup{"V59999", 59'998, "59999"}, Lookup{"V5", -1, ""},
                          Lookup{"9999", -1, ""}, Lookup{"V", -1, ""}, Lookup{"V1 ", -1, ""}}) {
    EXPECT_EQ(vars.IndexOfName(l.name), l.index) << l.name;
    EXPECT_EQ(vars.Value(l.name), l.value) << l.name;
  }
  vars.SetValue("V5", "again");
  EXPECT_EQ(vars.IndexOfName("V5"), 59'999);
  vars.Clear();
  EXPECT_EQ(vars.IndexOfName("V0"), -1);
}

}  // namespace
}  // namespace norvo
