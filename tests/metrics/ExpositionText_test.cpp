// The text format's names, escapes and numbers, case by case.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "metrics/ExpositionText.h"

namespace {

// Each name carries two verdicts because label names are the stricter kind: "a:b" and "__reserved"
// pass only as metric names.
struct TNameCase {
  const char* Name;
  bool Metric;
  bool Label;
};

TEST(ExpositionText, NamesFollowTheFormat) {
  const TNameCase cases[] = {
      {"lockbridge_requests_total", true, true},
      {"a:b", true, false},        // colons are for recording rules' names
      {"_x", true, true},
      {"__reserved", true, false},  // Prometheus keeps __ labels for itself
      {"9lives", false, false},
      {"", false, false},
      {"with space", false, false},
      {"dash-ed", false, false},
      {"ünïcode", false, false},
  };
  for (const TNameCase& c : cases) {
    EXPECT_EQ(IsMetricName(c.Name), c.Metric) << c.Name;
    EXPECT_EQ(IsLabelName(c.Name), c.Label) << c.Name;
  }
}

// Both escape backslashes and line breaks, but only the label value escapes the double quote,
// which would otherwise end it. Text outside ASCII passes unchanged.
TEST(ExpositionText, EscapesWhatWouldEndALineOrAValue) {
  EXPECT_EQ(EscapeHelp("a\\b\nc\"d"), "a\\\\b\\nc\"d");
  EXPECT_EQ(EscapeLabelValue("a\\b\nc\"d"), "a\\\\b\\nc\\\"d");
  EXPECT_EQ(EscapeLabelValue("房间 203"), "房间 203");
}

// Digits are added only as far as the value needs them: 0.005 stays short, while 0.1 + 0.2 takes
// 17 digits to differ from 0.3. Large integers such as 12345678901234 keep all their digits
// without an exponent.
TEST(ExpositionText, NumbersReadBackAsTheSameValue) {
  const struct {
    double Value;
    const char* Text;
  } cases[] = {
      {0, "0"},
      {1, "1"},
      {-3, "-3"},
      {12345678901234, "12345678901234"},
      {0.005, "0.005"},
      {2.5, "2.5"},
      {1e-9, "1e-09"},
      {0.1 + 0.2, "0.30000000000000004"},
      {1e300, "1e+300"},
      {std::numeric_limits<double>::infinity(), "+Inf"},
      {-std::numeric_limits<double>::infinity(), "-Inf"},
      {std::nan(""), "NaN"},
  };
  for (const auto& c : cases) EXPECT_EQ(FormatSampleValue(c.Value), c.Text);
}

}  // namespace
