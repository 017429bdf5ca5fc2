/*
 * Tests TPool<TItem>, which hands out a free item on Alloc or, when none is free, calls its
 * item-create function, and takes items back on Dealloc. The fixture counts calls to the create
 * function in created and living TItem objects in live, so each test can tell reuse from creation
 * and see when the pool frees items. The threaded tests check that an item never has two holders
 * at once and that the create function can be swapped while Alloc is using it.
 */
#include "foundation/object_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <thread>
#include <vector>

namespace norvo {
namespace {

// An item that counts how many exist and notices being used by two holders at once.
struct TItem {
  // Live is shared with the fixture, so it always holds the number of TItem objects alive; the
  // destructor undoes the constructor's increment.
  explicit TItem(std::atomic<int>& ALive) : Live(ALive) { ++Live; }
  ~TItem() { --Live; }
  std::atomic<int>& Live;
  // Each holder raises and then lowers this; a value other than zero before the raise means two
  // threads had the item at once.
  std::atomic<int> Holders{0};
};

struct ObjectPool : ::testing::Test {
  std::atomic<int> live{0};
  int created = 0;
  // Every item the pool makes goes through this function, so created counts pool creations; the
  // foreign TItem in one test is built directly and does not pass here.
  std::unique_ptr<TPool<TItem>> pool = std::make_unique<TPool<TItem>>([this](TPool<TItem>&) {
    ++created;
    return std::make_unique<TItem>(live);
  });
};

TEST_F(ObjectPool, ReusesAGivenBackItemBeforeMakingANewOne) {
  TItem* first = pool->Alloc();
  TItem* second = pool->Alloc();
  EXPECT_NE(first, second);
  EXPECT_EQ(created, 2);

  pool->Dealloc(first);
  // The freed item comes back first, and created stays at 2, so no new item was made.
  EXPECT_EQ(pool->Alloc(), first);
  EXPECT_EQ(created, 2);
  EXPECT_NE(pool->Alloc(), second);  // both in use again: a third one
  EXPECT_EQ(created, 3);
  EXPECT_EQ(pool->Count(), 3);
}

TEST_F(ObjectPool, GivingBackTwiceLeavesTheItemFreeOnce) {
  TItem* item = pool->Alloc();
  pool->Dealloc(item);
  // A second Dealloc of the same item is accepted, but the two Allocs below show the item is
  // handed out only once before a new one is made.
  pool->Dealloc(item);
  EXPECT_EQ(pool->Alloc(), item);
  EXPECT_NE(pool->Alloc(), item);
}

TEST_F(ObjectPool, ForeignItemsAndAnEmptyPoolRaiseAListError) {
  TItem foreign(live);
  try {
    pool->Dealloc(&foreign);
    FAIL() << "no error";
  } catch (const EListError& e) {
    EXPECT_EQ(e.Message(), "List index out of bounds (0)");
  }
  pool->Alloc();
  EXPECT_THROW(pool->Dealloc(&foreign), EListError);
  EXPECT_THROW(pool->Dealloc(nullptr), EListError);
  // The lock was released: the pool still works.
  EXPECT_NE(pool->Alloc(), nullptr);
}

TEST_F(ObjectPool, AFailingItemCreateLeavesThePoolAsItWas) {
  TItem* item = pool->Alloc();
  pool->SetOnItemCreate([](TPool<TItem>&) -> std::unique_ptr<TItem> { throw std::runtime_error("no"); });
  EXPECT_THROW(pool->Alloc(), std::runtime_error);
  EXPECT_EQ(pool->Count(), 1);
  pool->Dealloc(item);
  // After the throwing create, Count is still 1 and the freed item is still handed out, so the
  // failed Alloc added no entry and did not keep the lock.
  EXPECT_EQ(pool->Alloc(), item);  // the lock was released and the free item is still there
}

TEST_F(ObjectPool, FreeingThePoolFreesEveryItemAlsoThoseInUse) {
  TItem* kept = pool->Alloc();
  pool->Dealloc(pool->Alloc());
  (void)kept;
  EXPECT_EQ(live, 2);
  // Destroying the pool frees both items, the free one and the one still held through kept, so
  // live goes from 2 to 0.
  pool.reset();
  EXPECT_EQ(live, 0);
}

using ObjectPoolThreaded = ObjectPool;

TEST_F(ObjectPoolThreaded, AllocHandsEachItemToOneHolderAtATime) {
  constexpr int kThreads = 8;
  constexpr int kRounds = 2000;
  std::atomic<int> overlaps{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < kRounds; ++i) {
        TItem* item = pool->Alloc();
        if (item->Holders.fetch_add(1) != 0) ++overlaps;
        item->Holders.fetch_sub(1);
        pool->Dealloc(item);
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(overlaps, 0);
  // Each thread holds at most one item at a time, so the pool never needs more than kThreads
  // items.
  EXPECT_LE(pool->Count(), kThreads);
  EXPECT_EQ(live, pool->Count());
}

// The item-create function may be replaced while other threads read it or make items with it.
TEST_F(ObjectPoolThreaded, TheCreateFunctionIsReplacedWhileOthersReadAndUseIt) {
  constexpr int kRounds = 500;
  std::atomic<int> made{0};
  std::thread replacer([&] {
    for (int i = 0; i < kRounds; ++i)
      pool->SetOnItemCreate([this, &made](TPool<TItem>&) {
        ++made;
        return std::make_unique<TItem>(live);
      });
  });
  std::thread reader([&] {
    for (int i = 0; i < kRounds; ++i) {
      TPool<TItem>::TPoolItemCreate create = pool->OnItemCreate();
      EXPECT_TRUE(static_cast<bool>(create));
    }
  });
  std::vector<TItem*> held;
  for (int i = 0; i < 50; ++i) held.push_back(pool->Alloc());  // never given back: each one new
  replacer.join();
  reader.join();
  // Every Alloc above must create, so the 50 creations are split between the fixture's function
  // (created) and the replacer's (made), depending on which one was installed at that moment.
  EXPECT_EQ(created + made, 50);
  EXPECT_EQ(live, 50);
}

}  // namespace
}  // namespace norvo
