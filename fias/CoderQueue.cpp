#include "fias/CoderQueue.h"

TCoderQueue::TCoderQueue(size_t capacity)
    : FCapacity(capacity), FWorker([this] { Work(); }) {}

TCoderQueue::~TCoderQueue() { Stop(); }

bool TCoderQueue::Push(TJob job) {
  {
    std::lock_guard<std::mutex> guard(FLock);
    if (FStopping || FJobs.size() >= FCapacity) return false;
    FJobs.push_back(std::move(job));
  }
  FWake.notify_one();
  return true;
}

void TCoderQueue::Stop() {
  {
    std::lock_guard<std::mutex> guard(FLock);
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
      std::unique_lock<std::mutex> guard(FLock);
      FWake.wait(guard, [this] { return FStopping || !FJobs.empty(); });
      if (FJobs.empty()) return;  // stopping, nothing left
      job = std::move(FJobs.front());
      FJobs.pop_front();
      cancelled = FStopping;
    }
    job(cancelled);
  }
}
