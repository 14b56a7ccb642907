// Shared pieces of the door lock tests: a scripted driver, a real Client.db
// made from the schema file, and the process-wide objects pointed at them for
// the length of one test.
#pragma once

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <memory>
#include <string>
#include <vector>

#include "net/Connection.h"
#include "base/DateTime.h"
#include "base/Errors.h"
#include "base/LogFile.h"
#include "base/SysOption.h"
#include "doorlock/BaseDoorlock.h"
#include "store/SqliteRecordStore.h"
#include "tests/support/FakeConnection.h"
#include "tests/support/LockProbe.h"
#include "tests/support/TempDir.h"
#include "tests/support/TimeAt.h"

// Records every call; answers with Result and, when it answers true (or
// SetsCardNoOnFailure), hands out CardNoToGive. ThrowOnIssue stands for the
// driver rejecting a code that is not a number.
class TFakeDoorlock : public TBaseDoorlock {
 public:
  struct TIssueCall {
    std::string RegisterId, BuildingCode, FloorCode, RoomCode, GuestName;
    TDateTime StartTime, StartTime2, EndTime, EndTime2;
    bool IsCopy;
    bool OperationLockHeld;
  };

  bool Result = true;
  int64_t CardNoToGive = 0;
  bool SetsCardNoOnFailure = false;
  bool ThrowOnIssue = false;
  std::vector<TIssueCall> IssueCalls;
  int ReadCalls = 0, EraseCalls = 0;

  bool IssueCard(const std::string& RegisterId, const std::string& BuildingCode,
                 const std::string& FloorCode, const std::string& RoomCode,
                 const std::string& GuestName, TDateTime StartTime,
                 TDateTime StartTime2, TDateTime EndTime, TDateTime EndTime2,
                 bool IsCopy, int64_t& CardNo) override {
    IssueCalls.push_back({RegisterId, BuildingCode, FloorCode, RoomCode,
                          GuestName, StartTime, StartTime2, EndTime, EndTime2,
                          IsCopy, OperationLockHeld()});
    if (ThrowOnIssue) throw EConvertError("'A1' is not a valid integer value");
    return Answer(CardNo);
  }
  bool ReadCard(int64_t& CardNo) override {
    ++ReadCalls;
    return Answer(CardNo);
  }
  bool EraseCard() override {
    ++EraseCalls;
    return Result;
  }

 private:
  bool Answer(int64_t& CardNo) {
    if (Result || SetsCardNoOnFailure) CardNo = CardNoToGive;
    return Result;
  }
  static bool OperationLockHeld() { return HeldByAnyone(DoorlockOperationLock); }
};

// Rows of a query on an independent connection, every value as text
// ("NULL" for NULL).
inline std::vector<std::vector<std::string>> QueryRows(const std::string& db,
                                                       const std::string& sql) {
  std::vector<std::vector<std::string>> rows;
  sqlite3* handle = nullptr;
  if (sqlite3_open_v2(db.c_str(), &handle, SQLITE_OPEN_READONLY, nullptr) ==
      SQLITE_OK) {
    sqlite3_exec(
        handle, sql.c_str(),
        [](void* out, int n, char** values, char**) {
          std::vector<std::string> row;
          for (int i = 0; i < n; ++i) row.push_back(values[i] ? values[i] : "NULL");
          static_cast<std::vector<std::vector<std::string>>*>(out)->push_back(row);
          return 0;
        },
        &rows, nullptr);
  }
  sqlite3_close(handle);
  return rows;
}

// A database made from the one schema file, as installed.
inline void MakeDatabase(const std::string& path,
                         const std::string& extraSql = "") {
  const std::string schema =
      ReadWholeFile(std::string(LOCKBRIDGE_SOURCE_DIR) + "/store/Client.sql");
  ASSERT_FALSE(schema.empty());
  sqlite3* handle = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &handle), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(handle, (schema + extraSql).c_str(), nullptr, nullptr,
                         nullptr),
            SQLITE_OK);
  sqlite3_close(handle);
}

inline std::string Text(TDateTime value) {
  return FormatDateTime("yyyy-mm-dd hh:nn:ss.zzz", value);
}

// A Client.db store on the database at path, opened as at start-up.
inline std::unique_ptr<TSqliteRecordStore> OpenStore(
    const std::string& path) {
  auto store = std::make_unique<TSqliteRecordStore>();
  store->DatabasePath = path;
  store->Open();
  return store;
}

// The messages of a log file, one per entry: the time stamp taken off, the
// lines of an entry of several lines joined again with CR LF.
inline std::vector<std::string> LogMessagesIn(const std::string& path) {
  std::vector<std::string> messages;
  const std::string text = ReadWholeFile(path);
  std::string::size_type start = 0, end;
  while ((end = text.find("\r\n", start)) != std::string::npos) {
    const std::string line = text.substr(start, end - start);
    const bool stamped = line.size() >= 20 && line[4] == '-' &&
                         line[13] == ':' && line[19] == ' ';
    if (stamped || messages.empty())
      messages.push_back(stamped ? line.substr(20) : line);
    else
      messages.back() += "\r\n" + line;
    start = end + 2;
  }
  return messages;
}

// The process-wide log, options, store and driver of one test, restored
// afterwards. The clock stands still at ClockTime.
class DoorlockTest : public ::testing::Test {
 protected:
  void SetUp() override {
    FSaved = {LogFile, SysOption, DoorlockRecordManager, Doorlock};
    Log = std::make_unique<TLogFile>(Dir.File("test.LOG"));
    LogFile = Log.get();
    Options = std::make_unique<TSysOption>(Dir.File("Option.ini"));
    SysOption = Options.get();
    MakeDatabase(DbPath());
    Store = OpenStore(DbPath());
    ASSERT_TRUE(Store->Connected());
    DoorlockRecordManager = Store.get();
    Doorlock = &Driver;
    SetClockForTesting([this] { return ClockTime; });
  }
  void TearDown() override {
    SetClockForTesting(nullptr);
    LogFile = FSaved.Log;
    SysOption = FSaved.Options;
    DoorlockRecordManager = FSaved.Store;
    Doorlock = FSaved.Driver;
  }

  std::string DbPath() const { return Dir.File("Client.db"); }

  std::vector<std::string> LogMessages() const {
    return LogMessagesIn(Dir.File("test.LOG"));
  }
  bool Logged(const std::string& message) const {
    for (const std::string& m : LogMessages())
      if (m == message) return true;
    return false;
  }

  TTempDir Dir;
  TFakeDoorlock Driver;
  std::unique_ptr<TLogFile> Log;
  std::unique_ptr<TSysOption> Options;
  std::unique_ptr<TSqliteRecordStore> Store;
  TDateTime ClockTime = At(2020, 5, 5, 10, 0);

 private:
  struct {
    TLogFile* Log;
    TSysOption* Options;
    TDoorlockRecordManager* Store;
    TBaseDoorlock* Driver;
  } FSaved{};
};
