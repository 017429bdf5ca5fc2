#include "foundation/journal_stream.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>

namespace norvo {

bool IsJournalStream(const std::string& AValue, int AFd) {
  // "device:inode", both decimal; anything else names no stream.
  std::uintmax_t device = 0;
  std::uintmax_t inode = 0;
  int used = 0;
  if (std::sscanf(AValue.c_str(), "%" SCNuMAX ":%" SCNuMAX "%n", &device, &inode, &used) != 2 ||
      static_cast<std::size_t>(used) != AValue.size() || AValue.find_first_of(" +-") != std::string::npos)
    return false;
  struct stat st {};
  if (::fstat(AFd, &st) != 0) return false;
  return static_cast<std::uintmax_t>(st.st_dev) == device && static_cast<std::uintmax_t>(st.st_ino) == inode;
}

bool JournalStreamConnected() {
  // A terminal of a user's session inherits JOURNAL_STREAM from the session manager: only the
  // stream it names, still on standard error, is the journal.
  static const bool connected = [] {
    const char* stream = std::getenv("JOURNAL_STREAM");
    return stream != nullptr && IsJournalStream(stream, STDERR_FILENO);
  }();
  return connected;
}

void WriteJournalLine(int APriority, const std::string& AText) {
  const std::string prefix = "<" + std::to_string(APriority) + ">";
  std::string text = AText;
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  std::string record = prefix;
  for (char c : text) {
    if (c == '\r') continue;
    record += c;
    if (c == '\n') record += prefix;
  }
  record += '\n';
  std::size_t done = 0;
  while (done < record.size()) {
    const ssize_t n = ::write(STDERR_FILENO, record.data() + done, record.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;  // the journal is gone: the daily log still has the line
    done += static_cast<std::size_t>(n);
  }
}

}  // namespace norvo
