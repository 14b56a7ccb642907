// A flood of what the gateway cannot use is told as a few summary lines.
#include "fias/RecordDropTally.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;
using TStrings = std::vector<std::string>;

const TRecordDropTally::TClock::time_point kStart{};

// The first drop of a type is reported at once, and later ones are only counted until sixty
// seconds after that report. Here ZZ is told at 0 s, holds back 100 and 8000 bytes, and at 60 s
// reports 2 drops with 8100 bytes.
TEST(RecordDropTally, FirstAtOnceThenOneSummaryAMinuteWithCountAndSizes) {
  struct TStep {
    int AtSeconds;
    const char* Type;  // nullptr: only look whether a report is due
    size_t Bytes;
    TStrings Lines;
  };
  const std::string zz = "FIAS link: ignored unknown records of type ZZ: ";
  const std::vector<TStep> steps = {
      {0, "ZZ", 8190, {zz + "1 time(s), 8190 byte(s), the longest 8190"}},
      {1, "ZZ", 100, {}},
      {2, "ZZ", 8000, {}},
      {3, "XY", 5,  // another type is told apart, at once
       {"FIAS link: ignored unknown records of type XY: 1 time(s), 5 "
        "byte(s), the longest 5"}},
      {59, nullptr, 0, {}},
      {60, nullptr, 0, {zz + "2 time(s), 8100 byte(s), the longest 8000"}},
      {61, nullptr, 0, {}},
  };
  TRecordDropTally tally(60s);
  for (const TStep& step : steps) {
    SCOPED_TRACE(step.AtSeconds);
    const auto now = kStart + std::chrono::seconds(step.AtSeconds);
    TStrings lines;
    // Note hands back one string, empty when the drop was held back, while TakeDue hands back a
    // list; wrapping the string lets both be compared with Lines.
    if (step.Type) {
      const std::string line =
          tally.Note("ignored unknown records", step.Type, step.Bytes, now);
      if (!line.empty()) lines.push_back(line);
    } else {
      lines = tally.TakeDue(now);
    }
    EXPECT_EQ(lines, step.Lines);
  }
  // XY had a single drop, told at once, so it leaves nothing to report.
  EXPECT_FALSE(tally.HasHeldBack());
}

TEST(RecordDropTally, AMillionDropsInAMinuteMakeTwoLines) {
  TRecordDropTally tally(60s);
  size_t lines = 0;
  // The drops lie 50 microseconds apart, so the last comes just before 50 s, still inside the
  // minute.
  for (int i = 0; i < 1000000; ++i)
    if (!tally.Note("ignored unknown records", "ZZ", 8190,
                    kStart + std::chrono::microseconds(i * 50))
             .empty())
      ++lines;
  EXPECT_EQ(lines, 1u);
  EXPECT_TRUE(tally.HasHeldBack());
  const TStrings last = tally.TakeAll(kStart + 51s);  // before the minute
  ASSERT_EQ(last.size(), 1u);
  // 999999 drops of 8190 bytes make 8189991810 bytes, more than a 32-bit sum can hold.
  EXPECT_NE(last[0].find(": 999999 time(s), 8189991810 byte(s)"),
            std::string::npos)
      << last[0];
  EXPECT_FALSE(tally.HasHeldBack());
}

TEST(RecordDropTally, ManyTypesShareOneLineOnceTheTableIsFull) {
  // The second argument caps the types with an entry of their own: AA to AD fill it, and AE opens
  // the shared entry.
  TRecordDropTally tally(60s, 4);
  TStrings lines;
  for (char a = 'A'; a <= 'Z'; ++a)
    for (char b = 'A'; b <= 'Z'; ++b) {
      const std::string line = tally.Note("ignored unknown records",
                                          std::string{a, b}, 10, kStart + 1s);
      if (!line.empty()) lines.push_back(line);
    }
  // Four types of their own and the rest together: five lines, not 676.
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_NE(lines[4].find("of type other types: 1 time(s)"), std::string::npos)
      << lines[4];
  const TStrings held = tally.TakeAll(kStart + 2s);
  ASSERT_EQ(held.size(), 1u);
  // Five of the 676 drops were told at once, leaving 671 of 10 bytes. AA to AD held nothing back
  // and add no line.
  EXPECT_NE(held[0].find("other types: 671 time(s), 6710 byte(s)"),
            std::string::npos)
      << held[0];
  // A minute later the quiet types make room for new ones again.
  EXPECT_NE(tally.Note("ignored unknown records", "QQ", 1, kStart + 2min)
                .find("of type QQ"),
            std::string::npos);
}

TEST(RecordDropTally, KindsWithoutATypeSayNone) {
  TRecordDropTally tally;
  EXPECT_EQ(tally.Note("skipped bytes outside STX/ETX", "", 7, kStart),
            "FIAS link: skipped bytes outside STX/ETX: 1 time(s), 7 "
            "byte(s), the longest 7");
}

}  // namespace
