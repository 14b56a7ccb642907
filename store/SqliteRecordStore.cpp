#include "store/SqliteRecordStore.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <stdexcept>
#include <utility>

#include "base/LogFile.h"
#include "base/RegularFile.h"
#include "base/Writable.h"
#include "metrics/ServerMetrics.h"

namespace {

// Long enough to ride out another program briefly holding the file, short
// enough that a request is not held up for long by a stuck one.
const int kBusyTimeoutMs = 3000;

const std::string kLogPrefix = "Client.db: ";

// How often the watch thread looks whether the disk has room again.
constexpr std::chrono::seconds kWatchEvery{60};

// A failed database step, carrying the one line that goes to the log, and
// whether the disk was full: SQLITE_FULL, or an I/O error whose system
// error says so (SQLite reports a write() that found no space either way).
class EStoreError : public std::runtime_error {
 public:
  explicit EStoreError(const std::string& message, bool diskFull = false)
      : std::runtime_error(message), DiskFull(diskFull) {}
  bool DiskFull;
};

bool DiskFullError(sqlite3* db) {
  const int code = sqlite3_extended_errcode(db) & 0xff;
  const int system = sqlite3_system_errno(db);
  return code == SQLITE_FULL ||
         ((code == SQLITE_IOERR || code == SQLITE_CANTOPEN) &&
          (system == ENOSPC || system == EDQUOT));
}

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
  [[noreturn]] void Fail() {
    throw EStoreError(sqlite3_errmsg(FDb), DiskFullError(FDb));
  }

  sqlite3* FDb;
  sqlite3_stmt* FStmt = nullptr;
};

// Runs one store operation; an error of any kind is logged as one line and
// goes no further. What became of it: done, refused, or the disk was full.
enum class TResult { Done, Refused, DiskFull };

template <class TWork>
TResult Guarded(TWork&& work) {
  try {
    work();
    return TResult::Done;
  } catch (const EStoreError& error) {
    WriteLog(error.what());
    return error.DiskFull ? TResult::DiskFull : TResult::Refused;
  } catch (const std::exception& error) {
    WriteLog(error.what());
  } catch (...) {
    WriteLog("Client.db: unknown error");
  }
  return TResult::Refused;
}

// Writes one spooled entry with the same meaning as the call that made it,
// in a way that writes nothing the second time: the spool is only removed
// after the transaction that wrote it, and a crash in between writes it
// again (the same rules as the shared store's replay).
void WriteOnce(sqlite3* db, const TSpoolEntry& entry) {
  const std::vector<std::string>& v = entry.Values;
  switch (entry.Kind) {
    case TSpoolEntry::TKind::RoomTime: {
      TStatement update(db,
                        "update T_Room set LastCheckInTime=:Time where "
                        "RoomNo=:RoomNo and (LastCheckInTime is null or "
                        "LastCheckInTime < :Time)");
      update.Bind(":RoomNo", v[0]);
      update.Bind(":Time", v[1]);
      update.Step();
    }
      [[fallthrough]];
    case TSpoolEntry::TKind::NewRoom: {
      // A new room gets its row only while it still has no time, which is
      // what made the desk add it; a room time adds one when none is there.
      TStatement insert(
          db, entry.Kind == TSpoolEntry::TKind::NewRoom
                  ? "insert into T_Room(RoomNo, LastCheckInTime) select "
                    ":RoomNo, :Time where not exists (select 1 from T_Room "
                    "where RoomNo=:RoomNo and LastCheckInTime is not null)"
                  : "insert into T_Room(RoomNo, LastCheckInTime) select "
                    ":RoomNo, :Time where not exists (select 1 from T_Room "
                    "where RoomNo=:RoomNo)");
      insert.Bind(":RoomNo", v[0]);
      insert.Bind(":Time", v[1]);
      insert.Step();
      break;
    }
    case TSpoolEntry::TKind::IssueRecord: {
      TStatement insert(
          db,
          "insert into T_IssueCardRecord(RegisterId, CardNo, RoomNo, "
          "CardType, LastCheckInTime, CheckInTime, CheckOutTime, IsCopy, "
          "GuestName, OpratingTime) select :RegisterId, :CardNo, :RoomNo, "
          ":CardType, :LastCheckInTime, :CheckInTime, :CheckOutTime, "
          ":IsCopy, :GuestName, :OpratingTime where not exists (select 1 "
          "from T_IssueCardRecord where OpratingTime=:OpratingTime and "
          "RoomNo=:RoomNo and CardNo=:CardNo and RegisterId=:RegisterId and "
          "IsCopy=:IsCopy)");
      insert.Bind(":RegisterId", v[0]);
      insert.Bind(":CardNo", v[1]);
      insert.Bind(":RoomNo", v[2]);
      insert.Bind(":CardType", std::atoi(v[3].c_str()));
      insert.Bind(":LastCheckInTime", v[4]);
      insert.Bind(":CheckInTime", v[5]);
      insert.Bind(":CheckOutTime", v[6]);
      insert.Bind(":IsCopy", v[7] == "true" ? 1 : 0);
      insert.Bind(":GuestName", v[8]);
      insert.Bind(":OpratingTime", v[9]);
      insert.Step();
      break;
    }
  }
}

void Exec(sqlite3* db, const char* sql) {
  if (sqlite3_exec(db, sql, nullptr, nullptr, nullptr) != SQLITE_OK)
    throw EStoreError(sqlite3_errmsg(db), DiskFullError(db));
}

}  // namespace

TSqliteRecordStore::TSqliteRecordStore() = default;

TSqliteRecordStore::~TSqliteRecordStore() {
  {
    TMutexLock guard(FLock);
    FStopping = true;
  }
  FWake.notify_all();
  if (FWatcher.joinable()) FWatcher.join();
  TMutexLock guard(FLock);
  sqlite3_close_v2(FDb);
}

template <class TWork>
TSqliteRecordStore::TOutcome TSqliteRecordStore::Write(TWork&& work) {
  // The guarded state is read here, under the lock: the check does not
  // follow the lock into a lambda.
  sqlite3* const db = FDb;
  const TResult result = Guarded([&] { work(RequireOpen(db, DatabasePath)); });
  // A write the disk had no room for is counted by the spool that takes it.
  if (result != TResult::DiskFull)
    NoteStoreWrite(result == TResult::Done ? TStoreWrite::Written
                                           : TStoreWrite::Failed);
  return result == TResult::Done      ? TOutcome::Done
         : result == TResult::Refused ? TOutcome::Refused
                                      : TOutcome::DiskFull;
}

std::string TSqliteRecordStore::StartupState() {
  TMutexLock guard(FLock);
  const std::string name = "Client.db " + DatabasePath;
  std::string spool;
  if (FSpool) {
    if (FSpool->Size() > 0)
      spool = "; " + std::to_string(FSpool->Size()) +
              " writes wait in the spool " + FSpool->Path() +
              " until the disk has room";
    spool += FSpool->StartupNote();
  }
  if (!FDb) return name + ": cannot be opened (the log says why)" + spool;
  const std::string problem = WhyNotWritable(DatabasePath);
  return (problem.empty() ? name + ": writable"
                          : name + ": NOT WRITABLE, " + problem +
                                "; room times and records cannot be stored") +
         spool;
}

void TSqliteRecordStore::Open() {
  TMutexLock guard(FLock);
  sqlite3_close_v2(FDb);
  FDb = nullptr;
  sqlite3* opened = nullptr;
  Guarded([&] {
    // An empty path would make SQLite open a private temporary database.
    if (DatabasePath.empty()) throw EStoreError("Client.db path is not set");
    // SQLite's own open would take a FIFO and then wait in its first read:
    // anything but a regular file is refused first, by the one open.
    const TOpenedFile file = OpenRegularFile(DatabasePath, O_RDONLY);
    if (file.Fd >= 0) close(file.Fd);
    if (file.WrongKind) throw EStoreError(file.Problem);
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
    opened = db;
  });
  FDb = opened;
  // Without the database every write is refused anyway: no spool then.
  if (!FSpool && FDb) {
    FSpool = std::make_unique<TStoreSpool>(DatabasePath + ".spool", kLogPrefix);
    PublishSpool();
  }
  if (FDb && FSpool && FSpool->Size() > 0) ReplayLocked();
  if (!FWatcher.joinable())
    FWatcher = std::thread([this] { WatchInBackground(); });
}

bool TSqliteRecordStore::Connected() {
  TMutexLock guard(FLock);
  return FDb != nullptr;
}

size_t TSqliteRecordStore::Spooled() {
  TMutexLock guard(FLock);
  return FSpool ? FSpool->Size() : 0;
}

void TSqliteRecordStore::PublishSpool() {
  const size_t waiting = FSpool ? FSpool->Size() : 0;
  NoteSpool(waiting, waiting > 0);
}

bool TSqliteRecordStore::ReplayLocked() {
  if (!FSpool || FSpool->Size() == 0) return true;
  // Only once the reserve is whole again: before that, the room the store
  // would take is the room the spool keeps for what comes next.
  if (!FDb || !FSpool->RestoreReserve()) return false;
  sqlite3* const db = FDb;
  const TStoreSpool& spool = *FSpool;
  const size_t count = spool.Size();
  const TResult result = Guarded([&] {
    Exec(db, "begin immediate");
    for (size_t i = 0; i < count; ++i) WriteOnce(db, spool.At(i));
    Exec(db, "commit");
  });
  if (result != TResult::Done) {
    if (!sqlite3_get_autocommit(db))
      sqlite3_exec(db, "rollback", nullptr, nullptr, nullptr);
    return false;
  }
  FSpool->Clear();
  for (size_t i = 0; i < count; ++i) NoteStoreWrite(TStoreWrite::Replayed);
  PublishSpool();
  WriteLog(kLogPrefix + "the disk has room again; wrote the " +
           std::to_string(count) + " spooled writes");
  return true;
}

bool TSqliteRecordStore::SpoolFirst(const TSpoolEntry& entry) {
  if (!FSpool || FSpool->Size() == 0 || ReplayLocked()) return false;
  SpoolAfter(TOutcome::DiskFull, entry);
  return true;
}

void TSqliteRecordStore::SpoolAfter(TOutcome outcome,
                                    const TSpoolEntry& entry) {
  if (outcome != TOutcome::DiskFull || !FSpool) return;
  const bool first = FSpool->Size() == 0;
  // Not kept: the spool has reported it LOST.
  if (!FSpool->Append(entry)) return;
  PublishSpool();
  if (first)
    WriteLog(kLogPrefix + "the disk is full; writes go to the spool " +
             FSpool->Path() + " until Client.db can take them again");
  WriteLog(kLogPrefix + "spooled " + entry.Described() + " (" +
           std::to_string(FSpool->Size()) + " waiting)");
}

void TSqliteRecordStore::WatchInBackground() {
  TMutexLock guard(FLock);
  while (!FStopping) {
    const auto due = std::chrono::steady_clock::now() + kWatchEvery;
    while (!FStopping && std::chrono::steady_clock::now() < due)
      FWake.wait_until(FLock, due);
    if (FStopping || !FSpool) continue;
    ReplayLocked();
    FSpool->WarnWhileDiskFull();
  }
}

TDateTime TSqliteRecordStore::GetLastCheckInTime(
    const std::string& roomNo) {
  TMutexLock guard(FLock);
  // A time in the spool is one Client.db does not have yet.
  if (FSpool) {
    const TDateTime spooled = FSpool->LatestRoomTime(roomNo);
    if (spooled != 0) return spooled;
  }
  TDateTime result = 0;
  sqlite3* const db = FDb;
  Guarded([&] {
    TStatement query(RequireOpen(db, DatabasePath),
                     "select LastCheckInTime from T_Room where RoomNo=:RoomNo");
    query.Bind(":RoomNo", roomNo);
    if (query.Step()) result = query.DateTimeColumn(0);
  });
  return result;
}

void TSqliteRecordStore::SetLastCheckInTime(const std::string& roomNo,
                                            TDateTime time) {
  const TSpoolEntry entry =
      TSpoolEntry::Room(TSpoolEntry::TKind::RoomTime, roomNo, time);
  TMutexLock guard(FLock);
  if (SpoolFirst(entry)) return;
  int changed = 0;
  TOutcome outcome = Write([&](sqlite3* db) {
    TStatement update(db,
                      "update T_Room set LastCheckInTime=:LastCheckInTime "
                      "where RoomNo=:RoomNo");
    update.BindDateTime(":LastCheckInTime", time);
    update.Bind(":RoomNo", roomNo);
    update.Step();
    changed = sqlite3_changes(db);
  });
  if (outcome == TOutcome::Done && changed == 0)
    outcome = AddRoomLocked(roomNo, time);
  SpoolAfter(outcome, entry);
}

void TSqliteRecordStore::AddRoom(const std::string& roomNo, TDateTime time) {
  const TSpoolEntry entry =
      TSpoolEntry::Room(TSpoolEntry::TKind::NewRoom, roomNo, time);
  TMutexLock guard(FLock);
  if (SpoolFirst(entry)) return;
  SpoolAfter(AddRoomLocked(roomNo, time), entry);
}

TSqliteRecordStore::TOutcome TSqliteRecordStore::AddRoomLocked(
    const std::string& roomNo, TDateTime time) {
  return Write([&](sqlite3* db) {
    TStatement insert(db,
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
  const TSpoolEntry entry = TSpoolEntry::Record(
      RegisterId, CardNo, RoomNo, CardType, LastCheckInTime, CheckInTime,
      CheckOutTime, IsCopy, GuestName, OpratingTime);
  TMutexLock guard(FLock);
  if (SpoolFirst(entry)) return;
  SpoolAfter(Write([&](sqlite3* db) {
               TStatement insert(
                   db,
                   "insert into T_IssueCardRecord(RegisterId, CardNo, RoomNo, "
                   "CardType, LastCheckInTime, CheckInTime, CheckOutTime, "
                   "IsCopy, GuestName, OpratingTime)\n"
                   " Values(:RegisterId, :CardNo, :RoomNo, :CardType, "
                   ":LastCheckInTime, :CheckInTime, :CheckOutTime, :IsCopy, "
                   ":GuestName, :OpratingTime)");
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
             }),
             entry);
}
