// The one retry rule: doubled from the first wait to the longest, afresh
// after a success.
#include "base/Backoff.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using namespace std::chrono_literals;

TEST(Backoff, DoublesFromTheFirstToTheLongestAndStartsAfreshAfterASuccess) {
  TBackoff backoff;  // 1 s to 30 s
  std::vector<TBackoff::TWait> waits;
  for (int i = 0; i < 7; ++i) waits.push_back(backoff.Next());
  EXPECT_EQ(waits, (std::vector<TBackoff::TWait>{1s, 2s, 4s, 8s, 16s, 30s, 30s}));
  backoff.Reset();
  EXPECT_EQ(backoff.Next(), 1s);
  EXPECT_EQ(backoff.Next(), 2s);
}

TEST(Backoff, TheWaitAfterSoManyFailures) {
  const struct {
    int Failures;
    TBackoff::TWait Wait;
  } kCases[] = {{-1, 0s}, {0, 0s},  {1, 1s},  {2, 2s},
                {5, 16s}, {6, 30s}, {1000000, 30s}, {2147483647, 30s}};
  const TBackoff backoff(1s, 30s);
  for (const auto& c : kCases)
    EXPECT_EQ(backoff.After(c.Failures), c.Wait) << c.Failures;
  // Other bounds, and a longest below the first (the first counts).
  EXPECT_EQ(TBackoff(250ms, 1s).After(4), 1s);
  EXPECT_EQ(TBackoff(250ms, 1s).After(2), 500ms);
  EXPECT_EQ(TBackoff(5s, 1s).After(3), 5s);
}

TEST(Backoff, AFailureCountThatNeverEndsStaysAtTheLongest) {
  TBackoff backoff(1ms, 4ms);
  for (int i = 0; i < 100000; ++i) backoff.Next();
  EXPECT_EQ(backoff.Next(), 4ms);
  EXPECT_LE(backoff.Failures(), 3);
}

}  // namespace
