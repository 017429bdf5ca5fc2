// The program's module shutdown: what the start-up set is cleared again when the program ends.
#include <gtest/gtest.h>

#include <cstdlib>

#include "connector/connector_common.h"
#include "connector/service_host.h"
#include "retailpro/connector_sqls.h"
#include "support/connector_test_environment.h"

namespace norvo {
namespace {

// Runs the whole program (its start-up and shutdown touch every module) and ends the process
// with 0 when the common texts were empty when the program returned.
[[noreturn]] void RunTheProgramAndTellWhetherTheTextsWereCleared() {
  int result = 1;
  {
    testing::ConnectorTestEnvironment env;  // a program folder without a configuration
    RProSchemaVersion = "schema";
    RProBuildVersion = "build";
    char program[] = "Norvo9Service";
    char console[] = "console";
    char* argv[] = {program, console, nullptr};
    // The start-up sets the version texts; the missing configuration then ends the program.
    const int exitCode = Norvo9ServiceMain(2, argv);
    const bool cleared =
        ProductVersionText.empty() && BuildVersion.empty() && RProSchemaVersion.empty() && RProBuildVersion.empty();
    result = exitCode == 1 && cleared ? 0 : 10 + exitCode;
  }
  std::_Exit(result);
}

// In a child process: the program's shutdown must not touch the test process.
TEST(ServiceModuleShutdownDeathTest, TheProgramsShutdownClearsTheCommonTexts) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(RunTheProgramAndTellWhetherTheTextsWereCleared(), ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace norvo
