#pragma once
// The process logger writing into a temporary folder for one test (at log level 9), and the
// text it wrote.
#include <string>

#include "foundation/log_routines.h"
#include "foundation/logging.h"
#include "testsupport/temp_dir.h"
#include "connector/atomic_file.h"

namespace norvo::testing {

class LogCapture {
 public:
  explicit LogCapture(const std::string& moduleName = "ConfigTest") : savedDir_(LogDir) {
    LogDir = dir_.path();
    StartGlobalLogging(moduleName, false);
    SetGlobalLogLevel(9);
  }
  ~LogCapture() {
    EndGlobalLogging();
    LogDir = savedDir_;
    SetGlobalLogLevel(1);
  }
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  // Everything written so far.
  std::string Text() const {
    GlobalLogger->WaitUntilWritten();
    return ReadWholeFile(GlobalLogger->OutputPath());
  }

 private:
  TempDir dir_;
  std::string savedDir_;
};

}  // namespace norvo::testing
