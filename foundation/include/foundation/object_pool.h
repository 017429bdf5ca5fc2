#pragma once
// A pool of reusable objects, guarded by a lock. Alloc hands out a free item or, when every item
// is in use, makes a new one through the item-create function; Dealloc gives an item back. The
// pool owns every item it made and frees them all when it goes, also those still handed out.
// It never shrinks.
//
//   TPool<TNorvoHTTP> pool([](TPool<TNorvoHTTP>&) { return std::make_unique<TNorvoHTTP>(); });
//   TNorvoHTTP* http = pool.Alloc();
//   ... use it on this thread ...
//   pool.Dealloc(http);   // in every case (a scope guard or catch block)
#include <functional>
#include <memory>
#include <vector>

#include "foundation/list_error.h"
#include "foundation/mutex.h"

namespace norvo {

template <class T>
class TPool;

// One pooled object and whether it is handed out.
template <class T>
class TPoolEntry {
 public:
  explicit TPoolEntry(std::unique_ptr<T> AItem) : FItem(std::move(AItem)), FInUse(true) {}
  std::unique_ptr<T> FItem;
  bool FInUse;
};

template <class T>
class TPool {
 public:
  // Makes a new item for the pool, which owns it from then on.
  using TPoolItemCreate = std::function<std::unique_ptr<T>(TPool<T>& AOwner)>;

  explicit TPool(TPoolItemCreate AOnItemCreate) : FOnItemCreate(std::move(AOnItemCreate)) {}
  TPool(const TPool&) = delete;
  TPool& operator=(const TPool&) = delete;
  virtual ~TPool() = default;

  // The first free item, marked in use; or a new one (in use) when none is free. The new item is
  // made while the lock is held; when making it fails, the error passes out and the pool is as
  // it was.
  T* Alloc() {
    TMutexLock lock(FCS);
    for (auto& entry : FList) {
      if (!entry->FInUse) {
        entry->FInUse = true;
        return entry->FItem.get();
      }
    }
    std::unique_ptr<T> item = FOnItemCreate(*this);
    return AddEntry(std::make_unique<TPoolEntry<T>>(std::move(item)));
  }

  // Marks the item free. An item the pool does not hold raises EListError (the lock is
  // released); giving back a free item again leaves it free.
  void Dealloc(T* AItem) {
    TMutexLock lock(FCS);
    for (auto& entry : FList) {
      if (entry->FItem.get() == AItem) {
        entry->FInUse = false;
        return;
      }
    }
    throw ListIndexError(static_cast<long long>(FList.size()));
  }

  // The number of items the pool holds, handed out or free.
  int Count() {
    TMutexLock lock(FCS);
    return static_cast<int>(FList.size());
  }

  TPoolItemCreate OnItemCreate() const {
    TMutexLock lock(FCS);
    return FOnItemCreate;
  }
  void SetOnItemCreate(TPoolItemCreate AValue) {
    TMutexLock lock(FCS);
    FOnItemCreate = std::move(AValue);
  }

 protected:
  // Appends the entry (the lock is held by the caller) and returns its item.
  T* AddEntry(std::unique_ptr<TPoolEntry<T>> AEntry) REQUIRES(FCS) {
    FList.push_back(std::move(AEntry));
    return FList.back()->FItem.get();
  }

 private:
  mutable TMutex FCS;
  std::vector<std::unique_ptr<TPoolEntry<T>>> FList GUARDED_BY(FCS);
  TPoolItemCreate FOnItemCreate GUARDED_BY(FCS);
};

}  // namespace norvo
