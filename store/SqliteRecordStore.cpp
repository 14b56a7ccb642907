#include "store/SqliteRecordStore.h"

#include <sqlite3.h>

#include <stdexcept>
#include <utility>

#include "core/LogFile.h"
#include "core/Writable.h"
#include "metrics/ServerMetrics.h"

namespace {

// Long enough to ride out another program briefly holding the file, short
// enough that a request is not held up for long by a stuck one.
const int kBusyTimeoutMs = 3000;

// A failed database step, carrying the one line that goes to the log.
class EStoreError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

sqlite3* RequireOpen(sqlite3* db, const std::string& path) {
  if (!db) throw EStoreError("Client.db is not open: " + path);
  return db;
}

// One statement: prepared, bound by name, stepped and always finalized.
// Values only ever reach the database as bound parameters.
class TStatement {
 public:
  TStatement(sqlite3* db, const char* sql) : FDb(db) {
    Check(sqlite3_prepare_v2(db, sql, -1, &FStmt, nullptr));
  }
  ~TStatement() { sqlite3_finalize(FStmt); }
  TStatement(const TStatement&) = delete;
  TStatement& operator=(const TStatement&) = delete;

  void Bind(const char* name, const std::string& value) {
    Check(sqlite3_bind_text(FStmt, Index(name), value.data(),
                            static_cast<int>(value.size()), SQLITE_TRANSIENT));
  }
  void Bind(const char* name, int value) {
    Check(sqlite3_bind_int(FStmt, Index(name), value));
  }
  void BindDateTime(const char* name, TDateTime value) {
    Bind(name, DateTimeToDbText(value));
  }

  // True while a row is there to read.
  bool Step() {
    const int rc = sqlite3_step(FStmt);
    if (rc == SQLITE_ROW) return true;
    if (rc != SQLITE_DONE) Fail();
    return false;
  }

  // A NULL column is no time, as is 0; text that is not a date-time is a
  // damaged row, reported like any other database error.
  TDateTime DateTimeColumn(int column) {
    if (sqlite3_column_type(FStmt, column) == SQLITE_NULL) return 0;
    const unsigned char* raw = sqlite3_column_text(FStmt, column);
    const std::string text = raw ? reinterpret_cast<const char*>(raw) : "";
    TDateTime value = 0;
    if (!DbTextToDateTime(text, value))
      throw EStoreError("Client.db holds a date-time it cannot read: \"" +
                        text + "\"");
    return value;
  }

 private:
  int Index(const char* name) {
    const int index = sqlite3_bind_parameter_index(FStmt, name);
    if (index == 0)
      throw EStoreError(std::string("Statement has no parameter ") + name);
    return index;
  }
  void Check(int rc) {
    if (rc != SQLITE_OK) Fail();
  }
  [[noreturn]] void Fail() { throw EStoreError(sqlite3_errmsg(FDb)); }

  sqlite3* FDb;
  sqlite3_stmt* FStmt = nullptr;
};

// Runs one store operation; an error of any kind is logged as one line and
// goes no further. True when the operation completed.
template <class TWork>
bool Guarded(TWork&& work) {
  try {
    work();
    return true;
  } catch (const std::exception& error) {
    WriteLog(error.what());
  } catch (...) {
    WriteLog("Client.db: unknown error");
  }
  return false;
}

// A write: Guarded, and counted for the monitoring.
template <class TWork>
bool GuardedWrite(TWork&& work) {
  const bool done = Guarded(std::forward<TWork>(work));
  NoteStoreWrite(done ? TStoreWrite::Written : TStoreWrite::Failed);
  return done;
}

}  // namespace

TSqliteRecordStore::TSqliteRecordStore() = default;

TSqliteRecordStore::~TSqliteRecordStore() { sqlite3_close_v2(FDb); }

std::string TSqliteRecordStore::StartupState() {
  const std::string name = "Client.db " + DatabasePath;
  if (!Connected()) return name + ": cannot be opened (the log says why)";
  const std::string problem = WhyNotWritable(DatabasePath);
  return problem.empty() ? name + ": writable"
                         : name + ": NOT WRITABLE, " + problem +
                               "; room times and records cannot be stored";
}

void TSqliteRecordStore::Open() {
  std::lock_guard<std::recursive_mutex> guard(FLock);
  Guarded([&] {
    sqlite3_close_v2(FDb);
    FDb = nullptr;
    // An empty path would make SQLite open a private temporary database.
    if (DatabasePath.empty()) throw EStoreError("Client.db path is not set");
    sqlite3* db = nullptr;
    // Never create: the database is installed with its tables, and a missing
    // file must show as an error, not as an empty new store.
    // Never through a symbolic link: planted by another account, it would
    // make a root-run server write into the file it points at.
    int rc = sqlite3_open_v2(
        DatabasePath.c_str(), &db,
        SQLITE_OPEN_READWRITE | SQLITE_OPEN_FULLMUTEX | SQLITE_OPEN_NOFOLLOW,
        nullptr);
    if (rc == SQLITE_OK) {
      sqlite3_busy_timeout(db, kBusyTimeoutMs);
      // Reading the schema makes a damaged or foreign file fail here, at
      // start-up, rather than at the first request.
      rc = sqlite3_exec(db, "SELECT count(*) FROM sqlite_master", nullptr,
                        nullptr, nullptr);
    }
    // Every write is on disk when its call returns. The rollback journal
    // stays (no WAL): the store remains one self-contained file that can be
    // copied like the database it replaces.
    if (rc == SQLITE_OK)
      rc = sqlite3_exec(db, "PRAGMA synchronous=FULL", nullptr, nullptr,
                        nullptr);
    if (rc != SQLITE_OK) {
      const std::string message =
          std::string(db ? sqlite3_errmsg(db) : sqlite3_errstr(rc)) + ": " +
          DatabasePath;
      sqlite3_close_v2(db);
      throw EStoreError(message);
    }
    FDb = db;
  });
}

bool TSqliteRecordStore::Connected() const { return FDb != nullptr; }

TDateTime TSqliteRecordStore::GetLastCheckInTime(
    const std::string& roomNo) {
  std::lock_guard<std::recursive_mutex> guard(FLock);
  TDateTime result = 0;
  Guarded([&] {
    TStatement query(RequireOpen(FDb, DatabasePath),
                     "select LastCheckInTime from T_Room where RoomNo=:RoomNo");
    query.Bind(":RoomNo", roomNo);
    if (query.Step()) result = query.DateTimeColumn(0);
  });
  return result;
}

void TSqliteRecordStore::SetLastCheckInTime(const std::string& roomNo,
                                                TDateTime time) {
  std::lock_guard<std::recursive_mutex> guard(FLock);
  int changed = 0;
  const bool updated = GuardedWrite([&] {
    TStatement update(RequireOpen(FDb, DatabasePath),
                      "update T_Room set LastCheckInTime=:LastCheckInTime "
                      "where RoomNo=:RoomNo");
    update.BindDateTime(":LastCheckInTime", time);
    update.Bind(":RoomNo", roomNo);
    update.Step();
    changed = sqlite3_changes(FDb);
  });
  if (updated && changed == 0) AddRoom(roomNo, time);
}

void TSqliteRecordStore::AddRoom(const std::string& roomNo,
                                     TDateTime time) {
  std::lock_guard<std::recursive_mutex> guard(FLock);
  GuardedWrite([&] {
    TStatement insert(RequireOpen(FDb, DatabasePath),
                      "insert into T_Room(RoomNo, LastCheckInTime) "
                      "Values(:RoomNo, :LastCheckInTime)");
    insert.Bind(":RoomNo", roomNo);
    insert.BindDateTime(":LastCheckInTime", time);
    insert.Step();
    WriteLog("新建房间" + roomNo);
  });
}

void TSqliteRecordStore::AddIssueCardRecord(
    const std::string& RegisterId, const std::string& CardNo,
    const std::string& RoomNo, int CardType, TDateTime LastCheckInTime,
    TDateTime CheckInTime, TDateTime CheckOutTime, bool IsCopy,
    const std::string& GuestName, TDateTime OpratingTime) {
  std::lock_guard<std::recursive_mutex> guard(FLock);
  GuardedWrite([&] {
    TStatement insert(
        RequireOpen(FDb, DatabasePath),
        "insert into T_IssueCardRecord(RegisterId, CardNo, RoomNo, CardType, "
        "LastCheckInTime, CheckInTime, CheckOutTime, IsCopy, GuestName, "
        "OpratingTime)\n"
        " Values(:RegisterId, :CardNo, :RoomNo, :CardType, :LastCheckInTime, "
        ":CheckInTime, :CheckOutTime, :IsCopy, :GuestName, :OpratingTime)");
    insert.Bind(":RegisterId", RegisterId);
    insert.Bind(":CardNo", CardNo);
    insert.Bind(":RoomNo", RoomNo);
    insert.Bind(":CardType", CardType);
    insert.BindDateTime(":LastCheckInTime", LastCheckInTime);
    insert.BindDateTime(":CheckInTime", CheckInTime);
    insert.BindDateTime(":CheckOutTime", CheckOutTime);
    insert.Bind(":IsCopy", IsCopy ? 1 : 0);
    insert.Bind(":GuestName", GuestName);
    insert.BindDateTime(":OpratingTime", OpratingTime);
    insert.Step();
  });
}
