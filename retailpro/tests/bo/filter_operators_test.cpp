/*
 * Checks three separate parts of the framework. The first is how filter operator words map to
 * numeric codes. The second is how the data and log folders follow the PROGRAMDATA environment
 * variable. The third is the messages, HTTP codes and catch hierarchy of the HTTP exception
 * classes. The tests share no state except the global LogDir, which the folder test saves and
 * restores around the initialisation that overwrites it.
 */
#include "bo/filter_operators.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "foundation/logging.h"
#include "retailpro/http_exceptions.h"
#include "support/db_test_support.h"
#include "testsupport/temp_dir.h"

namespace norvo {
namespace {

// The cases show the matching rules. Case is ignored and blanks are not trimmed. Any word that is
// not an exact operator gives 0. A dotted word is decided by its part before the first dot, so
// "GT.LE" gives 4, the code of GT, and "LE.GE.NL" gives 5.
TEST(FilterOperatorsTest, WordsToCodes) {
  struct Case {
    const char* word;
    int code;
  } cases[] = {
      {"EQ", 1},   {"eq", 1},    {"Eq", 1},    {"NE", 2},    {"LT", 3},    {"GT", 4},   {"LE", 5},
      {"GE", 6},   {"NL", 7},    {"NN", 8},    {"OE", 9},    {"GELE", 10}, {"gelt", 11}, {"GTLE", 12},
      {"GTLT", 13}, {"LK", 14},  {"OR", 15},   {"E2", 16},   {"in", 17},   {"DS", 18},  {"OS", 19},
      {" EQ", 0},  {"EQ ", 0},   {"", 0},      {"XX", 0},    {"G", 0},     {"ELE", 0},  {"EQ.NE", 1},
      {"GT.LE", 4}, {"LE.GE.NL", 5}, {"NE.LT", 2}, {"QN", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(StrToFilterOperator(c.word), c.code) << "[" << c.word << "]";
}

TEST(FilterOperatorsTest, FrameworkFolderFollowsProgramData) {
  norvo::testing::TempDir dir;
  // InitializeFrameworkCommon derives its folders from PROGRAMDATA, so the variable must point at
  // the temporary directory before the call.
  norvo::testing::ScopedEnv programData("PROGRAMDATA", dir.path().c_str());
  const std::string savedLogDir = LogDir;
  InitializeFrameworkCommon();
  EXPECT_EQ(QuilboDataFolder, dir.path() + "BrevikSoftware/QuilboLite");
  EXPECT_EQ(LogDir, dir.path() + "BrevikSoftware/QuilboLite/Logs/");
  // LogDir is global and the initialisation replaced it, so it is put back for the tests that run
  // later.
  LogDir = savedLogDir;
  // A successful initialisation leaves the last-error code, message and function empty.
  EXPECT_EQ(LastErrorCode, 0);
  EXPECT_TRUE(LastErrorMessage.empty());
  EXPECT_TRUE(LastErrorFunction.empty());
}

TEST(HTTPExceptionsTest, MessagesCodesAndCatching) {
  EInvalidRequest invalid("x");
  EXPECT_EQ(invalid.Message(), "Invalid Request: x");
  EXPECT_EQ(invalid.HTTPCode, 400);
  EXPECT_EQ(invalid.ClassName(), "EInvalidRequest");

  EHTTPResponseException plain("y");
  EXPECT_EQ(plain.Message(), "y");
  EXPECT_EQ(plain.HTTPCode, 0);

  ENotYetImplemented nyi("z");
  EXPECT_EQ(nyi.Message(), "Functionality not implemented: z");
  EXPECT_EQ(nyi.HTTPCode, 400);

  EServerError server("w");
  EXPECT_EQ(server.Message(), "Server Error: w");
  EXPECT_EQ(server.HTTPCode, 500);

  EInvalidValue value("v");
  EXPECT_EQ(value.Message(), "Invalid Request: v");
  EXPECT_EQ(value.HTTPCode, 400);
  EXPECT_STREQ(value.what(), "Invalid Request: v");

  // The same exception is caught through two different base types. This shows that EInvalidValue
  // is reachable as both an EInvalidRequest and an EHTTPResponseException, and that it keeps code
  // 400 when seen as the latter.
  bool caughtAsRequest = false, caughtAsResponse = false;
  try {
    throw EInvalidValue("v");
  } catch (const EInvalidRequest&) {
    caughtAsRequest = true;
  }
  try {
    throw EInvalidValue("v");
  } catch (const EHTTPResponseException& e) {
    caughtAsResponse = e.HTTPCode == 400;
  }
  EXPECT_TRUE(caughtAsRequest);
  EXPECT_TRUE(caughtAsResponse);
  try {
    throw EServerError("boom");
  } catch (const Exception& e) {  // every one is one of ours
    EXPECT_EQ(e.ClassName(), "EServerError");
  }
}

}  // namespace
}  // namespace norvo
