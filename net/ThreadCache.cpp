#include "net/ThreadCache.h"

#include <pthread.h>

#include <utility>

namespace {

// What a new thread is given: its job and the cache it returns to.
struct TThreadStart {
  std::shared_ptr<TThreadCache> Cache;
  TThreadCache::TJob Job;
};

}  // namespace

bool TThreadCache::Run(TJob job) {
  bool handedOver = false;
  {
    TMutexLock guard(FLock);
    if (!FStopped && FHandedOver.size() < FIdle) {
      FHandedOver.push_back(std::move(job));
      handedOver = true;
    }
  }
  // Told after the lock is let go, so that the thread woken does not wake
  // only to wait for it.
  if (handedOver) {
    FJobHandedOver.notify_one();
    return true;
  }
  pthread_attr_t attributes;
  if (pthread_attr_init(&attributes) != 0) return false;
  pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
  pthread_attr_setstacksize(&attributes, FSettings.StackBytes);
  auto* start = new TThreadStart{shared_from_this(), std::move(job)};
  pthread_t thread;
  const bool started =
      pthread_create(&thread, &attributes, ThreadMain, start) == 0;
  pthread_attr_destroy(&attributes);
  if (!started) delete start;
  return started;
}

void* TThreadCache::ThreadMain(void* argument) {
  std::unique_ptr<TThreadStart> start(static_cast<TThreadStart*>(argument));
  const std::shared_ptr<TThreadCache> cache = std::move(start->Cache);
  TJob job = std::move(start->Job);
  start.reset();
  cache->Work(std::move(job));
  return nullptr;
}

void TThreadCache::Work(TJob job) {
  while (job) {
    job();
    // What the job holds (a connection's state) is let go before waiting.
    job = nullptr;
    job = WaitForJob();
  }
}

TThreadCache::TJob TThreadCache::WaitForJob() {
  TMutexLock guard(FLock);
  if (FStopped || FIdle >= FSettings.MaxIdle) return nullptr;
  ++FIdle;
  const auto giveUpAt = std::chrono::steady_clock::now() + FSettings.KeepIdle;
  while (FHandedOver.empty() && !FStopped &&
         FJobHandedOver.wait_until(FLock, giveUpAt) !=
             std::cv_status::timeout) {
  }
  --FIdle;
  // A job handed over is always taken, even at the stop or the time-out:
  // Run counted on this thread.
  if (FHandedOver.empty()) return nullptr;
  TJob job = std::move(FHandedOver.front());
  FHandedOver.pop_front();
  return job;
}

void TThreadCache::Stop() {
  TMutexLock guard(FLock);
  FStopped = true;
  FJobHandedOver.notify_all();
}

std::size_t TThreadCache::Idle() const {
  TMutexLock guard(FLock);
  return FIdle;
}
