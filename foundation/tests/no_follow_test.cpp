#include "foundation/no_follow.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <iterator>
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

// A replaced name holds the new bytes whatever stood there (a file, a link, a second name): what a
// link pointed to and the other name's file stay as they were, and no temporary is left beside it.
TEST_F(NoFollowTest, AReplacedFileIsWrittenFreshAndNothingBehindTheOldNameIsTouched) {
  const std::string target = Write("target", "target");
  const std::string bytes(200000, 'n');
  for (const std::string kind : {"missing", "file", "link", "second name"}) {
    SCOPED_TRACE(kind);
    const std::string name = "replaced";
    fs::remove(tmp_.file(name));
    if (kind == "file") Write(name, "old");
    if (kind == "link") fs::create_symlink(target, tmp_.file(name));
    if (kind == "second name") fs::create_hard_link(target, tmp_.file(name));
    TFileHandle dir(OpenFolderPath(AT_FDCWD, tmp_.path()));
    ASSERT_TRUE(ReplaceFileAt(dir.Get(), name, bytes, 0640)) << std::strerror(errno);
    EXPECT_FALSE(fs::is_symlink(tmp_.file(name)));
    EXPECT_EQ(fs::hard_link_count(tmp_.file(name)), 1u);
    EXPECT_EQ(fs::status(tmp_.file(name)).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    std::ifstream in(tmp_.file(name), std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), bytes);
    std::ifstream kept(target, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "target");
    std::size_t entries = 0;
    for (const auto& entry : fs::directory_iterator(tmp_.path())) entries += entry.path().filename() != "target";
    EXPECT_EQ(entries, 1u);
  }
}

// A folder that cannot take the file: false with the system's reason, and nothing left behind.
TEST_F(NoFollowTest, AReplaceThatCannotBeWrittenSaysWhyAndLeavesNoTemporary) {
  fs::create_directory(tmp_.file("replaced"));
  TFileHandle dir(OpenFolderPath(AT_FDCWD, tmp_.path()));
  EXPECT_FALSE(ReplaceFileAt(dir.Get(), "replaced", "x", 0640));
  EXPECT_EQ(errno, EISDIR);
  EXPECT_EQ(std::distance(fs::directory_iterator(tmp_.path()), fs::directory_iterator()), 1);
}

}  // namespace
}  // namespace norvo
