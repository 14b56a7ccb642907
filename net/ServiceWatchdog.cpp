/*
 * Runs the probes in rounds on its own thread and sends a heartbeat after each round they all
 * pass; the destructor sets the stop flag, wakes the thread and joins it.
 */
#include "net/ServiceWatchdog.h"

#include <utility>

#include "net/ServiceNotify.h"

TServiceWatchdog::TServiceWatchdog(std::chrono::microseconds interval,
                                   std::vector<TProbe> probes)
    : FInterval(interval), FProbes(std::move(probes)) {
  if (FInterval.count() > 0) FThread = std::thread([this] { Run(); });
}

TServiceWatchdog::~TServiceWatchdog() {
  {
    TMutexLock guard(FLock);
    FStopping = true;
  }
  FWake.notify_all();
  if (FThread.joinable()) FThread.join();
}

void TServiceWatchdog::Run() {
  const auto beat = FInterval / 2;
  for (;;) {
    bool alive = true;
    for (const TProbe& probe : FProbes) alive = alive && probe();
    if (alive) NotifyServiceManager("WATCHDOG=1");
    TMutexLock lock(FLock);
    // Counted from after the probes, so their time adds to the gap: a 30 s interval with 2 s of
    // probing beats every 17 s.
    const auto due = std::chrono::steady_clock::now() + beat;
    while (!FStopping && std::chrono::steady_clock::now() < due)
      FWake.wait_until(FLock, due);
    if (FStopping) return;
  }
}

TServiceWatchdog::TProbe LockFreeWithin(TMutex& lock,
                                        std::chrono::milliseconds within) {
  // The lock is captured by reference and must outlive the probe.
  return [&lock, within] {
    // Card operations hold the lock for moments at a time; a free moment
    // comes soon unless one of them is stuck.
    const auto deadline = std::chrono::steady_clock::now() + within;
    for (;;) {
      // Tried before the clock is checked, so even a zero limit gets one attempt.
      if (lock.try_lock()) {
        lock.unlock();
        return true;
      }
      if (std::chrono::steady_clock::now() >= deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  };
}
