/*
 * Checks what TLogFile puts on disk: a time stamp, the guarded text and CR LF for each entry,
 * appended to the file that the name leads to at that moment. A failed write is dropped without an
 * exception and leaves the object usable. The fixture freezes the clock so that whole files can be
 * compared. The global WriteLog forwards to the TLogFile that the LogFile pointer names, which the
 * tests set and clear themselves.
 */
#include "base/LogFile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <regex>
#include <set>
#include <sstream>
#include <thread>
#include <vector>

#include "base/DateTime.h"
#include "tests/support/TempDir.h"

namespace fs = std::filesystem;

namespace {

// Every test here runs on a fixed clock: 2024-05-01 12:00:00.
class LogFileTest : public ::testing::Test {
 protected:
  void SetUp() override { SetClockForTesting([] { return 45413.5; }); }
  void TearDown() override {
    SetClockForTesting(nullptr);
    // TearDown also runs when an assertion ends a test early, so the global never keeps pointing
    // at a log that lived on that test's stack.
    LogFile = nullptr;
  }
  TTempDir Dir;
};

}  // namespace

TEST_F(LogFileTest, EntriesAreTimeStampedAndAppended) {
  const std::string path = Dir.File("20240501.LOG");
  TLogFile log(path);
  EXPECT_FALSE(fs::exists(path));  // nothing is created before the first entry
  log.WriteLog("started");
  EXPECT_EQ("2024-05-01 12:00:00 started\r\n", ReadWholeFile(path));

  // An empty message still makes an entry: the stamp, one space and the line end.
  TLogFile(path).WriteLog("");  // a second run on the same day appends
  log.WriteLog("<a>\r\n  <b/>\r\n</a>");
  EXPECT_EQ(
      "2024-05-01 12:00:00 started\r\n"
      "2024-05-01 12:00:00 \r\n"
      "2024-05-01 12:00:00 <a>\r\n  <b/>\r\n</a>\r\n",
      ReadWholeFile(path));
}

TEST_F(LogFileTest, PeerTextCannotForgeAnEntry) {
  const std::string path = Dir.File("20240501.LOG");
  TLogFile log(path);
  log.WriteLog("收到消息: <a>\r\n2024-05-01 12:00:01 完成一次操作\x1b[2J</a>");
  // The second line begins like a stamp and gets a "> " in front, so it cannot be taken for an
  // entry. The escape byte comes out as the four visible characters \x1b.
  EXPECT_EQ(
      "2024-05-01 12:00:00 收到消息: <a>\r\n"
      "> 2024-05-01 12:00:01 完成一次操作\\x1b[2J</a>\r\n",
      ReadWholeFile(path));
}

TEST_F(LogFileTest, FailureLosesTheEntryQuietlyAndTheNextCallRetries) {
  const std::string path = Dir.File("x.LOG");
  // A folder at the log's name makes the open fail. The same object writes again once the folder
  // is gone, so a failure must not be remembered.
  fs::create_directory(path);
  TLogFile log(path);
  EXPECT_NO_THROW(log.WriteLog("lost"));
  fs::remove(path);
  log.WriteLog("kept");
  EXPECT_EQ("2024-05-01 12:00:00 kept\r\n", ReadWholeFile(path));

  // The log creates its file but not the folder around it.
  TLogFile(Dir.File("missing/x.LOG")).WriteLog("lost too");
  EXPECT_FALSE(fs::exists(Dir.File("missing")));

  ASSERT_EQ(0, chmod(path.c_str(), 0444));  // marked read-only: written to never
  log.WriteLog("lost as well");
  EXPECT_EQ("2024-05-01 12:00:00 kept\r\n", ReadWholeFile(path));
}

// Between two entries the file at the name changes: the second entry goes
// where the name now leads, with every check of a first open, never into
// the file the first entry went to.
TEST_F(LogFileTest, EachEntryGoesToTheFileTheNameNamesNow) {
  struct TCase {
    const char* Name;
    void (*Change)(const std::string& path, const std::string& aside);
    const char* AtTheName;  // what the name holds after the second entry
  };
  const std::string first = "2024-05-01 12:00:00 first\r\n";
  const std::string second = "2024-05-01 12:00:00 second\r\n";
  const TCase cases[] = {
      {"removed", [](auto& p, auto&) { fs::remove(p); }, "second"},
      {"renamed aside", [](auto& p, auto& a) { fs::rename(p, a); }, "second"},
      {"replaced by a link",
       [](auto& p, auto& a) {
         fs::rename(p, a);
         fs::create_symlink(a, p);
       },
       "link"},
      {"replaced by a FIFO",
       [](auto& p, auto& a) {
         fs::rename(p, a);
         // A plain blocking open of a FIFO for writing waits for a reader, and there is none here,
         // so a log that did that would hang on the second entry.
         ASSERT_EQ(0, mkfifo(p.c_str(), 0600));
       },
       "fifo"},
      {"made read-only", [](auto& p, auto&) { chmod(p.c_str(), 0444); },
       "first"},
      {"unchanged", [](auto&, auto&) {}, "both"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // Each case has its own folder, so a link or FIFO left by one cannot disturb the next.
    TTempDir dir;
    const std::string path = dir.File("20240501.LOG");
    const std::string aside = dir.File("aside.LOG");
    TLogFile log(path);
    log.WriteLog("first");
    c.Change(path, aside);
    log.WriteLog("second");
    const std::string at = c.AtTheName;
    // symlink_status looks at the name itself and does not follow a link, which fs::status would.
    const fs::file_status named = fs::symlink_status(path);
    if (at == "fifo" || at == "link") {
      // Only the type is checked, because reading the FIFO would block. For the link, the check on
      // the file set aside shows that nothing was written through it.
      EXPECT_EQ(named.type(), at == "fifo" ? fs::file_type::fifo
                                           : fs::file_type::symlink);
    } else {
      const std::string expected =
          at == "second" ? second : at == "first" ? first : first + second;
      EXPECT_EQ(ReadWholeFile(path), expected);
    }
    // The first entry's file, wherever it went, got nothing more.
    if (fs::exists(fs::symlink_status(aside))) {
      EXPECT_EQ(ReadWholeFile(aside), first);
    }
  }
}

TEST_F(LogFileTest, ConcurrentEntriesAreWholeAndNoneLost) {
  const std::string path = Dir.File("x.LOG");
  TLogFile log(path);
  // 8 threads with 250 entries each make 2000 lines, padded by 200 characters so that entries
  // written in pieces would be likely to mix.
  constexpr int kThreads = 8, kEntries = 250;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&log, t] {
      for (int i = 0; i < kEntries; ++i)
        log.WriteLog("thread " + std::to_string(t) + " entry " +
                     std::to_string(i) + std::string(200, 'x'));
    });
  for (std::thread& th : threads) th.join();

  // getline takes off the LF only, so the pattern has to match the CR.
  const std::regex line(
      "2024-05-01 12:00:00 thread (\\d+) entry (\\d+)x{200}\r");
  std::set<std::string> seen;
  std::istringstream in(ReadWholeFile(path));
  for (std::string text; std::getline(in, text);) {
    std::smatch m;
    ASSERT_TRUE(std::regex_match(text, m, line)) << text;
    seen.insert(m[1].str() + "/" + m[2].str());
  }
  // Each pair of thread and entry number is unique, so 2000 different pairs mean that none was
  // lost.
  EXPECT_EQ(static_cast<size_t>(kThreads * kEntries), seen.size());
}

TEST_F(LogFileTest, GlobalWriteLogForwardsOnlyWhileThereIsALog) {
  const std::string path = Dir.File("x.LOG");
  WriteLog("before start-up");  // no log yet: dropped, no crash
  TLogFile log(path);
  // The global only borrows the log, so it is cleared again while the object still exists.
  LogFile = &log;
  WriteLog("during");
  LogFile = nullptr;
  WriteLog("after shutdown");
  EXPECT_EQ("2024-05-01 12:00:00 during\r\n", ReadWholeFile(path));
}

TEST(LogFileName, IsTheDateOfTheGivenTimeBesideTheExecutable) {
  // Only the whole days count: 45413.99 is shortly before midnight and still names 2024-05-01.
  EXPECT_EQ("/opt/lb/20240501.LOG", LogFileNameFor("/opt/lb/", 45413.99));
  EXPECT_EQ("/opt/lb/20000229.LOG", LogFileNameFor("/opt/lb/", 36585.0));
  EXPECT_EQ("/opt/lb/20240501-fias.LOG",
            LogFileNameFor("/opt/lb/", 45413.99, "-fias"));
}

// Across midnight: a log named once stays in the start day's file, a
// per-day log moves to the new day's file with the first entry after it.
TEST_F(LogFileTest, APerDayLogFollowsEachEntrysDateAcrossMidnight) {
  double now = 45413.0 + (23.0 * 3600 + 59 * 60 + 59) / 86400;  // 23:59:59
  // The clock reads the local variable by reference, so assigning to now moves the time for all
  // three logs.
  SetClockForTesting([&now] { return now; });
  TLogFile perDay(TLogFile::TPerDay{Dir.Dir()});
  TLogFile fixed(Dir.File("fixed.LOG"));
  TLogFile gateway(TLogFile::TPerDay{Dir.Dir(), "-fias"});
  EXPECT_EQ(perDay.FileName(), Dir.File("20240501.LOG"));
  perDay.WriteLog("before");
  gateway.WriteLog("before");
  fixed.WriteLog("before");

  now = 45414.0 + 1.0 / 86400;  // 2024-05-02 00:00:01
  // The name follows the clock by itself, before anything is written on the new day.
  EXPECT_EQ(perDay.FileName(), Dir.File("20240502.LOG"));
  perDay.WriteLog("after");
  fixed.WriteLog("after");
  gateway.WriteLog("after");

  EXPECT_EQ(ReadWholeFile(Dir.File("20240501.LOG")),
            "2024-05-01 23:59:59 before\r\n");
  EXPECT_EQ(ReadWholeFile(Dir.File("20240502.LOG")),
            "2024-05-02 00:00:01 after\r\n");
  EXPECT_EQ(ReadWholeFile(Dir.File("fixed.LOG")),
            "2024-05-01 23:59:59 before\r\n2024-05-02 00:00:01 after\r\n");
  EXPECT_EQ(ReadWholeFile(Dir.File("20240502-fias.LOG")),
            "2024-05-02 00:00:01 after\r\n");
}
