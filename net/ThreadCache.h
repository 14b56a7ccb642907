// The connection threads. Each job (one connection's life) runs on a thread
// of its own; when the job ends, its thread waits a moment for the next
// connection instead of ending at once, so that under load a connection
// mostly starts without the cost of a new thread (creating and ending one
// is most of what a short request costs the kernel). Quiet, the threads end
// after KeepIdle and nothing is held.
//
// Every thread is created detached (detaching or joining later crashed
// inside glibc under load) with the given stack size. At most MaxIdle wait
// at a time; a job never waits for a thread: with none idle it gets a new
// one.
//
// Ownership: made with std::make_shared; every thread holds the cache, so
// it lives as long as the last of them. Thread contract: Run and Stop from
// any thread. After Stop the idle threads end at once and each later job's
// thread ends after its job.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>

#include "base/Mutex.h"

class TThreadCache : public std::enable_shared_from_this<TThreadCache> {
 public:
  using TJob = std::function<void()>;

  struct TSettings {
    std::size_t StackBytes = 512 << 10;
    std::size_t MaxIdle = 4;
    std::chrono::milliseconds KeepIdle{250};
  };

  explicit TThreadCache(TSettings settings) : FSettings(settings) {}
  TThreadCache(const TThreadCache&) = delete;
  TThreadCache& operator=(const TThreadCache&) = delete;

  // Runs job on a waiting thread, or on a new one. False when there was
  // none and no thread could be created: the job did not run.
  bool Run(TJob job) EXCLUDES(FLock);

  // Idle threads end now, busy ones after their job.
  void Stop() EXCLUDES(FLock);

  // Threads waiting for a job at this moment (for tests).
  std::size_t Idle() const EXCLUDES(FLock);

 private:
  static void* ThreadMain(void* argument);
  void Work(TJob job) EXCLUDES(FLock);
  // The next job for a thread whose job just ended; empty when it is to end.
  TJob WaitForJob() EXCLUDES(FLock);

  const TSettings FSettings;
  mutable TMutex FLock;
  std::condition_variable_any FJobHandedOver;
  // Jobs handed to idle threads and not yet taken: never more than FIdle.
  std::deque<TJob> FHandedOver GUARDED_BY(FLock);
  std::size_t FIdle GUARDED_BY(FLock) = 0;
  bool FStopped GUARDED_BY(FLock) = false;
};
