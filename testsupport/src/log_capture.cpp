/*
 * Redirects the global log into a temporary folder at level 9 for one test, and puts the previous
 * folder and default level back when destroyed; Text waits for pending writes before reading the
 * log file.
 */
#include "testsupport/log_capture.h"

#include "foundation/log_routines.h"
#include "foundation/logging.h"
#include "testsupport/server_process.h"

namespace norvo::testing {

LogCapture::LogCapture(const std::string& moduleName) : savedDir_(LogDir), savedLevel_(DefaultLogLevel) {
  LogDir = dir_.path();
  StartGlobalLogging(moduleName, false);
  SetGlobalLogLevel(9);
}

LogCapture::~LogCapture() {
  EndGlobalLogging();
  LogDir = savedDir_;
  DefaultLogLevel = savedLevel_;
}

std::string LogCapture::Text() const {
  GlobalLogger->WaitUntilWritten();
  return ReadWholeFile(GlobalLogger->OutputPath());
}

}  // namespace norvo::testing
