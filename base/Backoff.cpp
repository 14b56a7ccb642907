#include "base/Backoff.h"

#include <algorithm>

TBackoff::TBackoff(TWait first, TWait longest)
    : FFirst(first), FLongest(std::max(first, longest)) {}

TBackoff::TWait TBackoff::Next() {
  // Counted no further than the longest needs: the count cannot overflow.
  if (After(FFailures) < FLongest) ++FFailures;
  return After(FFailures);
}

TBackoff::TWait TBackoff::After(int failures) const {
  if (failures <= 0) return TWait::zero();
  TWait wait = FFirst;
  // Doubled until the longest is reached, never past it, so no overflow.
  for (int i = 1; i < failures && wait < FLongest; ++i) wait *= 2;
  return std::min(wait, FLongest);
}
