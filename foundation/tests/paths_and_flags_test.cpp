#include "foundation/paths_and_flags.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>

namespace norvo {

TEST(PathsAndFlags, AppDirIsTheFolderOfTheTestProgram) {
  EXPECT_EQ(AppDir.back(), '/');
  EXPECT_TRUE(std::filesystem::exists(AppDir + "foundation_tests"));
}

TEST(PathsAndFlags, ProgramDataFollowsTheEnvironment) {
  setenv("PROGRAMDATA", "/tmp/pd", 1);
  EXPECT_EQ(ProgramDataDir(), "/tmp/pd");
  unsetenv("PROGRAMDATA");
  EXPECT_EQ(ProgramDataDir(), "/var/lib");
}

}  // namespace norvo
