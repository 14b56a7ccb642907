// Counts events of one kind (connections closed at a cap, requests that did
// not arrive in time) so that a flood of them costs one log line a minute
// instead of one per event: the first event after a quiet interval is
// reported at once, the ones after it together once the interval since the
// last report is over. Not safe across threads by itself: its owner guards
// it with the lock declared beside it.
#pragma once

#include <chrono>
#include <cstddef>

class TEventTally {
 public:
  using TClock = std::chrono::steady_clock;

  explicit TEventTally(TClock::duration interval = std::chrono::minutes(1));

  // Counts one event at now. Returns how many events to report now
  // (this one and those held back), or 0 when the report must wait.
  std::size_t Record(TClock::time_point now);
  // The events held back whose report is due at now (0 when none is);
  // they count as reported then.
  std::size_t TakeDue(TClock::time_point now);
  bool HasHeldBack() const { return FHeldBack > 0; }

 private:
  std::size_t Report(TClock::time_point now);

  TClock::duration FInterval;
  std::size_t FHeldBack = 0;
  bool FEverReported = false;
  TClock::time_point FLastReport{};
};
