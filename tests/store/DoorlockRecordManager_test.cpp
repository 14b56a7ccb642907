/*
 * Drives a record store on a Client.db through its operations and checks the outcome from outside,
 * by reading the rows with plain SQL and the log line by line. The operations report a failure in
 * the log and not to the caller, so the number and text of the log lines are the main evidence in
 * the failure tests. Some tests delete the log midway so that only later lines count. Failures are
 * staged through a second SQLite connection, a file that is missing or unusable, or a file made
 * immutable. The last tests run make-client-db as a program and judge it by its exit status and
 * the files it leaves.
 */
#include "store/SqliteRecordStore.h"

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "tests/doorlock/DoorlockTestSupport.h"

namespace {

using TRows = std::vector<std::vector<std::string>>;

class DoorlockRecordManagerTest : public DoorlockTest {
 protected:
  // The sort by rowid gives the rows in the order they were added, so expected rows can be listed
  // in the order of the calls.
  TRows Rooms() {
    return QueryRows(DbPath(),
                     "select RoomNo, LastCheckInTime from T_Room order by rowid");
  }
  // A store on a file other than the fixture's, opened.
  std::unique_ptr<TSqliteRecordStore> OpenStoreOn(const std::string& path) {
    auto store = std::make_unique<TSqliteRecordStore>();
    // The path has to be set before Open, which uses it. A failed open does not throw, so a store
    // is returned either way and the caller asks Connected().
    store->DatabasePath = path;
    store->Open();
    return store;
  }
  // Every operation once; each should fail on its own with one log line.
  void UseEveryOperation(TDoorlockRecordManager& store) {
    // A failed read answers 0, the same as for a room that is not known; only the log tells the
    // two apart.
    EXPECT_EQ(store.GetLastCheckInTime("101"), 0);
    store.SetLastCheckInTime("101", At(2020, 1, 1, 12, 0));
    store.AddRoom("102", At(2020, 1, 1, 12, 0));
    store.AddIssueCardRecord("R", "1", "101", 1, 1, 2, 3, false, "G", 4);
  }
};

TEST_F(DoorlockRecordManagerTest, UnknownRoomHasNoTime) {
  EXPECT_EQ(Store->GetLastCheckInTime("000101"), 0);
  // A room that is not there is an ordinary answer and not a failure, so nothing may be logged.
  EXPECT_TRUE(LogMessages().empty());
}

TEST_F(DoorlockRecordManagerTest, FirstSetAddsTheRoomLaterSetsUpdateIt) {
  Store->SetLastCheckInTime("000101", At(2020, 1, 2, 3, 4, 5, 6));
  EXPECT_EQ(LogMessages(), std::vector<std::string>{"新建房间000101"});
  EXPECT_EQ(Rooms(), (TRows{{"000101", "2020-01-02 03:04:05.006"}}));

  Store->SetLastCheckInTime("000101", At(2021, 6, 7, 8, 9));
  // Still the one line from the first call: an update of a room that exists is not logged.
  EXPECT_EQ(LogMessages().size(), 1u);
  EXPECT_EQ(Rooms(), (TRows{{"000101", "2021-06-07 08:09:00.000"}}));
  EXPECT_EQ(Text(Store->GetLastCheckInTime("000101")),
            "2021-06-07 08:09:00.000");
}

TEST_F(DoorlockRecordManagerTest, SetUpdatesEveryRowOfTheRoom) {
  // AddRoom does not look for an existing row, so this gives two rows for room 7. Room 8 shows
  // that the update stays within the room asked for; its 0 is stored as the day TDateTime counts
  // from, 1899-12-30.
  Store->AddRoom("7", 0);
  Store->AddRoom("7", 0);
  Store->AddRoom("8", 0);
  Store->SetLastCheckInTime("7", At(2022, 2, 2, 2, 2));
  EXPECT_EQ(Rooms(), (TRows{{"7", "2022-02-02 02:02:00.000"},
                            {"7", "2022-02-02 02:02:00.000"},
                            {"8", "1899-12-30 00:00:00.000"}}));
}

TEST_F(DoorlockRecordManagerTest, StoredZeroReadsAsNoTime) {
  Store->AddRoom("000101", 0);
  EXPECT_EQ(Store->GetLastCheckInTime("000101"), 0);
}

TEST_F(DoorlockRecordManagerTest, ValuesComeBackToTheMillisecond) {
  // The values sit where rounding shows: the last millisecond of a leap day, the first millisecond
  // of a day, and a time 0.4 ms past 14:00, which has no exact text and is stored as 14:00:00.000.
  const TDateTime values[] = {At(2020, 2, 29, 23, 59, 59, 999),
                              At(2009, 3, 1, 14, 0) + 0.4 / 86400000.0,
                              At(1999, 12, 31, 0, 0, 0, 1)};
  for (TDateTime value : values) {
    Store->SetLastCheckInTime("r", value);
    const TDateTime back = Store->GetLastCheckInTime("r");
    // A TDateTime counts days, so the factor 86400000 turns the difference into milliseconds. The
    // value 0.4 ms past 14:00 comes back 0.4 ms lower, within the half millisecond allowed.
    EXPECT_LT(std::fabs(back - value) * 86400000.0, 0.5) << Text(value);
    EXPECT_EQ(Text(back), Text(value));
    TDateTime parsed = 0;
    ASSERT_TRUE(DbTextToDateTime(DateTimeToDbText(value), parsed));
    // Exact equality is meant here: the store must read a time just as DbTextToDateTime does, or
    // equal texts would give times that compare as different.
    EXPECT_EQ(parsed, back);
  }
}

TEST_F(DoorlockRecordManagerTest, RoomKeyThatLooksLikeSqlIsStoredVerbatim) {
  const std::string key = "1'; drop table T_Room; --\"";
  Store->SetLastCheckInTime(key, At(2020, 1, 1, 0, 0));
  EXPECT_EQ(Rooms(), (TRows{{key, "2020-01-01 00:00:00.000"}}));
  EXPECT_EQ(Text(Store->GetLastCheckInTime(key)), "2020-01-01 00:00:00.000");
  // A key cut off at its quote would have been stored as room 1.
  EXPECT_EQ(Store->GetLastCheckInTime("1"), 0);
}

TEST_F(DoorlockRecordManagerTest, IssueRecordIsDurableAndVisibleToOthers) {
  Store->AddIssueCardRecord("REG", "123", "000101", 1, At(2020, 1, 1, 9, 0),
                            At(2020, 1, 1, 10, 0), At(2020, 1, 3, 12, 0), true,
                            "Test", At(2020, 1, 1, 9, 30, 15, 500));
  EXPECT_EQ(QueryRows(DbPath(), "select * from T_IssueCardRecord"),
            (TRows{{"REG", "123", "000101", "1", "2020-01-01 09:00:00.000",
                    "2020-01-01 10:00:00.000", "2020-01-03 12:00:00.000", "1",
                    "Test", "2020-01-01 09:30:15.500"}}));
  // The query above returns text, where an integer 1 and a text '1' look the same; typeof tells
  // them apart.
  EXPECT_EQ(QueryRows(DbPath(), "select typeof(CardType), typeof(IsCopy) "
                                "from T_IssueCardRecord"),
            (TRows{{"integer", "integer"}}));
  EXPECT_TRUE(LogMessages().empty());
}

TEST_F(DoorlockRecordManagerTest, MissingFileIsLoggedAndNeverCreated) {
  // The folder is missing too, so neither the open nor the operations after it may create folder
  // or file.
  const std::string path = Dir.File("absent/Client.db");
  auto store = OpenStoreOn(path);
  EXPECT_FALSE(store->Connected());
  const std::vector<std::string> openLog = LogMessages();
  ASSERT_EQ(openLog.size(), 1u);
  EXPECT_NE(openLog[0].find(path), std::string::npos) << openLog[0];
  // The reason for the failure has to fit on one line, because the tests count log lines as
  // messages.
  EXPECT_EQ(openLog[0].find('\n'), std::string::npos);

  UseEveryOperation(*store);
  const std::vector<std::string> log = LogMessages();
  ASSERT_EQ(log.size(), 5u);  // the open, then one line per operation
  for (std::size_t i = 1; i < log.size(); ++i)
    EXPECT_EQ(log[i], "Client.db is not open: " + path);
  EXPECT_FALSE(std::filesystem::exists(path));
}

TEST_F(DoorlockRecordManagerTest, MissingFileInExistingFolderIsNotCreated) {
  // Here the folder exists, so SQLite would make an empty database if it were opened in its
  // default mode. A store on such a file would have no tables.
  auto store = OpenStoreOn(Dir.File("Other.db"));
  EXPECT_FALSE(store->Connected());
  EXPECT_FALSE(std::filesystem::exists(Dir.File("Other.db")));
}

TEST_F(DoorlockRecordManagerTest, UnusableFilesFailAtOpen) {
  std::filesystem::create_directory(Dir.File("folder.db"));
  // SQLite opens a file without reading it, so 4096 bytes of rubbish are noticed only at the first
  // real access. Open has to make that access for Connected() to be false here.
  WriteWholeFile(Dir.File("garbage.db"), std::string(4096, 'x'));
  for (const char* name : {"folder.db", "garbage.db"}) {
    SCOPED_TRACE(name);
    // Each name starts with an empty log, so the single line expected belongs to this file.
    std::filesystem::remove(Dir.File("test.LOG"));
    auto store = OpenStoreOn(Dir.File(name));
    EXPECT_FALSE(store->Connected());
    const std::vector<std::string> log = LogMessages();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_NE(log[0].find(Dir.File(name)), std::string::npos) << log[0];
  }
}

TEST_F(DoorlockRecordManagerTest, LockedDatabaseLogsAndStoresNothing) {
  sqlite3* other = nullptr;
  ASSERT_EQ(sqlite3_open(DbPath().c_str(), &other), SQLITE_OK);
  // An exclusive transaction on a second connection keeps the store from writing for as long as it
  // is open.
  ASSERT_EQ(sqlite3_exec(other, "begin exclusive", nullptr, nullptr, nullptr),
            SQLITE_OK);
  Store->AddRoom("000101", At(2020, 1, 1, 0, 0));  // waits out the busy time
  // The lock has to go before Rooms() reads the file below.
  sqlite3_exec(other, "rollback", nullptr, nullptr, nullptr);
  sqlite3_close(other);
  EXPECT_EQ(LogMessages(), std::vector<std::string>{"database is locked"});
  EXPECT_TRUE(Rooms().empty());
}

// Root writes through file modes, so the file is made immutable instead.
TEST_F(DoorlockRecordManagerTest, ReadOnlyFileKeepsItsRowsAndLogsEachWrite) {
  Store->AddRoom("000101", At(2020, 1, 1, 8, 0));
  const std::string freeze = "chattr +i '" + DbPath() + "' 2>/dev/null";
  // Setting the flag needs privileges and a file system that knows it; without them the test is
  // skipped and not failed.
  if (std::system(freeze.c_str()) != 0)
    GTEST_SKIP() << "cannot make a file immutable here";
  // The destructor clears the flag on every way out, a failed ASSERT included. The fixture is
  // destroyed after this local, and an immutable file could not be deleted with its folder.
  struct TThaw {
    std::string Path;
    ~TThaw() { std::system(("chattr -i '" + Path + "'").c_str()); }
  } thaw{DbPath()};
  std::filesystem::remove(Dir.File("test.LOG"));

  auto store = OpenStoreOn(DbPath());
  // A file that cannot be written still opens and can be read, and neither step adds to the log:
  // the 3 lines below are the 3 writes.
  EXPECT_EQ(Text(store->GetLastCheckInTime("000101")),
            "2020-01-01 08:00:00.000");
  store->SetLastCheckInTime("000101", At(2021, 1, 1, 8, 0));
  store->AddRoom("000102", At(2021, 1, 1, 8, 0));
  store->AddIssueCardRecord("R", "1", "000101", 1, 1, 2, 3, false, "G", 4);
  const std::vector<std::string> log = LogMessages();
  ASSERT_EQ(log.size(), 3u);
  for (const std::string& line : log)
    EXPECT_EQ(line, "attempt to write a readonly database");
  EXPECT_EQ(Rooms(), (TRows{{"000101", "2020-01-01 08:00:00.000"}}));
  EXPECT_TRUE(QueryRows(DbPath(), "select * from T_IssueCardRecord").empty());
}

TEST_F(DoorlockRecordManagerTest, MissingTableIsLoggedPerOperation) {
  sqlite3* other = nullptr;
  ASSERT_EQ(sqlite3_open(DbPath().c_str(), &other), SQLITE_OK);
  // The table goes away under a store that is already open, so the error comes from the operations
  // and not from Open.
  sqlite3_exec(other, "drop table T_Room", nullptr, nullptr, nullptr);
  sqlite3_close(other);

  EXPECT_EQ(Store->GetLastCheckInTime("1"), 0);
  Store->SetLastCheckInTime("1", 1);  // the failed update adds no row
  // One line from the read and one from the set. If the set went on to add the room after its
  // failed update, there would be a third.
  EXPECT_EQ(LogMessages(), (std::vector<std::string>{"no such table: T_Room",
                                                     "no such table: T_Room"}));
  // The failures above must leave the connection usable: the other table still takes a record.
  Store->AddIssueCardRecord("R", "1", "1", 1, 1, 2, 3, false, "G", 4);
  EXPECT_EQ(QueryRows(DbPath(), "select count(*) from T_IssueCardRecord"),
            (TRows{{"1"}}));
}

TEST_F(DoorlockRecordManagerTest, UnreadableStoredTimeIsLoggedAndCountsAsNone) {
  sqlite3* other = nullptr;
  ASSERT_EQ(sqlite3_open(DbPath().c_str(), &other), SQLITE_OK);
  sqlite3_exec(other, "insert into T_Room values('5', 'soon')", nullptr,
               nullptr, nullptr);
  sqlite3_exec(other, "insert into T_Room values('6', NULL)", nullptr, nullptr,
               nullptr);
  sqlite3_close(other);
  EXPECT_EQ(Store->GetLastCheckInTime("5"), 0);
  // Text that is no time is logged once. The NULL in room 6 is simply no time, so the count stays
  // at 1 after it is read.
  EXPECT_EQ(LogMessages().size(), 1u);
  EXPECT_EQ(Store->GetLastCheckInTime("6"), 0);
  EXPECT_EQ(LogMessages().size(), 1u);
}

TEST_F(DoorlockRecordManagerTest, ConcurrentWritersLoseNothing) {
  std::vector<std::thread> writers;
  // All 4 threads share the one store and its connection. Thread t writes the cards t * 100 to t *
  // 100 + 24, so no number comes up twice and 4 times 25 distinct cards must be found.
  for (int t = 0; t < 4; ++t)
    writers.emplace_back([this, t] {
      for (int i = 0; i < 25; ++i)
        Store->AddIssueCardRecord("R", std::to_string(t * 100 + i), "1", 1, 1,
                                  2, 3, false, "G", 4);
    });
  for (std::thread& writer : writers) writer.join();
  EXPECT_EQ(QueryRows(DbPath(), "select count(distinct CardNo) from "
                                "T_IssueCardRecord"),
            (TRows{{"100"}}));
}

// The tool that makes Client.db beside the programs.
class MakeClientDbTool : public ::testing::Test {
 protected:
  void SetUp() override {
    // A skip in SetUp also keeps the test body from running, so a build without the tools does not
    // fail here.
    if (!std::filesystem::exists(Tool))
      GTEST_SKIP() << "make-client-db is not built";
  }
  // Returns 0 only when the program ran and ended with success. The quotes keep a path with spaces
  // in one piece.
  int Run(const std::string& schema, const std::string& db) {
    return std::system((Tool + " '" + schema + "' '" + db + "' 2>/dev/null")
                           .c_str());
  }
  const std::string Tool = std::string(LOCKBRIDGE_BUILD_DIR) +
                           "/tools/make-client-db";
  const std::string Schema =
      std::string(LOCKBRIDGE_SOURCE_DIR) + "/store/Client.sql";
  TTempDir Dir;
};

TEST_F(MakeClientDbTool, MakesTheTablesOnceAndNeverReplacesAFile) {
  const std::string db = Dir.File("Client.db");
  ASSERT_EQ(Run(Schema, db), 0);
  EXPECT_EQ(QueryRows(db, "select name from sqlite_master where type='table' "
                          "order by name"),
            (TRows{{"T_IssueCardRecord"}, {"T_Room"}}));
  // The contents are no database any more, so the second run cannot pass by finding its tables
  // there. It must succeed and leave these bytes alone.
  WriteWholeFile(db, "records");
  EXPECT_EQ(Run(Schema, db), 0);
  EXPECT_EQ(ReadWholeFile(db), "records");
}

TEST_F(MakeClientDbTool, BadSchemaLeavesNoFileBehind) {
  WriteWholeFile(Dir.File("bad.sql"), "create tabel nonsense;");
  EXPECT_NE(Run(Dir.File("bad.sql"), Dir.File("Client.db")), 0);
  EXPECT_NE(Run(Dir.File("none.sql"), Dir.File("Client.db")), 0);
  // Counts all that is in the folder, so a half-made database under another name would be noticed
  // as well as a Client.db.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(Dir.Dir()),
                          std::filesystem::directory_iterator()),
            1);  // bad.sql alone
}

}  // namespace
