// Client.db's own cases (what every store does is the contract's table):
// files that cannot be opened, a locked, read-only or damaged database,
// column types, concurrent writers, and a disk that fills up: every record
// then still lands somewhere, in Client.db, in the spool or whole on
// standard error, and the spool goes into Client.db once there is room.
#include "store/SqliteRecordStore.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <thread>

#include "metrics/MetricsRegistry.h"
#include "metrics/ServerMetrics.h"
#include "tests/support/DoorlockTestSupport.h"
#include "tests/support/MetricsScrape.h"

namespace {

using TRows = std::vector<std::vector<std::string>>;

class SqliteRecordStoreTest : public DoorlockTest {
 protected:
  TRows Rooms() {
    return QueryRows(DbPath(),
                     "select RoomNo, LastCheckInTime from T_Room order by rowid");
  }
  // A store on a file other than the fixture's, opened.
  std::unique_ptr<TSqliteRecordStore> OpenStoreOn(const std::string& path) {
    auto store = std::make_unique<TSqliteRecordStore>();
    store->DatabasePath = path;
    store->Open();
    return store;
  }
  // Every operation once; each should fail on its own with one log line.
  void UseEveryOperation(TDoorlockRecordManager& store) {
    EXPECT_EQ(store.GetLastCheckInTime("101"), 0);
    store.SetLastCheckInTime("101", At(2020, 1, 1, 12, 0));
    store.AddRoom("102", At(2020, 1, 1, 12, 0));
    store.AddIssueCardRecord("R", "1", "101", 1, 1, 2, 3, false, "G", 4);
  }
};


TEST_F(SqliteRecordStoreTest, IssueRecordColumnsKeepTheirTypes) {
  Store->AddIssueCardRecord("REG", "123", "000101", 1, At(2020, 1, 1, 9, 0),
                            At(2020, 1, 1, 10, 0), At(2020, 1, 3, 12, 0), true,
                            "Test", At(2020, 1, 1, 9, 30, 15, 500));
  EXPECT_EQ(QueryRows(DbPath(), "select typeof(CardType), typeof(IsCopy) "
                                "from T_IssueCardRecord"),
            (TRows{{"integer", "integer"}}));
}

TEST_F(SqliteRecordStoreTest, MissingFileIsLoggedAndNeverCreated) {
  const std::string path = Dir.File("absent/Client.db");
  auto store = OpenStoreOn(path);
  EXPECT_FALSE(store->Connected());
  const std::vector<std::string> openLog = LogMessages();
  ASSERT_EQ(openLog.size(), 1u);
  EXPECT_NE(openLog[0].find(path), std::string::npos) << openLog[0];
  EXPECT_EQ(openLog[0].find('\n'), std::string::npos);

  UseEveryOperation(*store);
  const std::vector<std::string> log = LogMessages();
  ASSERT_EQ(log.size(), 5u);  // the open, then one line per operation
  for (std::size_t i = 1; i < log.size(); ++i)
    EXPECT_EQ(log[i], "Client.db is not open: " + path);
  EXPECT_FALSE(std::filesystem::exists(path));
}

TEST_F(SqliteRecordStoreTest, MissingFileInExistingFolderIsNotCreated) {
  auto store = OpenStoreOn(Dir.File("Other.db"));
  EXPECT_FALSE(store->Connected());
  EXPECT_FALSE(std::filesystem::exists(Dir.File("Other.db")));
}

TEST_F(SqliteRecordStoreTest, UnusableFilesFailAtOpen) {
  std::filesystem::create_directory(Dir.File("folder.db"));
  WriteWholeFile(Dir.File("garbage.db"), std::string(4096, 'x'));
  for (const char* name : {"folder.db", "garbage.db"}) {
    SCOPED_TRACE(name);
    std::filesystem::remove(Dir.File("test.LOG"));
    auto store = OpenStoreOn(Dir.File(name));
    EXPECT_FALSE(store->Connected());
    const std::vector<std::string> log = LogMessages();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_NE(log[0].find(Dir.File(name)), std::string::npos) << log[0];
  }
}

TEST_F(SqliteRecordStoreTest, LockedDatabaseLogsAndStoresNothing) {
  sqlite3* other = nullptr;
  ASSERT_EQ(sqlite3_open(DbPath().c_str(), &other), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(other, "begin exclusive", nullptr, nullptr, nullptr),
            SQLITE_OK);
  Store->AddRoom("000101", At(2020, 1, 1, 0, 0));  // waits out the busy time
  sqlite3_exec(other, "rollback", nullptr, nullptr, nullptr);
  sqlite3_close(other);
  EXPECT_EQ(LogMessages(), std::vector<std::string>{"database is locked"});
  EXPECT_TRUE(Rooms().empty());
}

// Root writes through file modes, so the file is made immutable instead.
TEST_F(SqliteRecordStoreTest, ReadOnlyFileKeepsItsRowsAndLogsEachWrite) {
  Store->AddRoom("000101", At(2020, 1, 1, 8, 0));
  const std::string freeze = "chattr +i '" + DbPath() + "' 2>/dev/null";
  if (std::system(freeze.c_str()) != 0)
    GTEST_SKIP() << "cannot make a file immutable here";
  struct TThaw {
    std::string Path;
    ~TThaw() { std::system(("chattr -i '" + Path + "'").c_str()); }
  } thaw{DbPath()};
  std::filesystem::remove(Dir.File("test.LOG"));

  auto store = OpenStoreOn(DbPath());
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

TEST_F(SqliteRecordStoreTest, MissingTableIsLoggedPerOperation) {
  sqlite3* other = nullptr;
  ASSERT_EQ(sqlite3_open(DbPath().c_str(), &other), SQLITE_OK);
  sqlite3_exec(other, "drop table T_Room", nullptr, nullptr, nullptr);
  sqlite3_close(other);

  EXPECT_EQ(Store->GetLastCheckInTime("1"), 0);
  Store->SetLastCheckInTime("1", 1);  // the failed update adds no row
  EXPECT_EQ(LogMessages(), (std::vector<std::string>{"no such table: T_Room",
                                                     "no such table: T_Room"}));
  Store->AddIssueCardRecord("R", "1", "1", 1, 1, 2, 3, false, "G", 4);
  EXPECT_EQ(QueryRows(DbPath(), "select count(*) from T_IssueCardRecord"),
            (TRows{{"1"}}));
}

TEST_F(SqliteRecordStoreTest, UnreadableStoredTimeIsLoggedAndCountsAsNone) {
  sqlite3* other = nullptr;
  ASSERT_EQ(sqlite3_open(DbPath().c_str(), &other), SQLITE_OK);
  sqlite3_exec(other, "insert into T_Room values('5', 'soon')", nullptr,
               nullptr, nullptr);
  sqlite3_exec(other, "insert into T_Room values('6', NULL)", nullptr, nullptr,
               nullptr);
  sqlite3_close(other);
  EXPECT_EQ(Store->GetLastCheckInTime("5"), 0);
  EXPECT_EQ(LogMessages().size(), 1u);
  EXPECT_EQ(Store->GetLastCheckInTime("6"), 0);
  EXPECT_EQ(LogMessages().size(), 1u);
}

TEST_F(SqliteRecordStoreTest, ConcurrentWritersLoseNothing) {
  std::vector<std::thread> writers;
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

// A disk that fills up. The child process below gets a tmpfs of its own in
// a mount namespace of its own (the machine never sees it), puts Client.db
// and the log on it, and fills it: first with the spool's reserve in place,
// then with the reserve used up as well. Every card's record must then be in
// Client.db, in the spool, or whole in a LOST line on standard error; and
// once the disk has room again the spool goes into Client.db.
class SqliteFullDiskTest : public DoorlockTest {
 protected:
  static constexpr int kCards = 30;  // per phase
  static constexpr int kSkip = 77;   // the child could not make its disk

  std::string Out(const std::string& name) { return Dir.File("out/" + name); }

  // Writes into path until the disk takes no more.
  static void Fill(const std::string& path) {
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    const std::string block(4096, 'f');
    while (fd >= 0 && write(fd, block.data(), block.size()) > 0) {
    }
    const std::string byte(1, 'f');
    while (fd >= 0 && write(fd, byte.data(), 1) > 0) {
    }
    if (fd >= 0) close(fd);
  }

  // Cards of one phase; a long guest name makes each record's line long.
  static void Issue(TDoorlockRecordManager& store, const std::string& prefix,
                    const std::string& guestName) {
    for (int i = 0; i < kCards; ++i) {
      const std::string room = std::to_string(100 + i);
      store.SetLastCheckInTime(room, At(2020, 1, 1, 9, 0) + i);
      store.AddIssueCardRecord(prefix + std::to_string(i), std::to_string(i),
                               room, 1, At(2020, 1, 1, 9, 0) + i,
                               At(2020, 1, 1, 9, 0), At(2020, 1, 3, 12, 0),
                               false, guestName, At(2020, 1, 1, 9, 1));
    }
  }

  // Client.db and its spool as they are now, out of the child's disk.
  void Keep(const std::string& db, const std::string& phase) {
    std::filesystem::copy_file(db, Out(phase + ".db"));
    if (std::filesystem::exists(db + ".spool"))
      std::filesystem::copy_file(db + ".spool", Out(phase + ".spool"));
  }

  // The child's part; its exit status says how far it got.
  int InChild(const std::string& disk) {
    if (unshare(CLONE_NEWNS) != 0 ||
        mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        mount("tmpfs", disk.c_str(), "tmpfs", 0, "size=1536k") != 0)
      return kSkip;
    const std::string db = disk + "/Client.db";
    std::filesystem::copy_file(DbPath(), db);
    TLogFile log(disk + "/day.LOG");  // the log fills up with the disk
    LogFile = &log;
    const int err = open(Out("stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (err < 0 || dup2(err, STDERR_FILENO) < 0) return 2;
    {
      auto store = OpenStore(db);  // takes the reserve
      Fill(disk + "/filler");
      Issue(*store, "A", "Guest A");  // into the spool, in the reserve's room
      Keep(db, "a");

      // The reserve used up as well (another program filled what it gave).
      std::filesystem::remove(disk + "/spool.reserve");
      Fill(disk + "/filler2");
      // What the spool's last page still holds takes a record or two.
      Issue(*store, "B", "Guest " + std::string(2000, 'B'));
      Keep(db, "b");
      WriteWholeFile(Out("state"), store->StartupState());
      WriteWholeFile(Out("lost"),
                     std::to_string(SampleValue(
                         ProcessMetrics().Render(),
                         "lockbridge_store_writes_total{outcome=\"lost\"}")));

      // Room again: the next write takes the spool into Client.db first.
      std::filesystem::remove(disk + "/filler");
      std::filesystem::remove(disk + "/filler2");
      store->AddRoom("999", At(2020, 1, 2, 0, 0));
    }
    std::filesystem::copy_file(db, Out("after.db"));
    WriteWholeFile(Out("after.spool"),
                   std::filesystem::exists(db + ".spool") ? "left" : "");
    return 0;
  }

  // RegisterIds of the issue records in a spool file.
  std::set<std::string> SpooledRecords(const std::string& path) {
    std::set<std::string> ids;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);)
      if (line.rfind("I\t", 0) == 0) ids.insert(line.substr(2, line.find('\t', 2) - 2));
    return ids;
  }
  std::set<std::string> RecordsIn(const std::string& db) {
    std::set<std::string> ids;
    for (const auto& row : QueryRows(db, "select RegisterId from T_IssueCardRecord"))
      ids.insert(row[0]);
    return ids;
  }
};

TEST_F(SqliteFullDiskTest, EveryCardIsInClientDbTheSpoolOrALostLine) {
#if defined(__SANITIZE_THREAD__)
  // The full disk is a tmpfs in a child's own mount namespace, and the
  // store in that forked child starts threads, which ThreadSanitizer does
  // not support after a fork of a process with threads. The plain and
  // AddressSanitizer runs cover it.
  GTEST_SKIP() << "ThreadSanitizer cannot follow threads started after fork";
#endif
  RegisterServerMetrics();
  const std::string disk = Dir.File("disk");
  std::filesystem::create_directory(disk);
  std::filesystem::create_directory(Dir.File("out"));
  // The fixture's store watches in a thread of its own. Forked while another
  // thread runs, the child may find a lock that thread held (AddressSanitizer's
  // allocator's among them) locked for ever: this process forks alone.
  DoorlockRecordManager = nullptr;
  Store.reset();
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) _exit(InChild(disk));
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status)) << status;
  if (WEXITSTATUS(status) == kSkip)
    GTEST_SKIP() << "no mount namespace with a tmpfs here (needs root)";
  ASSERT_EQ(WEXITSTATUS(status), 0);

  const std::string err = ReadWholeFile(Out("stderr"));
  int nowhere = 0, lost = 0;
  for (const char* phase : {"A", "B"}) {
    const std::string p(phase);
    const std::set<std::string> inDb = RecordsIn(Out(p == "A" ? "a.db" : "b.db"));
    const std::set<std::string> spooled =
        SpooledRecords(Out(p == "A" ? "a.spool" : "b.spool"));
    for (int i = 0; i < kCards; ++i) {
      const std::string id = p + std::to_string(i);
      const bool lostLine =
          err.find("is LOST: RegisterId=\"" + id + "\",") != std::string::npos;
      lost += lostLine;
      if (!inDb.count(id) && !spooled.count(id) && !lostLine) ++nowhere;
    }
  }
  EXPECT_EQ(nowhere, 0) << "of " << 2 * kCards << " cards\n" << err;
  // With the reserve, nothing was lost; without it, the records went to
  // standard error with every value, and each loss was counted.
  EXPECT_GE(lost, kCards - 2) << err;
  size_t lostLines = 0;
  for (size_t at = 0; (at = err.find(" is LOST: ", at)) != std::string::npos; ++at)
    ++lostLines;
  EXPECT_EQ(ReadWholeFile(Out("lost")), std::to_string(lostLines) + ".000000");
  EXPECT_EQ(err.find("RegisterId=\"A"), std::string::npos) << err;
  EXPECT_NE(err.find("store_tests: Client.db: ERROR: the issue record of room "
                     "129 reached neither the database nor the spool and is "
                     "LOST: RegisterId=\"B29\", CardNo=\"29\", "
                     "RoomNo=\"129\", CardType=\"1\", "
                     "LastCheckInTime=\"2020-01-30 09:00:00.000\", "
                     "CheckInTime=\"2020-01-01 09:00:00.000\", "
                     "CheckOutTime=\"2020-01-03 12:00:00.000\", "
                     "IsCopy=\"false\", GuestName=\"Guest " +
                         std::string(2000, 'B') +
                         "\", OpratingTime=\"2020-01-01 09:01:00.000\" ("),
            std::string::npos)
      << err;
  EXPECT_NE(err.find("WARNING: THE DISK IS FULL"), std::string::npos) << err;
  EXPECT_NE(ReadWholeFile(Out("state")).find("THE DISK IS FULL"),
            std::string::npos)
      << ReadWholeFile(Out("state"));

  // The spooled records reached Client.db once, in order, and the spool went.
  const std::set<std::string> after = RecordsIn(Out("after.db"));
  for (int i = 0; i < kCards; ++i) EXPECT_TRUE(after.count("A" + std::to_string(i))) << i;
  EXPECT_EQ(QueryRows(Out("after.db"), "select count(*) from T_IssueCardRecord "
                                       "where RegisterId like 'A%'"),
            (TRows{{std::to_string(kCards)}}));
  EXPECT_EQ(QueryRows(Out("after.db"),
                      "select LastCheckInTime from T_Room where RoomNo='129'"),
            (TRows{{Text(At(2020, 1, 1, 9, 0) + kCards - 1)}}));
  EXPECT_EQ(ReadWholeFile(Out("after.spool")), "");
}

}  // namespace
