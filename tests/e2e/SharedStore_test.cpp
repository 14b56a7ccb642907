// Two front desks, one hotel: real lockbridge processes, each with its own
// stand-in encoder, sharing one PostgreSQL store made by
// lockbridge-init-store on a server the test starts itself.
#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <thread>
#include <tuple>

#include "store/PgConnection.h"
#include "tests/support/LogText.h"
#include "tests/support/ServerUnderTest.h"
#include "tests/support/PgServer.h"
#include "tests/support/PortHold.h"

namespace {

using TRows = std::vector<std::vector<std::string>>;

// A reply that never came lacks this text just as a refusal does, so one search covers both.
const std::string kOk = "<ResultCode>200</ResultCode>";

// The search goes on one character after each hit, so overlapping hits count too: "aa" in "aaa"
// gives 2. An empty part would give the text's length plus one.
size_t Count(const std::string& text, const std::string& part) {
  size_t count = 0;
  for (size_t at = text.find(part); at != std::string::npos;
       at = text.find(part, at + 1))
    ++count;
  return count;
}

// Each test makes its desks itself and decides when they start, while the database is already up
// and has its tables. A fatal failure in SetUp keeps the test body from running at all.
class SharedStore : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(Database.Start()) << Database.Error();
    const TProgramRun init = InitStore({Database.ConnectionString()});
    ASSERT_EQ(init.ExitCode, 0) << init.Err;
  }

  // The tool runs as a process of its own, and its exit code and output go back unjudged, because
  // some tests expect it to fail.
  static TProgramRun InitStore(const std::vector<std::string>& args) {
    return RunProgram(BuiltProgram("lockbridge-init-store"), args);
  }

  // A desk: its own folder, encoder and Option.ini, the shared database.
  std::unique_ptr<TServerUnderTest> Desk() {
    TServerSetup setup;
    setup.DoorlockOptionLines = "UseNativeDoorlockDb=1\nSaveDoorlockRecord=1\n";
    setup.MoreSections =
        "[Store]\nConnectionString=" + Database.ConnectionString() + "\n";
    // The desk is handed over not yet started, so a test can first drop tables or set up the other
    // desk.
    auto desk = std::make_unique<TServerUnderTest>(setup);
    // An ASSERT cannot stand in a function that returns a value; a failed "put" is noted here and
    // the desk is returned all the same.
    EXPECT_EQ(desk->EncoderSim({"put"}).ExitCode, 0);
    return desk;
  }

  // Opens a new connection for each query, so it works again after the database was stopped and
  // restarted, and it reads what is in the store rather than what a desk believes.
  TRows Rows(const std::string& sql) {
    TPgConnection connection;
    connection.Connect(Database.ConnectionString());
    TRows rows;
    for (const TPgRow& row : connection.Exec(sql, {}).Rows) {
      rows.emplace_back();
      // A database null becomes the word NULL, which a test cannot tell from a text column holding
      // that word.
      for (const TPgValue& value : row) rows.back().push_back(value.value_or("NULL"));
    }
    return rows;
  }

  // As a member it is new for each test, and it outlives the desks, which are locals of the test
  // body.
  TPgServer Database;
};

// The second desk has never seen the room, so the only place it can learn the new card's start
// time from is the shared T_Room row.
TEST_F(SharedStore, CopyCardAtOneDeskStartsWhenTheNewCardAtAnotherDid) {
  auto first = Desk(), second = Desk();
  ASSERT_TRUE(first->Start());
  ASSERT_TRUE(second->Start());
  EXPECT_NE(first->Send(IssueCardRequest("R-new", "101", false)).Bytes.find(kOk),
            std::string::npos);
  // Send has returned the first desk's reply by now, so the new card is finished before the copy
  // card is asked for.
  EXPECT_NE(second->Send(IssueCardRequest("R-copy", "101", true)).Bytes.find(kOk),
            std::string::npos);
  EXPECT_EQ(first->Stop(), 0);
  EXPECT_EQ(second->Stop(), 0);

  // Times are compared as the database's own text, so no conversion in the test can round them.
  const TRows room = Rows("select RoomNo, LastCheckInTime::text from T_Room");
  ASSERT_EQ(room.size(), 1u);
  // The request names room 101; the store keeps it as 12101.
  EXPECT_EQ(room[0][0], "12101");
  // Both records must carry the time in the room's row: the copy card neither takes a time of its
  // own nor moves the room's.
  EXPECT_EQ(Rows("select RegisterId, IsCopy::text, LastCheckInTime::text "
                 "from T_IssueCardRecord order by OpratingTime"),
            (TRows{{"R-new", "false", room[0][1]},
                   {"R-copy", "true", room[0][1]}}));
  // The second desk found the room: it added none of its own.
  EXPECT_EQ(second->Log().find("新建房间"), std::string::npos);
}

// Sixteen requests run at once against two processes, so a lock inside one process could not keep
// them in order. The checks afterwards use only the tables and the logs, because the order in
// which the requests win is different each run.
TEST_F(SharedStore, SixteenClientsAtTwoDesksOnOverlappingRooms) {
  constexpr int kPerDesk = 8, kRooms = 3;
  // Long enough a card write that, without the room lock, a copy card at one
  // desk would read the room's time while a new card at the other is being
  // written.
  setenv("ICDLL_SIM_ISSUE_MS", "60", 1);
  // The desks are started after the variable is set, because a process gets its environment when
  // it is launched.
  auto first = Desk(), second = Desk();
  ASSERT_TRUE(first->Start());
  ASSERT_TRUE(second->Start());
  std::vector<TServerUnderTest*> desks{first.get(), second.get()};

  // Every room gets new and copy cards from both desks at once.
  std::vector<TWireReply> replies(2 * kPerDesk);
  // The replies vector has its full size before a thread starts and each thread writes only its
  // own element, so no lock is needed.
  std::vector<std::thread> clients;
  for (int i = 0; i < 2 * kPerDesk; ++i)
    clients.emplace_back([&, i] {
      // For example, i = 4 goes to the first desk (4 % 2 = 0) and asks for room 102 (101 + 4 % 3).
      replies[i] = Exchange(desks[i % 2]->Port(),
                            IssueCardRequest("R" + std::to_string(i),
                                  std::to_string(101 + i % kRooms), i % 3 == 1),
                            60);
    });
  // The replies may be read only after the joins; before that a client could still be writing its
  // own.
  for (std::thread& client : clients) client.join();
  for (int i = 0; i < 2 * kPerDesk; ++i)
    EXPECT_NE(replies[i].Bytes.find(kOk), std::string::npos)
        << i << ": " << replies[i].Bytes;
  EXPECT_EQ(first->Stop(), 0);
  EXPECT_EQ(second->Stop(), 0);

  // Two desks that meet an unknown room at the same moment must still leave one row for it, not
  // one each.
  EXPECT_EQ(Rows("select RoomNo, count(*)::text from T_Room group by RoomNo "
                 "order by RoomNo"),
            (TRows{{"12101", "1"}, {"12102", "1"}, {"12103", "1"}}));
  // The total shows that no record was lost, the distinct count that none was written twice: 2 * 8
  // requests give 16 for both.
  EXPECT_EQ(Rows("select count(*)::text, count(distinct RegisterId)::text "
                 "from T_IssueCardRecord"),
            (TRows{{"16", "16"}}));
  // Taken in the order they were made, each room's copy cards start when its
  // latest new card did (or, before any, when the first copy card did).
  std::map<std::string, std::string> roomStart;
  for (const auto& record :
       Rows("select RoomNo, IsCopy::text, LastCheckInTime::text, RegisterId "
            "from T_IssueCardRecord order by OpratingTime")) {
    // The map makes an empty string for a room not seen before, and the reference lets the
    // assignment below update the map itself. Records of different rooms may alternate in the
    // result without disturbing each other.
    std::string& start = roomStart[record[0]];
    // With records new t1, copy t1, new t2, copy t2 the start goes from t1 to t2 and both copies
    // pass; a last copy still at t1 would fail.
    if (record[1] == "false" || start.empty())
      start = record[2];
    else
      EXPECT_EQ(record[2], start) << "copy card " << record[3];
  }
  for (TServerUnderTest* desk : desks)
    EXPECT_EQ(desk->Log().find("PostgreSQL store: cannot"), std::string::npos);
}

// One card goes to the database before the outage, three to the spool during it and one is sent
// after the restart. The five records must then stand in the table in that order, with none
// missing or doubled.
TEST_F(SharedStore, WhatTheDeskDidWhileTheDatabaseWasAwayArrivesOnceInOrder) {
  auto desk = Desk();
  ASSERT_TRUE(desk->Start());
  EXPECT_NE(desk->Send(IssueCardRequest("R-before", "101", false)).Bytes.find(kOk),
            std::string::npos);

  ASSERT_TRUE(Database.Stop()) << Database.Error();
  // Keeps the database's port from being taken by another process meanwhile: the desk's connection
  // string names that port, so the restart has to get the same one.
  TPortHold away(Database.Port());
  // The cards are still issued, and what the store should have got waits in
  // the spool; the copy card starts at the time only the spool holds.
  for (const auto& [registerId, room, copy] :
       std::vector<std::tuple<std::string, std::string, bool>>{
           {"R-during", "102", false},
           {"R-copy", "102", true},
           {"R-during-2", "103", false}})
    EXPECT_NE(desk->Send(IssueCardRequest(registerId, room, copy)).Bytes.find(kOk),
              std::string::npos)
        << registerId;
  // The spool lies in the folder of the desk's Client.db, so each desk has its own.
  const std::string spool =
      std::filesystem::path(desk->ClientDbPath()).parent_path() / "pg-spool";
  EXPECT_TRUE(std::filesystem::exists(spool));
  // A new card spools two entries, the room's time and the issue record. The copy card adds only a
  // record, since it leaves the room's time alone, so the count goes from 2 to 3.
  EXPECT_TRUE(ContainsInOrder(
      desk->Log(),
      {"收到消息: ", "R-during",
       "PostgreSQL store: the database cannot be reached; writes go to the "
       "spool",
       "PostgreSQL store: spooled the time of room 12102 (1 waiting)",
       "PostgreSQL store: spooled the issue record of room 12102 (2 waiting)",
       "房间(102)发卡成功", "完成一次操作", "R-copy",
       "spooled the issue record of room 12102 (3 waiting)",
       "房间(102)发卡成功"}))
      << desk->Log();
  // Only the first request tried the database (the replay thread's tries
  // say "still away").
  const std::string log = desk->Log();
  // substr throws when its start is past the end, and a failed find gives npos; the min turns that
  // into an empty text. That R-copy is there at all was checked by the ordered search above.
  const std::string afterFirst =
      log.substr(std::min(log.size(), log.find("R-copy")));
  // Once the database is known to be away, a request goes straight to the spool instead of waiting
  // for another connection attempt.
  EXPECT_EQ(Count(afterFirst, "PostgreSQL store: cannot connect"), 0u)
      << desk->Log();
  // The outage is announced once, not again for each card issued during it.
  EXPECT_EQ(Count(desk->Log(), "the database cannot be reached"), 1u)
      << desk->Log();

  // The hold must go before the database starts, or the database could not bind its own port.
  away.Release();
  ASSERT_TRUE(Database.Start()) << Database.Error();
  // This card may arrive while older entries still wait in the spool, and it must not overtake
  // them.
  EXPECT_NE(desk->Send(IssueCardRequest("R-after", "104", false)).Bytes.find(kOk),
            std::string::npos);
  // The replay runs beside the requests, so its end has to be waited for. Five records alone would
  // not do: the last can be in the table a moment before the spool is removed.
  EXPECT_TRUE(WaitUntil(
      [&] {
        return Rows("select count(*)::text from T_IssueCardRecord") ==
                   TRows{{"5"}} &&
               !std::filesystem::exists(spool);
      },
      60))
      << desk->Log();
  EXPECT_EQ(desk->Stop(), 0);

  // Sorted by Id, not by OpratingTime, which would put the rows in the order the cards were made
  // even if they had been written in another.
  EXPECT_EQ(Rows("select RegisterId from T_IssueCardRecord order by Id"),
            (TRows{{"R-before"}, {"R-during"}, {"R-copy"}, {"R-during-2"},
                   {"R-after"}}));
  const TRows rooms =
      Rows("select RoomNo, LastCheckInTime::text from T_Room order by 1");
  // The rows are sorted by room, 12101 to 12104, so index 1 below is 12102; with fewer rows the
  // indexing would run past the end.
  ASSERT_EQ(rooms.size(), 4u);
  EXPECT_EQ(rooms[1][0], "12102");
  // The new card and its copy were both made during the outage, so equal times show that the copy
  // card's time was read from the spool.
  EXPECT_EQ(Rows("select LastCheckInTime::text from T_IssueCardRecord where "
                 "RoomNo = '12102' order by Id"),
            (TRows{{rooms[1][1]}, {rooms[1][1]}}));
  EXPECT_NE(desk->Log().find("PostgreSQL store: the database answers again; "
                             "replayed "),
            std::string::npos)
      << desk->Log();
}

// A reply of 200 promises that the card's data will survive. SIGKILL cannot be caught, so the desk
// has no chance to save anything on the way out: whatever it answered for must already be in the
// spool.
TEST_F(SharedStore, KilledDuringTheOutageLosesNothingItAnswered) {
  auto desk = Desk();
  ASSERT_TRUE(desk->Start());
  // Here the database is gone before the first card, so the room's time exists nowhere but in the
  // spool.
  ASSERT_TRUE(Database.Stop()) << Database.Error();
  TPortHold away(Database.Port());
  EXPECT_NE(desk->Send(IssueCardRequest("R-new", "101", false)).Bytes.find(kOk),
            std::string::npos);
  EXPECT_NE(desk->Send(IssueCardRequest("R-copy", "101", true)).Bytes.find(kOk),
            std::string::npos);
  desk->Signal(SIGKILL);
  // Only the end of the process matters, not its exit value. The same desk is started again below,
  // so the old process must be gone first.
  ASSERT_TRUE(desk->WaitForExit().has_value());

  // The next run finds the spool and writes it as soon as the database is
  // there again.
  away.Release();
  ASSERT_TRUE(Database.Start()) << Database.Error();
  // It is the same desk object with the same folder, which is how the second run comes upon the
  // first one's spool.
  ASSERT_TRUE(desk->Start());
  EXPECT_TRUE(WaitUntil(
      [&] {
        return Rows("select count(*)::text from T_IssueCardRecord") ==
               TRows{{"2"}};
      },
      60))
      << desk->Log();
  EXPECT_EQ(desk->Stop(), 0);
  // Three entries for two cards: the new card's room time and record, and the copy card's record.
  EXPECT_NE(desk->Log().find("3 entries wait in the spool"), std::string::npos)
      << desk->Log();
  const TRows room = Rows("select RoomNo, LastCheckInTime::text from T_Room");
  ASSERT_EQ(room.size(), 1u);
  // Both records and the room's row agree on one time, although two different processes handled
  // them.
  EXPECT_EQ(Rows("select RegisterId, LastCheckInTime::text from "
                 "T_IssueCardRecord order by Id"),
            (TRows{{"R-new", room[0][1]}, {"R-copy", room[0][1]}}));
}

// Goes through the tool's exit codes as well: 0 when the store is ready, 1 when the database fails
// it, 2 when it was not told which database to use.
TEST_F(SharedStore, TheServerNeverMakesTablesTheToolDoesOnce) {
  {
    // The inner block closes this connection before the desk starts.
    TPgConnection connection;
    connection.Connect(Database.ConnectionString());
    connection.ExecScript("drop table T_Room; drop table T_IssueCardRecord");
  }
  auto desk = Desk();
  ASSERT_TRUE(desk->Start());
  // Missing tables do not stop the desk from issuing cards; the log is where it tells of them.
  EXPECT_NE(desk->Send(IssueCardRequest("R", "101", false)).Bytes.find(kOk),
            std::string::npos);
  EXPECT_EQ(desk->Stop(), 0);
  EXPECT_NE(desk->Log().find("lockbridge-init-store creates them"),
            std::string::npos);
  // to_regclass gives null for a table that does not exist, where a select from it would be an
  // error. A boolean not cast to text arrives as "t", not "true".
  EXPECT_EQ(Rows("select to_regclass('T_Room') is null"), (TRows{{"t"}}));

  // Twice: the second run finds everything there and changes nothing.
  for (int run = 0; run < 2; ++run) {
    const TProgramRun init = InitStore({Database.ConnectionString()});
    EXPECT_EQ(init.ExitCode, 0) << init.Err;
  }
  // PostgreSQL folds unquoted names to lower case, so T_Room is listed as t_room. Sorting by
  // ordinal_position makes the order of the columns part of the check.
  EXPECT_EQ(Rows("select table_name::text, column_name::text, data_type::text "
                 "from information_schema.columns where table_name in "
                 "('t_room', 't_issuecardrecord') order by 1, ordinal_position"),
            (TRows{{"t_issuecardrecord", "registerid", "text"},
                   {"t_issuecardrecord", "cardno", "text"},
                   {"t_issuecardrecord", "roomno", "text"},
                   {"t_issuecardrecord", "cardtype", "integer"},
                   {"t_issuecardrecord", "lastcheckintime",
                    "timestamp without time zone"},
                   {"t_issuecardrecord", "checkintime",
                    "timestamp without time zone"},
                   {"t_issuecardrecord", "checkouttime",
                    "timestamp without time zone"},
                   {"t_issuecardrecord", "iscopy", "boolean"},
                   {"t_issuecardrecord", "guestname", "text"},
                   {"t_issuecardrecord", "opratingtime",
                    "timestamp without time zone"},
                   {"t_issuecardrecord", "id", "bigint"},
                   {"t_room", "roomno", "text"},
                   {"t_room", "lastcheckintime",
                    "timestamp without time zone"}}));

  // A database it cannot reach: an error that names no password.
  Database.Stop();
  // The password is added only here, to have something in the connection string that the error
  // text must leave out.
  const TProgramRun away =
      InitStore({Database.ConnectionString() + " password=TopSecret-42"});
  EXPECT_EQ(away.ExitCode, 1);
  EXPECT_NE(away.Err.find("lockbridge-init-store: cannot connect to"),
            std::string::npos)
      << away.Err;
  EXPECT_EQ(away.Err.find("TopSecret"), std::string::npos) << away.Err;
  // Without an argument it reads Option.ini beside itself: here there is none.
  TTempDir alone;
  // The program is copied to an empty folder because it looks for Option.ini where it lies itself,
  // not in the current directory.
  std::filesystem::copy_file(BuiltProgram("lockbridge-init-store"),
                             alone.File("lockbridge-init-store"));
  const TProgramRun unset = RunProgram(alone.File("lockbridge-init-store"), {});
  EXPECT_EQ(unset.ExitCode, 2);
  EXPECT_NE(unset.Err.find("set [Store] ConnectionString in " +
                           alone.File("Option.ini")),
            std::string::npos)
      << unset.Err;
}

// Two rooms are stored so that the --room filter has one to find and one to leave out.
TEST_F(SharedStore, RecordsExportReadsTheSharedStore) {
  auto desk = Desk();
  ASSERT_TRUE(desk->Start());
  for (const char* room : {"101", "202"})
    EXPECT_NE(desk->Send(IssueCardRequest(std::string("R-") + room, room, false))
                  .Bytes.find(kOk),
              std::string::npos);
  EXPECT_EQ(desk->Stop(), 0);

  // Named on the command line, and chosen by Option.ini beside the program.
  TTempDir site;
  std::filesystem::copy_file(BuiltProgram("lockbridge-records"),
                             site.File("lockbridge-records"));
  WriteWholeFile(site.File("Option.ini"), "[Store]\nConnectionString=" +
                                              Database.ConnectionString() +
                                              "\n");
  // The request said 202, the filter says 2202, and the exported row shows 12202.
  const TProgramRun named =
      RunProgram(BuiltProgram("lockbridge-records"),
                 {"--store", Database.ConnectionString(), "--room", "2202"});
  const TProgramRun chosen =
      RunProgram(site.File("lockbridge-records"), {"--room", "2202"});
  for (const TProgramRun* run : {&named, &chosen}) {
    EXPECT_EQ(run->ExitCode, 0) << run->Err;
    // rfind with position 0 can match only at the very start, so this means "begins with". The
    // three bytes are the UTF-8 byte order mark, which must come before the header row.
    EXPECT_EQ(run->Out.rfind("\xEF\xBB\xBF操作时间,房号,", 0), 0u) << run->Out;
    // The commas on both sides make the number match as a whole field, not as part of a longer
    // one.
    EXPECT_NE(run->Out.find(",12202,"), std::string::npos) << run->Out;
    EXPECT_EQ(run->Out.find("R-101"), std::string::npos) << run->Out;
  }

  // Both at once is a mistake, not a guess.
  const TProgramRun both = RunProgram(
      BuiltProgram("lockbridge-records"),
      {"--db", site.File("Client.db"), "--store", Database.ConnectionString()});
  EXPECT_EQ(both.ExitCode, 2);
}

// A desk that kept Client.db moves to the shared store: the tool copies its
// room time and record once, however often it is run, and a wrong path
// writes nothing.
TEST_F(SharedStore, ImportingADesksClientDbTwiceCopiesItOnce) {
  // Built by hand instead of with Desk(), because this desk must have no [Store] section and keep
  // its records in Client.db.
  TServerSetup setup;
  setup.CopyClientDb = true;
  setup.DoorlockOptionLines = "UseNativeDoorlockDb=1\nSaveDoorlockRecord=1\n";
  TServerUnderTest desk(setup);
  ASSERT_EQ(desk.EncoderSim({"put"}).ExitCode, 0);
  ASSERT_TRUE(desk.Start());
  EXPECT_NE(desk.Send(IssueCardRequest("R-old", "101", false)).Bytes.find(kOk),
            std::string::npos);
  // The desk is stopped before its file is imported, so nothing is still being written to it.
  EXPECT_EQ(desk.Stop(), 0);

  // One letter too many in the name: the tool must report the path, not carry on with an empty
  // database.
  const TProgramRun missing =
      InitStore({"--import", desk.Dir().File("Client.dbx"),
                 Database.ConnectionString()});
  EXPECT_EQ(missing.ExitCode, 1);
  EXPECT_NE(missing.Err.find("lockbridge-init-store: cannot import " +
                             desk.Dir().File("Client.dbx") +
                             ": No such file or directory; nothing was "
                             "imported"),
            std::string::npos)
      << missing.Err;

  // Mistyped: the usage, and nothing done.
  const std::pair<std::vector<std::string>, std::string> wrong[] = {
      {{"--import"}, "--import needs the path of a Client.db"},
      {{"--import", "a.db", "--import", "b.db"}, "--import given twice"}};
  for (const auto& [args, error] : wrong) {
    const TProgramRun run = InitStore(args);
    EXPECT_EQ(run.ExitCode, 2);
    // The usage must follow directly on the line that names the mistake.
    EXPECT_NE(run.Err.find("lockbridge-init-store: " + error + "\nusage: "),
              std::string::npos)
        << run.Err;
  }

  const std::string says[] = {
      "imported 1 room times, 1 issue records; skipped 0 already present",
      "imported 0 room times, 0 issue records; skipped 2 already present"};
  // The order counts: the first run copies one room time and one record, and the second finds both
  // there, hence 2 skipped.
  for (const std::string& summary : says) {
    const TProgramRun run = InitStore(
        {"--import", desk.ClientDbPath(), Database.ConnectionString()});
    EXPECT_EQ(run.ExitCode, 0) << run.Err;
    EXPECT_NE(run.Out.find(desk.ClientDbPath() + ": " + summary),
              std::string::npos)
        << run.Out;
  }
  // The summaries are only the tool's word; the tables themselves must hold one room and one
  // record after both runs.
  EXPECT_EQ(Rows("select RoomNo from T_Room"), (TRows{{"12101"}}));
  EXPECT_EQ(Rows("select RegisterId, GuestName from T_IssueCardRecord"),
            (TRows{{"R-old", "Guest"}}));
}

}  // namespace
