#pragma once
// The process logger (GlobalLogger) writing into a temporary folder at log level 9 while the
// object lives, and the text it wrote. The log folder and the default log level are put back
// when the object goes.
//
//   norvo::testing::LogCapture log("FeedTest");   // the module name the log file is named after
//   ... run code that logs ...
//   EXPECT_NE(log.Text().find("expected line"), std::string::npos);
#include <string>

#include "testsupport/temp_dir.h"

namespace norvo::testing {

class LogCapture {
 public:
  explicit LogCapture(const std::string& moduleName);
  ~LogCapture();
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  // Everything written so far (waits until the logger has written what it was given).
  std::string Text() const;

 private:
  TempDir dir_;
  std::string savedDir_;
  int savedLevel_ = 0;
};

}  // namespace norvo::testing
