/*
 * Collects metric families under unique names and renders them as one page, in the order they were
 * registered. The registering methods each build a family and pass it to Add, which prepares it
 * before putting it in the list under FLock. Render copies the list's pointers under that lock and
 * lets each family write itself afterwards.
 */
#include "metrics/MetricsRegistry.h"

#include <stdexcept>
#include <utility>

#include "base/ProgramInfo.h"

TMetricFamily& TMetricsRegistry::Counter(const std::string& name,
                                         const std::string& help,
                                         std::vector<std::string> labelNames) {
  return Add(std::make_unique<TMetricFamily>(name, help, TMetricType::Counter,
                                             std::move(labelNames)));
}

TMetricFamily& TMetricsRegistry::Gauge(const std::string& name,
                                       const std::string& help,
                                       std::vector<std::string> labelNames) {
  return Add(std::make_unique<TMetricFamily>(name, help, TMetricType::Gauge,
                                             std::move(labelNames)));
}

TMetricFamily& TMetricsRegistry::Histogram(const std::string& name,
                                           const std::string& help,
                                           std::vector<std::string> labelNames,
                                           std::vector<double> bounds) {
  return Add(std::make_unique<TMetricFamily>(name, help, TMetricType::Histogram,
                                             std::move(labelNames),
                                             std::move(bounds)));
}

void TMetricsRegistry::CounterReadFrom(const std::string& name,
                                       const std::string& help,
                                       std::function<double()> read) {
  // The empty label list is what makes Add use read, since it does so only for a family without
  // labels.
  Add(std::make_unique<TMetricFamily>(name, help, TMetricType::Counter,
                                      std::vector<std::string>{}),
      std::move(read));
}

void TMetricsRegistry::GaugeReadFrom(const std::string& name,
                                     const std::string& help,
                                     std::function<double()> read) {
  Add(std::make_unique<TMetricFamily>(name, help, TMetricType::Gauge,
                                      std::vector<std::string>{}),
      std::move(read));
}

TMetricFamily& TMetricsRegistry::Add(std::unique_ptr<TMetricFamily> family,
                                     std::function<double()> read) {
  // A family without labels has exactly one series, so it is made now and shows on the page, at 0,
  // before anything is counted. One with labels stays without samples until With names their
  // values.
  if (family->LabelCount() == 0) {
    if (read) {
      family->ReadFrom({}, std::move(read));
    } else {
      family->With();
    }
  }
  TMutexLock lock(FLock);
  // A name already in the list throws, and the new family is destroyed with the unique_ptr; the
  // registered one is untouched.
  for (const auto& known : FFamilies)
    if (known->Name() == family->Name())
      throw std::invalid_argument(family->Name() + " is registered already");
  FFamilies.push_back(std::move(family));
  return *FFamilies.back();
}

std::string TMetricsRegistry::Render() const {
  // Plain pointers stay valid after the lock is released because families are only ever added. The
  // read functions thus run with the registry's lock free.
  std::vector<const TMetricFamily*> families;
  {
    TMutexLock lock(FLock);
    for (const auto& family : FFamilies) families.push_back(family.get());
  }
  std::string page;
  for (const TMetricFamily* family : families) family->Render(page);
  return page;
}

// The version is carried in the label and the value is a constant 1. A second call on the same
// registry throws, as the name is taken.
void RegisterBuildInfo(TMetricsRegistry& registry) {
  registry
      .Gauge("lockbridge_build_info", "The running lockbridge's version.",
             {"version"})
      .With({LockbridgeVersion()})
      .Set(1);
}

// Made at the first call, which is thread-safe for a local static, and never deleted, so
// references to its families stay usable while the process exits.
TMetricsRegistry& ProcessMetrics() {
  static TMetricsRegistry* const registry = new TMetricsRegistry;
  return *registry;
}
