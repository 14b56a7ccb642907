// The heartbeat systemd's watchdog waits for: WATCHDOG=1 at half the
// interval it asks for, sent only while every probe finds its part alive
// (the listener's accept loop, the card path). A part stuck for good stops
// the heartbeat, and systemd restarts the service.
//
// Threads: made and destroyed by the main thread; the probes run on the
// watchdog's own thread and must return within about half the interval.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <thread>
#include <vector>

#include "base/Mutex.h"

class TServiceWatchdog {
 public:
  using TProbe = std::function<bool()>;

  // interval zero (no watchdog asked for): no thread, nothing sent.
  TServiceWatchdog(std::chrono::microseconds interval,
                   std::vector<TProbe> probes);
  ~TServiceWatchdog();  // stops the thread and waits for it
  TServiceWatchdog(const TServiceWatchdog&) = delete;
  TServiceWatchdog& operator=(const TServiceWatchdog&) = delete;

 private:
  void Run();

  std::chrono::microseconds FInterval;
  std::vector<TProbe> FProbes;  // set before the thread starts, then only read
  TMutex FLock;
  bool FStopping GUARDED_BY(FLock) = false;
  std::condition_variable_any FWake;  // signalled when FStopping is set
  std::thread FThread;
};

// A probe of a lock that a stuck part would hold for good: true when it
// could be taken (and given back at once) within the given time.
TServiceWatchdog::TProbe LockFreeWithin(TMutex& lock,
                                        std::chrono::milliseconds within);
