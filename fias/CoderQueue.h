// The work for one lockbridge, one job after another on a thread of its
// own: a coder's keys are cut in the order the PMS asked for them, and a
// slow encoder holds up only its own desk.
// Thread contract: Push from any thread; the jobs run on the queue's own
// thread. Stop (or the destructor) runs every job still waiting with
// cancelled set, so each gets its answer, and joins the thread.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <thread>

#include "base/Mutex.h"

class TCoderQueue {
 public:
  using TJob = std::function<void(bool cancelled)>;

  explicit TCoderQueue(size_t capacity);
  ~TCoderQueue();
  TCoderQueue(const TCoderQueue&) = delete;
  TCoderQueue& operator=(const TCoderQueue&) = delete;

  // False when capacity jobs are already waiting, or the queue stops.
  bool Push(TJob job);
  void Stop();

 private:
  void Work();

  const size_t FCapacity;
  TMutex FLock;
  std::condition_variable_any FWake;  // a job came, or FStopping was set
  std::deque<TJob> FJobs GUARDED_BY(FLock);
  bool FStopping GUARDED_BY(FLock) = false;
  std::thread FWorker;  // joined by Stop, never detached
};
