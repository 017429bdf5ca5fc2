#pragma once
// Locks the thread-safety check can follow (see thread_annotations.h): the standard library's
// mutexes carry no annotations, so the program takes its locks through these thin wrappers.
//
//   TMutex FLock;
//   int FCount GUARDED_BY(FLock) = 0;
//   { TMutexLock lock(FLock); ++FCount; }
//   { TMutexLock lock(FLock); FChanged.Wait(FLock, [&]() REQUIRES(FLock) { return FCount > 0; }); }
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <shared_mutex>

#include "foundation/thread_annotations.h"

namespace norvo {

class CAPABILITY("mutex") TMutex {
 public:
  TMutex() = default;
  TMutex(const TMutex&) = delete;
  TMutex& operator=(const TMutex&) = delete;

  void Lock() ACQUIRE() { FMutex.lock(); }
  void Unlock() RELEASE() { FMutex.unlock(); }

 private:
  friend class TConditionVariable;
  std::mutex FMutex;
};

// A mutex its holder may take again (as often as it gives it back). The check does not count:
// a function holding it may call one that takes it, but may not take it twice itself.
class CAPABILITY("mutex") TRecursiveMutex {
 public:
  TRecursiveMutex() = default;
  TRecursiveMutex(const TRecursiveMutex&) = delete;
  TRecursiveMutex& operator=(const TRecursiveMutex&) = delete;

  void Lock() ACQUIRE() { FMutex.lock(); }
  void Unlock() RELEASE() { FMutex.unlock(); }

 private:
  std::recursive_mutex FMutex;
};

// Holds a mutex from its creation to the end of its scope; Unlock and Lock let go of it for a while.
template <class TLockable>
class SCOPED_CAPABILITY TScopedLock {
 public:
  explicit TScopedLock(TLockable& AMutex) ACQUIRE(AMutex) : FMutex(AMutex) { FMutex.Lock(); }
  ~TScopedLock() RELEASE() {
    if (FHeld) FMutex.Unlock();
  }
  TScopedLock(const TScopedLock&) = delete;
  TScopedLock& operator=(const TScopedLock&) = delete;

  void Unlock() RELEASE() {
    FMutex.Unlock();
    FHeld = false;
  }
  void Lock() ACQUIRE() {
    FMutex.Lock();
    FHeld = true;
  }

 private:
  TLockable& FMutex;
  bool FHeld = true;
};

using TMutexLock = TScopedLock<TMutex>;
using TRecursiveMutexLock = TScopedLock<TRecursiveMutex>;

// A mutex that many readers hold at once, or one writer alone.
class CAPABILITY("mutex") TSharedMutex {
 public:
  TSharedMutex() = default;
  TSharedMutex(const TSharedMutex&) = delete;
  TSharedMutex& operator=(const TSharedMutex&) = delete;

  void Lock() ACQUIRE() { FMutex.lock(); }
  void Unlock() RELEASE() { FMutex.unlock(); }
  void LockShared() ACQUIRE_SHARED() { FMutex.lock_shared(); }
  void UnlockShared() RELEASE_SHARED() { FMutex.unlock_shared(); }

 private:
  std::shared_mutex FMutex;
};

// Holds a shared mutex alone for its scope.
class SCOPED_CAPABILITY TWriterLock {
 public:
  explicit TWriterLock(TSharedMutex& AMutex) ACQUIRE(AMutex) : FMutex(AMutex) { FMutex.Lock(); }
  ~TWriterLock() RELEASE() { FMutex.Unlock(); }
  TWriterLock(const TWriterLock&) = delete;
  TWriterLock& operator=(const TWriterLock&) = delete;

 private:
  TSharedMutex& FMutex;
};

// Holds a shared mutex together with other readers for its scope.
class SCOPED_CAPABILITY TReaderLock {
 public:
  explicit TReaderLock(TSharedMutex& AMutex) ACQUIRE_SHARED(AMutex) : FMutex(AMutex) { FMutex.LockShared(); }
  ~TReaderLock() RELEASE() { FMutex.UnlockShared(); }
  TReaderLock(const TReaderLock&) = delete;
  TReaderLock& operator=(const TReaderLock&) = delete;

 private:
  TSharedMutex& FMutex;
};

// Waits on a TMutex the caller holds. The predicate runs with the mutex held; declare it so
// ([&]() REQUIRES(mutex) { ... }) when it reads what the mutex guards.
class TConditionVariable {
 public:
  template <class Predicate>
  void Wait(TMutex& AMutex, Predicate APredicate) REQUIRES(AMutex) {
    std::unique_lock<std::mutex> lock(AMutex.FMutex, std::adopt_lock);
    const TStillHeld held{lock};
    FCondition.wait(lock, std::move(APredicate));
  }
  // False when the time ran out with the predicate still false.
  template <class Rep, class Period, class Predicate>
  bool WaitFor(TMutex& AMutex, std::chrono::duration<Rep, Period> ATimeout, Predicate APredicate)
      REQUIRES(AMutex) {
    std::unique_lock<std::mutex> lock(AMutex.FMutex, std::adopt_lock);
    const TStillHeld held{lock};
    return FCondition.wait_for(lock, ATimeout, std::move(APredicate));
  }
  void NotifyOne() { FCondition.notify_one(); }
  void NotifyAll() { FCondition.notify_all(); }

 private:
  // The caller keeps holding the mutex when the wait returns, and when the predicate throws.
  struct TStillHeld {
    std::unique_lock<std::mutex>& FLock;
    ~TStillHeld() { FLock.release(); }
  };
  std::condition_variable FCondition;
};

}  // namespace norvo
