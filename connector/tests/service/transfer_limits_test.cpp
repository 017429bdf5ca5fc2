// The real Norvo9Service against peers that hold a transfer: one that trickles its answer a byte
// at a time, and one that accepts the connection and then says nothing. The service gives up
// within its limits; a SIGTERM lets the transfer go on, and a second SIGTERM cuts it long before
// the stop's grace runs out, whatever the peer does; the feed keeps its last-run time and its
// run-immediately flag.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "connector/config_model.h"
#include "foundation/registry.h"
#include "foundation/stop_request.h"
#include "foundation/transfer_watch.h"
#include "support/service_process.h"
#include "testsupport/http_test_server.h"

namespace norvo {
namespace {

using namespace std::chrono_literals;
using testing::ServiceRun;

// A TCP port on 127.0.0.1 that accepts connections and never answers them; it counts what it took.
class SilentPeer {
 public:
  SilentPeer() {
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    EXPECT_EQ(listen(fd_, 8), 0);
    socklen_t len = sizeof a;
    getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    acceptor_ = std::thread([this] {
      for (;;) {
        const int connection = accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (connection < 0) return;  // the listener was shut down
        std::lock_guard<std::mutex> hold(lock_);
        held_.push_back(connection);
      }
    });
  }
  ~SilentPeer() {
    shutdown(fd_, SHUT_RDWR);  // ends the accept
    acceptor_.join();
    close(fd_);
    for (const int connection : held_) close(connection);
  }
  SilentPeer(const SilentPeer&) = delete;
  SilentPeer& operator=(const SilentPeer&) = delete;
  std::string hostAndPort() const { return "127.0.0.1:" + std::to_string(port_); }
  // The connections taken so far (all still held open).
  size_t accepted() {
    std::lock_guard<std::mutex> hold(lock_);
    return held_.size();
  }

 private:
  int fd_ = -1;
  int port_ = 0;
  std::mutex lock_;
  std::vector<int> held_;
  std::thread acceptor_;
};

class TransferLimitsTest : public testing::ServiceProcessTest {
 protected:
  TFeedConfig& AddFeed(TConfig& config) {
    TFeedConfig& feed = config.AddFeed();
    feed.Enabled = true;
    feed.Tablename = "Inventory";
    feed.Description = "Held";
    feed.Format = etXML;
    feed.RunImmediate = true;
    feed.ScanInterval = 1440;
    feed.Attributes.Add("ALU", "", 1);
    feed.ClientIDs.Add("1.1=C1");
    feed.ClientIDs.Add("1.2=C12");
    return feed;
  }
  void Save(TConfig& config) {
    config.LogLevel = 9;
    config.SaveToFile(configPath_);
  }
  // The speed limit at 100 bytes a second over 3 s, the feed's HTTP endpoint a peer that answers
  // 2.5 bytes a second for ever, and the service started until its first request reached it.
  void StartAgainstATrickle(testing::HttpTestServer& http, ServiceRun& service) {
    RegistryWriteInteger(SettingsKey, TransferSpeedWindowSetting, 3);
    RegistryWriteInteger(SettingsKey, TransferMinimumSpeedSetting, 100);
    http.SetTrickleResponse(200, std::string(200, 'x'), 400ms);
    TConfig config;
    AddFeed(config).RESTEndpoint = http.url("/in");
    Save(config);
    service.Start();
    ASSERT_TRUE(http.WaitForRequests(1, 60s)) << Log();
  }
  // The feed did not count as delivered: its last run and its flag stay.
  void ExpectNotDelivered() {
    auto saved = Saved();
    ASSERT_EQ(saved->Feeds.Count(), 1);
    EXPECT_EQ(saved->Feeds[0].LastRun, 0.0);
    EXPECT_TRUE(saved->Feeds[0].RunImmediate);
  }
};

TEST_F(TransferLimitsTest, AnHttpPeerThatTricklesItsAnswerIsGivenUpWithinTheSpeedLimit) {
  testing::HttpTestServer http;
  ServiceRun service(env_.AppFolder());
  StartAgainstATrickle(http, service);
  if (HasFatalFailure()) return;
  const auto asked = std::chrono::steady_clock::now();
  ASSERT_TRUE(WaitForLog("Transfer too slow: ", 1, 30s)) << Log();
  EXPECT_LT(std::chrono::steady_clock::now() - asked, 10s);
  ASSERT_TRUE(WaitForLog("did not complete at store entry \"1.1=C1\"", 1, 10s)) << Log();
  EXPECT_EQ(http.Requests().size(), 1u) << "the later store entry is not sent after a failed one";
  EXPECT_EQ(service.Terminate(), 0);
  auto saved = Saved();
  EXPECT_EQ(saved->Feeds[0].LastRun, 0.0);
}

// While a stop waits for the transfer under way, the transfer's limits still hold: a peer that
// trickles its answer is given up by the speed limit, and the service ends long before the stop's
// grace would cut it.
TEST_F(TransferLimitsTest, DuringTheStopsWaitTheSpeedLimitStillEndsATrickle) {
  testing::HttpTestServer http;
  ServiceRun service(env_.AppFolder());
  StartAgainstATrickle(http, service);
  if (HasFatalFailure()) return;
  ASSERT_EQ(kill(service.pid(), SIGTERM), 0);
  EXPECT_EQ(service.WaitForExit(std::chrono::duration_cast<std::chrono::milliseconds>(TransferStopGrace) / 2), 0)
      << Log();
  EXPECT_EQ(LogCount("Stop requested: the transfer under way"), 1u) << Log();
  EXPECT_GT(LogCount("Transfer too slow: "), 0u) << Log();
  EXPECT_EQ(LogCount("Transfer cut: "), 0u) << Log();
  EXPECT_EQ(http.Requests().size(), 1u) << "the later store entry is not sent after the stop";
  ExpectNotDelivered();
}

TEST_F(TransferLimitsTest, ASecondSigtermCutsATransferInFlightWhateverThePeerDoes) {
  testing::HttpTestServer http;
  http.SetTrickleResponse(200, std::string(200, 'x'), 1000ms);
  SilentPeer silent;
  struct Case {
    const char* kind;
    std::function<void(TFeedConfig&)> point;
    std::string inFlight;  // the log line that says the transfer has begun
    std::function<size_t()> taken;  // what the peer has taken: it holds the transfer once this grows
  } cases[] = {
      {"HTTP trickle", [&](TFeedConfig& f) { f.RESTEndpoint = http.url("/in"); }, "Uploading to REST endpoint",
       [&] { return http.Requests().size(); }},
      {"HTTP silent", [&](TFeedConfig& f) { f.RESTEndpoint = "http://" + silent.hostAndPort() + "/in"; },
       "Uploading to REST endpoint", [&] { return silent.accepted(); }},
      {"FTP silent",
       [&](TFeedConfig& f) {
         f.FTPHost = silent.hostAndPort();
         f.FTPUsername = "u";
         f.FTPPassword = "p";
       },
       "connecting to FTP server", [&] { return silent.accepted(); }},
      {"SFTP silent",
       [&](TFeedConfig& f) {
         f.SFTP = true;
         f.FTPHost = silent.hostAndPort();
         f.FTPUsername = "u";
         f.FTPPassword = "p";
       },
       "connecting to SFTP server", [&] { return silent.accepted(); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kind);
    {
      TConfig config;
      c.point(AddFeed(config));
      Save(config);
    }
    const size_t before = LogCount(c.inFlight);
    const size_t takenBefore = c.taken();
    ServiceRun service(env_.AppFolder());
    service.Start();
    ASSERT_TRUE(WaitForLog(c.inFlight, before + 1, 60s)) << Log();
    // The peer holds the transfer: the service waits on it when the signal comes.
    ASSERT_TRUE(testing::WaitFor([&] { return c.taken() > takenBefore; }, 60s)) << Log();
    // The first SIGTERM lets the transfer go on; the second cuts it, well before the grace ends.
    const size_t stops = LogCount("Stop requested: the transfer under way");
    ASSERT_EQ(kill(service.pid(), SIGTERM), 0);
    ASSERT_TRUE(WaitForLog("Stop requested: the transfer under way", stops + 1, 30s)) << Log();
    const size_t cuts = LogCount("Transfer cut: the service is stopping");
    EXPECT_EQ(service.Terminate(std::chrono::duration_cast<std::chrono::milliseconds>(TransferStopGrace) / 2), 0)
        << Log();
    EXPECT_GT(LogCount("Transfer cut: the service is stopping"), cuts) << Log();
    ExpectNotDelivered();
  }
}

}  // namespace
}  // namespace norvo
