// The metrics a process shows, in the order they were registered, and
// their page in Prometheus's text format.
// Thread contract: any thread. FLock guards the list of families only; a
// family, once registered, lives as long as the registry, so the
// reference a registration gives may be kept and used without it.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/Mutex.h"
#include "metrics/MetricFamily.h"

class TMetricsRegistry {
 public:
  // Each throws std::invalid_argument for a name already registered, and
  // as TMetricFamily does. A family without labels gets its one series at
  // once, so that it shows (as 0) before anything is counted.
  TMetricFamily& Counter(const std::string& name, const std::string& help,
                         std::vector<std::string> labelNames = {})
      EXCLUDES(FLock);
  TMetricFamily& Gauge(const std::string& name, const std::string& help,
                       std::vector<std::string> labelNames = {})
      EXCLUDES(FLock);
  TMetricFamily& Histogram(const std::string& name, const std::string& help,
                           std::vector<std::string> labelNames,
                           std::vector<double> bounds) EXCLUDES(FLock);
  // A counter or gauge without labels whose value is kept elsewhere and
  // read at each render (see TMetricSeries).
  void CounterReadFrom(const std::string& name, const std::string& help,
                       std::function<double()> read) EXCLUDES(FLock);
  void GaugeReadFrom(const std::string& name, const std::string& help,
                     std::function<double()> read) EXCLUDES(FLock);

  // Every family's HELP, TYPE and samples.
  std::string Render() const EXCLUDES(FLock);

 private:
  // read: the one series of a family without labels is read from it;
  // none: it is kept here.
  TMetricFamily& Add(std::unique_ptr<TMetricFamily> family,
                     std::function<double()> read = nullptr) EXCLUDES(FLock);

  mutable TMutex FLock;
  std::vector<std::unique_ptr<TMetricFamily>> FFamilies GUARDED_BY(FLock);
};

// lockbridge_build_info{version="..."} 1, which every program shows.
void RegisterBuildInfo(TMetricsRegistry& registry);

// The process's registry: made at first use and never freed, so that a
// connection thread still counting while the process ends never finds it
// gone.
TMetricsRegistry& ProcessMetrics();
