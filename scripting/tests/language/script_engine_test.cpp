/*
 * These tests cover the line-by-line script engine. LoadScript loads a script's lines and collects
 * each displayed message, Execute runs them, and every test then checks the variables, the
 * messages, ErrorMessage and Form_Error. One parameter table covers control flow, and a second
 * covers CheckScriptStructure, which finds a faulty line without running the script. The remaining
 * tests cover the nesting limit, repeated runs, limits on steps, time and cancellation, the event
 * hooks, and scripts that are unopened or closed.
 */
#include "language/script_engine.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "language/script_structure.h"
#include "support/script_runner.h"
#include "support/param_names.h"

namespace norvo {
namespace {

using testing::LoadScript;

// An engine whose reserved variable LOOP answers Loop_Count, and whose extended command BOOM
// raises a pass-through exception.
class TestEngine : public TSimpleScriptLanguageEngine {
 public:
  // In WhileRunsItsBodyWhileTrue, USER MESSAGE LOOP reads this value once per pass, giving "1",
  // "2" and "3".
  std::string ReservedVar(const std::string& ValueName) override {
    if (ValueName == "LOOP") return std::to_string(Loop_Count());
    return "";
  }
  // Token 1 is the command word. Every word other than BOOM falls through to the base class, which
  // shows an invalid keyword and lets the run go on.
  void ProcessExtendedCommand() override {
    if (tokens->GetToken(1) == "BOOM") throw EScriptingPassthroughException("passed through");
    TSimpleScriptLanguageEngine::ProcessExtendedCommand();
  }
};

// The name also becomes the test name through the suite's name generator, so it must be a valid
// gtest name: letters, digits and underscores only.
struct ScriptCase {
  std::string name;
  std::vector<std::string> lines;
  std::map<std::string, std::string> vars;      // variables afterwards ("" = missing)
  std::vector<std::string> messages;            // displayed messages, in order
  std::string error;                            // ErrorMessage afterwards
};

// Prints just the case name, so a failure report stays short instead of printing every line and
// variable.
void PrintTo(const ScriptCase& c, std::ostream* os) { *os << c.name; }

class ScriptRun : public ::testing::TestWithParam<ScriptCase> {};

// An empty expected value means the variable must not exist, so a case cannot expect a stored
// empty string; EmptyValueKeepsTheVariable expects kNoValueMarker instead. Form_Error is expected
// only for errors that carry "exception on line #". Invalid keywords and KEYWORD NOT FOUND only
// show a message and leave Form_Error at 0.
TEST_P(ScriptRun, LeavesVariablesMessagesAndErrors) {
  const ScriptCase& c = GetParam();
  TestEngine engine;
  std::vector<std::string> messages;
  LoadScript(engine, c.lines, messages);
  engine.Execute(false);
  for (const auto& [name, value] : c.vars) {
    std::string stored;
    if (value.empty())
      EXPECT_FALSE(engine.ScriptVars().Find(name, stored)) << name << " = " << stored;
    else
      EXPECT_EQ(engine.ScriptVars().Value(name), value) << name;
  }
  EXPECT_EQ(messages, c.messages);
  EXPECT_EQ(engine.ErrorMessage, c.error);
  EXPECT_EQ(engine.Form_Error != 0, !c.error.empty() && c.error.find("exception on line #") != std::string::npos);
}

// The prefix of each displayed line error, followed by the line number, "\r" and the message text.
const std::string kFile = std::string("File:   \rLine #: ");

// Some cases pin down less obvious behaviour. Lines skipped by a false IF are never evaluated, so
// the oversized COPY causes no error. Only the first 50 characters of a procedure name count, and
// DO runs the first procedure that matches them. INC on 2147483647 raises a range error and leaves
// N unchanged. A CASE that matches but lacks ENDCASE runs on into the next CASE body, giving "ab".
// A lowercase THEN or DO is reported, the block is not opened, and its body runs anyway.
INSTANTIATE_TEST_SUITE_P(
    Scripts, ScriptRun,
    ::testing::Values(
        ScriptCase{"WhileRunsItsBodyWhileTrue",
                   {"SET I = 0", "WHILE I < 3 DO", "INC(I)", "USER MESSAGE LOOP", "ENDWHILE", "SET DONE = 'y'"},
                   {{"I", "3"}, {"DONE", "y"}},
                   {"1", "2", "3"},
                   ""},
        ScriptCase{"IfFalseRunsOnlyTheElsePartAndSkipsNestedBlocksUnevaluated",
                   {"IF 1 = 2 THEN", "SET A = 1", "IF COPY('x',99999999999,1) = 1 THEN", "SET B = 1", "ENDIF",
                    "ELSE", "SET C = 1", "ENDIF"},
                   {{"A", ""}, {"B", ""}, {"C", "1"}},
                   {},
                   ""},
        ScriptCase{"SelectRunsTheMatchingCase",
                   {"SET X = 2", "SELECT X", "CASE 1", "SET R = 'one'", "ENDCASE", "CASE 2", "SET R = 'two'",
                    "ENDCASE", "ELSE", "SET R = 'other'", "ENDSELECT"},
                   {{"R", "two"}},
                   {},
                   ""},
        ScriptCase{"SelectWithoutMatchRunsItsElse",
                   {"SET X = 3", "SELECT X", "CASE 1", "SET R = 'one'", "ENDCASE", "CASE 2", "SET R = 'two'",
                    "ENDCASE", "ELSE", "SET R = 'other'", "ENDSELECT"},
                   {{"R", "other"}},
                   {},
                   ""},
        ScriptCase{"ProcedureRunsAndReturnsAfterItsDo",
                   {"SET T = 'a'", "DO NAME", "SET T = T+'c'", "QUIT", "PROCEDURE NAME", "SET T = T+'b'", "RETURN",
                    "SET T = 'never'"},
                   {{"T", "abc"}},
                   {},
                   ""},
        ScriptCase{"ReturnInsideABlockReturnsOnce",
                   {"SET C = 0", "DO P", "INC(C)", "QUIT", "PROCEDURE P", "WHILE 1 = 1 DO", "IF 1 = 1 THEN", "RETURN",
                    "ENDIF", "ENDWHILE", "SET BAD = 1", "RETURN"},
                   {{"C", "1"}, {"BAD", ""}},
                   {},
                   ""},
        ScriptCase{"ProcedureNamesCountTheirFirst50Characters",
                   {"DO " + std::string(60, 'P'), "QUIT", "PROCEDURE " + std::string(60, 'P'), "SET CALLED = 1", "RETURN"},
                   {{"CALLED", "1"}},
                   {},
                   ""},
        ScriptCase{"ProceduresBeyond50CharactersAreOneName",
                   {"DO " + std::string(60, 'P'), "QUIT", "PROCEDURE " + std::string(50, 'P'), "SET FIRST = 1", "RETURN",
                    "PROCEDURE " + std::string(60, 'P'), "SET SECOND = 1", "RETURN"},
                   {{"FIRST", "1"}, {"SECOND", ""}},
                   {},
                   ""},
        ScriptCase{"DoSearchesPastLinesThatOnlyBeginLikeItsProcedure",
                   {"DO P", "SET AFTER = 1", "QUIT", "* PROCEDURE P in a comment", "", "PROC P", "SET WRONG = 1",
                    "PROCEDURE PX", "SET WRONG = 2", "RETURN", "procedure P", "SET WRONG = 3", "PROCEDURE P",
                    "SET RIGHT = 1", "RETURN"},
                   {{"RIGHT", "1"}, {"AFTER", "1"}, {"WRONG", ""}},
                   {},
                   ""},
        ScriptCase{"ProcedureReachedByTheFlowRunsInline",
                   {"SET N = 0", "PROCEDURE P", "INC(N)", "SET M = 1"},
                   {{"N", "1"}, {"M", "1"}},
                   {},
                   ""},
        ScriptCase{"DoOfAMissingProcedureIsALineErrorNotASilentEnd",
                   {"SET A = 1", "DO P", "SET B = 1", "PROCEDURE Q", "RETURN"},
                   {{"A", "1"}, {"B", ""}},
                   {kFile + "2\rProcedure P not found after its DO"},
                   "EScriptLanguageException exception on line #2: Procedure P not found after its DO"},
        ScriptCase{"ReturnOutsideACallLeavesTheInnermostBlock",
                   {"SET I = 0", "WHILE 1 = 1 DO", "INC(I)", "RETURN", "ENDWHILE", "SET DONE = 1"},
                   {{"I", "2"}, {"DONE", "1"}},
                   {},
                   ""},
        ScriptCase{"ReturnAtDepthZeroDoesNothing",
                   {"SET A = 1", "RETURN", "SET B = 1"},
                   {{"A", "1"}, {"B", "1"}},
                   {},
                   ""},
        ScriptCase{"ReturnInsideAProcedureBlockRunsNoLineTwice",
                   {"SET N = 0", "DO P", "QUIT", "PROCEDURE P", "IF 1 = 1 THEN", "INC(N)", "RETURN", "ENDIF", "RETURN"},
                   {{"N", "1"}},
                   {},
                   ""},
        ScriptCase{"ProceduresNest",
                   {"SET N = 0", "DO OUTER", "QUIT", "PROCEDURE OUTER", "DO INNER", "DO INNER", "RETURN",
                    "PROCEDURE INNER", "INC(N)", "RETURN"},
                   {{"N", "2"}},
                   {},
                   ""},
        ScriptCase{"InvalidKeywordIsShownAndTheRunGoesOn",
                   {"FOO 1", "SET A = 1", "; a comment", "* another", "IF 1 = 2 THEN", "BAR", "ENDIF"},
                   {{"A", "1"}},
                   {kFile + "1\rInvalid keyword detected in [FOO 1]"},
                   ""},
        ScriptCase{"MissingArgumentIsALineErrorWithItsRealLineNumber",
                   {"SET I = 0", "WHILE I < 2 DO", "INC(I)", "ENDWHILE", "SET X", "SET Y = 1"},
                   {{"I", "2"}, {"Y", ""}},
                   {},
                   "EListError exception on line #5: List index out of bounds (2)"},
        ScriptCase{"CounterOverflowIsARangeError",
                   {"SET N = 2147483647", "INC(N)", "SET AFTER = 1"},
                   {{"N", "2147483647"}, {"AFTER", ""}},
                   {},
                   "ERangeError exception on line #2: Range check error"},
        ScriptCase{"DecrementAndIncrementOfMissingOrTextVariables",
                   {"DEC( M )", "SET T = 'x'", "INC(T)", "dec(Z)"},
                   {{"M", "-1"}, {"T", "1"}},
                   {kFile + "4\rInvalid keyword detected in [dec(Z)]"},
                   ""},
        ScriptCase{"UserMessageIsCutTo70Characters",
                   {"USER MESSAGE '" + std::string(80, 'm') + "'", "USER MESSAGE ''", "USER MENU 'x'"},
                   {},
                   {std::string(70, 'm')},
                   ""},
        ScriptCase{"EmptyValueKeepsTheVariable",
                   {"SET X = ''", "SET Y = 'v'+X"},
                   {{"X", kNoValueMarker}, {"Y", "v"}},
                   {},
                   ""},
        ScriptCase{"ElseAtDepthZeroTogglesTheMainLevel",
                   {"SET A = 1", "ELSE", "SET B = 1", "ELSE", "SET C = 1"},
                   {{"A", "1"}, {"B", ""}, {"C", "1"}},
                   {},
                   ""},
        ScriptCase{"QuitEndsTheRun", {"SET A = 1", "QUIT", "SET B = 1"}, {{"A", "1"}, {"B", ""}}, {}, ""},
        ScriptCase{"ClosingWordInLowerCaseOpensNoLevelAndTheRunGoesOn",
                   {"SET A = 1", "IF A = B then", "SET C = 1", "ENDIF", "WHILE A < 0 do", "SET D = 1", "ENDWHILE",
                    "SET E = 1"},
                   {{"A", "1"}, {"C", "1"}, {"D", "1"}, {"E", "1"}},
                   {kFile + "2\rKEYWORD NOT FOUND [THEN]", kFile + "5\rKEYWORD NOT FOUND [DO]"},
                   ""},
        ScriptCase{"MatchedCaseWithoutEndcaseRunsTheFollowingCaseBodies",
                   {"SET X = 1", "SET R = ''", "SELECT X", "CASE 1", "SET R = R+'a'", "CASE 2", "SET R = R+'b'",
                    "ENDCASE", "CASE 3", "SET R = R+'c'", "ENDCASE", "ENDSELECT", "SET AFTER = 1"},
                   {{"R", "ab"}, {"AFTER", "1"}},
                   {},
                   ""},
        ScriptCase{"UnmatchedCaseWithoutEndcaseRunsNothingOfIt",
                   {"SET X = 2", "SELECT X", "CASE 1", "SET R = 'a'", "CASE 2", "SET S = 'b'", "ENDSELECT"},
                   {{"R", ""}, {"S", "b"}},
                   {},
                   ""}),
    [](const ::testing::TestParamInfo<ScriptCase>& info) { return info.param.name; });

std::vector<std::string> NestedIfs(int Depth) {
  std::vector<std::string> lines;
  for (int i = 0; i < Depth; ++i) lines.push_back("IF 1 = 1 THEN");
  lines.push_back("SET DEEP = 1");
  for (int i = 0; i < Depth; ++i) lines.push_back("ENDIF");
  return lines;
}

// Line is the 1-based line the check should report, and message is its text.
struct StructureCase {
  std::vector<std::string> lines;
  int line;
  std::string message;
};

// Labels a case by its lines joined with spaces, since a case has no name of its own.
void PrintTo(const StructureCase& c, std::ostream* os) {
  std::string joined;
  for (const auto& line : c.lines) joined += line + " ";
  testing::PrintLabel(joined, os);
}

class ScriptStructure : public ::testing::TestWithParam<StructureCase> {};

// Every table entry must yield a fault; a script with no fault fails at the ASSERT.
TEST_P(ScriptStructure, FindsTheFaultyLine) {
  const auto fault = CheckScriptStructure(GetParam().lines, TSimpleScriptLanguageEngine::MaxNesting);
  ASSERT_TRUE(fault.has_value());
  EXPECT_EQ(fault->Line, GetParam().line);
  EXPECT_EQ(fault->Message, GetParam().message);
}

// An unclosed opening is reported at its own line, and a stray closing word at the closing line.
// DO looks for its procedure only after itself, so a PROCEDURE written earlier does not count.
// With MaxNesting, 40 nested IFs pass and the 41st is a fault.
INSTANTIATE_TEST_SUITE_P(
    Faults, ScriptStructure,
    ::testing::Values(StructureCase{{"IF A = 1 THEN", "SET B = 1"}, 1, "IF without ENDIF"},
                      StructureCase{{"SET B = 1", "ENDIF"}, 2, "ENDIF without IF"},
                      StructureCase{{"WHILE A < 1 DO", "ENDIF"}, 2, "ENDIF without IF"},
                      StructureCase{{"WHILE A < 1", "ENDWHILE"}, 1, "KEYWORD NOT FOUND [DO]"},
                      StructureCase{{"IF A THEN", "ENDIF"}, 1, "KEYWORD NOT FOUND [THEN]"},
                      StructureCase{{"SELECT X", "CASE 1", "CASE 2", "ENDCASE", "ENDSELECT"}, 2, "CASE without ENDCASE"},
                      StructureCase{{"SELECT X", "CASE 1", "ENDSELECT"}, 2, "CASE without ENDCASE"},
                      StructureCase{{"CASE 1", "ENDCASE"}, 1, "CASE without SELECT"},
                      StructureCase{{"SELECT X", "ENDCASE"}, 2, "ENDCASE without CASE"},
                      StructureCase{{"SELECT X"}, 1, "SELECT without ENDSELECT"},
                      StructureCase{{"DO P", "QUIT"}, 1, "Procedure P not found after its DO"},
                      StructureCase{{"PROCEDURE P", "RETURN", "DO P"}, 3, "Procedure P not found after its DO"},
                      StructureCase{{"DO"}, 1, "DO without a procedure name"},
                      StructureCase{{"SET A = 'x", "QUIT"}, 1, "Unterminated string encountered"},
                      StructureCase{NestedIfs(41), 41, "Too many nested IFs!"}));

// Forty levels pass both the static check and an actual run, with no error.
TEST(ScriptStructure, FortyNestedBlocksRun) {
  EXPECT_FALSE(CheckScriptStructure(NestedIfs(40), TSimpleScriptLanguageEngine::MaxNesting).has_value());
  TestEngine engine;
  std::vector<std::string> messages;
  LoadScript(engine, NestedIfs(40), messages);
  engine.Execute(false);
  EXPECT_EQ(engine.ScriptVars().Value("DEEP"), "1");
  EXPECT_EQ(engine.Form_Error, 0);
}

TEST(ScriptEngine, FortyFirstNestedBlockIsNotOpenedAndTheRunGoesOn) {
  for (const std::string opening : {"IF 1 = 2 THEN", "SELECT X"}) {
    std::vector<std::string> lines = NestedIfs(40);
    lines.insert(lines.begin() + 40, {opening, "SET INNER = 1", "ENDIF"});
    lines.push_back("SET AFTER = 1");
    TestEngine engine;
    std::vector<std::string> messages;
    LoadScript(engine, lines, messages);
    engine.Execute(false);
    // The 41st opening is shown and not opened: its body runs at the 40th level, and its
    // closing word closes that level.
    EXPECT_EQ(messages, std::vector<std::string>{kFile + "41\rToo many nested IFs!"}) << opening;
    EXPECT_EQ(engine.ScriptVars().Value("INNER"), "1") << opening;
    EXPECT_EQ(engine.ScriptVars().Value("DEEP"), "1") << opening;
    EXPECT_EQ(engine.ScriptVars().Value("AFTER"), "1") << opening;
    EXPECT_EQ(engine.Form_Error, 0) << opening;
    EXPECT_EQ(engine.ErrorMessage, "") << opening;
  }
}

// Each DO here counts as one of the 40 levels, so N counts the calls to P1 through P40.
TEST(ScriptEngine, CallsBeyondTheNestingLimitHaveNoEffect) {
  // P1 calls P2 calls ... P41: each call opens a level, and the 41st cannot.
  std::vector<std::string> lines{"SET N = 0", "DO P1", "QUIT"};
  for (int i = 1; i <= 41; ++i) {
    lines.push_back("PROCEDURE P" + std::to_string(i));
    lines.push_back("INC(N)");
    lines.push_back("DO P" + std::to_string(i + 1));
    lines.push_back("RETURN");
  }
  lines.push_back("PROCEDURE P42");
  lines.push_back("RETURN");
  TestEngine engine;
  std::vector<std::string> messages;
  LoadScript(engine, lines, messages);
  engine.Execute(false);
  // P40 runs at the 40th level; its DO P41 opens nothing, and every call returns.
  lines.insert(lines.begin() + 2, "SET BACK = 1");
  TestEngine again;
  LoadScript(again, lines, messages);
  again.Execute(false);
  EXPECT_EQ(engine.ScriptVars().Value("N"), "40");
  EXPECT_EQ(engine.Form_Error, 0);
  EXPECT_EQ(engine.ErrorMessage, "");
  EXPECT_TRUE(messages.empty());
  EXPECT_EQ(again.ScriptVars().Value("N"), "40");
  EXPECT_EQ(again.ScriptVars().Value("BACK"), "1");
}

// Variables live on between runs, so a second Execute adds 1 to N again. After a line error,
// Execute runs nothing, and N stays 1, until OpenScript is called again; the next run then adds 1
// once more.
TEST(ScriptEngine, ExecuteTwiceGivesTheSameResultAndAnErrorStopsLaterRuns) {
  TestEngine engine;
  std::vector<std::string> messages;
  LoadScript(engine, {"INC(N)", "SET M = N"}, messages);
  engine.Execute(false);
  engine.Execute(false);
  EXPECT_EQ(engine.ScriptVars().Value("N"), "2");  // the variables live on between runs
  EXPECT_EQ(engine.ScriptVars().Value("M"), "2");

  TestEngine failing;
  LoadScript(failing, {"INC(N)", "SET X"}, messages);
  failing.Execute(false);
  EXPECT_EQ(failing.Form_Error, 1);
  failing.Execute(false);
  EXPECT_EQ(failing.ScriptVars().Value("N"), "1");
  failing.OpenScript();
  failing.Execute(false);
  EXPECT_EQ(failing.ScriptVars().Value("N"), "2");
}

TEST(ScriptEngine, PassThroughExceptionLeavesExecute) {
  TestEngine engine;
  std::vector<std::string> messages;
  LoadScript(engine, {"SET A = 1", "BOOM", "SET B = 1"}, messages);
  EXPECT_THROW(engine.Execute(false), EScriptingPassthroughException);
  EXPECT_EQ(engine.Form_Error, 1);
  EXPECT_EQ(engine.ErrorLine, 2);
  EXPECT_EQ(engine.ErrorMessage, "EScriptingPassthroughException exception on line #2: passed through");
  EXPECT_FALSE(engine.ScriptVars().IndexOfName("B") >= 0);
}

// SET I = 0 uses one of the 1000 steps. Each pass then uses three lines (WHILE, INC and ENDWHILE),
// so 999 / 3 = 333 passes complete.
TEST(ScriptEngine, EndlessLoopEndsAtTheStepLimit) {
  TestEngine engine;
  engine.MaxSteps = 1000;
  std::vector<std::string> messages;
  LoadScript(engine, {"SET I = 0", "WHILE 1 = 1 DO", "INC(I)", "ENDWHILE"}, messages);
  engine.Execute(false);
  EXPECT_EQ(engine.Form_Error, 1);
  EXPECT_NE(engine.ErrorMessage.find("Script stopped after 1000 lines"), std::string::npos) << engine.ErrorMessage;
  EXPECT_EQ(engine.ScriptVars().Value("I"), "333");
}

// With MaxSteps at its largest, only the 50 ms MaxRunTime can end this empty loop.
TEST(ScriptEngine, EndlessLoopEndsAtTheTimeLimit) {
  TestEngine engine;
  engine.MaxSteps = INT64_MAX;
  engine.MaxRunTime = std::chrono::milliseconds(50);
  std::vector<std::string> messages;
  LoadScript(engine, {"WHILE 1 = 1 DO", "ENDWHILE"}, messages);
  engine.Execute(false);
  EXPECT_NE(engine.ErrorMessage.find("Script stopped after running longer than 50 ms"), std::string::npos)
      << engine.ErrorMessage;
}

TEST(ScriptEngine, CancelEndsTheRun) {
  TestEngine engine;
  engine.MaxSteps = INT64_MAX;
  std::vector<std::string> messages;
  LoadScript(engine, {"SET I = 0", "WHILE 1 = 1 DO", "INC(I)", "ENDWHILE"}, messages);
  engine.AfterProcessLine = [](TSimpleScriptLanguageEngine& e) {
    if (e.ScriptVars().Value("I") == "100") e.Cancel();
  };
  engine.Execute(false);
  EXPECT_EQ(engine.ErrorMessage, "EScriptLanguageException exception on line #4: Script run cancelled");
  EXPECT_EQ(engine.ScriptVars().Value("I"), "100");
}

// Both line hooks fire once for each of the 4 lines. The debug messages show the IF condition
// being evaluated, together with the value of A.
TEST(ScriptEngine, EventsAndBreakpoints) {
  TestEngine engine;
  std::vector<std::string> messages, debug;
  std::vector<int> breakpoints;
  int before = 0, after = 0;
  LoadScript(engine, {"SET A = 5", "IF A > 3 THEN", "SET B = 1", "ENDIF"}, messages);
  engine.DBG_Script_Breakpoints[6] = 3;
  engine.OnBreakpoint = [&](TSimpleScriptLanguageEngine&, int index) { breakpoints.push_back(index); };
  engine.OnDebugMessage = [&](TSimpleScriptLanguageEngine&, const std::string& msg) { debug.push_back(msg); };
  engine.BeforeProcessLine = [&](TSimpleScriptLanguageEngine&) { ++before; };
  engine.AfterProcessLine = [&](TSimpleScriptLanguageEngine&) { ++after; };
  engine.Execute(false);
  EXPECT_EQ(breakpoints, std::vector<int>{7});
  EXPECT_EQ(debug, (std::vector<std::string>{"Evaluating \"A > 3", "           \"A=[5]"}));
  EXPECT_EQ(before, 4);
  EXPECT_EQ(after, 4);
}

// Setting the stream and the open flag without OpenScript leaves each line unprocessed. Every line
// shows a FATAL message with its number, and the run goes on with no error and no variables.
TEST(ScriptEngine, RunWithoutOpenScriptReportsEachLineAndGoesOn) {
  TestEngine engine;
  std::vector<std::string> messages;
  engine.SetScriptStream(testing::ScriptStreamOf({"SET A = 1", "SET B = 2"}));
  engine.SetScriptIsOpen(true);
  engine.OnDisplayMessage = [&](TSimpleScriptLanguageEngine&, const std::string& msg) { messages.push_back(msg); };
  engine.Execute(false);
  EXPECT_EQ(messages, (std::vector<std::string>{
                          "FATAL!  Arguments structure not assigned in ProcessCommand\rLines=1\rCommand=SET A = 1",
                          "FATAL!  Arguments structure not assigned in ProcessCommand\rLines=2\rCommand=SET B = 2"}));
  EXPECT_EQ(engine.ScriptVars().Count(), 0);
  EXPECT_EQ(engine.Form_Error, 0);
}

// CloseScript drops the stream, so Execute runs no line. Loop_Count on a fresh engine throws,
// because no run is in progress.
TEST(ScriptEngine, ClosedScriptRunsOnlyTheHooks) {
  TestEngine engine;
  std::vector<std::string> messages;
  LoadScript(engine, {"SET A = 1"}, messages);
  engine.CloseScript();
  engine.Execute(false);
  EXPECT_EQ(engine.ScriptVars().Count(), 0);
  EXPECT_EQ(engine.ScriptStream(), nullptr);
  EXPECT_THROW(TestEngine().Loop_Count(), EScriptLanguageException);
}

}  // namespace
}  // namespace norvo
