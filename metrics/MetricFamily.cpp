/*
 * Keeps the series of one metric in a map keyed by label values and writes them out as exposition
 * text. The constructor rejects bad names and bounds, so the other methods use them unchecked.
 * With and ReadFrom both go through Find, which looks up or makes a series under FLock. Render can
 * read the series after releasing that lock because none is ever removed.
 */
#include "metrics/MetricFamily.h"

#include <cmath>
#include <stdexcept>
#include <utility>

#include "metrics/ExpositionText.h"

namespace {

const char* TypeName(TMetricType type) {
  switch (type) {
    case TMetricType::Counter: return "counter";
    case TMetricType::Gauge: return "gauge";
    case TMetricType::Histogram: return "histogram";
  }
  return "untyped";
}

// Observe finds its bucket by binary search, which needs ascending bounds. Equal neighbours are
// refused as well: {1, 1} fails at i = 1.
void CheckBounds(const std::string& name, const std::vector<double>& bounds) {
  if (bounds.empty())
    throw std::invalid_argument(name + ": a histogram needs bucket bounds");
  for (std::size_t i = 0; i < bounds.size(); ++i)
    if (!std::isfinite(bounds[i]) || (i > 0 && bounds[i] <= bounds[i - 1]))
      throw std::invalid_argument(
          name + ": bucket bounds must be finite and ascending");
}

}  // namespace

// FOverflow must be declared after FBounds: its constructor reads the number of bounds through the
// pointer it is given.
TMetricFamily::TMetricFamily(std::string name, std::string help,
                             TMetricType type,
                             std::vector<std::string> labelNames,
                             std::vector<double> bounds)
    : FName(std::move(name)),
      FHelp(std::move(help)),
      FType(type),
      FLabelNames(std::move(labelNames)),
      FBounds(std::move(bounds)),
      FOverflow(FType == TMetricType::Histogram ? &FBounds : nullptr) {
  if (!IsMetricName(FName))
    throw std::invalid_argument("\"" + FName + "\" is not a metric name");
  for (const std::string& label : FLabelNames)
    if (!IsLabelName(label) ||
        (FType == TMetricType::Histogram && label == "le"))
      throw std::invalid_argument(FName + ": \"" + label +
                                  "\" is not a label name it may have");
  if (FType == TMetricType::Histogram) CheckBounds(FName, FBounds);
}

void TMetricFamily::CheckArity(const TLabelValues& labelValues) const {
  if (labelValues.size() != FLabelNames.size())
    throw std::invalid_argument(FName + ": " +
                                std::to_string(FLabelNames.size()) +
                                " label values wanted, " +
                                std::to_string(labelValues.size()) + " given");
}

TMetricSeries& TMetricFamily::Find(
    const TLabelValues& labelValues,
    const std::function<std::unique_ptr<TMetricSeries>()>& make) {
  CheckArity(labelValues);
  TMutexLock lock(FLock);
  const auto found = FSeries.find(labelValues);
  if (found != FSeries.end()) return *found->second;
  // Tested after the lookup, so existing series are still found once the map is full. With 256
  // present, each further new set of values gets the shared FOverflow, which is not in the map and
  // so not listed by Render.
  if (FSeries.size() >= kMaxSeries) return FOverflow;
  // make runs with FLock held, so it must not call back into this family.
  return *FSeries.emplace(labelValues, make()).first->second;
}

TMetricSeries& TMetricFamily::With(const TLabelValues& labelValues) {
  return Find(labelValues, [this] {
    return std::make_unique<TMetricSeries>(
        FType == TMetricType::Histogram ? &FBounds : nullptr);
  });
}

void TMetricFamily::ReadFrom(const TLabelValues& labelValues,
                             std::function<double()> read) {
  if (FType == TMetricType::Histogram)
    throw std::invalid_argument(FName + ": a histogram is never read");
  // Find calls the lambda, if at all, before it returns, so read can be captured by reference.
  // Values that already have a series keep it, and read goes unused.
  Find(labelValues, [&read] {
    return std::make_unique<TMetricSeries>(std::move(read));
  });
}

// Labels type and status with values KR and OK give {type="KR",status="OK"}; a bound adds le at
// the end. With neither labels nor bound the result is empty, without braces. Indexing FLabelNames
// by i relies on CheckArity having passed.
std::string TMetricFamily::LabelText(const TLabelValues& values,
                                     const std::string& bound) const {
  std::string text;
  for (std::size_t i = 0; i < values.size(); ++i)
    text += (text.empty() ? "" : ",") + FLabelNames[i] + "=\"" +
            EscapeLabelValue(values[i]) + "\"";
  if (!bound.empty()) text += (text.empty() ? "" : ",") + ("le=\"" + bound + "\"");
  return text.empty() ? text : "{" + text + "}";
}

void TMetricFamily::Render(std::string& out) const {
  // The list under the lock, the values and the text without it.
  std::vector<std::pair<const TLabelValues*, const TMetricSeries*>> series;
  {
    TMutexLock lock(FLock);
    series.reserve(FSeries.size());
    for (const auto& entry : FSeries)
      series.emplace_back(&entry.first, entry.second.get());
  }
  out += "# HELP " + FName + " " + EscapeHelp(FHelp) + "\n";
  out += "# TYPE " + FName + " " + TypeName(FType) + "\n";
  for (const auto& [labels, one] : series) {
    if (FType != TMetricType::Histogram) {
      out += FName + LabelText(*labels, "") + " " +
             FormatSampleValue(one->Value()) + "\n";
      continue;
    }
    const std::vector<uint64_t> counts = one->CumulativeCounts();
    // counts has one entry more than FBounds, and that last one is written as +Inf.
    for (std::size_t i = 0; i < counts.size(); ++i)
      out += FName + "_bucket" +
             LabelText(*labels, i < FBounds.size()
                                    ? FormatSampleValue(FBounds[i])
                                    : "+Inf") +
             " " + std::to_string(counts[i]) + "\n";
    out += FName + "_sum" + LabelText(*labels, "") + " " +
           FormatSampleValue(one->Sum()) + "\n";
    // Taken from the same snapshot as the buckets, so _count equals the +Inf bucket even while
    // observations go on.
    out += FName + "_count" + LabelText(*labels, "") + " " +
           std::to_string(counts.back()) + "\n";
  }
}
