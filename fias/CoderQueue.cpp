/*
 * Push hands jobs to one worker thread, which runs each outside the lock, so a slow job never
 * blocks Push; after Stop it drains what still waits and ends.
 */
#include "fias/CoderQueue.h"

// Work uses the lock, queue and flag at once, so FWorker must stay the last member.
TCoderQueue::TCoderQueue(size_t capacity)
    : FCapacity(capacity), FWorker([this] { Work(); }) {}

TCoderQueue::~TCoderQueue() { Stop(); }

bool TCoderQueue::Push(TJob job) {
  {
    TMutexLock guard(FLock);
    if (FStopping || FJobs.size() >= FCapacity) return false;
    FJobs.push_back(std::move(job));
  }
  FWake.notify_one();
  return true;
}

void TCoderQueue::Stop() {
  {
    TMutexLock guard(FLock);
    FStopping = true;
  }
  FWake.notify_one();
  if (FWorker.joinable()) FWorker.join();
}

void TCoderQueue::Work() {
  for (;;) {
    TJob job;
    bool cancelled = false;
    {
      TMutexLock guard(FLock);
      while (!FStopping && FJobs.empty()) FWake.wait(FLock);
      if (FJobs.empty()) return;  // stopping, nothing left
      job = std::move(FJobs.front());
      FJobs.pop_front();
      cancelled = FStopping;
    }
    job(cancelled);
  }
}
