// The registry's page: what Prometheus reads, to the byte.
#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>
#include <vector>

#include "metrics/MetricsRegistry.h"

namespace {

// Families come out in the order they were defined, but series are sorted by label values:
// IssueCard precedes ReadCard although it was counted later, and the lowercase "a" follows both.
TEST(MetricsRegistry, CountersAndGaugesWithAndWithoutLabels) {
  TMetricsRegistry registry;
  // This reference is used again after the gauge is defined, so adding a family must not move the
  // earlier ones.
  TMetricFamily& requests =
      registry.Counter("x_requests_total", "Requests.\nBy type.", {"type", "code"});
  registry.Gauge("x_depth", "Depth \\ now.").With().Set(7);
  requests.With({"ReadCard", "500"}).Add();
  requests.With({"IssueCard", "200"}).Add(2);
  requests.With({"a\"b\\c\nd", "200"}).Add();
  EXPECT_EQ(registry.Render(),
            "# HELP x_requests_total Requests.\\nBy type.\n"
            "# TYPE x_requests_total counter\n"
            "x_requests_total{type=\"IssueCard\",code=\"200\"} 2\n"
            "x_requests_total{type=\"ReadCard\",code=\"500\"} 1\n"
            "x_requests_total{type=\"a\\\"b\\\\c\\nd\",code=\"200\"} 1\n"
            "# HELP x_depth Depth \\\\ now.\n"
            "# TYPE x_depth gauge\n"
            "x_depth 7\n");
}

// Without labels the single possible series is known at definition and shows 0 at once. With
// labels no value is known yet, so only HELP and TYPE appear.
TEST(MetricsRegistry, FamilyWithoutLabelsShowsZeroBeforeItsFirstCount) {
  TMetricsRegistry registry;
  registry.Counter("x_restarts_total", "Restarts.");
  registry.Counter("x_by_kind_total", "By kind.", {"kind"});
  EXPECT_EQ(registry.Render(),
            "# HELP x_restarts_total Restarts.\n"
            "# TYPE x_restarts_total counter\n"
            "x_restarts_total 0\n"
            "# HELP x_by_kind_total By kind.\n"
            "# TYPE x_by_kind_total counter\n");
}

// A bound includes its own value, so 0.05 and 0.1 both fall under le="0.1". Each further bucket
// adds to the one before, giving 2, 3, 4 and finally 5 with 11.0, which equals the count.
TEST(MetricsRegistry, HistogramBucketsAreCumulativeUpToInf) {
  TMetricsRegistry registry;
  TMetricFamily& seconds =
      registry.Histogram("x_seconds", "Time.", {"op"}, {0.1, 1, 10});
  TMetricSeries& read = seconds.With({"read"});
  for (const double value : {0.05, 0.1, 0.5, 3.0, 11.0}) read.Observe(value);
  EXPECT_EQ(registry.Render(),
            "# HELP x_seconds Time.\n"
            "# TYPE x_seconds histogram\n"
            "x_seconds_bucket{op=\"read\",le=\"0.1\"} 2\n"
            "x_seconds_bucket{op=\"read\",le=\"1\"} 3\n"
            "x_seconds_bucket{op=\"read\",le=\"10\"} 4\n"
            "x_seconds_bucket{op=\"read\",le=\"+Inf\"} 5\n"
            "x_seconds_sum{op=\"read\"} 14.65\n"
            "x_seconds_count{op=\"read\"} 5\n");
}

TEST(MetricsRegistry, SeriesReadAtRenderShowTheCurrentValue) {
  TMetricsRegistry registry;
  int open = 3;
  // The callback holds a reference to the local variable, which must stay alive for as long as
  // pages are rendered. Raising it to 5 after this definition shows that the value is read at
  // render time.
  registry.GaugeReadFrom("x_open", "Open.", [&open] { return open; });
  TMetricFamily& closed = registry.Counter("x_closed_total", "Closed.", {"reason"});
  closed.ReadFrom({"cap"}, [] { return 4.0; });
  open = 5;
  const std::string page = registry.Render();
  EXPECT_NE(page.find("\nx_open 5\n"), std::string::npos) << page;
  EXPECT_NE(page.find("\nx_closed_total{reason=\"cap\"} 4\n"), std::string::npos)
      << page;
}

// Faulty definitions throw when they are made, not when the page is rendered. The last case
// differs: the family is valid, and With refuses a number of values that does not match its two
// labels.
TEST(MetricsRegistry, WrongDefinitionsAreRefused) {
  TMetricsRegistry registry;
  registry.Counter("x_total", "Once.");
  EXPECT_THROW(registry.Counter("x_total", "Twice."), std::invalid_argument);
  EXPECT_THROW(registry.Gauge("x-dash", "Bad name."), std::invalid_argument);
  EXPECT_THROW(registry.Gauge("x_g", "Bad label.", {"__name"}), std::invalid_argument);
  EXPECT_THROW(registry.Histogram("x_h1", "le is the bucket's.", {"le"}, {1}),
               std::invalid_argument);
  EXPECT_THROW(registry.Histogram("x_h2", "No buckets.", {}, {}),
               std::invalid_argument);
  EXPECT_THROW(registry.Histogram("x_h3", "Not ascending.", {}, {1, 1}),
               std::invalid_argument);
  TMetricFamily& family = registry.Counter("x_l_total", "Two labels.", {"a", "b"});
  EXPECT_THROW(family.With({"only one"}), std::invalid_argument);
}

// With must still return something that can be counted on once the bound is reached, so callers
// need no check of their own. The page stops growing at kMaxSeries lines plus the two header
// lines.
TEST(MetricsRegistry, SeriesBeyondTheBoundAreCountedButNeverShown) {
  TMetricsRegistry registry;
  TMetricFamily& family = registry.Counter("x_many_total", "Many.", {"v"});
  for (std::size_t i = 0; i < TMetricFamily::kMaxSeries + 50; ++i)
    family.With({std::to_string(i)}).Add();
  const std::string page = registry.Render();
  std::size_t lines = 0;
  for (const char c : page) lines += c == '\n';
  EXPECT_EQ(lines, TMetricFamily::kMaxSeries + 2);  // HELP and TYPE
}

// Counting from several threads while pages are made: nothing is lost and
// (under ThreadSanitizer) nothing races.
TEST(MetricsRegistry, CountsFromManyThreadsWhileRendering) {
  TMetricsRegistry registry;
  TMetricFamily& counter = registry.Counter("x_c_total", "C.", {"t"});
  // A single bound of 0.5 splits the observations evenly: 0.25 falls under it and 1.0 goes only to
  // +Inf.
  TMetricFamily& histogram = registry.Histogram("x_h", "H.", {}, {0.5});
  constexpr int kThreads = 4, kEach = 5000;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < kEach; ++i) {
        counter.With({std::to_string(t % 2)}).Add();
        histogram.With().Observe(i % 2 ? 0.25 : 1.0);
      }
    });
  // These pages are thrown away; they only make rendering overlap with counting. The page that is
  // checked is made after the joins, when the totals are final.
  for (int i = 0; i < 50; ++i) registry.Render();
  for (std::thread& thread : threads) thread.join();
  const std::string page = registry.Render();
  // Threads 0 and 2 share the label "0", so two times 5000 counts meet in one series.
  EXPECT_NE(page.find("x_c_total{t=\"0\"} 10000\n"), std::string::npos) << page;
  EXPECT_NE(page.find("x_h_bucket{le=\"0.5\"} 10000\n"), std::string::npos) << page;
  EXPECT_NE(page.find("x_h_count 20000\n"), std::string::npos) << page;
  // 10000 times 0.25 plus 10000 times 1.0 is 12500. Both values are exact in binary, so the order
  // in which threads add them cannot change the sum.
  EXPECT_NE(page.find("x_h_sum 12500\n"), std::string::npos) << page;
}

}  // namespace
