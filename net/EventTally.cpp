/*
 * Counts events and releases them in batches through Report, which zeroes the count and restarts
 * the interval.
 */
#include "net/EventTally.h"

TEventTally::TEventTally(TClock::duration interval) : FInterval(interval) {}

std::size_t TEventTally::Record(TClock::time_point now) {
  ++FHeldBack;
  if (FEverReported && now - FLastReport < FInterval) return 0;
  return Report(now);
}

std::size_t TEventTally::TakeDue(TClock::time_point now) {
  // Needs no FEverReported check: the first Record always reports, so a held-back event implies an
  // earlier report.
  if (FHeldBack == 0 || now - FLastReport < FInterval) return 0;
  return Report(now);
}

std::size_t TEventTally::Report(TClock::time_point now) {
  const std::size_t reported = FHeldBack;
  FHeldBack = 0;
  FEverReported = true;
  FLastReport = now;
  return reported;
}
