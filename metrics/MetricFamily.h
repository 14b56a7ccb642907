// One metric of the exposition: its name, help, type and label names, and
// a series per set of label values, made on first use.
// Thread contract: any thread. FLock guards the map of series, never a
// series' value: a caller holds it only to find or add a series, a render
// only to list them; the values are read and written without it (see
// TMetricSeries). A series, once made, lives as long as the family, so the
// reference With gives may be kept.
#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "base/Mutex.h"
#include "metrics/MetricSeries.h"

enum class TMetricType { Counter, Gauge, Histogram };

class TMetricFamily {
 public:
  // Series beyond this many are counted in a series that is never shown:
  // label values come from a fixed set, and this bounds memory and the
  // page should a caller ever pass one it was given from outside.
  static constexpr std::size_t kMaxSeries = 256;

  // Throws std::invalid_argument for a name or label name the format does
  // not allow, a label named "le" on a histogram, or bounds that are not
  // ascending and finite (a histogram needs at least one).
  TMetricFamily(std::string name, std::string help, TMetricType type,
                std::vector<std::string> labelNames,
                std::vector<double> bounds = {});

  const std::string& Name() const { return FName; }
  std::size_t LabelCount() const { return FLabelNames.size(); }

  // The series of these label values, one per label name (else
  // std::invalid_argument).
  TMetricSeries& With(const std::vector<std::string>& labelValues = {})
      EXCLUDES(FLock);
  // A series whose value is read at each render (a counter or gauge).
  void ReadFrom(const std::vector<std::string>& labelValues,
                std::function<double()> read) EXCLUDES(FLock);

  // HELP, TYPE and the samples, series in the order of their label values.
  void Render(std::string& out) const EXCLUDES(FLock);

 private:
  using TLabelValues = std::vector<std::string>;
  void CheckArity(const TLabelValues& labelValues) const;
  // The series for labelValues, made by make when there is none yet.
  TMetricSeries& Find(const TLabelValues& labelValues,
                      const std::function<std::unique_ptr<TMetricSeries>()>& make)
      EXCLUDES(FLock);
  std::string LabelText(const TLabelValues& values,
                        const std::string& bound) const;

  const std::string FName, FHelp;
  const TMetricType FType;
  const std::vector<std::string> FLabelNames;
  const std::vector<double> FBounds;  // a histogram's
  mutable TMutex FLock;
  std::map<TLabelValues, std::unique_ptr<TMetricSeries>> FSeries GUARDED_BY(FLock);
  TMetricSeries FOverflow;  // what comes after kMaxSeries; never shown
};
