/*
 * Holds one value, or one histogram's buckets and sum, in relaxed atomics. Observe counts each
 * value in a single bucket, and CumulativeCounts adds the buckets up only when read, so an
 * observation touches one counter and the sum.
 */
#include "metrics/MetricSeries.h"

#include <algorithm>

namespace {

// std::atomic<double> has no fetch_add before C++20.
void AddTo(std::atomic<double>& target, double amount) {
  double seen = target.load(std::memory_order_relaxed);
  // A failed exchange reloads seen with the current value, so the retry adds to that and no
  // concurrent addition is lost.
  while (!target.compare_exchange_weak(seen, seen + amount,
                                       std::memory_order_relaxed)) {
  }
}

}  // namespace

TMetricSeries::TMetricSeries(const std::vector<double>* bounds)
    : FBounds(bounds) {
  if (!FBounds) return;
  const std::size_t buckets = FBounds->size() + 1;
  FBuckets = std::make_unique<std::atomic<uint64_t>[]>(buckets);
  for (std::size_t i = 0; i < buckets; ++i) FBuckets[i] = 0;
}

TMetricSeries::TMetricSeries(std::function<double()> read)
    : FRead(std::move(read)) {}

void TMetricSeries::Add(double amount) { AddTo(FValue, amount); }

void TMetricSeries::Set(double value) {
  FValue.store(value, std::memory_order_relaxed);
}

void TMetricSeries::Observe(double value) {
  // With bounds {1, 5}, a value of 1 goes to bucket 0 and 7 to bucket 2, the +Inf one.
  if (!FBounds) return;
  // The first bound the value does not exceed; past the last: +Inf.
  const auto bucket = static_cast<std::size_t>(
      std::lower_bound(FBounds->begin(), FBounds->end(), value) -
      FBounds->begin());
  FBuckets[bucket].fetch_add(1, std::memory_order_relaxed);
  AddTo(FValue, value);
}

double TMetricSeries::Value() const {
  return FRead ? FRead() : FValue.load(std::memory_order_relaxed);
}

std::vector<uint64_t> TMetricSeries::CumulativeCounts() const {
  std::vector<uint64_t> counts;
  if (!FBounds) return counts;
  // Buckets holding 2, 0, 1 come out as 2, 2, 3.
  uint64_t total = 0;
  for (std::size_t i = 0; i <= FBounds->size(); ++i) {
    total += FBuckets[i].load(std::memory_order_relaxed);
    counts.push_back(total);
  }
  return counts;
}
