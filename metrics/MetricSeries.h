// One series of a metric family, for one set of label values: a counter's
// or gauge's value, or a histogram's bucket counts and sum.
// Thread contract: every member may be called from any thread at once and
// none takes a lock (atomics only), so that counting on the card path never
// waits for a scrape, nor a scrape for a card. A histogram read at the same
// time as an observation may see the observation in its count but not yet
// in its sum; its buckets and count always agree.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class TMetricSeries {
 public:
  // A counter or gauge (bounds null), or a histogram with these upper
  // bucket bounds, ascending and finite (the +Inf bucket is implied); the
  // bounds belong to the family and outlive the series.
  explicit TMetricSeries(const std::vector<double>* bounds = nullptr);
  // A counter or gauge whose value is kept elsewhere and read at each
  // render (read must be as cheap and lock-free as this class).
  explicit TMetricSeries(std::function<double()> read);
  TMetricSeries(const TMetricSeries&) = delete;
  TMetricSeries& operator=(const TMetricSeries&) = delete;

  void Add(double amount = 1);  // a counter (never negative) or a gauge
  void Set(double value);       // a gauge
  void Observe(double value);   // a histogram

  double Value() const;  // a counter or gauge
  // A histogram: how many observations were at most each bound, the
  // last entry (+Inf) being all of them; and their sum.
  std::vector<uint64_t> CumulativeCounts() const;
  double Sum() const { return FValue.load(std::memory_order_relaxed); }

 private:
  std::atomic<double> FValue{0};  // a histogram's sum
  const std::vector<double>* FBounds = nullptr;
  // A histogram's observations per bucket (not cumulative), the last one
  // above every bound.
  std::unique_ptr<std::atomic<uint64_t>[]> FBuckets;
  std::function<double()> FRead;
};
