// Counting a flood of events into one report a minute.
#include <gtest/gtest.h>

#include <vector>

#include "net/EventTally.h"

namespace {

using namespace std::chrono_literals;

TEST(EventTallyTest, FirstIsReportedAtOnceTheRestOncePerInterval) {
  struct TStep {
    int AtSeconds;
    bool Record;  // false: only look whether a report is due
    std::size_t Reported;
  };
  const std::vector<TStep> steps = {
      {0, true, 1},    // the first of a spell: at once
      {1, true, 0},    // held back
      {30, true, 0},   // held back
      {59, false, 0},  // the minute is not over
      {60, false, 2},  // the two held back
      {61, false, 0},  // nothing left
      {62, true, 0},   // within a minute of the last report
      {200, true, 2},  // late, with the one held back
      {400, true, 1},  // a new spell after a quiet minute
  };
  TEventTally tally(60s);
  const TEventTally::TClock::time_point start{};
  for (const TStep& step : steps) {
    SCOPED_TRACE(step.AtSeconds);
    const auto now = start + std::chrono::seconds(step.AtSeconds);
    EXPECT_EQ(step.Record ? tally.Record(now) : tally.TakeDue(now),
              step.Reported);
  }
  EXPECT_FALSE(tally.HasHeldBack());
}

}  // namespace
