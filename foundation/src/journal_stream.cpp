#include "foundation/journal_stream.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace norvo {

bool JournalStreamConnected() {
  static const bool connected = [] {
    const char* stream = std::getenv("JOURNAL_STREAM");
    return stream != nullptr && *stream != '\0';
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
