// The server's latest run read back from its daily logs, as written by the
// server: the run that counts is the latest of the server on the asked
// port, whatever else shares the folder, across the files of several days.
#include "lockctl/ServerLogState.h"

#include <gtest/gtest.h>

#include "tests/support/TempDir.h"

namespace {

// A start-up summary as app/StartupReport writes it.
std::string Summary(const std::string& when, int port,
                    const std::string& library, const std::string& store,
                    bool portOpened = true) {
  // Each line of the summary carries the same time stamp and ends in CRLF. The library and store
  // texts are passed in whole, so a test chooses the state they report.
  const std::string p = when + " ";
  return p + "lockbridged 1.0.0, TaviroQuenta门锁接口\r\n" + p + "PMS port " +
         std::to_string(port) + " (DoorlockPortNo)\r\n" + p +
         "encoder library: " + library + "\r\n" + p +
         "encoder host: /opt/lockbridge/lockbridge-encoder-host\r\n" + p +
         "encoder port COM1: " +
         (portOpened ? "opened"
                     : "COULD NOT BE OPENED; card requests fail until the "
                       "next start") +
         "\r\n" + p + "store: " + store + "\r\n" + p +
         "log: /var/log/lockbridge/x.LOG: writable\r\n";
}

// A card takes several log lines: the number stands in one and the room in a later one, so a
// reader has to combine them. The request's second line has no time stamp.
std::string Card(const std::string& when, const std::string& number,
                 const std::string& room) {
  return when + " 收到消息: \r\n<DoorRequest type=\"IssueCard\">…</DoorRequest>\r\n" +
         when + " 发卡成功,卡号为:" + number + "\r\n" + when + " 房间(" + room +
         ")发卡成功\r\n";
}

// Path and note share one line; the tests expect the path alone in EncoderLibrary and the note
// turned into Simulated.
const char kSimulated[] =
    "/opt/lockbridge/libICDLL.so (SIMULATED ENCODER: the stand-in, no real "
    "cards are written)";
const char kPg[] = "PostgreSQL host=db dbname=hotel: reachable";

class ServerLogStateTest : public ::testing::Test {
 protected:
  // Also checks that reading reported no error. The test that expects one calls ReadServerLogState
  // directly.
  TServerLogState Read(int port = 8886) {
    std::string error;
    TServerLogState state = ReadServerLogState(Dir.Dir(), port, error);
    EXPECT_EQ(error, "");
    return state;
  }
  TTempDir Dir;
};

// Two runs on two days: the first has a card and a stop, the second has neither. The run's details
// must come from the second, the last card from the first.
TEST_F(ServerLogStateTest, TheLatestRunAcrossDaysWithTheLastCardOfAnEarlierOne) {
  WriteWholeFile(Dir.File("20261214.LOG"),
                 Summary("2026-12-14 08:00:00", 8886, "/x/libICDLL.so", kPg) +
                     Card("2026-12-14 09:00:00", "111", "101") +
                     "2026-12-14 10:00:00 stopped by SIGTERM, PMS port 8886 "
                     "(DoorlockPortNo)\r\n");
  WriteWholeFile(Dir.File("20261215.LOG"),
                 Summary("2026-12-15 08:00:00", 8886, kSimulated, kPg));
  // A later day without a summary, and files that are no daily log.
  WriteWholeFile(Dir.File("20261216.LOG"), "2026-12-16 00:00:01 完成一次操作\r\n");
  // The line names the asked port and has the latest date of all, so only the file name, with its
  // suffix, keeps it out.
  WriteWholeFile(Dir.File("20261217-fias.LOG"),
                 "2026-12-17 00:00:01 PMS port 8886 (DoorlockPortNo)\r\n");

  const TServerLogState state = Read();
  EXPECT_TRUE(state.Started);
  EXPECT_EQ(state.StartedAt, "2026-12-15 08:00:00");
  EXPECT_EQ(state.Version, "lockbridged 1.0.0, TaviroQuenta门锁接口");
  EXPECT_EQ(state.EncoderLibrary, "/opt/lockbridge/libICDLL.so");
  EXPECT_TRUE(state.Simulated);
  EXPECT_TRUE(state.EncoderPortOpened);
  EXPECT_EQ(state.StoreState, TStoreState::Usable);
  EXPECT_EQ(state.Stopped, "") << "the stop was the run before";
  // The last card is not tied to the latest run: with none issued since the restart, the one from
  // the day before still counts.
  EXPECT_EQ(state.LastCardAt, "2026-12-14 09:00:00");
  EXPECT_EQ(state.LastCardNo, "111");
  EXPECT_EQ(state.LastCardRoom, "101");
}

TEST_F(ServerLogStateTest, AnotherServersSummaryInTheSameFolderIsNotTaken) {
  // The other server starts five seconds later in the same file, on port 8885. Taking its lines
  // would give a start at 08:00:05, a store that is not usable and a stop.
  WriteWholeFile(
      Dir.File("20261215.LOG"),
      Summary("2026-12-15 08:00:00", 8886, "/x/libICDLL.so", kPg) +
          "2026-12-15 08:00:05 lockbridge 1.0.0, 公安接口\r\n"
          "2026-12-15 08:00:05 PMS port 8885 (PolicePortNo)\r\n"
          "2026-12-15 08:00:05 store: Client.db /x/Client.db: NOT WRITABLE, "
          "read-only; room times and records cannot be stored\r\n"
          "2026-12-15 08:00:09 stopped by SIGINT, PMS port 8885 "
          "(PolicePortNo)\r\n" +
          Card("2026-12-15 09:00:00", "222", "305"));
  const TServerLogState state = Read();
  EXPECT_EQ(state.StartedAt, "2026-12-15 08:00:00");
  EXPECT_FALSE(state.Simulated);
  EXPECT_EQ(state.Store, kPg);
  EXPECT_EQ(state.StoreState, TStoreState::Usable);
  EXPECT_EQ(state.Stopped, "");
  // Card lines carry no port, so this one is taken although it follows the other server's stop.
  EXPECT_EQ(state.LastCardNo, "222");
  // The same log asked for a port that no summary names: a start is reported only when the port
  // matches.
  EXPECT_FALSE(Read(9999).Started) << "no summary of a server on that port";
}

// The summary gives the store's state at start-up, and later store lines override it. In the
// second case it begins usable, becomes away, and the depth follows the newest count, 2 rather
// than 1; in the third the database answers again and the depth returns to 0.
TEST_F(ServerLogStateTest, TheStoresWordsSinceStartUpAndTheStop) {
  // Prefix of the lines the store logs while running, an hour after the summary's stamp.
  const std::string p = "2026-12-15 09:00:00 PostgreSQL store: ";
  const struct {
    const char* Name;
    std::string Log;
    TStoreState Store;
    long Spool;
    bool Stopped;
  } kCases[] = {
      {"away at start with writes waiting",
       Summary("2026-12-15 08:00:00", 8886, "/x/libICDLL.so",
               "PostgreSQL ([Store] ConnectionString): NOT REACHABLE now (the "
               "log says why); writes are spooled until it answers; 12 writes "
               "wait in the spool /var/lib/lockbridge/store-spool"),
       TStoreState::Away, 12, false},
      {"away later, spooling",
       Summary("2026-12-15 08:00:00", 8886, "/x/libICDLL.so", kPg) + p +
           "the database cannot be reached; writes go to the spool /s and "
           "the database is tried again in the background\r\n" +
           p + "spooled the record of room 305 (1 waiting)\r\n" + p +
           "spooled the record of room 306 (2 waiting)\r\n",
       TStoreState::Away, 2, false},
      {"back again",
       Summary("2026-12-15 08:00:00", 8886, "/x/libICDLL.so", kPg) + p +
           "the database cannot be reached; writes go to the spool\r\n" + p +
           "spooled the record of room 305 (1 waiting)\r\n" + p +
           "the database answers again; replayed 1 of 1 spooled writes\r\n",
       TStoreState::Usable, 0, false},
      {"Client.db not writable",
       Summary("2026-12-15 08:00:00", 8886, "/x/libICDLL.so",
               "Client.db /x/Client.db: NOT WRITABLE, read-only file; room "
               "times and records cannot be stored"),
       TStoreState::Away, 0, false},
      {"stopped by the window",
       Summary("2026-12-15 08:00:00", 8886, "/x/libICDLL.so", kPg) +
           "2026-12-15 18:00:00 stopped by closing the window, PMS port 8886 "
           "(DoorlockPortNo)\r\n",
       TStoreState::Usable, 0, true},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.Name);
    // Replaces the previous case's file under the same name, so each case is read on its own.
    WriteWholeFile(Dir.File("20261215.LOG"), c.Log);
    const TServerLogState state = Read();
    EXPECT_EQ(state.StoreState, c.Store);
    EXPECT_EQ(state.SpoolDepth, c.Spool);
    // Only whether a stop was found is compared; its text is printed on failure.
    EXPECT_EQ(!state.Stopped.empty(), c.Stopped) << state.Stopped;
  }
}

TEST_F(ServerLogStateTest, AnEncoderPortThatDidNotOpenIsTold) {
  WriteWholeFile(Dir.File("20261215.LOG"),
                 Summary("2026-12-15 08:00:00", 8886, "/x/libICDLL.so", kPg,
                         false));
  const TServerLogState state = Read();
  EXPECT_FALSE(state.EncoderPortOpened);
  // The log's own wording is kept beside the flag, so the reason can be shown.
  EXPECT_NE(state.EncoderPort.find("COULD NOT BE OPENED"), std::string::npos);
}

// A long-running service's log is read from its end only: the summary
// beyond the bound is not found, and the read stays within it.
TEST_F(ServerLogStateTest, OnlyTheTailOfAHugeLogIsRead) {
  // The summary goes in first, so everything added afterwards pushes it away from the end of the
  // file.
  std::string log = Summary("2026-12-15 08:00:00", 8886, "/x/libICDLL.so", kPg);
  // An ordinary line that names neither a port nor a card, so the filler cannot affect the result.
  // It is repeated until the log exceeds the bound by 4096 bytes, which leaves the summary outside
  // the part that is read.
  const std::string filler = "2026-12-15 08:00:01 完成一次操作\r\n";
  while (log.size() < kMaxBytesPerFile + 4096) log += filler;
  // Appended last and therefore inside the tail. It must be found even though no start is known.
  log += Card("2026-12-15 09:00:00", "333", "307");
  WriteWholeFile(Dir.File("20261215.LOG"), log);
  const TServerLogState state = Read();
  EXPECT_FALSE(state.Started);
  EXPECT_EQ(state.LastCardNo, "333");
}

TEST_F(ServerLogStateTest, NoFolderIsNothingKnownAndALinkIsNotFollowed) {
  std::string error;
  // A folder that does not exist counts as no log yet: not started, and no error either.
  EXPECT_FALSE(ReadServerLogState(Dir.File("none/"), 8886, error).Started);
  EXPECT_EQ(error, "");
  // This name is not that of a daily log, so its summary could be reached only through the link.
  WriteWholeFile(Dir.File("elsewhere.txt"),
                 Summary("2026-12-15 08:00:00", 8886, "/x/libICDLL.so", kPg));
  std::filesystem::create_symlink(Dir.File("elsewhere.txt"),
                                  Dir.File("20261215.LOG"));
  EXPECT_FALSE(ReadServerLogState(Dir.Dir(), 8886, error).Started);
  // The error was still empty after the first call, so this text comes from the link: unlike a
  // missing folder, it is reported.
  EXPECT_NE(error, "");
}

}  // namespace
