#include "foundation/no_follow.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <string>

#include "testsupport/temp_dir.h"

namespace norvo {
namespace {

namespace fs = std::filesystem;

class NoFollowTest : public ::testing::Test {
 protected:
  std::string Write(const std::string& name, const std::string& content) {
    std::ofstream(tmp_.file(name), std::ios::binary) << content;
    return tmp_.file(name);
  }
  testing::TempDir tmp_;
};

// The reasons of a refused open name the path; a file that is not there gives the system's words.
TEST_F(NoFollowTest, TheReasonOfARefusedOpenSaysWhatStandsUnderTheName) {
  const std::string file = Write("file", "x");
  fs::create_symlink(file, tmp_.file("link"));
  fs::create_directory(tmp_.file("folder"));
  ASSERT_EQ(::mkfifo(tmp_.file("fifo").c_str(), 0600), 0);
  const struct {
    std::string name;
    std::string reason;
  } cases[] = {
      {"link", "\"" + tmp_.file("link") + "\" is not a regular file"},
      {"folder", "\"" + tmp_.file("folder") + "\" is not a regular file"},
      {"fifo", "\"" + tmp_.file("fifo") + "\" is not a regular file"},
      {"missing", "No such file or directory"},
  };
  for (const auto& c : cases) {
    const std::string path = tmp_.file(c.name);
    const int fd = OpenRegularFile(AT_FDCWD, path, O_RDONLY);
    const int err = errno;
    EXPECT_EQ(fd, -1) << c.name;
    EXPECT_EQ(OpenFailureReason(path, err), c.reason) << c.name;
  }
}

}  // namespace
}  // namespace norvo
