// What the PMS listener counts for the monitoring (see metrics/): the
// connections open now, and those it refused or closed early, by why.
// Process-wide, like the listener it counts: one per server process.
// Thread contract: plain atomics, any thread; the accept loop and the
// connection threads add, a scrape reads. Never freed.
#pragma once

#include <atomic>
#include <cstdint>

struct TListenerCounters {
  std::atomic<int64_t> Open{0};             // connections being served
  std::atomic<uint64_t> Refused{0};         // not in AllowedPeers
  std::atomic<uint64_t> ClosedAtCap{0};     // over a connection cap
  std::atomic<uint64_t> ClosedAtDeadline{0};  // request not in time
};

extern TListenerCounters ListenerCounters;
