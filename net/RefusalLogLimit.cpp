#include "net/RefusalLogLimit.h"

TRefusalLogLimit::TRefusalLogLimit(TClock::duration interval,
                                   std::size_t maxTracked)
    : FInterval(interval), FMaxTracked(maxTracked) {}

bool TRefusalLogLimit::ShouldLog(const std::string& address,
                                 TClock::time_point now) {
  TMutexLock guard(FLock);
  // Many addresses (an IPv6 scan) must not grow the table without bound:
  // entries whose interval is over say nothing any more and can go.
  if (FLastLogged.size() >= FMaxTracked) {
    for (auto it = FLastLogged.begin(); it != FLastLogged.end();)
      it = now - it->second >= FInterval ? FLastLogged.erase(it) : std::next(it);
  }
  auto found = FLastLogged.find(address);
  if (found != FLastLogged.end() && now - found->second < FInterval)
    return false;
  // Still full of live entries: so many addresses within one interval is a
  // flood, and the lines already written show it; stay silent, never grow.
  if (found == FLastLogged.end() && FLastLogged.size() >= FMaxTracked)
    return false;
  FLastLogged[address] = now;
  return true;
}
