#pragma once
// What the tests of a feed processor share: the test environment, a session on the demo database,
// one enabled feed in a configuration, and a run of a processor on it with its status lines.

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "connector/config_model.h"
#include "connector/connector_common.h"
#include "foundation/stop_request.h"
#include "support/connector_test_environment.h"
#include "foundation/date_time.h"
#include "retailpro/norvo_connection.h"

namespace norvo::testing {

class FeedRunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetStopRequest();
    ServiceClosing = false;
    session_.SetConnectionString(env_.ConnectionString());
    session_.Open();
    feed_ = &config_.AddFeed();
    feed_->Enabled = true;
  }
  void TearDown() override {
    ClearFixedNow();
    ResetStopRequest();
  }

  // Runs the feed once with a processor of the class; the status lines go to status_ (and to
  // onStatus_ when set), the delivered files to delivered_. True when the run completed.
  template <class TProcessor>
  bool Run() {
    TProcessor processor(feed_);
    processor.SetConnection(&session_);
    processor.SetOnStatus([this](const std::string& m, double) {
      status_.push_back(m);
      if (onStatus_) onStatus_(m);
    });
    processor.Execute();
    delivered_ = processor.DeliveredFiles();
    return processor.Completed();
  }
  // Empties the "Batch" folder: a run in the same second as an earlier one then writes the
  // same names again (the clock of these tests stands still).
  void ClearBatchFolder() {
    std::filesystem::remove_all(env_.BatchFolder());
    std::filesystem::create_directories(env_.BatchFolder());
  }
  bool StatusContains(const std::string& text) const {
    for (const auto& s : status_) {
      if (s.find(text) != std::string::npos) return true;
    }
    return false;
  }

  ConnectorTestEnvironment env_;
  TNorvoConnection session_;
  TConfig config_;
  TFeedConfig* feed_ = nullptr;
  std::vector<std::string> status_;
  std::vector<std::string> delivered_;
  std::function<void(const std::string&)> onStatus_;
};

}  // namespace norvo::testing
