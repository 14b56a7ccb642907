/*
 * Checks which daily logs are recognised by name and which of them are deleted once they are older
 * than the days to keep. IsDailyLogName decides on the name and returns its date,
 * DeleteExpiredLogs applies that to one folder, and TLogRetention runs the cleaning at start and
 * then from a thread. The folder listing afterwards is compared in full, so a file deleted by
 * mistake shows up as well as one left behind.
 */
#include "base/LogRetention.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "base/DateTime.h"
#include "base/LogFile.h"
#include "tests/support/TempDir.h"

namespace fs = std::filesystem;

namespace {

TDateTime Day(int year, int month, int day, int hour = 0) {
  TDateTimeParts parts;
  parts.Year = year;
  parts.Month = month;
  parts.Day = day;
  parts.Hour = hour;
  return EncodeDateTime(parts);
}

std::vector<std::string> Names(const TTempDir& dir) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir.Dir()))
    names.push_back(entry.path().filename().string());
  // Sorted by byte value, so "-" comes before "." and capitals before small letters; the expected
  // lists below follow that order.
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace

// The name must match in full and in case. +2026121.LOG also has eight characters before the dot,
// and a number parser would accept the sign, so each character has to be a digit. 20230229 has the
// right form but is no day of the calendar.
TEST(LogRetention, DailyLogNameIsExactlyEightDigitsOfARealDateAndLOG) {
  struct Case {
    const char* name;
    bool daily;
  } cases[] = {
      {"20261215.LOG", true},   {"20240229.LOG", true},
      {"20230229.LOG", false},  {"20261301.LOG", false},
      {"20261200.LOG", false},  {"20261215.log", false},
      {"2026121.LOG", false},   {"202612150.LOG", false},
      {"20261215.LOG.1", false}, {"x20261215.LOG", false},
      {"2026-12-15.LOG", false}, {"20261215.LOGS", false},
      {"+2026121.LOG", false},  {"Option.ini", false},
  };
  for (const Case& c : cases) {
    TDateTime day = 0;
    EXPECT_EQ(c.daily, IsDailyLogName(c.name, day)) << c.name;
  }
  TDateTime day = 0;
  ASSERT_TRUE(IsDailyLogName("20261215.LOG", day));
  // The date comes back as midnight of that day, a whole number.
  EXPECT_EQ(Day(2026, 12, 15), day);
}

// The gateway's family: each program's names are its own alone.
TEST(LogRetention, AFamilyOfLogsIsTheDateThenItsSuffix) {
  struct Case {
    const char* name;
    bool lockbridge;
    bool gateway;
  } cases[] = {
      {"20261215.LOG", true, false},       {"20261215-fias.LOG", false, true},
      {"20261315-fias.LOG", false, false}, {"20261215-fias.log", false, false},
      {"20261215-FIAS.LOG", false, false}, {"2026121-fias.LOG", false, false},
      {"20261215-fiasx.LOG", false, false}, {"x0261215-fias.LOG", false, false},
  };
  // The suffix belongs to the name, so without one a gateway log is not recognised, and with -fias
  // a plain log is not.
  for (const Case& c : cases) {
    TDateTime day = 0;
    EXPECT_EQ(c.lockbridge, IsDailyLogName(c.name, day)) << c.name;
    EXPECT_EQ(c.gateway, IsDailyLogName(c.name, day, "-fias")) << c.name;
  }
  TTempDir dir;
  for (const char* name : {"20261101.LOG", "20261101-fias.LOG",
                           "20261215.LOG", "20261215-fias.LOG"})
    WriteWholeFile(dir.File(name), "x");
  // Both logs of the 1st of November are past the seven days, but only the family asked for is
  // cleaned; the other program's file stays.
  EXPECT_EQ(DeleteExpiredLogs(dir.Dir(), 7, Day(2026, 12, 15), "", "-fias"),
            std::vector<std::string>{"20261101-fias.LOG"});
  EXPECT_EQ((std::vector<std::string>{"20261101.LOG", "20261215-fias.LOG",
                                      "20261215.LOG"}),
            Names(dir));
}

TEST(LogRetention, DeletesOnlyOldWellNamedLogsAndNeverTheOneInUse) {
  TTempDir dir;
  TLogFile log(dir.File("20261215.LOG"));
  // With the global set, the deletions are reported in 20261215.LOG, which the last checks read.
  // The loop below gives that file its first content before any entry is appended.
  LogFile = &log;
  for (const char* name :
       {"20261215.LOG", "20261214.LOG", "20261209.LOG", "20261208.LOG",
        "20250101.LOG", "20261101.LOG", "20261101.log", "20261101.LOG.bak",
        "2026110.LOG", "20261301.LOG", "notes.txt", "Client.db"})
    WriteWholeFile(dir.File(name), "x");
  fs::create_directory(dir.File("20200101.LOG"));  // a folder: left alone

  // Seven days to keep at noon on the 15th: the 9th to the 15th stay, and
  // the run's own log (here started on the 1st of November) stays too.
  const auto deleted = DeleteExpiredLogs(dir.Dir(), 7, Day(2026, 12, 15, 12),
                                         dir.File("20261101.LOG"));
  LogFile = nullptr;

  // The order of the returned names is not part of the promise, so a sorted copy is compared.
  EXPECT_EQ((std::vector<std::string>{"20250101.LOG", "20261208.LOG"}),
            [&] { auto d = deleted; std::sort(d.begin(), d.end()); return d; }());
  EXPECT_EQ((std::vector<std::string>{"20200101.LOG", "2026110.LOG",
                                      "20261101.LOG", "20261101.LOG.bak",
                                      "20261101.log", "20261209.LOG",
                                      "20261214.LOG", "20261215.LOG",
                                      "20261301.LOG", "Client.db", "notes.txt"}),
            Names(dir));
  const std::string written = ReadWholeFile(dir.File("20261215.LOG"));
  EXPECT_NE(std::string::npos, written.find("删除过期日志 20261208.LOG"));
  EXPECT_NE(std::string::npos, written.find("删除过期日志 20250101.LOG"));
  EXPECT_EQ(std::string::npos, written.find("无法删除"));  // the folder is no log
}

TEST(LogRetention, ZeroOrNegativeKeepsEverything) {
  TTempDir dir;
  WriteWholeFile(dir.File("20000101.LOG"), "x");
  for (int keep : {0, -3}) {
    EXPECT_TRUE(DeleteExpiredLogs(dir.Dir(), keep, Day(2026, 12, 15), "").empty());
    // Constructing the object cleans at once when there are days to keep, so with 0 or -3 this
    // must leave the old file alone too.
    TLogRetention retention(dir.Dir(), keep, "");
  }
  EXPECT_TRUE(fs::exists(dir.File("20000101.LOG")));
}

TEST(LogRetention, OneDayKeepsOnlyToday) {
  TTempDir dir;
  WriteWholeFile(dir.File("20261214.LOG"), "x");
  WriteWholeFile(dir.File("20261215.LOG"), "x");
  // With one day to keep, the 14th goes even at the first moment of the 15th: the date in the name
  // counts, not the hours since the last entry.
  DeleteExpiredLogs(dir.Dir(), 1, Day(2026, 12, 15, 0), "");
  EXPECT_EQ((std::vector<std::string>{"20261215.LOG"}), Names(dir));
}

TEST(LogRetention, RunsAtStartAndStopsPromptly) {
  TTempDir dir;
  WriteWholeFile(dir.File("20000101.LOG"), "x");
  {
    TLogRetention retention(dir.Dir(), 30, "");
    // The first cleaning is finished when the constructor returns, so no waiting is needed here.
    // This runs on the real clock, for which a log of 2000 is far beyond 30 days.
    EXPECT_FALSE(fs::exists(dir.File("20000101.LOG")));
  }  // the daily thread ends here without waiting a day
}
