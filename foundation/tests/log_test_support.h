#pragma once
// What the logging tests share: a log file's lines, and keeping the logging module's settings
// of one test away from the others.
#include <string>
#include <vector>

#include "foundation/date_time.h"
#include "foundation/logging.h"
#include "testsupport/server_process.h"

namespace norvo::testing {

// The lines of a text with CR LF line ends (the last line may lack its end).
inline std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find("\r\n", start);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    start = end + 2;
  }
  return lines;
}

// Saves every module setting of the logging facility and puts it back when it goes; the clock
// fixed by a test is let go as well.
class LogSettingsGuard {
 public:
  LogSettingsGuard() = default;
  ~LogSettingsGuard() {
    LogDir = dir_;
    DefaultLogLevel = level_;
    DefaultLoggingEnabled = enabled_;
    DefaultQueueLimit = queueLimit_;
    DefaultFlushLimit = flushLimit_;
    LogAreaWidth = areaWidth_;
    LogFilesKept = kept_;
    SynchronousLogging = sync_;
    LogThreadIdColumn = tid_;
    LogLengthPrefix = prefix_;
    LogMachineInfo = machine_;
    TraceLogDir = trace_;
    LogWriteAttempts = attempts_;
    LogRetryDelayMs = retryDelay_;
    LogQueueFullWaitMs = queueWait_;
    LogReopenDelayMs = reopenDelay_;
    LogReopenMaxDelayMs = reopenMaxDelay_;
    ClearFixedNow();
  }
  LogSettingsGuard(const LogSettingsGuard&) = delete;
  LogSettingsGuard& operator=(const LogSettingsGuard&) = delete;

 private:
  std::string dir_ = LogDir;
  int level_ = DefaultLogLevel;
  bool enabled_ = DefaultLoggingEnabled;
  int queueLimit_ = DefaultQueueLimit;
  int flushLimit_ = DefaultFlushLimit;
  int areaWidth_ = LogAreaWidth;
  int kept_ = LogFilesKept;
  bool sync_ = SynchronousLogging;
  bool tid_ = LogThreadIdColumn;
  bool prefix_ = LogLengthPrefix;
  bool machine_ = LogMachineInfo;
  std::string trace_ = TraceLogDir;
  int attempts_ = LogWriteAttempts;
  int retryDelay_ = LogRetryDelayMs;
  int queueWait_ = LogQueueFullWaitMs;
  int reopenDelay_ = LogReopenDelayMs;
  int reopenMaxDelay_ = LogReopenMaxDelayMs;
};

}  // namespace norvo::testing
