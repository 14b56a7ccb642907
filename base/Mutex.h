// Internal: the mutex every lockbridge lock is, and the annotations that let
// clang's -Wthread-safety check what the headers say in words ("guards X",
// "the caller holds Y"). Under gcc the annotations expand to nothing.
//
// Thread contract: TMutex is a plain non-recursive std::mutex; TMutexLock
// holds one for its scope. A condition variable waits on a TMutex through
// std::condition_variable_any (it unlocks and relocks the TMutex itself),
// written as a loop in the function that holds the TMutexLock, so that the
// check sees the guarded state read under the lock.
#pragma once

#include <mutex>

#if defined(__clang__)
#define LB_THREAD_ANNOTATION(x) __attribute__((x))
#else
#define LB_THREAD_ANNOTATION(x)
#endif

// A type that is a lock.
#define CAPABILITY(x) LB_THREAD_ANNOTATION(capability(x))
// A type that holds a lock for its lifetime.
#define SCOPED_CAPABILITY LB_THREAD_ANNOTATION(scoped_lockable)
// This variable is read and written only with the lock held.
#define GUARDED_BY(x) LB_THREAD_ANNOTATION(guarded_by(x))
// What this pointer points to is used only with the lock held.
#define PT_GUARDED_BY(x) LB_THREAD_ANNOTATION(pt_guarded_by(x))
// The caller holds these locks.
#define REQUIRES(...) LB_THREAD_ANNOTATION(requires_capability(__VA_ARGS__))
// The caller must not hold these locks (the function takes them).
#define EXCLUDES(...) LB_THREAD_ANNOTATION(locks_excluded(__VA_ARGS__))
#define ACQUIRE(...) LB_THREAD_ANNOTATION(acquire_capability(__VA_ARGS__))
#define RELEASE(...) LB_THREAD_ANNOTATION(release_capability(__VA_ARGS__))
#define TRY_ACQUIRE(...) LB_THREAD_ANNOTATION(try_acquire_capability(__VA_ARGS__))
// Where the check cannot follow (a hold taken in another function that
// calls this one through a pointer); say why next to each use.
#define NO_THREAD_SAFETY_ANALYSIS LB_THREAD_ANNOTATION(no_thread_safety_analysis)

class CAPABILITY("mutex") TMutex {
 public:
  TMutex() = default;
  TMutex(const TMutex&) = delete;
  TMutex& operator=(const TMutex&) = delete;

  void lock() ACQUIRE() { FMutex.lock(); }
  void unlock() RELEASE() { FMutex.unlock(); }
  bool try_lock() TRY_ACQUIRE(true) { return FMutex.try_lock(); }

 private:
  std::mutex FMutex;
};

class SCOPED_CAPABILITY TMutexLock {
 public:
  explicit TMutexLock(TMutex& mutex) ACQUIRE(mutex) : FMutex(mutex) {
    FMutex.lock();
  }
  ~TMutexLock() RELEASE() { FMutex.unlock(); }
  TMutexLock(const TMutexLock&) = delete;
  TMutexLock& operator=(const TMutexLock&) = delete;

 private:
  TMutex& FMutex;
};
