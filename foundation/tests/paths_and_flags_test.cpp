/*
 * Checks the program's folder values: AppDir ends in a slash and holds the test binary,
 * ProgramDataDir follows PROGRAMDATA and falls back to /var/lib when it is unset, and
 * norvo::TempDir and ClipDir are slash-ended folders. The using line lets the test helper of the
 * same name be written without a prefix.
 */
#include "foundation/paths_and_flags.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>

#include "testsupport/temp_dir.h"

namespace norvo {
namespace {

using testing::TempDir;  // the test helper; the program's folder is norvo::TempDir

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

TEST(PathsAndFlags, TempFolderAndTheTestHelperOfTheSameName) {
  TempDir scratch;
  EXPECT_TRUE(std::filesystem::is_directory(scratch.path()));
  ASSERT_FALSE(norvo::TempDir.empty());
  EXPECT_EQ(norvo::TempDir.back(), '/');
  EXPECT_TRUE(std::filesystem::is_directory(norvo::TempDir));
  EXPECT_EQ(ClipDir, norvo::TempDir + "QXClip/");
}

}  // namespace
}  // namespace norvo
