/*
 * Checks ClassifyProgramSwitches, which sorts a command line into run, help, version or invalid
 * and reports the first word it does not know, and checks the text that ProgramVersionLine builds.
 */
#include "foundation/program_switches.h"

#include <gtest/gtest.h>

#include "foundation/version_info.h"

namespace norvo {
namespace {

TEST(ProgramSwitches, EachCommandLineAsksForWhatItSays) {
  const std::vector<std::string> plain = {"console", "debug", "install", "uninstall", "silent"};
  struct Case {
    std::vector<std::string> args;
    TProgramRequest request;
    const char* unknown;
  };
  // Switches match without regard to case, with -, / or -- in front, and the plain words may also
  // stand bare. -loglevel, -tracelogdir and the like take a value after : or = or none at all, and
  // -WSNAME takes the next word. Help outranks run, and version outranks run. A near name such as
  // -consoles, or help without a prefix, is invalid and comes back as unknown; an empty argument
  // is invalid with unknown left empty.
  const Case cases[] = {
      {{}, TProgramRequest::Run, ""},
      {{"console"}, TProgramRequest::Run, ""},
      {{"-Console", "/DEBUG", "--silent", "install"}, TProgramRequest::Run, ""},
      {{"-loglevel:9", "/LOGMACHINE=Y", "-tracelogdir:/tmp/x", "-loglevel"}, TProgramRequest::Run, ""},
      {{"-WSNAME", "12", "console"}, TProgramRequest::Run, ""},
      {{"/wsid=7", "-WS:3"}, TProgramRequest::Run, ""},
      {{"--help"}, TProgramRequest::Help, ""},
      {{"-h"}, TProgramRequest::Help, ""},
      {{"console", "/?"}, TProgramRequest::Help, ""},
      {{"-HELP"}, TProgramRequest::Help, ""},
      {{"--version"}, TProgramRequest::Version, ""},
      {{"console", "-Version"}, TProgramRequest::Version, ""},
      {{"--halp"}, TProgramRequest::Invalid, "--halp"},
      {{"console", "extra"}, TProgramRequest::Invalid, "extra"},
      {{"help"}, TProgramRequest::Invalid, "help"},
      {{"-consoles"}, TProgramRequest::Invalid, "-consoles"},
      {{"-logleveling:3"}, TProgramRequest::Invalid, "-logleveling:3"},
      {{"-WSNAMEX=1"}, TProgramRequest::Invalid, "-WSNAMEX=1"},
      {{""}, TProgramRequest::Invalid, ""},
  };
  for (const Case& c : cases) {
    std::string joined;
    for (const auto& a : c.args) joined += "[" + a + "]";
    // Seeded with non-empty text, so each case shows that the call always sets unknown, to empty
    // when every word is known.
    std::string unknown = "left over";
    EXPECT_EQ(ClassifyProgramSwitches(c.args, plain, unknown), c.request) << joined;
    EXPECT_EQ(unknown, c.unknown) << joined;
  }
}

TEST(ProgramSwitches, TheVersionLineNamesProgramVersionsAndBuildTime) {
  const std::string line = ProgramVersionLine("Norvo9Service");
  EXPECT_EQ(line, "Norvo9Service " + ProgramProductVersion() + " (file version " + ProgramFileVersion() + ", built " +
                      ProgramBuildTimeUTC() + " UTC)");
  EXPECT_FALSE(ProgramProductVersion().empty());
}

}  // namespace
}  // namespace norvo
