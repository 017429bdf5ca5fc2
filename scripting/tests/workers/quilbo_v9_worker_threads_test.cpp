#include "workers/quilbo_v9_worker_threads.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "common/quilbo_script_language_common.h"
#include "testsupport/log_capture.h"
#include "testsupport/server_process.h"

namespace norvo {
namespace {

using namespace std::chrono_literals;

bool Contains(const testing::LogCapture& log, const std::string& text) {
  return log.Text().find(text) != std::string::npos;
}

// A processor whose OPEN( raises what the test asks for, and whose GETVALUE( waits until released.
class OutcomeProcessor : public TQuilboScriptLanguageCommon {
 public:
  enum class Raise { None, Script404, Passthrough, Plain, Foreign };
  explicit OutcomeProcessor(Raise ARaise = Raise::None) : FRaise(ARaise) {}
  std::string Process_OPEN(const std::string&) override {
    switch (FRaise) {
      case Raise::Script404: throw EQuilboScriptException(404, "Not Found", "no such record");
      case Raise::Passthrough: throw EScriptingPassthroughException("bad request text");
      case Raise::Foreign: throw 42;
      case Raise::Plain:
      case Raise::None: break;
    }
    return "\"SUCCESS\"";
  }
  // An exception outside a line (a line's own exceptions are line errors).
  void PreExecute(bool Reset_All_Values) override {
    if (FRaise == Raise::Plain) throw std::runtime_error("disk on fire");
    TQuilboScriptLanguageCommon::PreExecute(Reset_All_Values);
  }
  std::string Process_GETVALUE(const std::string&) override {
    Entered = true;
    while (!Release) std::this_thread::sleep_for(1ms);
    return "\"done\"";
  }
  std::atomic<bool> Entered{false};
  std::atomic<bool> Release{false};

 private:
  Raise FRaise;
};

std::shared_ptr<OutcomeProcessor> Prepared(const std::vector<std::string>& lines,
                                           OutcomeProcessor::Raise raise = OutcomeProcessor::Raise::None) {
  auto p = std::make_shared<OutcomeProcessor>(raise);
  std::string text;
  for (const auto& line : lines) text += line + "\r\n";
  p->SetScript(text);
  p->OpenScript();
  return p;
}

struct OutcomeCase {
  const char* label;
  OutcomeProcessor::Raise raise;
  int code;
  const char* errorClass;
  const char* message;
  const char* logged;
};

class WorkerOutcomeThreaded : public ::testing::TestWithParam<OutcomeCase> {};

TEST_P(WorkerOutcomeThreaded, TaskAndThreadCarryTheOutcome) {
  const OutcomeCase& c = GetParam();
  testing::LogCapture log("WorkerThreads");
  TWorkerThreadManager pool(2);
  auto task = pool.AllocThread(Prepared({"SET R = OPEN(1)"}, c.raise));
  ASSERT_NE(task, nullptr);
  ASSERT_TRUE(task->Wait(10s));
  EXPECT_FALSE(task->Working());
  EXPECT_EQ(task->HTTPErrorcode(), c.code);
  EXPECT_EQ(task->LastErrorClass(), c.errorClass);
  EXPECT_EQ(task->LastErrorMessage(), c.message);
  EXPECT_EQ(task->LastScriptExceptionMessage(), c.raise == OutcomeProcessor::Raise::Script404 ? "no such record" : "");
  // The thread that ran it keeps the same outcome as its last run.
  ASSERT_TRUE(testing::WaitUntil([&] { return !pool.Thread(0).Working(); }, 5s));
  EXPECT_EQ(pool.Thread(0).HTTPErrorcode(), c.code);
  EXPECT_EQ(pool.Thread(0).LastErrorClass(), c.errorClass);
  if (*c.logged)
    EXPECT_TRUE(Contains(log, c.logged)) << log.Text();
  else
    EXPECT_FALSE(Contains(log, "TQuilboV9WorkerThread.Execute")) << log.Text();
  EXPECT_TRUE(pool.Shutdown(5s));
}

INSTANTIATE_TEST_SUITE_P(
    Outcomes, WorkerOutcomeThreaded,
    ::testing::Values(
        OutcomeCase{"clean", OutcomeProcessor::Raise::None, 200, "", "", ""},
        OutcomeCase{"script404", OutcomeProcessor::Raise::Script404, 404, "EQuilboScriptException", "Not Found",
                    "EQuilboScriptException in TQuilboV9WorkerThread.Execute while processing script. HTTP error "
                    "code = 404, message = \"Not Found\""},
        OutcomeCase{"passthrough", OutcomeProcessor::Raise::Passthrough, 400, "EScriptingPassthroughException",
                    "bad request text",
                    "EScriptingPassthroughException in TQuilboV9WorkerThread.Execute while processing script: bad "
                    "request text"},
        OutcomeCase{"plain", OutcomeProcessor::Raise::Plain, 500, "std::runtime_error", "disk on fire",
                    "in TQuilboV9WorkerThread.Execute while processing script: disk on fire"},
        OutcomeCase{"foreign", OutcomeProcessor::Raise::Foreign, 500, "Exception", "Unknown exception",
                    "Exception in TQuilboV9WorkerThread.Execute while processing script: Unknown exception"}),
    [](const auto& info) { return std::string(info.param.label); });

// Many callers share a small pool; each script answers its own caller's number, and every caller
// must read exactly its own answer and status, never that of whoever took the thread next.
TEST(WorkerPoolThreaded, EveryCallerReadsItsOwnResult) {
  TWorkerThreadManager pool(3);
  constexpr int kCallers = 8, kTasks = 40;
  std::atomic<int> wrong{0}, missing{0};
  std::vector<std::thread> callers;
  for (int c = 0; c < kCallers; ++c)
    callers.emplace_back([&, c] {
      for (int t = 0; t < kTasks; ++t) {
        const int mine = c * 1000 + t;
        // Odd tasks end with their own status through the script exception.
        auto raise = t % 2 ? OutcomeProcessor::Raise::Script404 : OutcomeProcessor::Raise::None;
        auto p = Prepared({"SET X = \"" + std::to_string(mine) + "\"", "SET I = 0", "WHILE I < 20 DO",
                           "INC(I)", "ENDWHILE", "SET R = OPEN(1)"},
                          raise);
        auto task = pool.AllocThread(p, 30s);
        if (!task || !task->Wait(30s)) {
          ++missing;
          continue;
        }
        std::string x;
        p->ScriptVars().Find("X", x);
        if (x != std::to_string(mine) || task->Processor() != p.get() ||
            task->HTTPErrorcode() != (t % 2 ? 404 : 200))
          ++wrong;
      }
    });
  for (auto& t : callers) t.join();
  EXPECT_EQ(missing, 0);
  EXPECT_EQ(wrong, 0);
  EXPECT_TRUE(pool.Shutdown(5s));
}

// With every thread busy the next caller waits, and gets the thread that comes free; with a
// deadline it gives up instead, and a cancel ends its wait too.
TEST(WorkerPoolThreaded, AllocationWaitsForAFreeThreadWithinItsDeadline) {
  TWorkerThreadManager pool(2);
  auto a = Prepared({"SET V = GETVALUE(1)"});
  auto b = Prepared({"SET V = GETVALUE(1)"});
  auto ta = pool.AllocThread(a);
  auto tb = pool.AllocThread(b);
  ASSERT_TRUE(ta && tb);
  ASSERT_TRUE(testing::WaitUntil([&] { return a->Entered && b->Entered; }, 5s));

  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(pool.AllocThread(Prepared({"SET Y = 1"}), 100ms), nullptr);
  EXPECT_GE(std::chrono::steady_clock::now() - start, 100ms);

  // Each waiting caller says when it is in its call; the step that frees it comes only then.
  std::atomic<bool> cancel{false};
  std::atomic<bool> calling{false};
  std::shared_ptr<TWorkerTask> cancelled = std::make_shared<TWorkerTask>(nullptr);
  std::thread canceller([&] {
    calling = true;
    cancelled = pool.AllocThread(Prepared({"SET Y = 1"}), 30s, &cancel);
  });
  EXPECT_TRUE(testing::WaitUntil([&] { return calling.load(); }, 5s));
  cancel = true;
  canceller.join();
  EXPECT_EQ(cancelled, nullptr);

  std::shared_ptr<TWorkerTask> third;
  calling = false;
  std::thread waiter([&] {
    calling = true;
    third = pool.AllocThread(Prepared({"SET Y = 1"}), 30s);
  });
  EXPECT_TRUE(testing::WaitUntil([&] { return calling.load(); }, 5s));
  b->Release = true;  // the second thread comes free
  waiter.join();
  ASSERT_NE(third, nullptr);
  EXPECT_TRUE(third->Wait(5s));
  EXPECT_TRUE(pool.Thread(0).Working());  // the first is still busy: the third ran on thread 1
  EXPECT_EQ(pool.Thread(1).HTTPErrorcode(), 200);
  a->Release = true;
  EXPECT_TRUE(pool.Shutdown(5s));
}

// A script that loops for ever ends when its task is cancelled: a line error, its thread free.
TEST(WorkerPoolThreaded, CancelEndsALoopingScript) {
  TWorkerThreadManager pool(1);
  auto p = Prepared({"SET V = GETVALUE(1)", "WHILE 1 = 1 DO", "SET X = 1", "ENDWHILE"});
  p->MaxSteps = 1'000'000'000;
  p->Release = true;  // GETVALUE( only tells that the run has begun
  auto task = pool.AllocThread(p);
  ASSERT_NE(task, nullptr);
  ASSERT_TRUE(testing::WaitUntil([&] { return p->Entered.load(); }, 5s));
  EXPECT_TRUE(task->Working());
  task->Cancel();
  ASSERT_TRUE(task->Wait(10s));
  EXPECT_TRUE(task->Cancelled());
  EXPECT_NE(p->ErrorMessage.find("Script run cancelled"), std::string::npos) << p->ErrorMessage;
  auto next = pool.AllocThread(Prepared({"SET Y = 1"}), 5s);
  ASSERT_NE(next, nullptr);
  EXPECT_TRUE(next->Wait(5s));
  EXPECT_TRUE(pool.Shutdown(5s));
}

// A cancel that comes before the worker has started the run is kept (a start clears only the
// engine's own flag, not the task's).
TEST(WorkerTask, CancelSetBeforeTheRunStartsIsKept) {
  auto p = Prepared({"WHILE 1 = 1 DO", "ENDWHILE"});
  p->MaxSteps = 1'000'000'000;
  std::atomic<bool> cancelled{true};
  p->SetCancelSource(&cancelled);
  p->Execute(true);
  EXPECT_EQ(p->ErrorMessage, "EScriptLanguageException exception on line #1: Script run cancelled");
}

// Shutdown with work in flight: no thread is handed out any more, the running task ends (cancelled
// once the deadline is up), and the pool reports whether every thread ended in time.
TEST(WorkerPoolThreaded, ShutdownWithWorkInFlight) {
  TWorkerThreadManager pool(3);
  auto looping = Prepared({"WHILE 1 = 1 DO", "SET X = 1", "ENDWHILE"});
  looping->MaxSteps = 1'000'000'000;
  auto short1 = Prepared({"SET X = 1"});
  auto t1 = pool.AllocThread(looping);
  auto t2 = pool.AllocThread(short1);
  ASSERT_TRUE(t1 && t2);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_TRUE(pool.Shutdown(200ms));
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
  EXPECT_FALSE(t1->Working());
  EXPECT_FALSE(t2->Working());
  EXPECT_EQ(t2->HTTPErrorcode(), 200);
  EXPECT_NE(looping->ErrorMessage.find("Script run cancelled"), std::string::npos);
  EXPECT_TRUE(pool.Destroying());
  EXPECT_EQ(pool.AllocThread(Prepared({"SET Y = 1"})), nullptr);
  EXPECT_TRUE(pool.Shutdown(1s));  // a second call does nothing
}

// A thread stuck in a built-in past both deadlines is left to end on its own, logged; the pool
// still returns and the task finishes later.
TEST(WorkerPoolThreaded, ShutdownGivesUpOnAStuckThreadAndSaysSo) {
  testing::LogCapture log("WorkerThreads");
  auto stuck = Prepared({"SET V = GETVALUE(1)"});
  std::shared_ptr<TWorkerTask> task;
  {
    TWorkerThreadManager pool(2);
    task = pool.AllocThread(stuck);
    ASSERT_TRUE(testing::WaitUntil([&] { return stuck->Entered.load(); }, 5s));
    EXPECT_FALSE(pool.Shutdown(50ms));
  }
  EXPECT_TRUE(Contains(log, "did not end within the shutdown time")) << log.Text();
  stuck->Release = true;
  EXPECT_TRUE(task->Wait(10s));
}

TEST(WorkerPoolThreaded, PoolWhoseThreadsNeverRanEndsAtOnce) {
  TWorkerThreadManager pool(10);
  EXPECT_EQ(pool.ThreadCount(), 10);
  for (int i = 0; i < 10; ++i) EXPECT_FALSE(pool.Thread(i).Working());
  const auto start = std::chrono::steady_clock::now();
  EXPECT_TRUE(pool.Shutdown(5s));
  EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);
}

TEST(WorkerPoolThreaded, ProcessPoolHasTenThreadsAndShutsDownExplicitly) {
  TWorkerThreadManager& pool = WorkerThreadManager();
  EXPECT_EQ(&pool, &WorkerThreadManager());
  EXPECT_EQ(pool.ThreadCount(), WorkerThreadCount);
  auto task = pool.AllocThread(Prepared({"SET Y = 1"}));
  ASSERT_NE(task, nullptr);
  EXPECT_TRUE(task->Wait(5s));
  EXPECT_TRUE(ShutdownWorkerThreadManager(5s));
  EXPECT_EQ(pool.AllocThread(Prepared({"SET Y = 1"})), nullptr);
}

}  // namespace
}  // namespace norvo
