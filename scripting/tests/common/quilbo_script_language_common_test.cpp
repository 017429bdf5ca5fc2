/*
 * Tests the common script processor that business-object processors derive from. TestProcessor
 * overrides two builtins, and RunScript feeds it CRLF-joined lines through SetScript, OpenScript
 * and Execute. Results are read back from ScriptVars and from ErrorCode, ErrorLine and
 * ErrorMessage. The tests cover the builtin table and its lookup, the code and attribute-name maps
 * and parameter splitting. They also cover layout reading confined to PrintLayoutsDir, device
 * configuration, how an error stops a script, response variables and response-stack cleanup when a
 * processor is destroyed.
 */
#include "common/quilbo_script_language_common.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "common/response_stack.h"
#include "foundation/paths_and_flags.h"
#include "retailpro/framework_common.h"
#include "testsupport/log_capture.h"
#include "testsupport/temp_dir.h"
#include "users/quilbo_users.h"

namespace norvo {
namespace {

// A business-object processor as a derived class would write one: GETVALUE( answers its
// arguments joined by "|", OPEN( ends the script with an HTTP status.
class TestProcessor : public TQuilboScriptLanguageCommon {
 public:
  // The function requires exactly two parameters. For example, "'a,b', c" splits into a,b and c,
  // giving "a,b|c". The answer is wrapped in double quotes so the assignment treats it as a
  // literal.
  std::string Process_GETVALUE(const std::string& AParams) override {
    std::string joined;
    for (const auto& p : ParseFunctionParams(AParams, 2, "GETVALUE")) joined += (joined.empty() ? "" : "|") + p;
    return "\"" + joined + "\"";
  }
  std::string Process_OPEN(const std::string&) override {
    // Unlike other errors, this exception escapes Execute with its HTTP status (see
    // ScriptExceptionPassesThroughWithItsStatus).
    throw EQuilboScriptException(404, "Not Found", "no such record");
  }
};

// Runs the script lines on the processor.
void RunScript(TQuilboScriptLanguageCommon& p, const std::vector<std::string>& lines) {
  std::string text;
  // Every line, the last one included, ends with CRLF.
  for (const auto& line : lines) text += line + "\r\n";
  p.SetScript(text);
  p.OpenScript();
  p.Execute(false);
}

void WriteFile(const std::string& path, const std::string& content) {
  // Binary mode writes the bytes exactly, with no newline translation.
  std::ofstream(path, std::ios::binary) << content;
}

TEST(ScriptProcessor, StrayStatementLeavesTheAnswerItsCode) {
  // A line that is no statement is shown and passed over: the processor's error stays empty, so
  // the business object answers the script's own code and body.
  TestProcessor p;
  std::vector<std::string> shown;
  p.OnDisplayMessage = [&shown](TSimpleScriptLanguageEngine&, const std::string& Msg) { shown.push_back(Msg); };
  RunScript(p, {"SET RESPONSECODE = \"201\"", "BOGUS( BOHandle )", "SET RESPONSEBODY = 'ok'"});
  EXPECT_EQ(p.ErrorMessage, "");
  EXPECT_EQ(p.ResponseCode(), 201);
  EXPECT_EQ(p.ResponseBody(), "ok");
  // The message joins an empty file name, the one-based line number and the text with carriage
  // returns.
  EXPECT_EQ(shown, std::vector<std::string>{"File:   \rLine #: 2\rInvalid keyword detected in [BOGUS( BOHandle )]"});
}

TEST(ScriptBuiltins, TableHasEveryNameOperationAndPlaceholder) {
  const auto& table = ScriptBuiltins();
  // The operation count is expected to be one less than the table size.
  ASSERT_EQ(table.size(), 186u);
  EXPECT_EQ(ScriptBuiltinOperationCount(), 185);
  EXPECT_STREQ(table.front().Name, "UPDATERECORDS(");
  EXPECT_STREQ(table.back().Name, "INCLUDEWITHALIAS(");
  int placeholders = 0, silent = 0;
  std::set<std::string> names;
  for (const auto& b : table) {
    placeholders += b.Placeholder;
    silent += b.Operation == nullptr;
    if (!b.Placeholder) {
      EXPECT_TRUE(names.insert(b.Name).second) << b.Name;
    }
  }
  EXPECT_EQ(placeholders, 19);
  EXPECT_EQ(silent, 4);  // SORTBYATTRIBUTE( and the three EFT names
  // 186 entries minus 19 placeholders leaves 167 names. The set reaching 167 shows that every
  // non-placeholder name is distinct.
  EXPECT_EQ(names.size(), 167u);
  // The first entry of a name decides; placeholders are found in any letter case.
  EXPECT_EQ(FindScriptBuiltin("X("), &table[5]);
  EXPECT_EQ(FindScriptBuiltin("X(")->Operation, &TQuilboScriptLanguageCommon::Process_Placeholder1);
  EXPECT_TRUE(FindScriptBuiltin("XXXXXXX(")->Placeholder);
  EXPECT_EQ(FindScriptBuiltin("XXXXXXXXX(")->Operation, &TQuilboScriptLanguageCommon::Process_Placeholder16);
  EXPECT_EQ(FindScriptBuiltin("XXXXXXX(")->Operation, &TQuilboScriptLanguageCommon::Process_Placeholder15);
  EXPECT_EQ(FindScriptBuiltin("EMAIL(")->Operation, &TQuilboScriptLanguageCommon::Process_Email);
  EXPECT_EQ(FindScriptBuiltin("SORT(")->Operation, &TQuilboScriptLanguageCommon::Process_SORT);
  EXPECT_EQ(FindScriptBuiltin("SORTBYATTRIBUTE(")->Operation, nullptr);
  // Named lookup is case-sensitive, so only the upper-cased form is found.
  EXPECT_EQ(FindScriptBuiltin("getlayout("), nullptr);  // the dispatch upper-cases first
  EXPECT_EQ(FindScriptBuiltin("NOSUCH("), nullptr);
}

TEST(ScriptBuiltins, CodesAndAttributeProperties) {
  const std::vector<std::pair<int, std::string>> codes{
      {-1, "SUCCESS"},          {-5, "LICENSEEXCEEDED"},       {-6, ""},
      {0, "GENERICFAILURE"},    {9, "UNABLETOCLOSE"},          {39, "SESSIONNOTCONNECTED"},
      {99, "LOOKUPITEMNONINVENTORY"}, {103, "INVKITTYPE_HASSERIAL"}, {149, "BLANKDESC1"},
      {156, "ORACLEERROR"},     {157, ""},                     {1156, "INVALIDDATAFORMAT"},
      {1157, "NODATAINCACHEDRECORD"}, {1158, ""}};
  // Codes outside the known ranges, such as -6, 157 and 1158, map to an empty string.
  for (const auto& [code, name] : codes) EXPECT_EQ(TQuilboScriptLanguageCommon::CodeToStr(code), name) << code;
  // The name is trimmed and matched in any case. An unknown name gives 255, and the first name
  // gives 0.
  EXPECT_EQ(TQuilboScriptLanguageCommon::AttributePropertyNameToID("  aphint \t"), 19);
  EXPECT_EQ(TQuilboScriptLanguageCommon::AttributePropertyNameToID("APDATASOURCENAME"), 0);
  EXPECT_EQ(TQuilboScriptLanguageCommon::AttributePropertyNameToID("apimage"), 38);
  EXPECT_EQ(TQuilboScriptLanguageCommon::AttributePropertyNameToID("hint"), 255);
}

struct ParamsCase {
  std::string text;
  std::vector<std::string> params;
};

TEST(ScriptBuiltins, ParseFunctionParams) {
  // Quotes are stripped while commas inside them are kept. The operators = and + become tokens of
  // their own, and "x " keeps its trailing space. Brackets are not split, and empty text gives no
  // parameters.
  const std::vector<ParamsCase> cases{
      {"'a,b', c", {"a,b", "c"}},
      {"x = 1", {"x ", "=", "1"}},
      {"-1.5,'q'", {"-1.5", "q"}},
      {"[a]b", {"[a]b"}},
      {"a+b", {"a", "+", "b"}},
      {"", {}},
      {"  'toaddr=someone'  ", {"toaddr=someone"}},
  };
  // An expected count of -1 accepts any number of parameters.
  for (const auto& c : cases)
    EXPECT_EQ(TQuilboScriptLanguageCommon::ParseFunctionParams(c.text, -1, "F"), c.params) << c.text;
  // With one expected and two given, the error names the first extra parameter. Later, three
  // expected and two given raise a too-few error.
  try {
    TQuilboScriptLanguageCommon::ParseFunctionParams("'a,b', c", 1, "F");
    FAIL();
  } catch (const EInvalidParamException& e) {
    EXPECT_EQ(e.Message(), "Invalid parameter \"c\" in call to F");
  }
  try {
    TQuilboScriptLanguageCommon::ParseFunctionParams("'a,b', c", 3, "F");
    FAIL();
  } catch (const ETooFewParamsException& e) {
    EXPECT_EQ(e.Message(), "Too few parameters in call to F");
  }
  EXPECT_EQ(TQuilboScriptLanguageCommon::ParseFunctionParams("'a,b', c", 2, "F").size(), 2u);
}

class ScriptCommon : public ::testing::Test {
 protected:
  // The global layout folder points at a fresh temporary directory per test and is restored in
  // TearDown, so other tests see the original value.
  void SetUp() override {
    saved_ = PrintLayoutsDir;
    PrintLayoutsDir = layouts_.path();
  }
  void TearDown() override { PrintLayoutsDir = saved_; }

  testing::TempDir layouts_;
  std::string saved_;
};

TEST_F(ScriptCommon, CountersLeaveTheirVariable) {
  TestProcessor p;
  // INCVALUE returns N+1 without changing N. The unset M counts as 0, so DECVALUE gives -1.
  // Lower-case names and spaces are accepted.
  RunScript(p, {"SET N = 4", "SET C = INCVALUE(N)", "SET D = DECVALUE(M)", "SET E = incvalue( n )"});
  EXPECT_EQ(p.ErrorMessage, "");
  EXPECT_EQ(p.ScriptVars().Value("C"), "5");
  EXPECT_EQ(p.ScriptVars().Value("N"), "4");
  EXPECT_EQ(p.ScriptVars().Value("D"), "-1");
  EXPECT_EQ(p.ScriptVars().Value("E"), "5");

  TestProcessor overflow;
  RunScript(overflow, {"SET N = 2147483647", "SET C = INCVALUE(N)"});
  EXPECT_EQ(overflow.ErrorMessage, "ERangeError exception on line #2: Range check error");
}

TEST_F(ScriptCommon, LayoutIsReadEscapedAndQuoted) {
  WriteFile(layouts_.file("receipt.txt"), "a<b>'c'\"d\"&e");
  TestProcessor p;
  RunScript(p, {"SET X = GETLAYOUT(receipt.txt)", "SET Y = getlayout(receipt.txt)", "SET Z = 'a'+GETLAYOUT(receipt.txt)",
          "SET M = GETLAYOUT(none.txt)"});
  EXPECT_EQ(p.ErrorMessage, "");
  // The characters <, >, ' and " become markers while & stays as it is. The lower-case call gives
  // the same result, inside a concatenation Z gets only 'a', and a missing file gives the no-value
  // marker.
  EXPECT_EQ(p.ScriptVars().Value("X"), "a&LT;b&GT;&SQUOT;c&SQUOT;&DQUOT;d&DQUOT;&e");
  EXPECT_EQ(p.ScriptVars().Value("Y"), p.ScriptVars().Value("X"));
  EXPECT_EQ(p.ScriptVars().Value("Z"), "a");
  EXPECT_EQ(p.ScriptVars().Value("M"), kNoValueMarker);
}

TEST_F(ScriptCommon, LayoutReadsOnlyRegularFilesInsideTheFolder) {
  testing::TempDir outside;
  WriteFile(outside.file("secret.txt"), "secret");
  WriteFile(layouts_.file("ok.txt"), "ok");
  // Builds a subdirectory, a link pointing outside, a link pointing inside and a named pipe, so
  // each rejection case has a real file-system object.
  ASSERT_EQ(mkdir(layouts_.file("sub").c_str(), 0700), 0);
  WriteFile(layouts_.file("sub/inner.txt"), "inner");
  ASSERT_EQ(symlink(outside.file("secret.txt").c_str(), layouts_.file("link.txt").c_str()), 0);
  ASSERT_EQ(symlink("ok.txt", layouts_.file("alias.txt").c_str()), 0);
  ASSERT_EQ(mkfifo(layouts_.file("pipe").c_str(), 0600), 0);
  const std::string outsideName = outside.file("secret.txt");
  const std::vector<std::pair<std::string, std::string>> cases{
      {"ok.txt", "\"ok\""},
      {"alias.txt", "\"ok\""},  // a link that stays inside the folder
      {"../" + outsideName.substr(outsideName.rfind('/', outsideName.size() - 12) + 1), "\"\""},
      {"..", "\"\""},
      {"sub/inner.txt", "\"\""},
      {"sub\\inner.txt", "\"\""},
      {outsideName, "\"\""},
      {"link.txt", "\"\""},
      {"sub", "\"\""},
      {"pipe", "\"\""},
      {std::string("ok.txt\0.x", 9), "\"\""},
      {"", "\"\""},
  };
  TestProcessor p;
  // Only the plain file and the inside link return content. Every other case answers an empty
  // quoted string.
  for (const auto& [name, answer] : cases) EXPECT_EQ(p.Process_GETLAYOUT(name), answer) << name;
  // With no layout folder set, even a valid name reads nothing.
  PrintLayoutsDir.clear();
  EXPECT_EQ(p.Process_GETLAYOUT("ok.txt"), "\"\"");
}

TEST_F(ScriptCommon, DeviceConfigurationFollowsTheUser) {
  auto user = std::make_unique<TQuilboUser>();
  user->EmployeeID = 7;
  user->TiePermissionsToRProUser = true;
  TQuilboAuthentication auth(std::move(user));
  TestProcessor p;
  p.SetAuthentication(&auth);
  // When permissions are tied to the user, no permissions element is added.
  const std::string base = "<APPLICATION Component=\"1\" Version=\"\" Schema=\"400\" Build=\"\" /><USER EmployeeID=\"7\" />";
  EXPECT_EQ(p.Process_GETDEVICECONFIGURATION("ignored"), base);
  auth.User()->TiePermissionsToRProUser = false;
  EXPECT_EQ(p.Process_GETDEVICECONFIGURATION(""), base + "<PERMISSIONS />");
  // Any argument is ignored, and the empty parentheses run the same builtin.
  RunScript(p, {"SET D = GETDEVICECONFIGURATION()"});
  EXPECT_EQ(p.ErrorMessage, "");
  // The answer is not quoted: its double quotes open and close literals of the concatenation.
  EXPECT_EQ(p.ScriptVars().Value("D"),
            "<APPLICATION Component=1 Version= Schema=400 Build= /><USER EmployeeID=7 /><PERMISSIONS />");
}

TEST_F(ScriptCommon, DeviceConfigurationWithoutUserIsALineError) {
  TestProcessor p;
  RunScript(p, {"SET D = GETDEVICECONFIGURATION()", "SET AFTER = 1"});
  EXPECT_EQ(p.Form_Error, 1);
  EXPECT_EQ(p.ErrorCode, 5);
  EXPECT_EQ(p.ErrorLine, 1);
  EXPECT_EQ(p.ErrorMessage,
            "EScriptLanguageException exception on line #1: GETDEVICECONFIGURATION( needs an authenticated user");
  EXPECT_EQ(p.ScriptVars().IndexOfName("AFTER"), -1);
}

TEST_F(ScriptCommon, AbstractBuiltinIsALineError) {
  TestProcessor p;
  // TestProcessor does not override CLOSE, so calling it hits the base's abstract error.
  RunScript(p, {"SET A = 1", "SET B = CLOSE(5)", "SET C = 1"});
  EXPECT_EQ(p.ErrorCode, 5);
  EXPECT_EQ(p.ErrorLine, 2);
  EXPECT_EQ(p.ErrorMessage, "EAbstractError exception on line #2: Abstract Error");
  EXPECT_EQ(p.ScriptVars().IndexOfName("C"), -1);
}

TEST_F(ScriptCommon, NulCharactersDoNotReachTheLog) {
  std::string text;
  {
    testing::LogCapture log("ScriptNulTest");
    TestProcessor p;
    // The explicit length 20 keeps the NUL inside the literal. The log is expected to show it
    // escaped as \0.
    RunScript(p, {std::string("SET B = CLOSE('a\0b')", 20)});
    EXPECT_NE(p.ErrorMessage.find("Abstract Error"), std::string::npos);
    text = log.Text();
  }
  EXPECT_NE(text.find("CLOSE('a\\0b')"), std::string::npos) << text;
  EXPECT_EQ(text.find('\0'), std::string::npos);
}

TEST_F(ScriptCommon, BuiltinsWithFixedAnswers) {
  // These globals are set before the run and cleared after it, so no other test sees them.
  LastErrorCode = 12;
  LastErrorMessage = "it failed";
  LastErrorFunction = "Open";
  TestProcessor p;
  RunScript(p, {"SET A = PUSHEVENTRESPONSE(1, 2)", "SET B = clearEventResponses()", "SET C = SORTBYATTRIBUTE(x)",
          "SET D = INITIALIZEEFT()", "SET E = GETLASTERRORCODE()", "SET F = GETLASTERRORMESSAGE()",
          "SET G = GETLASTERRORFUNCTION()", "SET H = GETVALUE('a,b', c)"});
  LastErrorCode = 0;
  LastErrorMessage.clear();
  LastErrorFunction.clear();
  EXPECT_EQ(p.ErrorMessage, "");
  EXPECT_EQ(p.ScriptVars().Value("A"), "NOTYETIMPLEMENTED");
  EXPECT_EQ(p.ScriptVars().Value("B"), "NOTYETIMPLEMENTED");
  // SORTBYATTRIBUTE( and INITIALIZEEFT( have no operation and leave the no-value marker.
  EXPECT_EQ(p.ScriptVars().Value("C"), kNoValueMarker);
  EXPECT_EQ(p.ScriptVars().Value("D"), kNoValueMarker);
  EXPECT_EQ(p.ScriptVars().Value("E"), "12");
  EXPECT_EQ(p.ScriptVars().Value("F"), "it failed");
  EXPECT_EQ(p.ScriptVars().Value("G"), "Open");
  EXPECT_EQ(p.ScriptVars().Value("H"), "a,b|c");
}

TEST_F(ScriptCommon, WrongArgumentCountIsALineError) {
  TestProcessor p;
  RunScript(p, {"SET H = GETVALUE(a, b, c)"});
  EXPECT_EQ(p.ErrorCode, 5);
  // GETVALUE requires two parameters, so a third one fails the line with error code 5.
  EXPECT_EQ(p.ErrorMessage, "EInvalidParamException exception on line #1: Invalid parameter \"c\" in call to GETVALUE");
}

TEST_F(ScriptCommon, ScriptExceptionPassesThroughWithItsStatus) {
  TestProcessor p;
  p.SetResponseCode(200);
  try {
    RunScript(p, {"SET RESPONSECODE = 201", "SET X = OPEN(1)", "SET Y = 1"});
    FAIL() << "no exception";
  } catch (const EQuilboScriptException& e) {
    EXPECT_EQ(e.HTTPErrorCode, 404);
    EXPECT_EQ(e.HTTPErrorMessage, "Not Found");
    EXPECT_EQ(e.Message(), "no such record");
  }
  EXPECT_EQ(p.ResponseCode(), 201);
  EXPECT_EQ(p.ErrorLine, 2);
  EXPECT_EQ(p.ScriptVars().IndexOfName("Y"), -1);
}

TEST_F(ScriptCommon, ResponseVariables) {
  TestProcessor p;
  EXPECT_EQ(p.ResponseCode(), 0);
  p.SetResponseCode(200);
  // Setting the response code is visible to scripts as the RESPONSECODE variable.
  EXPECT_EQ(p.ScriptVars().Value("RESPONSECODE"), "200");
  RunScript(p, {"SET RESPONSECODE = 404", "SET RESPONSEBODY = '<none/>'"});
  EXPECT_EQ(p.ResponseCode(), 404);
  EXPECT_EQ(p.ResponseBody(), "<none/>");
  // A response code that is not a number reads back as 0.
  RunScript(p, {"SET RESPONSECODE = 'x'", "SET RESPONSEBODY = ''"});
  EXPECT_EQ(p.ResponseCode(), 0);
  EXPECT_EQ(p.ResponseBody(), "");
}

TEST_F(ScriptCommon, DestructionRemovesTheProcessorsResponses) {
  // ResponseManager is process-wide and may already hold stacks, so the test compares against this
  // baseline.
  const int stacks = ResponseManager().StackCount();
  auto p = std::make_unique<TestProcessor>();
  ResponseManager().Push(p.get(), 3, 1, true);
  EXPECT_EQ(ResponseManager().EntryCount(p.get()), 1);
  EXPECT_EQ(ResponseManager().StackCount(), stacks + 1);
  // Destroying the processor removes its stack, entries included.
  p.reset();
  EXPECT_EQ(ResponseManager().StackCount(), stacks);
}

}  // namespace
}  // namespace norvo
