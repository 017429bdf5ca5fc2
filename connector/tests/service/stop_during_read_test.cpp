// The real Norvo9Service stopped with SIGTERM while a feed's rows are being read from a demo
// database of 300,000 items: the read is cancelled, and that is a stop, not a failure. The log says
// at level 0 that the stop came and which store entries wait for the next start, and holds no
// ERROR line; the support service hears of no error; the next start delivers every row once.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>

#include "connector/config_model.h"
#include "retailpro/demo_database.h"
#include "support/service_process.h"
#include "testsupport/ftp_test_server.h"

namespace norvo {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::Count;
using testing::ServiceRun;
using testing::StartsWith;
using testing::WaitFor;

// How every item's identifier begins (kDemoItemSidBase plus its number).
const std::string kItemSidStart = std::to_string(kDemoItemSidBase).substr(0, 12);

class StopDuringReadTest : public testing::ServiceProcessTest {
 protected:
  void SetUp() override {
    ServiceProcessTest::SetUp();
    // Large enough that the first store entry's read is well under way when the stop comes.
    TDemoDatabaseOptions options;
    options.Items = 300000;
    options.Customers = 20;
    options.Invoices = 20;
    CreateDemoDatabase(env_.DatabasePath(), options);
    TConfig config;
    config.LogLevel = 0;  // the log holds only what every log keeps
    TFeedConfig& feed = testing::AddTwoStoreCsvFeed(config, "Stock", "read_[CLIENTID]");
    feed.FTPHost = ftp_.hostAndPort();
    feed.FTPUsername = ftp_.user();
    feed.FTPPassword = ftp_.password();
    config.SaveToFile(configPath_);
  }

  // True once the first store entry's batch file holds rows while it is still being written: the
  // rows are being read.
  bool ReadUnderWay() const {
    std::error_code ec;
    for (fs::directory_iterator it(env_.BatchFolder(), ec), end; !ec && it != end; it.increment(ec)) {
      const std::string name = it->path().filename().string();
      if (StartsWith(name, ".read_C1.csv") && name.size() > 5 && name.substr(name.size() - 5) == ".part" &&
          fs::file_size(it->path(), ec) > 0 && !ec)
        return true;
    }
    return false;
  }

  // Every data row (one that names an item) the FTP server holds, by store and text, with how often
  // it arrived.
  std::map<std::pair<std::string, std::string>, int> Arrived() const {
    std::map<std::pair<std::string, std::string>, int> rows;
    for (const std::string& name : ftp_.List()) {
      if (!StartsWith(name, "read_")) continue;  // an upload's hidden temporary
      const std::string client = name.substr(5, name.find('.') - 5);
      std::istringstream lines(ftp_.ReadFile(name));
      std::string line;
      while (std::getline(lines, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.find(kItemSidStart) != std::string::npos) ++rows[{client, line}];
      }
    }
    return rows;
  }

  testing::FtpTestServer ftp_;
};

TEST_F(StopDuringReadTest, AStopWhileRowsAreReadIsNoErrorAndTheNextStartDeliversEachRowOnce) {
  {
    ServiceRun service(env_.AppFolder());
    service.Start();
    ASSERT_TRUE(WaitFor([&] { return ReadUnderWay(); }, 120s)) << Log();
    EXPECT_EQ(service.Terminate(), 0) << Log();
  }
  const std::string log = Log();
  EXPECT_EQ(log.find(LogTagError), std::string::npos) << "a stop is no error\n" << log;
  EXPECT_EQ(Count(log, "Service is closing: feed \"Stock\" (Inventory) stopped while exporting store entry "
                       "\"1.1=C1\"; store entries \"1.1=C1\", \"2.1=C2\" wait for the feed's next run, and its "
                       "last-run stays as it was"),
            1u)
      << log;
  for (const auto& request : env_.support().Received()) {
    EXPECT_NE(request.Field("LogType"), "ERROR") << request.Field("LogMessage");
    EXPECT_NE(request.Field("LogType"), "EXCEPTION") << request.Field("LogMessage");
  }
  EXPECT_TRUE(Arrived().empty()) << "nothing of the stopped read is sent";
  {
    auto saved = Saved();
    EXPECT_EQ(saved->Feeds[0].LastRun, 0.0) << "a run cut short keeps the last-run";
    EXPECT_TRUE(saved->Feeds[0].RunImmediate) << "a run cut short keeps its flag";
  }
  for (const std::string& name : testing::FileNames(env_.BatchFolder()))
    EXPECT_FALSE(StartsWith(name, ".read_")) << "the stopped export's temporary stays: " << name;

  // The next start runs the feed to its end: each row arrives once.
  {
    ServiceRun service(env_.AppFolder());
    service.Start();
    EXPECT_TRUE(WaitFor([&] { return Saved()->Feeds[0].LastRun > 0; }, 180s)) << Log();
    EXPECT_EQ(service.Terminate(), 0);
  }
  std::map<std::string, size_t> perStore;
  for (const auto& [row, times] : Arrived()) {
    ++perStore[row.first];
    EXPECT_EQ(times, 1) << "store " << row.first << ", row " << row.second << " arrived " << times << " times";
  }
  EXPECT_GT(perStore["C1"], 100000u);
  EXPECT_GT(perStore["C2"], 10000u);
}

}  // namespace
}  // namespace norvo
