#pragma once
// Clang's thread-safety attributes: which lock guards a field, which lock a function needs held
// (or must not hold), which functions take and give back a lock. A build with Clang and
// -Wthread-safety checks them at compile time; other compilers see nothing.
//
//   class TCounter {
//     void Add() EXCLUDES(FLock) { TMutexLock lock(FLock); ++FCount; }
//     void AddLocked() REQUIRES(FLock) { ++FCount; }
//     TMutex FLock;
//     int FCount GUARDED_BY(FLock) = 0;
//   };
#if defined(__clang__)
#define NORVO_THREAD_ANNOTATION(x) __attribute__((x))
#else
#define NORVO_THREAD_ANNOTATION(x)
#endif

// A type that is a lock ("mutex") or a scope that holds one.
#define CAPABILITY(x) NORVO_THREAD_ANNOTATION(capability(x))
#define SCOPED_CAPABILITY NORVO_THREAD_ANNOTATION(scoped_lockable)

// A field read or written only with the lock held; a pointer whose target is.
#define GUARDED_BY(x) NORVO_THREAD_ANNOTATION(guarded_by(x))
#define PT_GUARDED_BY(x) NORVO_THREAD_ANNOTATION(pt_guarded_by(x))

// Locks taken in this order only.
#define ACQUIRED_BEFORE(...) NORVO_THREAD_ANNOTATION(acquired_before(__VA_ARGS__))
#define ACQUIRED_AFTER(...) NORVO_THREAD_ANNOTATION(acquired_after(__VA_ARGS__))

// The caller holds the lock (alone, or shared), or must not hold it.
#define REQUIRES(...) NORVO_THREAD_ANNOTATION(requires_capability(__VA_ARGS__))
#define REQUIRES_SHARED(...) NORVO_THREAD_ANNOTATION(requires_shared_capability(__VA_ARGS__))
#define EXCLUDES(...) NORVO_THREAD_ANNOTATION(locks_excluded(__VA_ARGS__))

// The function takes, or gives back, the lock.
#define ACQUIRE(...) NORVO_THREAD_ANNOTATION(acquire_capability(__VA_ARGS__))
#define ACQUIRE_SHARED(...) NORVO_THREAD_ANNOTATION(acquire_shared_capability(__VA_ARGS__))
#define RELEASE(...) NORVO_THREAD_ANNOTATION(release_capability(__VA_ARGS__))
#define RELEASE_SHARED(...) NORVO_THREAD_ANNOTATION(release_shared_capability(__VA_ARGS__))
#define TRY_ACQUIRE(...) NORVO_THREAD_ANNOTATION(try_acquire_capability(__VA_ARGS__))
#define ASSERT_CAPABILITY(x) NORVO_THREAD_ANNOTATION(assert_capability(x))

// The function returns the lock named.
#define RETURN_CAPABILITY(x) NORVO_THREAD_ANNOTATION(lock_returned(x))

// Left out of the check: a function whose locking the analysis cannot follow (say why beside it).
#define NO_THREAD_SAFETY_ANALYSIS NORVO_THREAD_ANNOTATION(no_thread_safety_analysis)
