/*
 * Tests WriteJournalLine and IsJournalStream. WriteJournalLine writes a record to standard error
 * with the priority in angle brackets at the start of every line. IsJournalStream checks that a
 * "device:inode" text names the file open on a given descriptor. The written output is caught by
 * pointing standard error at a temporary file.
 */
#include "foundation/journal_stream.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>

#include <fstream>
#include <sstream>

#include "testsupport/temp_dir.h"

namespace norvo {
namespace {

// What WriteJournalLine puts on standard error, caught in a file.
std::string JournalText(int APriority, const std::string& AText) {
  testing::TempDir dir;
  const std::string path = dir.file("stderr");
  // Standard error is saved, redirected to the file for the one call, and restored before reading,
  // so later failures still print normally.
  const int saved = ::dup(STDERR_FILENO);
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  ::dup2(fd, STDERR_FILENO);
  ::close(fd);
  WriteJournalLine(APriority, AText);
  ::dup2(saved, STDERR_FILENO);
  ::close(saved);
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(JournalStream, EveryLineOfARecordCarriesItsPriority) {
  struct Case {
    int priority;
    const char* text;
    const char* written;
  };
  const Case cases[] = {
      {JournalPriorityError, "Feed failed", "<3>Feed failed\n"},
      {JournalPriorityWarning, "first\nsecond", "<4>first\n<4>second\n"},
      {JournalPriorityInfo, "dos\r\nline\r\n", "<6>dos\n<6>line\n"},
      {JournalPriorityInfo, "", "<6>\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(JournalText(c.priority, c.text), c.written) << c.text;
}

// Only the stream JOURNAL_STREAM names is the journal: a terminal that inherited the variable, or
// a value that is not "device:inode", is not.
TEST(JournalStream, TheNamedStreamMustBeTheOneOpen) {
  testing::TempDir dir;
  const int fd = ::open(dir.file("stream").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  ASSERT_GE(fd, 0);
  const int other = ::open(dir.file("other").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  ASSERT_GE(other, 0);
  struct stat st {};
  ASSERT_EQ(::fstat(fd, &st), 0);
  // Device and inode are written as unsigned decimals to build the expected "device:inode" text.
  const std::string dev = std::to_string(static_cast<std::uintmax_t>(st.st_dev));
  const std::string ino = std::to_string(static_cast<std::uintmax_t>(st.st_ino));
  struct Case {
    std::string value;
    int fd;
    bool journal;
  };
  const Case cases[] = {
      {dev + ":" + ino, fd, true},
      {dev + ":" + ino, other, false},
      {dev + ":" + std::to_string(static_cast<std::uintmax_t>(st.st_ino) + 1), fd, false},
      {"8:12345", fd, false},
      {"", fd, false},
      {dev, fd, false},
      {dev + ":" + ino + "x", fd, false},
      {dev + ":" + ino, -1, false},
  };
  for (const Case& c : cases) EXPECT_EQ(IsJournalStream(c.value, c.fd), c.journal) << c.value << " on " << c.fd;
  ::close(fd);
  ::close(other);
}

}  // namespace
}  // namespace norvo
