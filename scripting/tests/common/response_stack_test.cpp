/*
 * Tests the response stacks that hold button answers per script processor, keyed by handle.
 * TResponseManager keeps one TResponseStack per processor. It pops the newest entry for a handle,
 * drops a stack once it is empty, can pop by handle alone across stacks and clears by handle or by
 * processor. The process-wide instance must stay consistent while threads push, pop and destroy
 * processors concurrently.
 */
#include "common/response_stack.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "common/quilbo_script_language_common.h"
#include "testsupport/log_capture.h"

namespace norvo {
namespace {

// Processors stand only for their addresses here; none runs a script.
class ResponseStacks : public ::testing::Test {
 protected:
  TResponseManager manager_;
  // These processors serve only as distinct keys.
  TQuilboScriptLanguageCommon first_, second_;
};

TEST_F(ResponseStacks, NewestAnswerFirstAndEmptyStackRemoved) {
  testing::LogCapture log("ResponseStackTest");
  manager_.Push(&first_, 7, 1, true);
  manager_.Push(&first_, 7, 2, false);
  // Entries come back newest first, so button 2 is popped before button 1.
  auto answer = manager_.Pop(&first_, 7);
  ASSERT_NE(answer, nullptr);
  EXPECT_EQ(answer->ButtonClicked, 2);
  EXPECT_FALSE(answer->Handled);
  EXPECT_EQ(answer->ScriptProcessor, &first_);
  answer = manager_.Pop(&first_, 7);
  ASSERT_NE(answer, nullptr);
  EXPECT_EQ(answer->ButtonClicked, 1);
  // Popping the last entry removes the processor's stack entirely.
  EXPECT_EQ(manager_.StackCount(), 0);
  EXPECT_EQ(manager_.Pop(&first_, 7), nullptr);
  const std::string text = log.Text();
  EXPECT_NE(text.find("SCRLANG: Popped response from stack: handle=7  button=2  handled=False"), std::string::npos);
  EXPECT_NE(text.find("SCRLANG: Popped response from stack: handle=7  button=1  handled=True"), std::string::npos);
  // The failed third pop writes no log line after the second entry's line.
  EXPECT_EQ(text.find("SCRLANG: Popped", text.find("handled=True") + 1), std::string::npos);  // no third line
}

TEST_F(ResponseStacks, PopOfAnUnknownHandleLeavesTheStack) {
  manager_.Push(&first_, 1, 1, true);
  // A pop matches only when both the processor and the handle match.
  EXPECT_EQ(manager_.Pop(&first_, 2), nullptr);
  EXPECT_EQ(manager_.Pop(&second_, 1), nullptr);
  EXPECT_EQ(manager_.EntryCount(&first_), 1);
}

TEST_F(ResponseStacks, PopByHandleTakesTheMostRecentlyCreatedStack) {
  manager_.Push(&first_, 5, 10, true);
  manager_.Push(&second_, 5, 20, true);
  manager_.Push(&second_, 6, 30, true);
  // Popping by handle alone searches the most recently created stack first, so the second
  // processor's 20 wins over 10.
  auto answer = manager_.Pop(5);
  ASSERT_NE(answer, nullptr);
  EXPECT_EQ(answer->ButtonClicked, 20);
  EXPECT_EQ(manager_.StackCount(), 2);
  answer = manager_.Pop(6);
  ASSERT_NE(answer, nullptr);
  // Popping handle 6 emptied the second processor's stack, which removes it.
  EXPECT_EQ(manager_.StackCount(), 1);  // the second processor's stack is gone
  answer = manager_.Pop(5);
  ASSERT_NE(answer, nullptr);
  EXPECT_EQ(answer->ButtonClicked, 10);
  EXPECT_EQ(manager_.Pop(5), nullptr);
  EXPECT_EQ(manager_.StackCount(), 0);
}

TEST_F(ResponseStacks, ClearHandleKeepsTheStackAndClearRemovesIt) {
  manager_.Clear(&first_);  // no stack: nothing happens
  manager_.Push(&first_, 1, 1, true);
  manager_.Push(&first_, 2, 1, true);
  manager_.Push(&first_, 1, 2, true);
  // ClearHandle drops both handle-1 entries and leaves the handle-2 entry. Clearing that too
  // leaves an empty stack that still exists.
  manager_.ClearHandle(&first_, 1);
  EXPECT_EQ(manager_.EntryCount(&first_), 1);
  manager_.ClearHandle(&first_, 2);
  EXPECT_EQ(manager_.EntryCount(&first_), 0);
  EXPECT_EQ(manager_.StackCount(), 1);
  manager_.Clear(&first_);
  // -1 means the processor has no stack, while 0 means an empty stack.
  EXPECT_EQ(manager_.EntryCount(&first_), -1);
}

TEST_F(ResponseStacks, CallersMayStillBracketWithEnterAndLeave) {
  // Push and Pop still succeed inside an Enter and Leave bracket without blocking.
  manager_.Enter();
  manager_.Push(&first_, 1, 1, true);
  auto answer = manager_.Pop(&first_, 1);
  manager_.Leave();
  EXPECT_NE(answer, nullptr);
}

TEST(ResponseStack, OwnsItsEntries) {
  // A stack can stand alone with no processor.
  TResponseStack stack(nullptr);
  stack.Push(1, 1, true);
  stack.Push(2, 2, true);
  stack.Push(1, 3, true);
  // Popping handle 1 takes the newest matching entry (button 3) and skips past the handle-2 entry.
  EXPECT_EQ(stack.Pop(1)->ButtonClicked, 3);
  stack.Clear();
  EXPECT_EQ(stack.Count(), 0);
  EXPECT_EQ(stack.Pop(2), nullptr);
}

// Threads push and pop their own answers while processors are created and destroyed beside
// them (a destroyed processor removes its stack from the process's manager).
TEST(ResponseManagerThreaded, PushPopWhileProcessorsComeAndGo) {
  constexpr int kThreads = 6, kRounds = 300;
  std::atomic<int> popped{0}, missing{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t, &popped, &missing] {
      for (int round = 0; round < kRounds; ++round) {
        auto processor = std::make_unique<TQuilboScriptLanguageCommon>();
        // Handles run from t*1000 to t*1000+9, plus 500 for the extra entry, which stays below
        // 1000. No two threads ever share a handle, so popping by handle alone finds only this
        // thread's entries.
        const int handle = t * 1000 + round % 10;
        ResponseManager().Push(processor.get(), handle, 1, true);
        ResponseManager().Push(processor.get(), handle, 2, false);
        // Every third round leaves an unpopped entry. It disappears when the processor is
        // destroyed, as the final zero stack count confirms.
        if (round % 3 == 0) ResponseManager().Push(processor.get(), handle + 500, 3, true);
        auto answer = ResponseManager().Pop(processor.get(), handle);
        if (answer && answer->ButtonClicked == 2) ++popped; else ++missing;
        // A pop by handle alone finds this thread's own entry: the handles are the thread's.
        answer = ResponseManager().Pop(handle);
        if (answer && answer->ButtonClicked == 1) ++popped; else ++missing;
        processor.reset();
      }
    });
  }
  for (auto& thread : threads) thread.join();
  // Each round makes two successful pops.
  EXPECT_EQ(popped.load(), 2 * kThreads * kRounds);
  EXPECT_EQ(missing.load(), 0);
  EXPECT_EQ(ResponseManager().StackCount(), 0);
}

}  // namespace
}  // namespace norvo
