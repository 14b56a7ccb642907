// At most one log line per refused address per interval, so that a scanner
// or a misconfigured PMS hammering the port cannot fill the disk. Safe from
// any thread; the lock that guards the table is declared beside it.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <unordered_map>

#include "base/Mutex.h"

class TRefusalLogLimit {
 public:
  using TClock = std::chrono::steady_clock;

  explicit TRefusalLogLimit(
      TClock::duration interval = std::chrono::minutes(1),
      std::size_t maxTracked = 4096);

  // True when a refusal of address at now should be logged: the first one,
  // or the first after interval has passed since the last logged one. While
  // maxTracked addresses are all within their interval, new ones are not
  // logged either.
  bool ShouldLog(const std::string& address, TClock::time_point now);

 private:
  TClock::duration FInterval;
  std::size_t FMaxTracked;  // beyond it, entries whose interval is over go
  TMutex FLock;
  std::unordered_map<std::string, TClock::time_point> FLastLogged
      GUARDED_BY(FLock);
};
