// The shared PostgreSQL store's own cases: a database that is away, comes
// back, stalls or drops the connection, and the writes spooled meanwhile;
// the room lock between two stores; and no password in the log.
#include <signal.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "store/PgConnection.h"
#include "store/PgRecordStore.h"
#include "store/StoreSpool.h"
#include "tests/support/DoorlockTestSupport.h"
#include "tests/support/PgServer.h"
#include "tests/support/PortHold.h"

namespace {

class PgRecordStoreTest : public DoorlockTest {
 protected:
  bool StartServer(bool withTables = true) {
    if (!Server.Start()) {
      ADD_FAILURE() << Server.Error();
      return false;
    }
    Admin.Connect(Server.ConnectionString());
    if (withTables) Admin.ExecScript(TPgServer::SchemaScript());
    return true;
  }
  // Each store has a spool of its own, as each desk does.
  std::unique_ptr<TPgRecordStore> OpenStore(TPgTimeouts timeouts = {},
                                            const std::string& extra = "") {
    auto store = std::make_unique<TPgRecordStore>(
        Server.ConnectionString() + extra,
        Dir.File("pg-spool" + std::to_string(++Stores)), timeouts);
    store->Open();
    return store;
  }
  // Waits (bounded) until the store's replay thread has written its spool.
  static bool Replayed(TPgRecordStore& store) {
    for (int i = 0; i < 3000 && store.Spooled() > 0; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return store.Spooled() == 0;
  }
  // The log without the replay thread's lines, whose moment is its own.
  std::vector<std::string> RequestLog() const {
    std::vector<std::string> lines;
    for (const std::string& line : LogMessages())
      if (!StartsWithText(line, "PostgreSQL store: still away: ") &&
          !StartsWithText(line, "PostgreSQL store: the database answers again"))
        lines.push_back(line);
    return lines;
  }
  static bool StartsWithText(const std::string& text, const std::string& prefix) {
    return text.rfind(prefix, 0) == 0;
  }
  std::string Scalar(const std::string& sql) {
    if (!Admin.Connected()) Admin.Connect(Server.ConnectionString());
    const TPgResult result = Admin.Exec(sql, {});
    return result.Rows.empty() ? "" : result.Rows[0][0].value_or("NULL");
  }
  // Waits (bounded) until the server shows what the query asks for.
  bool ServerShows(const std::string& sql, const std::string& expected) {
    for (int i = 0; i < 500; ++i) {
      if (Scalar(sql) == expected) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }
  // The process id of the store's server session (the only other one).
  int StoreSessionPid() {
    return std::stoi(Scalar(
        "select pid from pg_stat_activity where application_name = "
        "'lockbridge' and pid <> pg_backend_pid()"));
  }
  void ClearLog() { std::filesystem::remove(Dir.File("test.LOG")); }
  std::string WholeLog() const { return ReadWholeFile(Dir.File("test.LOG")); }

  TPgServer Server;
  TPgConnection Admin;
  int Stores = 0;
};

bool StartsWith(const std::string& text, const std::string& prefix) {
  return text.rfind(prefix, 0) == 0;
}

TEST_F(PgRecordStoreTest, AwayAtStartThenBackWithoutARestart) {
  // The tables are there before the store first reaches the server, or its
  // replay could come between the server's start and their making.
  ASSERT_TRUE(StartServer());
  Admin.Close();
  ASSERT_TRUE(Server.Stop()) << Server.Error();
  // Through the server's own socket, which nothing else can answer on while
  // it is stopped. The password is never needed (trust) but must never
  // reach the log.
  auto store =
      OpenStore({}, " host=" + Server.SocketDir() + " password=TopSecret-42");
  EXPECT_FALSE(store->Connected());
  store->LockRoom("101");
  EXPECT_EQ(store->GetLastCheckInTime("101"), 0);
  store->AddRoom("101", At(2020, 1, 1, 8, 0));
  store->UnlockRoom();
  store->AddIssueCardRecord("R", "1", "101", 1, 1, 2, 3, false, "G", 4);
  // A copy card now starts at the time only the spool has.
  EXPECT_EQ(Text(store->GetLastCheckInTime("101")), "2020-01-01 08:00:00.000");
  store->SetLastCheckInTime("101", At(2020, 1, 1, 9, 0));
  EXPECT_EQ(Text(store->GetLastCheckInTime("101")), "2020-01-01 09:00:00.000");
  EXPECT_EQ(store->Spooled(), 3u);

  // One failed connect opens the breaker: nothing after it tries again.
  const std::vector<std::string> away = RequestLog();
  ASSERT_EQ(away.size(), 6u) << WholeLog();
  EXPECT_TRUE(StartsWith(away[0], "PostgreSQL store: cannot connect to database "
                                  "postgres on " + Server.SocketDir() + ":" +
                                      std::to_string(Server.Port()) +
                                      " as lockbridge: "))
      << away[0];
  EXPECT_EQ(away[1], "PostgreSQL store: the database cannot be reached; writes "
                     "go to the spool " + Dir.File("pg-spool1") +
                     " and the database is tried again in the background");
  EXPECT_EQ(away[2], "PostgreSQL store: the database is away and the spool "
                     "holds no time for room 101");
  EXPECT_EQ(away[3], "PostgreSQL store: spooled the new room 101 (1 waiting)");
  EXPECT_EQ(away[4],
            "PostgreSQL store: spooled the issue record of room 101 (2 waiting)");
  EXPECT_EQ(away[5], "PostgreSQL store: spooled the time of room 101 (3 waiting)");

  // Back: the replay thread writes the spool in order, and the file goes.
  ASSERT_TRUE(Server.Start()) << Server.Error();
  ASSERT_TRUE(Replayed(*store)) << WholeLog();
  EXPECT_EQ(Scalar("select string_agg(RoomNo || ' ' || LastCheckInTime, ',') "
                   "from T_Room"),
            "101 2020-01-01 09:00:00");
  EXPECT_EQ(Scalar("select count(*) from T_IssueCardRecord"), "1");
  EXPECT_FALSE(std::filesystem::exists(Dir.File("pg-spool1")));
  EXPECT_NE(WholeLog().find("PostgreSQL store: the database answers again; "
                            "replayed 3 of 3 spooled writes"),
            std::string::npos)
      << WholeLog();
  // Then requests use the database again.
  ClearLog();
  store->AddRoom("102", At(2020, 1, 1, 10, 0));
  EXPECT_EQ(Scalar("select count(*) from T_Room where RoomNo = '102'"), "1");
  EXPECT_EQ(store->Spooled(), 0u);
  EXPECT_EQ(WholeLog().find("TopSecret"), std::string::npos);
}

TEST_F(PgRecordStoreTest, UnreadableConnectionStringIsNotQuoted) {
  TPgRecordStore store("host=localhost password=Top Secret",
                       Dir.File("pg-spool"));
  store.Open();
  store.AddRoom("1", 0);
  const std::string unreadable =
      "the PostgreSQL connection string cannot be read (it is not shown "
      "here, as it may hold a password)";
  EXPECT_EQ(LogMessages().at(0), "PostgreSQL store: " + unreadable);
  EXPECT_EQ(store.Spooled(), 1u);  // kept until the setting is put right
  EXPECT_EQ(WholeLog().find("Secret"), std::string::npos) << WholeLog();
}

TEST_F(PgRecordStoreTest, AWriteNeitherDatabaseNorSpoolTakesIsLoggedInFull) {
  // The database is away and a link stands where the spool would be made:
  // the request still succeeds, so the log is all that is left of it.
  TPortHold closed;  // connections to it are refused at once
  const std::string spoolPath = Dir.File("pg-spool");
  const std::string target = Dir.File("elsewhere");
  std::filesystem::create_symlink(target, spoolPath);
  TPgRecordStore store("host=127.0.0.1 port=" + std::to_string(closed.Port()) +
                           " dbname=postgres user=lockbridge connect_timeout=2",
                       spoolPath);
  store.Open();
  const std::string state = store.StartupState();
  EXPECT_NE(state.find("THE SPOOL CANNOT BE USED (" + spoolPath +
                       " is not a regular file but a symbolic link"),
            std::string::npos)
      << state;

  store.AddIssueCardRecord("R7", "CARD-9", "101", 1, At(2020, 1, 1, 8, 0),
                           At(2020, 1, 1, 9, 0), At(2020, 1, 2, 12, 0), false,
                           "Guest Name", At(2020, 1, 1, 9, 1));
  EXPECT_EQ(store.Spooled(), 0u);
  EXPECT_FALSE(std::filesystem::exists(target));
  const std::string log = WholeLog();
  const std::string lost =
      "PostgreSQL store: ERROR: the issue record of room 101 reached neither "
      "the database nor the spool and is LOST: RegisterId=\"R7\", "
      "CardNo=\"CARD-9\", RoomNo=\"101\", CardType=\"1\", "
      "LastCheckInTime=\"2020-01-01 08:00:00.000\", "
      "CheckInTime=\"2020-01-01 09:00:00.000\", "
      "CheckOutTime=\"2020-01-02 12:00:00.000\", IsCopy=\"false\", "
      "GuestName=\"Guest Name\", OpratingTime=\"2020-01-01 09:01:00.000\"";
  EXPECT_NE(log.find(lost), std::string::npos) << log;
}

TEST_F(PgRecordStoreTest, RestartBetweenRequestsCostsNothing) {
  ASSERT_TRUE(StartServer());
  auto store = OpenStore();
  store->AddRoom("101", At(2020, 1, 1, 8, 0));
  ASSERT_TRUE(Server.Stop()) << Server.Error();
  ASSERT_TRUE(Server.Start()) << Server.Error();
  ClearLog();

  // The closed connection is noticed before anything is sent on it, so the
  // first statement after the restart is not lost.
  EXPECT_EQ(Text(store->GetLastCheckInTime("101")), "2020-01-01 08:00:00.000");
  const std::vector<std::string> log = LogMessages();
  ASSERT_EQ(log.size(), 2u) << WholeLog();
  EXPECT_EQ(log[0],
            "PostgreSQL store: the database closed the connection; connecting "
            "again");
  EXPECT_TRUE(StartsWith(log[1], "PostgreSQL store: connected to ")) << log[1];
}

TEST_F(PgRecordStoreTest, MissingTablesAreNamedAtOpenAndLoggedPerOperation) {
  ASSERT_TRUE(StartServer(false));
  auto store = OpenStore();
  store->SetLastCheckInTime("1", 1);  // the failed update adds no row
  store->AddIssueCardRecord("R", "1", "1", 1, 1, 2, 3, false, "G", 4);
  const std::vector<std::string> log = LogMessages();
  ASSERT_EQ(log.size(), 4u) << WholeLog();
  EXPECT_EQ(log[1],
            "PostgreSQL store: the tables T_Room and T_IssueCardRecord are "
            "missing in database postgres on 127.0.0.1:" +
                std::to_string(Server.Port()) +
                " as lockbridge; lockbridge-init-store creates them");
  EXPECT_EQ(log[2], "PostgreSQL store: relation \"t_room\" does not exist");
  EXPECT_EQ(log[3],
            "PostgreSQL store: relation \"t_issuecardrecord\" does not exist");
  EXPECT_EQ(Scalar("select to_regclass('T_Room') is null"), "t");
}

TEST_F(PgRecordStoreTest, RoomLockHoldsTheSameRoomOnly) {
  ASSERT_TRUE(StartServer());
  auto first = OpenStore();
  auto second = OpenStore();
  first->LockRoom("101");

  second->LockRoom("102");  // another room: no wait
  second->AddRoom("102", 1);
  second->UnlockRoom();

  std::atomic<bool> locked{false};
  std::thread desk([&] {
    second->LockRoom("101");
    locked = true;
    second->SetLastCheckInTime("101", At(2020, 1, 1, 10, 0));
    second->UnlockRoom();
  });
  EXPECT_TRUE(ServerShows(
      "select count(*) from pg_locks where locktype = 'advisory' and "
      "not granted",
      "1"));
  EXPECT_FALSE(locked);
  first->AddRoom("101", At(2020, 1, 1, 9, 0));
  first->UnlockRoom();
  desk.join();
  EXPECT_TRUE(locked);
  EXPECT_EQ(Text(first->GetLastCheckInTime("101")), "2020-01-01 10:00:00.000");
  EXPECT_EQ(Scalar("select count(*) from pg_locks where locktype = 'advisory'"),
            "0");
  EXPECT_EQ(LogMessages().size(), 4u) << WholeLog();  // 2 connects, 2 rooms
}

TEST_F(PgRecordStoreTest, RoomHeldTooLongIsLoggedAndTheSequenceGoesOn) {
  ASSERT_TRUE(StartServer());
  auto first = OpenStore();
  TPgTimeouts shortWait;
  shortWait.StatementMs = 300;
  auto second = OpenStore(shortWait);
  first->LockRoom("101");
  ClearLog();
  second->LockRoom("101");
  second->AddRoom("101", 1);
  second->UnlockRoom();
  first->UnlockRoom();
  EXPECT_EQ(LogMessages(),
            (std::vector<std::string>{
                "PostgreSQL store: canceling statement due to statement timeout",
                "新建房间101"}));
}

TEST_F(PgRecordStoreTest, ConnectionLostInsideASequenceSpoolsItsRest) {
  ASSERT_TRUE(StartServer());
  auto store = OpenStore();
  store->LockRoom("101");
  Scalar("select pg_terminate_backend(" + std::to_string(StoreSessionPid()) +
         ")");
  ASSERT_TRUE(ServerShows("select count(*) from pg_stat_activity where "
                          "application_name = 'lockbridge' and "
                          "pid <> pg_backend_pid()",
                          "0"));
  ClearLog();
  EXPECT_EQ(store->GetLastCheckInTime("101"), 0);
  store->AddRoom("101", 1);
  store->UnlockRoom();
  const std::vector<std::string> log = RequestLog();
  ASSERT_GE(log.size(), 3u) << WholeLog();
  EXPECT_EQ(log[0],
            "PostgreSQL store: the database closed the connection; room 101 "
            "goes on without the store");
  EXPECT_TRUE(StartsWith(log[1], "PostgreSQL store: the database cannot be "
                                 "reached; writes go to the spool"))
      << log[1];
  EXPECT_EQ(log[2], "PostgreSQL store: spooled the new room 101 (1 waiting)");

  // The replay thread finds the database there and writes the room once,
  // and the room is free for the next request.
  ASSERT_TRUE(Replayed(*store)) << WholeLog();
  auto other = OpenStore();
  other->LockRoom("101");
  other->UnlockRoom();
  store->AddRoom("101", 1);
  EXPECT_EQ(Scalar("select count(*) from T_Room"), "2");
}

TEST_F(PgRecordStoreTest, StatementOutOfTimeInsideASequenceSpoolsItsRest) {
  ASSERT_TRUE(StartServer());
  TPgTimeouts timeouts;
  timeouts.StatementMs = 300;
  auto store = OpenStore(timeouts);
  // Someone holds the table: every statement on it would wait.
  Admin.ExecScript("begin; lock table T_Room in access exclusive mode");
  ClearLog();
  store->LockRoom("101");
  EXPECT_EQ(store->GetLastCheckInTime("101"), 0);
  store->AddRoom("101", At(2020, 1, 1, 8, 0));
  store->UnlockRoom();
  // The database answers: the breaker stays closed, but the write waits in
  // the spool, and the next writes queue behind it.
  store->SetLastCheckInTime("101", At(2020, 1, 1, 9, 0));
  const std::vector<std::string> log = RequestLog();
  EXPECT_EQ(log,
            (std::vector<std::string>{
                "PostgreSQL store: canceling statement due to statement timeout",
                "PostgreSQL store: the database did not answer in time; room "
                "101 goes on without the store",
                "PostgreSQL store: spooled the new room 101 (1 waiting)",
                "PostgreSQL store: spooled the time of room 101 (2 waiting)"}))
      << WholeLog();
  Admin.ExecScript("rollback");
  ASSERT_TRUE(Replayed(*store)) << WholeLog();
  EXPECT_EQ(Scalar("select string_agg(RoomNo || ' ' || LastCheckInTime, ',') "
                   "from T_Room"),
            "101 2020-01-01 09:00:00");
}

TEST_F(PgRecordStoreTest, StalledServerCostsOneBoundedWaitThenTheSpoolServes) {
  ASSERT_TRUE(StartServer());
  TPgTimeouts timeouts;
  timeouts.ConnectMs = 500;
  timeouts.StatementMs = 300;
  auto store = OpenStore(timeouts);
  store->AddRoom("101", 1);
  const int session = StoreSessionPid();
  ClearLog();

  // A session that stops answering mid-statement is given up on and dropped
  // (whether its statement was done is the server's secret: the spooled
  // write is made so that writing it twice changes nothing).
  ASSERT_EQ(kill(session, SIGSTOP), 0);
  store->AddRoom("102", 1);
  // From then on nothing waits for the database: a server that takes
  // connections but never answers them is not even tried by a request.
  ASSERT_EQ(kill(Server.ServerPid(), SIGSTOP), 0);
  store->AddRoom("103", 1);
  store->AddRoom("104", 1);
  kill(Server.ServerPid(), SIGCONT);
  kill(session, SIGCONT);
  EXPECT_EQ(RequestLog(),
            (std::vector<std::string>{
                "PostgreSQL store: no answer from the database within 2 s",
                "PostgreSQL store: the database cannot be reached; writes go "
                "to the spool " + Dir.File("pg-spool1") +
                " and the database is tried again in the background",
                "PostgreSQL store: spooled the new room 102 (1 waiting)",
                "PostgreSQL store: spooled the new room 103 (2 waiting)",
                "PostgreSQL store: spooled the new room 104 (3 waiting)"}))
      << WholeLog();

  ASSERT_TRUE(Replayed(*store)) << WholeLog();
  EXPECT_EQ(Scalar("select string_agg(RoomNo || ':' || n, ',' order by RoomNo) "
                   "from (select RoomNo, count(*) n from T_Room group by "
                   "RoomNo) c"),
            "101:1,102:1,103:1,104:1");
}

// After a failover the server a desk is still connected to may be a
// standby, which answers but takes no writes: the write waits in the spool
// as it would for a server away, instead of being refused and lost.
TEST_F(PgRecordStoreTest, ServerThatTakesNoWritesSpoolsThemUntilItDoes) {
  ASSERT_TRUE(StartServer());
  auto store = OpenStore();
  Admin.Exec("alter system set default_transaction_read_only = on", {});
  Admin.Exec("select pg_reload_conf()", {});
  ASSERT_TRUE(ServerShows("show default_transaction_read_only", "on"));
  ClearLog();
  store->AddIssueCardRecord("R1", "7", "101", 1, 1, 2, 3, false, "G", 4);
  store->SetLastCheckInTime("101", At(2020, 1, 1, 9, 0));
  EXPECT_EQ(store->Spooled(), 2u);
  const std::vector<std::string> log = RequestLog();
  ASSERT_GE(log.size(), 3u) << WholeLog();
  EXPECT_EQ(log[0],
            "PostgreSQL store: cannot execute INSERT in a read-only "
            "transaction");
  EXPECT_TRUE(StartsWith(log[1], "PostgreSQL store: the database cannot be "
                                 "reached; writes go to the spool"))
      << log[1];

  Admin.Exec("set default_transaction_read_only = off", {});
  Admin.Exec("alter system reset default_transaction_read_only", {});
  Admin.Exec("select pg_reload_conf()", {});
  ASSERT_TRUE(Replayed(*store)) << WholeLog();
  EXPECT_EQ(Scalar("select string_agg(RegisterId, ',') from T_IssueCardRecord"),
            "R1");
  EXPECT_EQ(Scalar("select string_agg(RoomNo || ' ' || LastCheckInTime, ',') "
                   "from T_Room"),
            "101 2020-01-01 09:00:00");
  EXPECT_FALSE(std::filesystem::exists(Dir.File("pg-spool1.rejected")));
}

// A group's connection string names the primary and its standby; a host
// that does not answer at all (a machine that is off) must not use up the
// time of the others.
TEST_F(PgRecordStoreTest, SilentFirstHostLeavesTheTimeForTheNext) {
  ASSERT_TRUE(StartServer());
  TPortHold silent(0, TPortHold::kListening);
  ASSERT_TRUE(silent.Held());
  TPgTimeouts timeouts;
  timeouts.ConnectMs = 1000;
  TPgRecordStore store("host=127.0.0.1,127.0.0.1 port=" +
                           std::to_string(silent.Port()) + "," +
                           std::to_string(Server.Port()) +
                           " dbname=postgres user=lockbridge "
                           "target_session_attrs=read-write",
                       Dir.File("pg-spool"), timeouts);
  store.Open();
  EXPECT_TRUE(store.Connected()) << WholeLog();
  store.AddIssueCardRecord("R1", "7", "101", 1, 1, 2, 3, false, "G", 4);
  EXPECT_EQ(store.Spooled(), 0u) << WholeLog();
  EXPECT_EQ(Scalar("select count(*) from T_IssueCardRecord"), "1");

  // Neither answering: both are named, with why.
  TPortHold silentToo(0, TPortHold::kListening);
  TPgConnection none;
  try {
    none.Connect("host=127.0.0.1,127.0.0.1 port=" +
                     std::to_string(silent.Port()) + "," +
                     std::to_string(silentToo.Port()) + " user=lockbridge",
                 timeouts);
    ADD_FAILURE() << "connected to a port that never answers";
  } catch (const EPgError& error) {
    EXPECT_EQ(std::string(error.what()),
              "cannot connect to any of the 2 hosts: database lockbridge on "
              "127.0.0.1:" + std::to_string(silent.Port()) +
                  " as lockbridge: no answer within 1 s; database lockbridge "
                  "on 127.0.0.1:" + std::to_string(silentToo.Port()) +
                  " as lockbridge: no answer within 1 s");
  }
}

// A commit waits for the synchronous standby; when that takes longer than
// the store waits, the record is spooled although it may yet commit. Its
// replay must not add it a second time, whichever of the two comes first.
TEST_F(PgRecordStoreTest, RecordWhoseCommitOutlastsTheWaitArrivesOnce) {
  ASSERT_TRUE(StartServer());
  TPgTimeouts timeouts;
  timeouts.StatementMs = 300;
  auto store = OpenStore(timeouts);
  // A standby that is never there: every commit waits.
  Admin.Exec("alter system set synchronous_standby_names = 'nobody'", {});
  Admin.Exec("select pg_reload_conf()", {});
  ASSERT_TRUE(ServerShows("show synchronous_standby_names", "nobody"));
  store->AddIssueCardRecord("R1", "7", "101", 1, 1, 2, 3, false, "G", 4);
  EXPECT_EQ(store->Spooled(), 1u);
  // The replay meanwhile waits for the room, which the waiting commit
  // holds, and tries again.
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  Admin.Exec("alter system reset synchronous_standby_names", {});
  Admin.Exec("select pg_reload_conf()", {});
  ASSERT_TRUE(Replayed(*store)) << WholeLog();
  EXPECT_EQ(Scalar("select count(*) from T_IssueCardRecord"), "1");
}

// What the replay does with entries: a spool written by hand stands for
// one that a crash left after its entries were already in the database.
TEST_F(PgRecordStoreTest, ReplayWritesEachEntryOnceAndKeepsNewerTimes) {
  ASSERT_TRUE(StartServer());
  const std::string spoolPath = Dir.File("pg-spool1");
  const std::vector<TSpoolEntry> entries{
      {TSpoolEntry::TKind::NewRoom, {"101", "2020-01-01 08:00:00.000"}},
      {TSpoolEntry::TKind::RoomTime, {"101", "2020-01-01 09:00:00.000"}},
      {TSpoolEntry::TKind::RoomTime, {"102", "2020-01-01 09:00:00.000"}},
      {TSpoolEntry::TKind::IssueRecord,
       {"R1", "7", "101", "1", "2020-01-01 09:00:00.000",
        "2020-01-01 12:00:00.000", "2020-01-03 12:00:00.000", "false",
        "Tab\there\nand \\ line", "2020-01-01 09:00:01.234"}},
      {TSpoolEntry::TKind::IssueRecord,
       {"R1", "8", "101", "1", "2020-01-01 09:00:00.000",
        "2020-01-01 12:00:00.000", "2020-01-03 12:00:00.000", "true", "G",
        "2020-01-01 09:00:01.234"}},
      // Not a number: refused by the database, set aside, the rest go on.
      {TSpoolEntry::TKind::IssueRecord,
       {"R2", "9", "103", "x", "2020-01-01 09:00:00.000",
        "2020-01-01 12:00:00.000", "2020-01-03 12:00:00.000", "false", "G",
        "2020-01-01 09:00:02.000"}},
  };
  // Another desk stored a newer time for room 102 while this one was away.
  Admin.Exec("insert into T_Room values ('102', '2020-01-01 10:00:00')", {});
  for (int run = 0; run < 2; ++run) {
    SCOPED_TRACE(run);
    {
      TStoreSpool spool(spoolPath, "PostgreSQL store: ");
      for (const TSpoolEntry& entry : entries) ASSERT_TRUE(spool.Append(entry));
    }
    ClearLog();
    auto store = OpenStore();  // finds the spool an earlier run left
    ASSERT_TRUE(Replayed(*store)) << WholeLog();
    Stores = 0;
    const std::string log = WholeLog();
    EXPECT_NE(log.find("6 entries wait in the spool " + spoolPath), std::string::npos)
        << log;
    EXPECT_NE(log.find("the database refused the spooled issue record of room "
                       "103: invalid input syntax for type integer: \"x\"; "
                       "kept in " + spoolPath + ".rejected"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("the database answers again; replayed 5 of 6 spooled "
                       "writes (the others were refused, see above)"),
              std::string::npos)
        << log;
    EXPECT_FALSE(std::filesystem::exists(spoolPath));
    EXPECT_EQ(Scalar("select string_agg(RoomNo || ' ' || LastCheckInTime, ',' "
                     "order by RoomNo) from T_Room"),
              "101 2020-01-01 09:00:00,102 2020-01-01 10:00:00");
    EXPECT_EQ(Scalar("select string_agg(CardNo || ' ' || GuestName, ',' order "
                     "by CardNo) from T_IssueCardRecord"),
              "7 Tab\there\nand \\ line,8 G");
  }
  const std::string rejected = ReadWholeFile(spoolPath + ".rejected");
  EXPECT_NE(rejected.find("I\tR2\t9\t103\tx\t"), std::string::npos) << rejected;
}

}  // namespace
