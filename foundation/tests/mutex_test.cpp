#include "foundation/mutex.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>
#include <vector>

namespace norvo {
namespace {

// A counter two kinds of threads change: the ThreadSanitizer build reports any change made
// without the lock held, so these tests also show that each way of waiting keeps the lock.
struct TCounter {
  TMutex Lock;
  TConditionVariable Changed;
  int Value GUARDED_BY(Lock) = 0;
  std::vector<int> Seen GUARDED_BY(Lock);

  void Add() EXCLUDES(Lock) {
    {
      TMutexLock lock(Lock);
      ++Value;
    }
    Changed.NotifyAll();
  }
};

TEST(MutexThreaded, AWaitReturnsWithTheLockHeldOnceThePredicateHolds) {
  TCounter counter;
  constexpr int kAdds = 200;
  std::thread adder([&] {
    for (int i = 0; i < kAdds; ++i) counter.Add();
  });
  std::vector<int> seen;
  {
    TMutexLock lock(counter.Lock);
    for (int target = 1; target <= kAdds; target += 37) {
      counter.Changed.Wait(counter.Lock, [&]() REQUIRES(counter.Lock) { return counter.Value >= target; });
      EXPECT_GE(counter.Value, target);
      counter.Seen.push_back(counter.Value);  // written under the lock the wait gave back
    }
    const bool all = counter.Changed.WaitFor(counter.Lock, std::chrono::seconds(30),
                                             [&]() REQUIRES(counter.Lock) { return counter.Value == kAdds; });
    EXPECT_TRUE(all);
    seen = counter.Seen;
  }
  adder.join();
  ASSERT_EQ(seen.size(), 6u);
  for (std::size_t i = 1; i < seen.size(); ++i) EXPECT_LE(seen[i - 1], seen[i]);
}

TEST(MutexThreaded, AWaitWhosePredicateNeverHoldsEndsFalseWithTheLockHeld) {
  TCounter counter;
  TMutexLock lock(counter.Lock);
  EXPECT_FALSE(counter.Changed.WaitFor(counter.Lock, std::chrono::milliseconds(5),
                                       [&]() REQUIRES(counter.Lock) { return counter.Value < 0; }));
  counter.Value = 7;  // still ours
  lock.Unlock();
  std::thread other([&] { counter.Add(); });  // takes the lock the wait gave back
  other.join();
  lock.Lock();
  EXPECT_EQ(counter.Value, 8);
}

TEST(MutexThreaded, APredicateThatThrowsLeavesTheLockWithItsHolder) {
  TCounter counter;
  {
    TMutexLock lock(counter.Lock);
    EXPECT_THROW(counter.Changed.Wait(counter.Lock, []() -> bool { throw std::runtime_error("predicate"); }),
                 std::runtime_error);
    counter.Value = 3;  // still ours; the scoped lock gives it back once
  }
  std::thread other([&] { counter.Add(); });
  other.join();
  TMutexLock lock(counter.Lock);
  EXPECT_EQ(counter.Value, 4);
}

TEST(MutexThreaded, AScopedLockLetsGoAndTakesAgain) {
  TCounter counter;
  TMutexLock lock(counter.Lock);
  counter.Value = 1;
  lock.Unlock();
  // Another thread can take it now; were it still held, the join would never return.
  std::thread other([&] {
    TMutexLock otherLock(counter.Lock);
    counter.Value *= 10;
  });
  other.join();
  lock.Lock();
  EXPECT_EQ(counter.Value, 10);
}

struct TNested {
  TRecursiveMutex Lock;
  int Depth GUARDED_BY(Lock) = 0;

  int Enter(int levels) {
    TRecursiveMutexLock lock(Lock);
    ++Depth;
    return levels > 1 ? Enter(levels - 1) : Depth;
  }
};

TEST(MutexThreaded, ARecursiveMutexIsTakenAgainByItsHolderAndKeptFromOthers) {
  TNested nested;
  EXPECT_EQ(nested.Enter(4), 4);
  std::thread other([&] { nested.Enter(1); });
  other.join();
  TRecursiveMutexLock lock(nested.Lock);
  EXPECT_EQ(nested.Depth, 5);
}

struct TShared {
  TSharedMutex Lock;
  int Value GUARDED_BY(Lock) = 0;
};

TEST(MutexThreaded, ReadersShareAndAWriterIsAlone) {
  TShared shared;
  {
    TReaderLock reader(shared.Lock);
    // A second reader gets in while the first holds it; were it exclusive, the join would hang.
    int read = -1;
    std::thread second([&] {
      TReaderLock secondReader(shared.Lock);
      read = shared.Value;
    });
    second.join();
    EXPECT_EQ(read, 0);
  }
  constexpr int kWrites = 500;
  std::atomic<bool> sawTorn{false};
  std::thread writer([&] {
    for (int i = 0; i < kWrites; ++i) {
      TWriterLock lock(shared.Lock);
      ++shared.Value;
    }
  });
  std::vector<std::thread> readers;
  for (int r = 0; r < 3; ++r)
    readers.emplace_back([&] {
      int last = 0;
      for (int i = 0; i < kWrites; ++i) {
        TReaderLock lock(shared.Lock);
        if (shared.Value < last) sawTorn = true;
        last = shared.Value;
      }
    });
  writer.join();
  for (auto& t : readers) t.join();
  EXPECT_FALSE(sawTorn);
  TReaderLock lock(shared.Lock);
  EXPECT_EQ(shared.Value, kWrites);
}

}  // namespace
}  // namespace norvo
