// The real Norvo9Service stopped with SIGTERM while the first of a feed's two store entries is
// being delivered, at several moments of its transfer: the HTTP endpoint has the whole file and
// holds its answer, the FTP server is still taking the data, the FTP or SFTP server has renamed
// the file and holds the answer to the rename. Each time the transfer completes and the entry is
// recorded as delivered, the second entry is neither exported nor sent, and after a restart every
// entry's rows have arrived exactly once.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <regex>
#include <string>

#include "connector/config_model.h"
#include "support/service_process.h"
#include "testsupport/ftp_test_server.h"
#include "testsupport/http_test_server.h"
#include "testsupport/sftp_test_server.h"

namespace norvo {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::ReadWholeFile;
using testing::ServiceRun;
using testing::WaitFor;

enum class TVia { Http, Ftp, Sftp };

struct Moment {
  const char* Id;
  TVia Via;
  long long FtpUploadBytesPerSecond;  // FTP: the data goes up this slowly (0: at once)
  long long HoldMs;                   // the answer (HTTP) or the rename's answer (FTP, SFTP) is held this long
};

const Moment kMoments[] = {
    {"HttpAnswerHeld", TVia::Http, 0, 3000},
    {"FtpDataUnderWay", TVia::Ftp, 2048, 0},
    {"FtpRenameAnswerHeld", TVia::Ftp, 0, 3000},
    {"SftpRenameHeld", TVia::Sftp, 0, 3000},
};

void PrintTo(const Moment& AMoment, std::ostream* os) { *os << AMoment.Id; }

// A data row of the batch files: it carries the item's identifier (many digits).
const std::regex kDataRow(".*[0-9]{15,}.*");

class StopDuringDeliveryTest : public testing::ServiceProcessTest, public ::testing::WithParamInterface<Moment> {
 protected:
  void SetUp() override {
    ServiceProcessTest::SetUp();
    const Moment& m = GetParam();
    switch (m.Via) {
      case TVia::Http:
        http_ = std::make_unique<testing::HttpTestServer>();
        http_->SetResponse(200, "OK", std::chrono::milliseconds(m.HoldMs));
        break;
      case TVia::Ftp:
        ftp_ = std::make_unique<testing::FtpTestServer>(
            testing::FtpServerOptions{.uploadBytesPerSecond = m.FtpUploadBytesPerSecond, .renameAnswerDelayMs = m.HoldMs});
        break;
      case TVia::Sftp:
        sftp_ = std::make_unique<testing::SftpTestServer>();
        sftp_->MakeDir("in");
        sftp_->HoldRenames(std::chrono::milliseconds(m.HoldMs));
        break;
    }
  }

  void WriteConfig() {
    TConfig config;
    config.LogLevel = 9;
    TFeedConfig& feed = testing::AddTwoStoreCsvFeed(config, "Stopped", "stop_[CLIENTID]");
    if (http_) feed.RESTEndpoint = http_->url("/in");
    if (ftp_) {
      feed.FTPHost = ftp_->hostAndPort();
      feed.FTPUsername = ftp_->user();
      feed.FTPPassword = ftp_->password();
    }
    if (sftp_) {
      feed.SFTP = true;
      feed.FTPHost = sftp_->hostAndPort();
      feed.FTPUsername = sftp_->user();
      feed.FTPPassword = sftp_->password();
      feed.FTPDirectory = "in";
    }
    config.SaveToFile(configPath_);
  }

  // The moment of the first entry's transfer at which the stop comes has been reached.
  bool AtTheMoment() const {
    const Moment& m = GetParam();
    if (http_) return !http_->Requests().empty();  // the whole body arrived; the answer is held
    if (ftp_ && m.FtpUploadBytesPerSecond > 0) return ftp_->Exists(".stop_C1.csv.part");
    if (ftp_) return ftp_->Exists("stop_C1.csv");  // renamed; the answer is held
    return sftp_->Exists("in/stop_C1.csv");
  }

  // Collects the rows that reached the partner since the last harvest (the service is not running).
  void Harvest() {
    if (http_) {
      const auto requests = http_->Requests();
      for (size_t i = requestsSeen_; i < requests.size(); ++i) {
        const std::string& body = requests[i].body;
        std::smatch m;
        ASSERT_TRUE(std::regex_search(body, m, std::regex("filename=\"([^\"]+)\""))) << body;
        const std::string boundary =
            requests[i].Header("Content-Type").substr(requests[i].Header("Content-Type").find("boundary=") + 9);
        const size_t start = body.find("\r\n\r\n", m.position(0)) + 4;
        const size_t end = body.rfind("\r\n--" + boundary);
        ASSERT_NE(end, std::string::npos) << body;
        Count(m[1], body.substr(start, end - start));
      }
      requestsSeen_ = requests.size();
      return;
    }
    const std::string folder = ftp_ ? ftp_->home() : sftp_->root() + "in/";
    for (const std::string& name : testing::FileNames(folder)) {
      if (name.rfind("stop_", 0) != 0) continue;  // an upload's hidden temporary
      Count(name, ReadWholeFile(folder + name));
      fs::remove(folder + name);
    }
  }
  void Count(const std::string& AName, const std::string& AContent) {
    const std::string client = AName.substr(5, AName.find('.') - 5);
    std::istringstream lines(AContent);
    std::string line;
    while (std::getline(lines, line)) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (std::regex_match(line, kDataRow)) ++arrived_[{client, line}];
    }
  }

  std::unique_ptr<testing::HttpTestServer> http_;
  std::unique_ptr<testing::FtpTestServer> ftp_;
  std::unique_ptr<testing::SftpTestServer> sftp_;
  size_t requestsSeen_ = 0;
  std::map<std::pair<std::string, std::string>, int> arrived_;
};

TEST_P(StopDuringDeliveryTest, TheTransferUnderWayCompletesTheNextEntryWaitsAndEachRowArrivesOnce) {
  WriteConfig();
  {
    ServiceRun service(env_.AppFolder());
    service.Start();
    ASSERT_TRUE(WaitFor([&] { return AtTheMoment(); }, 90s)) << Log();
    // Well inside the stop's grace: the service ends once the transfer under way is done.
    EXPECT_EQ(service.Terminate(50s), 0) << Log();
  }
  const std::string firstRun = Log();
  EXPECT_NE(firstRun.find("Stop requested: the transfer under way"), std::string::npos) << firstRun;
  EXPECT_EQ(firstRun.find("Transfer cut"), std::string::npos) << firstRun;
  EXPECT_EQ(firstRun.find("did not complete"), std::string::npos) << firstRun;
  EXPECT_EQ(firstRun.find("Processing feed for subsidiary 2"), std::string::npos)
      << "the next store entry began after the stop\n"
      << firstRun;
  {
    auto saved = Saved();
    EXPECT_EQ(saved->Feeds[0].LastRun, 0.0) << "a run cut short keeps the last-run";
    EXPECT_TRUE(saved->Feeds[0].RunImmediate) << "a run cut short keeps its flag";
  }
  Harvest();
  size_t first = 0;
  for (const auto& [row, times] : arrived_) first += row.first == "C1";
  EXPECT_GT(first, 0u) << "the first store entry's rows did not arrive before the stop";

  // The restart runs the feed to its end.
  {
    ServiceRun service(env_.AppFolder());
    service.Start();
    EXPECT_TRUE(WaitFor([&] { return Saved()->Feeds[0].LastRun > 0; }, 90s)) << Log();
    EXPECT_EQ(service.Terminate(50s), 0);
  }
  Harvest();
  size_t second = 0;
  for (const auto& [row, times] : arrived_) {
    second += row.first == "C2";
    EXPECT_EQ(times, 1) << "store " << row.first << ", row " << row.second << " arrived " << times << " times";
  }
  EXPECT_GT(second, 0u) << "the second store entry's rows did not arrive";
}

INSTANTIATE_TEST_SUITE_P(Moments, StopDuringDeliveryTest, ::testing::ValuesIn(kMoments),
                         [](const ::testing::TestParamInfo<Moment>& info) { return std::string(info.param.Id); });

}  // namespace
}  // namespace norvo
