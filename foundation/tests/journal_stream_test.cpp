#include "foundation/journal_stream.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "testsupport/temp_dir.h"

namespace norvo {
namespace {

// What WriteJournalLine puts on standard error, caught in a file.
std::string JournalText(int APriority, const std::string& AText) {
  testing::TempDir dir;
  const std::string path = dir.file("stderr");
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

}  // namespace
}  // namespace norvo
