// The shared PostgreSQL store's own cases: a database that is away, comes
// back, stalls or drops the connection; the room lock between two stores;
// and no password in the log.
#include <signal.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "store/PgConnection.h"
#include "store/PgRecordStore.h"
#include "tests/doorlock/DoorlockTestSupport.h"
#include "tests/support/PgServer.h"

namespace {

const std::string kSchemaFile =
    std::string(LOCKBRIDGE_SOURCE_DIR) + "/store/Client.postgres.sql";

class PgRecordStoreTest : public DoorlockTest {
 protected:
  bool StartServer(bool withTables = true) {
    if (!Server.Start()) {
      ADD_FAILURE() << Server.Error();
      return false;
    }
    Admin.Connect(Server.ConnectionString());
    if (withTables) Admin.ExecScript(ReadWholeFile(kSchemaFile));
    return true;
  }
  std::unique_ptr<TPgRecordStore> OpenStore(TPgTimeouts timeouts = {},
                                            const std::string& extra = "") {
    auto store = std::make_unique<TPgRecordStore>(
        Server.ConnectionString() + extra, timeouts);
    store->Open();
    return store;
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
};

bool StartsWith(const std::string& text, const std::string& prefix) {
  return text.rfind(prefix, 0) == 0;
}

TEST_F(PgRecordStoreTest, AwayAtStartThenBackWithoutARestart) {
  // The password is never needed (trust) but must never reach the log.
  auto store = OpenStore({}, " password=TopSecret-42");
  EXPECT_FALSE(store->Connected());
  store->LockRoom("101");
  EXPECT_EQ(store->GetLastCheckInTime("101"), 0);
  store->AddRoom("101", At(2020, 1, 1, 8, 0));
  store->UnlockRoom();
  store->AddIssueCardRecord("R", "1", "101", 1, 1, 2, 3, false, "G", 4);
  const std::vector<std::string> away = LogMessages();
  ASSERT_EQ(away.size(), 5u) << WholeLog();
  const std::string cannot = "PostgreSQL store: cannot connect to database "
                             "postgres on 127.0.0.1:" +
                             std::to_string(Server.Port()) + " as lockbridge: ";
  EXPECT_TRUE(StartsWith(away[0], cannot)) << away[0];  // the open
  EXPECT_TRUE(StartsWith(away[1], cannot)) << away[1];  // the room lock
  // Inside the room's sequence the database is not tried again.
  for (int i : {2, 3})
    EXPECT_EQ(away[i], "PostgreSQL store: no connection to the database; "
                       "room 101 goes on without the store");
  EXPECT_TRUE(StartsWith(away[4], cannot)) << away[4];  // a later request

  ASSERT_TRUE(StartServer());
  ClearLog();
  store->SetLastCheckInTime("101", At(2020, 1, 1, 9, 0));
  EXPECT_EQ(Text(store->GetLastCheckInTime("101")), "2020-01-01 09:00:00.000");
  EXPECT_EQ(LogMessages(),
            (std::vector<std::string>{
                "PostgreSQL store: connected to database postgres on "
                "127.0.0.1:" + std::to_string(Server.Port()) + " as lockbridge",
                "新建房间101"}));
  EXPECT_EQ(WholeLog().find("TopSecret"), std::string::npos);
}

TEST_F(PgRecordStoreTest, UnreadableConnectionStringIsNotQuoted) {
  TPgRecordStore store("host=localhost password=Top Secret");
  store.Open();
  store.AddRoom("1", 0);
  EXPECT_EQ(LogMessages(),
            std::vector<std::string>(
                2, "PostgreSQL store: the PostgreSQL connection string cannot "
                   "be read (it is not shown here, as it may hold a password)"));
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

TEST_F(PgRecordStoreTest, ConnectionLostInsideASequenceSkipsItsRest) {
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
  EXPECT_EQ(LogMessages(),
            (std::vector<std::string>{
                "PostgreSQL store: the database closed the connection; room "
                "101 goes on without the store",
                "PostgreSQL store: no connection to the database; room 101 "
                "goes on without the store"}));

  // The next request connects again, and the room is free.
  auto other = OpenStore();
  other->LockRoom("101");
  other->UnlockRoom();
  store->AddRoom("101", 1);
  EXPECT_EQ(Scalar("select count(*) from T_Room"), "1");
}

TEST_F(PgRecordStoreTest, StatementOutOfTimeInsideASequenceSkipsItsRest) {
  ASSERT_TRUE(StartServer());
  TPgTimeouts timeouts;
  timeouts.StatementMs = 300;
  auto store = OpenStore(timeouts);
  // Someone holds the table: every statement on it would wait.
  Admin.ExecScript("begin; lock table T_Room in access exclusive mode");
  ClearLog();
  store->LockRoom("101");
  EXPECT_EQ(store->GetLastCheckInTime("101"), 0);
  store->AddRoom("101", 1);
  store->UnlockRoom();
  EXPECT_EQ(LogMessages(),
            (std::vector<std::string>{
                "PostgreSQL store: canceling statement due to statement timeout",
                "PostgreSQL store: the database did not answer in time; room "
                "101 goes on without the store"}));
  Admin.ExecScript("rollback");
  store->AddRoom("101", 1);  // the next request is served again
  EXPECT_EQ(Scalar("select count(*) from T_Room"), "1");
}

TEST_F(PgRecordStoreTest, StalledServerCostsABoundedWait) {
  ASSERT_TRUE(StartServer());
  TPgTimeouts timeouts;
  timeouts.ConnectMs = 500;
  timeouts.StatementMs = 300;
  auto store = OpenStore(timeouts);
  store->AddRoom("101", 1);
  const int session = StoreSessionPid();
  ClearLog();

  // A session that stops answering mid-statement is given up on and dropped
  // (whether its statement was done is the server's secret).
  ASSERT_EQ(kill(session, SIGSTOP), 0);
  store->AddRoom("102", 1);
  kill(session, SIGCONT);
  // A server that takes connections but never answers them.
  ASSERT_EQ(kill(Server.ServerPid(), SIGSTOP), 0);
  store->AddRoom("103", 1);
  kill(Server.ServerPid(), SIGCONT);
  const std::vector<std::string> log = LogMessages();
  ASSERT_EQ(log.size(), 2u) << WholeLog();
  EXPECT_EQ(log[0], "PostgreSQL store: no answer from the database within 2 s");
  EXPECT_EQ(log[1], "PostgreSQL store: cannot connect to database postgres on "
                    "127.0.0.1:" + std::to_string(Server.Port()) +
                    " as lockbridge: no answer within 1 s");

  store->AddRoom("104", 1);  // connects again
  EXPECT_EQ(Scalar("select count(*) from T_Room where RoomNo in "
                   "('101', '103', '104')"),
            "2");
}

}  // namespace
