// The configurator and the real Norvo9Service program share the configuration file: neither
// loses what the other wrote.
#include <chrono>
#include <filesystem>
#include <thread>

#include "connector/connector_common.h"
#include "foundation/date_time.h"
#include "support/window_test.h"
#include "testsupport/http_test_server.h"
#include "testsupport/server_process.h"

namespace norvo {
namespace {

using namespace std::chrono_literals;
using testing::ServerProcess;

// A fixed early last run given to every feed. A later value in the file is the sign that the
// service ran the feed.
const TDateTime kOldRun = EncodeDateTime(2020, 1, 1, 0, 0, 0, 0);

class ServiceMergeTest : public testing::WindowTest {
 protected:
  void SetUp() override {
    RegistryWriteInteger(SettingsKey, "OracleSettleSeconds", 0);
    // Support notifications go to a port where nothing listens.
    RegistryWriteString(SettingsKey, "SupportHost", "127.0.0.1");
    RegistryWriteString(SettingsKey, "SupportPort", std::to_string(testing::PickFreePort()));
    exe_ = appDir_ + "Norvo9Service";
    // Overwriting keeps copy_file from throwing when a copy is already there from an earlier test.
    std::filesystem::copy_file(NORVO_SERVICE_PROGRAM, exe_, std::filesystem::copy_options::overwrite_existing);
  }
  // The service's output goes to service.out, which failed waits print.
  void StartService() { service_.Start({exe_, "console"}, appDir_ + "service.out"); }

  // Builds an enabled XML inventory feed with one attribute and one client ID. It returns the feed
  // so the caller can set more on it, such as RunImmediate.
  TFeedConfig& AddStockFeed(TConfig& config, const std::string& description) {
    TFeedConfig& f = config.AddFeed();
    f.Enabled = true;
    f.Tablename = "Inventory";
    f.Description = description;
    f.Format = etXML;
    f.SchedType = stInterval;
    f.ScanInterval = 1440;
    f.LastRun = kOldRun;
    f.Attributes.Add("Item Sid", "", 1);
    f.ClientIDs.Add("1.1=C1");
    return f;
  }
  // Waits until the file shows the feed's run recorded (its last run moved, its request cleared).
  bool WaitForRun(int feed, std::chrono::milliseconds timeout = 60s) {
    return testing::WaitUntil(
        [&] {
          // Any exception while reading the file counts as "not yet", so the wait keeps polling
          // until the timeout.
          try {
            auto saved = Saved();
            // The count is checked before the feed is indexed.
            return saved->Feeds.Count() > feed && saved->Feeds[feed].LastRun > kOldRun &&
                   !saved->Feeds[feed].RunImmediate;
          } catch (...) {
            return false;
          }
        },
        timeout);
  }

  std::string exe_;
  ServerProcess service_;
};

TEST_F(ServiceMergeTest, ARunDuringTheSessionKeepsItsLastRunWhenTheConfiguratorSaves) {
  TConfig config;
  AddStockFeed(config, "Stock").RunImmediate = true;
  WriteConfig(config);
  Open();  // the window holds the file as it was before the run
  StartService();
  ASSERT_TRUE(WaitForRun(0)) << testing::ReadWholeFile(appDir_ + "service.out");
  // The run time the service wrote, which the configurator's later save must keep.
  const TDateTime serviceRun = Saved()->Feeds[0].LastRun;
  ClickFeed(0);
  Type(w().edtDescription, "Stock renamed");
  Click(w().btnSaveFeedEdits);
  // A global setting is changed together with the feed, so the save merges both.
  w().spnLoggingLevel->setValue(6);
  Click(w().btnSave);
  auto saved = Saved();
  EXPECT_EQ(saved->Feeds[0].Description, "Stock renamed");
  EXPECT_EQ(saved->LogLevel, 6);
  EXPECT_EQ(saved->Feeds[0].LastRun, serviceRun);
  EXPECT_FALSE(saved->Feeds[0].RunImmediate);
  service_.Stop();
}

TEST_F(ServiceMergeTest, AConfiguratorSaveDuringARunSurvivesTheServicesSave) {
  testing::HttpTestServer http;
  http.SetResponse(200, "OK", 3s);  // the run waits on its upload while the configurator saves
  TConfig config;
  TFeedConfig& feed = AddStockFeed(config, "Uploaded");
  feed.RESTEndpoint = http.url("/upload");
  feed.RunImmediate = true;
  WriteConfig(config);
  Open();
  StartService();
  // The first upload request shows that the run is in progress and waiting on the slow reply.
  ASSERT_TRUE(http.WaitForRequests(1, 60s)) << testing::ReadWholeFile(appDir_ + "service.out");
  // Adding a feed during the run makes the configurator's save add feed 1 while the service still
  // holds feed 0.
  Click(w().btnAddFeed);
  Type(w().edtDescription, "Added during the run");
  Click(w().btnSaveFeedEdits);
  w().spnLoggingLevel->setValue(3);
  Click(w().btnSave);
  ASSERT_TRUE(WaitForRun(0)) << testing::ReadWholeFile(appDir_ + "service.out");
  auto saved = Saved();
  // Both feeds must be left after the service's save, so the service has not overwritten the
  // configurator's added feed.
  ASSERT_EQ(saved->Feeds.Count(), 2);
  EXPECT_EQ(saved->Feeds[1].Description, "Added during the run");
  EXPECT_EQ(saved->LogLevel, 3);
  EXPECT_GT(saved->Feeds[0].LastRun, kOldRun);
  service_.Stop();
}

}  // namespace
}  // namespace norvo
