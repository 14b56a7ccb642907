// What every store does, as one table of cases run against Client.db and
// against a PostgreSQL server of the test's own: the same calls give the
// same answers, the same rows and the same log.
#include <cmath>
#include <functional>

#include "store/PgConnection.h"
#include "store/PgRecordStore.h"
#include "tests/support/DoorlockTestSupport.h"
#include "tests/support/PgServer.h"

namespace {

using TRows = std::vector<std::vector<std::string>>;
using TLog = std::vector<std::string>;

// Act checks the answers while it runs, and the three lists are compared whole afterwards, so an
// empty list asserts that nothing was stored or logged.
struct TStoreCase {
  const char* Name;
  // The calls, with checks of what the store answers.
  std::function<void(TDoorlockRecordManager&)> Act;
  // Compared by position, so rows must be written in the order the backends' queries sort them.
  TRows Rooms;    // T_Room afterwards, by RoomNo and time
  // The values follow the column order of both Records() queries, from RegisterId to OpratingTime.
  // CardNo is the only sort key, so records within a case need different card numbers.
  TRows Records;  // T_IssueCardRecord afterwards, by CardNo
  TLog Log;
};

// A TDateTime counts days from this midnight, so 0 is stored as this text and 1 as "1899-12-31
// 00:00:00.000".
const std::string kZeroTime = "1899-12-30 00:00:00.000";

std::vector<TStoreCase> StoreCases() {
  return {
      {"an unknown room has no time",
       [](TDoorlockRecordManager& store) {
         EXPECT_EQ(store.GetLastCheckInTime("000101"), 0);
       },
       {}, {}, {}},
      {"the first set adds the room, the second updates it",
       [](TDoorlockRecordManager& store) {
         // No row exists yet, so this call inserts one and logs it. The second set finds the row
         // and logs nothing, which is why one message is expected for two calls.
         store.SetLastCheckInTime("000101", At(2020, 1, 2, 3, 4, 5, 6));
         EXPECT_EQ(Text(store.GetLastCheckInTime("000101")),
                   "2020-01-02 03:04:05.006");
         store.SetLastCheckInTime("000101", At(2021, 6, 7, 8, 9));
         EXPECT_EQ(Text(store.GetLastCheckInTime("000101")),
                   "2021-06-07 08:09:00.000");
       },
       {{"000101", "2021-06-07 08:09:00.000"}}, {}, {"新建房间000101"}},
      {"a set updates every row of the room",
       [](TDoorlockRecordManager& store) {
         // Adding the same number twice gives two rows and two messages. The set below must change
         // both, and leave room 8 at zero.
         store.AddRoom("7", 0);
         store.AddRoom("7", 0);
         store.AddRoom("8", 0);
         store.SetLastCheckInTime("7", At(2022, 2, 2, 2, 2));
       },
       {{"7", "2022-02-02 02:02:00.000"},
        {"7", "2022-02-02 02:02:00.000"},
        {"8", kZeroTime}},
       {},
       {"新建房间7", "新建房间7", "新建房间8"}},
      {"a stored zero reads as no time",
       [](TDoorlockRecordManager& store) {
         // The row exists here, yet the answer is the same 0 as for an unknown room; only T_Room
         // and the log tell the two apart.
         store.AddRoom("000101", 0);
         EXPECT_EQ(store.GetLastCheckInTime("000101"), 0);
       },
       {{"000101", kZeroTime}}, {}, {"新建房间000101"}},
      {"times come back to the millisecond",
       [](TDoorlockRecordManager& store) {
         // A day has 86400000 ms, so the second value lies 0.4 ms past 14:00 and must come back as
         // 14:00:00.000. All three use room "r", which leaves one row holding the last time and
         // one log message.
         for (TDateTime value : {At(2020, 2, 29, 23, 59, 59, 999),
                                 At(2009, 3, 1, 14, 0) + 0.4 / 86400000.0,
                                 At(1999, 12, 31, 0, 0, 0, 1)}) {
           store.SetLastCheckInTime("r", value);
           const TDateTime back = store.GetLastCheckInTime("r");
           // The difference is in days; multiplied out it is in milliseconds, and under 0.5 means
           // the nearest millisecond was kept.
           EXPECT_LT(std::fabs(back - value) * 86400000.0, 0.5) << Text(value);
           EXPECT_EQ(Text(back), Text(value));
           // The stores' text form reads back as what the store answers.
           TDateTime parsed = 0;
           EXPECT_TRUE(DbTextToDateTime(DateTimeToDbText(value), parsed));
           // Exact equality of doubles: reading the text and asking the store must end in the same
           // bits, not just in the same printed time.
           EXPECT_EQ(parsed, back);
         }
       },
       {{"r", "1999-12-31 00:00:00.001"}}, {}, {"新建房间r"}},
      {"keys and names are stored as they are, SQL or not",
       [](TDoorlockRecordManager& store) {
         // Pasted into a statement, the quote would end the literal and the rest would run as SQL.
         // The lookup of "1" below shows that the key was not cut at the quote either.
         const std::string key = "1'; drop table T_Room; --\"";
         store.SetLastCheckInTime(key, At(2020, 1, 1, 0, 0));
         EXPECT_EQ(Text(store.GetLastCheckInTime(key)),
                   "2020-01-01 00:00:00.000");
         EXPECT_EQ(store.GetLastCheckInTime("1"), 0);
         // "$1" is also how PostgreSQL writes a statement's first parameter; here it must stay
         // plain text. A record adds no room, so T_Room keeps just the row of the key.
         store.AddIssueCardRecord("$1", "7", "楼A", 1, 0, 0, 0, false,
                                  "张三 O'Brien", 0);
       },
       {{"1'; drop table T_Room; --\"", "2020-01-01 00:00:00.000"}},
       {{"$1", "7", "楼A", "1", kZeroTime, kZeroTime, kZeroTime, "0",
         "张三 O'Brien", kZeroTime}},
       {"新建房间1'; drop table T_Room; --\""}},
      {"an issue record keeps every value",
       [](TDoorlockRecordManager& store) {
         // The four times all differ, so two swapped columns would show in the expected row.
         store.AddIssueCardRecord("REG", "123", "000101", 1,
                                  At(2020, 1, 1, 9, 0), At(2020, 1, 1, 10, 0),
                                  At(2020, 1, 3, 12, 0), true, "Test",
                                  At(2020, 1, 1, 9, 30, 15, 500));
         // Days 1, 2, 3 and 4 become 1899-12-31 to 1900-01-03. Empty strings must stay empty, and
         // this row is expected first because CardNo "0" sorts before "123".
         store.AddIssueCardRecord("", "0", "000102", 1, 1, 2, 3, false, "", 4);
       },
       {},
       {{"", "0", "000102", "1", "1899-12-31 00:00:00.000",
         "1900-01-01 00:00:00.000", "1900-01-02 00:00:00.000", "0", "",
         "1900-01-03 00:00:00.000"},
        {"REG", "123", "000101", "1", "2020-01-01 09:00:00.000",
         "2020-01-01 10:00:00.000", "2020-01-03 12:00:00.000", "1", "Test",
         "2020-01-01 09:30:15.500"}},
       {}},
      {"a locked room's sequence stores as without the lock",
       [](TDoorlockRecordManager& store) {
         // The calls up to the release run while this same store holds the lock, so they must not
         // wait for it, and each must see what the one before wrote.
         store.LockRoom("000101");
         EXPECT_EQ(store.GetLastCheckInTime("000101"), 0);
         store.AddRoom("000101", At(2020, 1, 1, 9, 0));
         store.SetLastCheckInTime("000101", At(2020, 1, 1, 9, 5));
         store.AddIssueCardRecord("R", "1", "000101", 1, At(2020, 1, 1, 9, 5),
                                  At(2020, 1, 1, 9, 0), At(2020, 1, 2, 12, 0),
                                  false, "G", At(2020, 1, 1, 9, 6));
         store.UnlockRoom();
         store.UnlockRoom();  // a second release does nothing
       },
       {{"000101", "2020-01-01 09:05:00.000"}},
       {{"R", "1", "000101", "1", "2020-01-01 09:05:00.000",
         "2020-01-01 09:00:00.000", "2020-01-02 12:00:00.000", "0", "G",
         "2020-01-01 09:06:00.000"}},
       {"新建房间000101"}},
  };
}

// The columns of both tables, read back in one text form whatever the
// database: times "YYYY-MM-DD HH:MM:SS.mmm", booleans 1 and 0.
class TStoreBackend {
 public:
  virtual ~TStoreBackend() = default;
  virtual TDoorlockRecordManager& Store() = 0;
  virtual void Empty() = 0;
  virtual TRows Rooms() = 0;
  virtual TRows Records() = 0;
};

// Holds a reference to the caller's store, which must outlive it, and reaches the same database
// file by path for emptying and reading.
class TClientDbBackend : public TStoreBackend {
 public:
  TClientDbBackend(TSqliteRecordStore& store, std::string path)
      : FStore(store), FPath(std::move(path)) {}
  TDoorlockRecordManager& Store() override { return FStore; }
  void Empty() override {
    sqlite3* db = nullptr;
    sqlite3_open(FPath.c_str(), &db);
    sqlite3_exec(db, "delete from T_Room; delete from T_IssueCardRecord",
                 nullptr, nullptr, nullptr);
    sqlite3_close(db);
  }
  TRows Rooms() override {
    return QueryRows(FPath, "select RoomNo, LastCheckInTime from T_Room "
                            "order by RoomNo, LastCheckInTime");
  }
  TRows Records() override {
    return QueryRows(FPath,
                     "select RegisterId, CardNo, RoomNo, CardType, "
                     "LastCheckInTime, CheckInTime, CheckOutTime, IsCopy, "
                     "GuestName, OpratingTime from T_IssueCardRecord "
                     "order by CardNo");
  }

 private:
  TSqliteRecordStore& FStore;
  std::string FPath;
};

// HH24 keeps 14:00 from reading as 02:00, and MS gives three digits. The column goes into the SQL
// as is, so pass fixed column names only.
std::string PgTime(const std::string& column) {
  return "to_char(" + column + ", 'YYYY-MM-DD HH24:MI:SS.MS')";
}

// FAdmin empties and reads the tables over a connection separate from the store's, so it sees only
// what the store has committed. The tables must exist before construction, since the constructor
// opens the store.
class TPostgresBackend : public TStoreBackend {
 public:
  TPostgresBackend(const std::string& connectionString,
                   const std::string& spoolPath)
      : FStore(connectionString, spoolPath) {
    FAdmin.Connect(connectionString);
    FStore.Open();
  }
  TDoorlockRecordManager& Store() override { return FStore; }
  void Empty() override {
    // Truncate waits for other transactions using the table, so a case must not leave one open.
    FAdmin.ExecScript("truncate T_Room; truncate T_IssueCardRecord");
  }
  TRows Rooms() override {
    return AsText(FAdmin.Exec("select RoomNo, " + PgTime("LastCheckInTime") +
                                " from T_Room order by 1, 2",
                            {}));
  }
  TRows Records() override {
    // A boolean cast straight to text would read "true"; going through integer gives the "1" and
    // "0" that the table expects.
    return AsText(FAdmin.Exec(
        "select RegisterId, CardNo, RoomNo, CardType::text, " +
            PgTime("LastCheckInTime") + ", " + PgTime("CheckInTime") + ", " +
            PgTime("CheckOutTime") + ", IsCopy::integer::text, GuestName, " +
            PgTime("OpratingTime") + " from T_IssueCardRecord order by CardNo",
        {}));
  }

 private:
  static TRows AsText(const TPgResult& result) {
    TRows rows;
    for (const TPgRow& row : result.Rows) {
      rows.emplace_back();
      // A NULL becomes the word NULL, so it cannot pass for an empty string such as the guest name
      // in one of the cases.
      for (const TPgValue& value : row) rows.back().push_back(value.value_or("NULL"));
    }
    return rows;
  }
  TPgConnection FAdmin;
  TPgRecordStore FStore;
};

class StoreContract : public DoorlockTest {
 protected:
  // Tables and log are cleared before each case, so none depends on another. Failed expectations
  // do not stop the loop, and the trace adds the case's name to them.
  void RunTable(TStoreBackend& backend) {
    for (const TStoreCase& c : StoreCases()) {
      SCOPED_TRACE(c.Name);
      backend.Empty();
      // Also drops messages logged before the first case, such as the one from opening the
      // PostgreSQL store.
      std::filesystem::remove(Dir.File("test.LOG"));
      c.Act(backend.Store());
      EXPECT_EQ(backend.Rooms(), c.Rooms);
      EXPECT_EQ(backend.Records(), c.Records);
      EXPECT_EQ(LogMessages(), c.Log);
    }
  }
};

TEST_F(StoreContract, ClientDb) {
  TClientDbBackend backend(*Store, DbPath());
  RunTable(backend);
}

TEST_F(StoreContract, PostgreSql) {
  // Declared first and so destroyed last, after the connections to it are gone.
  TPgServer server;
  ASSERT_TRUE(server.Start()) << server.Error();
  TPgConnection admin;
  admin.Connect(server.ConnectionString());
  admin.ExecScript(TPgServer::SchemaScript());
  TPostgresBackend backend(server.ConnectionString(), Dir.File("pg-spool"));
  // Has to be checked before RunTable, which removes the log.
  EXPECT_EQ(LogMessages().size(), 1u);  // connected, and found the tables
  RunTable(backend);
}

}  // namespace
