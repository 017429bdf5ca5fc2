#include "foundation/stop_request.h"
#include "foundation/transfer_watch.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <string>
#include <thread>

namespace norvo {
namespace {

using namespace std::chrono_literals;

// Whether the thread is blocked in the system call: the kernel names the call a thread waits in
// as the first number of /proc/self/task/<tid>/syscall.
bool WaitsInSyscall(pid_t ATid, long ACall) {
  std::ifstream in("/proc/self/task/" + std::to_string(ATid) + "/syscall");
  long call = -1;
  return static_cast<bool>(in >> call) && call == ACall;
}

// Waits until the thread is blocked in the system call; false when that did not come about.
bool WaitUntilBlockedIn(const std::atomic<pid_t>& ATid, long ACall) {
  const auto end = std::chrono::steady_clock::now() + 30s;
  while (std::chrono::steady_clock::now() < end) {
    if (ATid.load() > 0 && WaitsInSyscall(ATid.load(), ACall)) return true;
    std::this_thread::sleep_for(1ms);  // each look reads /proc
  }
  return false;
}

class StopHookThreadedTest : public ::testing::Test {
 protected:
  void SetUp() override { ResetStopRequest(); }
  void TearDown() override {
    ResetStopRequest();
    ServiceClosing = false;
  }
};

TEST_F(StopHookThreadedTest, TheStopRequestEndsABlockingReadThroughItsHook) {
  int pair[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
  std::atomic<bool> returned{false};
  std::atomic<long> got{-1};
  std::atomic<pid_t> readerTid{0};
  {
    TStopHook hook([fd = pair[0]] { shutdown(fd, SHUT_RDWR); });
    std::thread reader([&] {
      readerTid = gettid();
      char c = 0;
      got = static_cast<long>(recv(pair[0], &c, 1, 0));  // the peer never writes
      returned = true;
    });
    // The stop comes while the read is blocked, not before it begins.
    EXPECT_TRUE(WaitUntilBlockedIn(readerTid, SYS_recvfrom)) << "the reader never blocked in its read";
    EXPECT_FALSE(returned.load());
    std::thread stopper([] { RequestStop(); });
    stopper.join();
    reader.join();
  }
  EXPECT_TRUE(returned.load());
  EXPECT_EQ(got.load(), 0);
  // A hook made after the stop runs at once; one that is gone runs no more.
  int runs = 0;
  { TStopHook late([&] { ++runs; }); }
  EXPECT_EQ(runs, 1);
  RequestStop();
  EXPECT_EQ(runs, 1);
  close(pair[0]);
  close(pair[1]);
}

// A stop does not end a transfer: its watch and its cut hook let it go on until the transfers are
// cut, by the grace running out or at once (a second stop signal).
TEST_F(StopHookThreadedTest, TransfersGoOnAfterTheStopAndEndWhenTheyAreCut) {
  struct Case {
    const char* name;
    std::chrono::milliseconds grace;
    bool cutByHand;
  } cases[] = {{"cut at once", std::chrono::hours(1), true}, {"the grace runs out", 300ms, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ResetStopRequest();
    std::atomic<int> cutHookRuns{0};
    int stopHookRuns = 0;
    TTransferCutHook cutHook([&] { ++cutHookRuns; });
    TStopHook stopHook([&] { ++stopHookRuns; });
    TTransferWatch watch(0, &TransfersCut);
    RequestStop(c.grace);
    EXPECT_TRUE(StopRequested());
    EXPECT_EQ(stopHookRuns, 1) << "a stop hook (a query) ends at the stop";
    EXPECT_FALSE(TransfersCut());
    EXPECT_EQ(cutHookRuns.load(), 0);
    EXPECT_TRUE(watch.Check(1)) << watch.Reason();
    // A second request neither cuts nor starts the grace again.
    RequestStop(1ms);
    EXPECT_FALSE(TransfersCut());
    if (c.cutByHand) CutTransfers();
    const auto end = std::chrono::steady_clock::now() + 30s;
    while (cutHookRuns.load() == 0 && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(10ms);
    ASSERT_TRUE(TransfersCut());
    EXPECT_EQ(cutHookRuns.load(), 1);
    EXPECT_FALSE(watch.Check(2));
    EXPECT_TRUE(watch.Cut());
    EXPECT_EQ(watch.Reason(), "Transfer cut: the service is stopping and waited no longer for it");
    // A hook made after the cut runs at once.
    int late = 0;
    { TTransferCutHook after([&] { ++late; }); }
    EXPECT_EQ(late, 1);
  }
  ResetStopRequest();
  EXPECT_FALSE(TransfersCut());
}

TEST(StopRequest, ResetClearsTheRequestAndTheClosingFlagSoANewRunStartsClean) {
  ResetStopRequest();
  RequestStop();
  EXPECT_TRUE(StopRequested());
  EXPECT_TRUE(ServiceClosing.load());
  const auto started = std::chrono::steady_clock::now();
  EXPECT_TRUE(WaitForStop(std::chrono::seconds(30)));
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));

  ResetStopRequest();
  EXPECT_FALSE(StopRequested());
  EXPECT_FALSE(ServiceClosing.load());
  EXPECT_FALSE(WaitForStop(std::chrono::milliseconds(1)));
}

}  // namespace
}  // namespace norvo
