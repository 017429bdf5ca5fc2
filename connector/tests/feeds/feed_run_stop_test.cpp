// A feed run that the stop request ends: while the read of a store entry opens, while its rows are
// read, or between two store entries. A stop is no failure: no ERROR line and no error
// notification, one line at log level 0 that names the store entries left for the feed's next run,
// no batch file left behind, and the feed's last-run where it was.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "feeds/inventory_feed_processor.h"
#include "foundation/date_time.h"
#include "foundation/log_routines.h"
#include "foundation/logging.h"
#include "foundation/stop_request.h"
#include "support/connector_test_environment.h"
#include "support/feed_run_test.h"
#include "testsupport/http_test_server.h"
#include "testsupport/log_capture.h"

namespace norvo {
namespace {

using testing::Count;
using testing::FileNames;

// The inventory processor, with the stop requested at a chosen point of the read.
class TStoppedInventoryProcessor : public TInventoryFeedProcessor {
 public:
  using TInventoryFeedProcessor::TInventoryFeedProcessor;
  // The stop comes as the read's SQL is made (the read then opens on a stopped session).
  static inline bool StopAtOpen = false;
  // The stop comes as the chunk file of this number is opened, while the rows are read (0: never).
  static inline int StopAtChunk = 0;

 protected:
  std::string ConstructSQL() override {
    if (StopAtOpen) RequestStop();
    return TInventoryFeedProcessor::ConstructSQL();
  }
  void OpenBatchFile() override {
    if (++chunks_ == StopAtChunk) RequestStop();
    TInventoryFeedProcessor::OpenBatchFile();
  }

 private:
  int chunks_ = 0;
};

class FeedRunStopTest : public testing::FeedRunTest {
 protected:
  void SetUp() override {
    FeedRunTest::SetUp();
    feed_->Tablename = "Inventory";
    feed_->Description = "Stock";
    feed_->Format = etCSV;
    feed_->ChunkExport = true;
    feed_->ChunkSize = 5;
    feed_->Attributes.Add("Item Sid", "", 1);
    feed_->Attributes.Add("ALU", "", 2);
    feed_->ClientIDs.Add("1.1=C1");
    feed_->ClientIDs.Add("2.1=C2");
    feed_->RESTEndpoint = http_.url("/in");
    SetFixedNow(EncodeDateTime(2030, 1, 2, 3, 4, 5, 600));
  }

  testing::HttpTestServer http_;
};

TEST_F(FeedRunStopTest, AStopIsNoFailureAndNamesTheStoreEntriesLeftForTheNextRun) {
  const struct {
    const char* What;
    std::function<void()> Arrange;
    std::string Line;     // the level-0 line of the stop
    bool FirstDelivered;  // the first store entry's files went out before the stop
  } cases[] = {
      {"the read opens", [] { TStoppedInventoryProcessor::StopAtOpen = true; },
       "stopped while exporting store entry \"1.1=C1\"; store entries \"1.1=C1\", \"2.1=C2\" wait", false},
      {"the rows are read", [] { TStoppedInventoryProcessor::StopAtChunk = 2; },
       "stopped while exporting store entry \"1.1=C1\"; store entries \"1.1=C1\", \"2.1=C2\" wait", false},
      {"the first entry is delivered",
       [this] {
         onStatus_ = [](const std::string& AMessage) {
           if (AMessage.find("files delivered") != std::string::npos) RequestStop();
         };
       },
       "stopped before store entry \"2.1=C2\"; store entry \"2.1=C2\" waits", true},
  };
  const TDateTime lastRun = EncodeDateTime(2001, 1, 1, 0, 0, 0, 0);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.What);
    feed_->LastRun = lastRun;
    ResetStopRequest();
    ClearBatchFolder();
    TStoppedInventoryProcessor::StopAtOpen = false;
    TStoppedInventoryProcessor::StopAtChunk = 0;
    c.Arrange();
    const size_t notesBefore = env_.support().Received().size();
    testing::LogCapture log("FeedRunStop");
    EXPECT_FALSE(Run<TStoppedInventoryProcessor>());
    onStatus_ = nullptr;

    const std::string text = log.Text();
    EXPECT_EQ(text.find(LogTagError), std::string::npos) << text;
    const std::string line = "Service is closing: feed \"Stock\" (Inventory) " + c.Line +
                             " for the feed's next run, and its last-run stays as it was";
    EXPECT_EQ(Count(text, line), 1u) << text;
    const auto at = text.find(line);
    ASSERT_NE(at, std::string::npos);
    EXPECT_NE(text.rfind(LogTagWarning, at), std::string::npos);
    EXPECT_TRUE(StatusContains(line)) << ::testing::PrintToString(status_);

    const auto notes = env_.support().Received();
    for (size_t i = notesBefore; i < notes.size(); ++i) {
      EXPECT_NE(notes[i].Field("LogType"), "ERROR") << notes[i].Field("LogMessage");
      EXPECT_NE(notes[i].Field("LogType"), "EXCEPTION") << notes[i].Field("LogMessage");
    }
    EXPECT_EQ(!delivered_.empty(), c.FirstDelivered);
    for (const std::string& file : delivered_) EXPECT_NE(file.find("C1"), std::string::npos) << file;
    EXPECT_EQ(feed_->LastRun, lastRun);
    for (const std::string& name : FileNames(env_.BatchFolder()))
      EXPECT_NE(name.front(), '.') << "a stopped export's temporary stays: " << name;
  }
}

}  // namespace
}  // namespace norvo
