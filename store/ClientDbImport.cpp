#include "store/ClientDbImport.h"

#include <sqlite3.h>
#include <sys/stat.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <vector>

#include "store/DoorlockRecordManager.h"
#include "store/PgConnection.h"

namespace {

// Long enough to ride out a server briefly writing the file.
const int kBusyTimeoutMs = 3000;

// A batch goes to the store when it holds this many rows or bytes,
// whichever comes first: bounded memory and statement size for any file.
const size_t kBatchRows = 500;
const size_t kBatchBytes = 1 << 20;

// Two imports into one store take turns, so that neither copies what the
// other is copying. The one-key form of the advisory lock never meets the
// two-key room locks of the desks, which this wait leaves alone.
const char* const kImportLock = "1280000594";

const char* const kRecordColumns =
    "RegisterId, CardNo, RoomNo, CardType, LastCheckInTime, CheckInTime, "
    "CheckOutTime, IsCopy, GuestName, OpratingTime";

// A statement on Client.db, finalized when it goes.
class TQuery {
 public:
  TQuery(sqlite3* db, const std::string& sql, const std::string& path)
      : FDb(db), FPath(path) {
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &FStmt, nullptr) != SQLITE_OK)
      Fail();
  }
  ~TQuery() { sqlite3_finalize(FStmt); }
  TQuery(const TQuery&) = delete;
  TQuery& operator=(const TQuery&) = delete;

  bool Step() {
    const int rc = sqlite3_step(FStmt);
    if (rc == SQLITE_ROW) return true;
    if (rc != SQLITE_DONE) Fail();
    return false;
  }
  sqlite3_stmt* Get() const { return FStmt; }

 private:
  [[noreturn]] void Fail() {
    throw EClientDbImportError("cannot read " + FPath + ": " +
                               sqlite3_errmsg(FDb));
  }
  sqlite3* FDb;
  const std::string& FPath;
  sqlite3_stmt* FStmt = nullptr;
};

// One row's values, as they travel to the store, with what names the row
// in an error.
class TRowReader {
 public:
  TRowReader(sqlite3_stmt* stmt, const std::string& path,
             const std::string& table)
      : FStmt(stmt), FPath(path), FTable(table) {}

  TPgValue Text(int column) const {
    if (IsNull(column)) return {};
    const char* raw = reinterpret_cast<const char*>(
        sqlite3_column_text(FStmt, column));
    const size_t size = static_cast<size_t>(sqlite3_column_bytes(FStmt, column));
    const std::string text(raw ? raw : "", raw ? size : 0);
    // The store's text cannot hold a NUL; cut there, the value would change.
    if (text.find('\0') != std::string::npos)
      Bad(column, "holds a NUL character");
    return text;
  }
  // NULL, or local "YYYY-MM-DD HH:MM:SS.sss" as the stores exchange it.
  TPgValue Time(int column, TDateTime* value = nullptr) const {
    const TPgValue text = Text(column);
    if (!text) return {};
    TDateTime parsed = 0;
    if (!DbTextToDateTime(*text, parsed))
      Bad(column, "\"" + *text + "\" is not a date-time");
    if (value) *value = parsed;
    return DateTimeToDbText(parsed);
  }
  TPgValue Integer(int column) const {
    if (IsNull(column)) return {};
    if (sqlite3_column_type(FStmt, column) != SQLITE_INTEGER)
      Bad(column, "is not a whole number");
    const sqlite3_int64 value = sqlite3_column_int64(FStmt, column);
    if (value < INT_MIN || value > INT_MAX) Bad(column, "is out of range");
    return std::to_string(value);
  }
  // Stored as 0 and 1; any other whole number is true, as in C.
  TPgValue Boolean(int column) const {
    if (IsNull(column)) return {};
    if (sqlite3_column_type(FStmt, column) != SQLITE_INTEGER)
      Bad(column, "is not 0 or 1");
    return std::string(sqlite3_column_int64(FStmt, column) ? "true" : "false");
  }

 private:
  bool IsNull(int column) const {
    return sqlite3_column_type(FStmt, column) == SQLITE_NULL;
  }
  [[noreturn]] void Bad(int column, const std::string& what) const {
    // Column 0 is the rowid, which names the row for sqlite3.
    throw EClientDbImportError(
        FPath + ": " + FTable + " row " +
        std::to_string(sqlite3_column_int64(FStmt, 0)) + ", " +
        sqlite3_column_name(FStmt, column) + " " + what +
        "; correct or delete that row (with sqlite3) and run the import "
        "again");
  }

  sqlite3_stmt* FStmt;
  const std::string& FPath;
  const std::string& FTable;
};

// Rows on their way into a temporary table of the store, a bounded batch
// at a time. casts holds each column's cast ("::timestamp" or "").
class TBatchUpload {
 public:
  TBatchUpload(TPgConnection& store, std::string table,
               std::vector<std::string> casts)
      : FStore(store), FTable(std::move(table)), FCasts(std::move(casts)) {}

  void Add(std::vector<TPgValue> row) {
    for (TPgValue& value : row) {
      FBytes += value ? value->size() : 0;
      FValues.push_back(std::move(value));
    }
    if (++FRows >= kBatchRows || FBytes >= kBatchBytes) Flush();
  }
  void Flush() {
    if (FRows == 0) return;
    std::string sql = "insert into " + FTable + " values ";
    size_t parameter = 0;
    for (size_t row = 0; row < FRows; ++row) {
      sql += row ? ",(" : "(";
      for (size_t column = 0; column < FCasts.size(); ++column)
        sql += (column ? ",$" : "$") + std::to_string(++parameter) +
               FCasts[column];
      sql += ")";
    }
    FStore.Exec(sql, FValues);
    FValues.clear();
    FRows = FBytes = 0;
  }

 private:
  TPgConnection& FStore;
  std::string FTable;
  std::vector<std::string> FCasts;
  std::vector<TPgValue> FValues;
  size_t FRows = 0, FBytes = 0;
};

long long Number(const TPgResult& result) {
  if (result.Rows.empty() || result.Rows[0].empty() || !result.Rows[0][0])
    return 0;
  return std::stoll(*result.Rows[0][0]);
}

}  // namespace

TClientDbImport::TClientDbImport(std::string clientDbPath)
    : FPath(std::move(clientDbPath)) {
  // Said plainly here rather than as SQLite's "unable to open database file".
  struct stat st {};
  if (FPath.empty()) throw EClientDbImportError("no Client.db given");
  if (::lstat(FPath.c_str(), &st) != 0)
    throw EClientDbImportError("cannot import " + FPath + ": " +
                               std::strerror(errno));
  if (S_ISLNK(st.st_mode))
    throw EClientDbImportError(FPath + " is a symbolic link; give the path of "
                               "the Client.db file itself");
  if (!S_ISREG(st.st_mode))
    throw EClientDbImportError(FPath + " is not a file");
  // No-follow again at the open itself: the path may change in between.
  const int rc = sqlite3_open_v2(FPath.c_str(), &FDb,
                                 SQLITE_OPEN_READONLY | SQLITE_OPEN_NOFOLLOW,
                                 nullptr);
  std::string reason;
  if (rc != SQLITE_OK) {
    reason = FDb ? sqlite3_errmsg(FDb) : sqlite3_errstr(rc);
  } else {
    sqlite3_busy_timeout(FDb, kBusyTimeoutMs);
    // Preparing the statements the import runs checks the tables and their
    // columns; a file that is no database at all fails here too.
    const std::string checks[] = {
        "select rowid, RoomNo, LastCheckInTime from T_Room limit 0",
        std::string("select rowid, ") + kRecordColumns +
            " from T_IssueCardRecord limit 0"};
    for (const std::string& sql : checks) {
      sqlite3_stmt* stmt = nullptr;
      if (sqlite3_prepare_v2(FDb, sql.c_str(), -1, &stmt, nullptr) !=
          SQLITE_OK) {
        reason = sqlite3_errmsg(FDb);
        break;
      }
      sqlite3_finalize(stmt);
    }
  }
  if (!reason.empty()) {
    sqlite3_close_v2(FDb);
    FDb = nullptr;
    throw EClientDbImportError(FPath + " is not a Client.db that can be read (" +
                               reason + ")");
  }
}

TClientDbImport::~TClientDbImport() { sqlite3_close_v2(FDb); }

TClientDbImportCounts TClientDbImport::CopyInto(TPgConnection& store) {
  TClientDbImportCounts counts;
  // Both tables from one state of the file, should a desk still write it.
  if (sqlite3_exec(FDb, "begin", nullptr, nullptr, nullptr) != SQLITE_OK)
    throw EClientDbImportError("cannot read " + FPath + ": " +
                               sqlite3_errmsg(FDb));
  try {
    store.Exec("begin", {});
    store.Exec("select pg_advisory_xact_lock($1::bigint)", {kImportLock});
    CopyRooms(store, counts);
    CopyRecords(store, counts);
    store.Exec("commit", {});
  } catch (...) {
    sqlite3_exec(FDb, "rollback", nullptr, nullptr, nullptr);
    // Nothing of this transaction may stay; when the rollback itself fails,
    // ending the session is what undoes it.
    if (store.Connected()) {
      try {
        store.Exec("rollback", {});
      } catch (const EPgError&) {
        store.Close();
      }
    }
    throw;
  }
  sqlite3_exec(FDb, "rollback", nullptr, nullptr, nullptr);
  return counts;
}

void TClientDbImport::CopyRooms(TPgConnection& store,
                                TClientDbImportCounts& counts) {
  store.Exec("create temporary table lb_import_room (RoomNo text not null, "
             "LastCheckInTime timestamp not null) on commit drop",
             {});
  TBatchUpload upload(store, "lb_import_room", {"", "::timestamp"});
  const std::string table = "T_Room";
  TQuery rooms(FDb, "select rowid, RoomNo, LastCheckInTime from T_Room", FPath);
  while (rooms.Step()) {
    const TRowReader row(rooms.Get(), FPath, table);
    TDateTime time = 0;
    TPgValue roomNo = row.Text(1), timeText = row.Time(2, &time);
    // A time of exactly 0 is no time, as the server reads it.
    if (!roomNo || !timeText || time == 0) {
      ++counts.RoomsWithoutTime;
      continue;
    }
    upload.Add({std::move(roomNo), std::move(timeText)});
  }
  upload.Flush();

  const long long roomsInFile = Number(
      store.Exec("select count(distinct RoomNo) from lb_import_room", {}));
  // Every row of a room takes the later time, as a new card sets them all.
  counts.RoomTimesCopied += Number(store.Exec(
      "with wanted as (select RoomNo, max(LastCheckInTime) as Time "
      "  from lb_import_room group by RoomNo), "
      "held as (select RoomNo, max(LastCheckInTime) as Time from T_Room "
      "  where RoomNo in (select RoomNo from wanted) group by RoomNo), "
      "later as (select wanted.RoomNo, wanted.Time from wanted "
      "  join held on held.RoomNo = wanted.RoomNo "
      "  where held.Time is null or held.Time < wanted.Time), "
      "moved as (update T_Room set LastCheckInTime = later.Time from later "
      "  where T_Room.RoomNo = later.RoomNo returning T_Room.RoomNo) "
      "select count(distinct RoomNo) from moved",
      {}));
  counts.RoomTimesCopied +=
      store
          .Exec("insert into T_Room(RoomNo, LastCheckInTime) "
                "select RoomNo, max(LastCheckInTime) from lb_import_room i "
                "where not exists (select 1 from T_Room r "
                "  where r.RoomNo = i.RoomNo) "
                "group by RoomNo order by RoomNo",
                {})
          .Affected;
  counts.RoomTimesPresent = roomsInFile - counts.RoomTimesCopied;
}

void TClientDbImport::CopyRecords(TPgConnection& store,
                                  TClientDbImportCounts& counts) {
  store.Exec("create temporary table lb_import_record (RegisterId text, "
             "CardNo text, RoomNo text, CardType integer, "
             "LastCheckInTime timestamp, CheckInTime timestamp, "
             "CheckOutTime timestamp, IsCopy boolean, GuestName text, "
             "OpratingTime timestamp) on commit drop",
             {});
  TBatchUpload upload(store, "lb_import_record",
                      {"", "", "", "::integer", "::timestamp", "::timestamp",
                       "::timestamp", "::boolean", "", "::timestamp"});
  const std::string table = "T_IssueCardRecord";
  TQuery records(FDb,
                 std::string("select rowid, ") + kRecordColumns +
                     " from T_IssueCardRecord order by rowid",
                 FPath);
  long long inFile = 0;
  while (records.Step()) {
    const TRowReader row(records.Get(), FPath, table);
    upload.Add({row.Text(1), row.Text(2), row.Text(3), row.Integer(4),
                row.Time(5), row.Time(6), row.Time(7), row.Boolean(8),
                row.Text(9), row.Time(10)});
    ++inFile;
  }
  upload.Flush();

  // A record is there as often as the store holds an equal one (grouping
  // takes NULL as equal to NULL); only the rest is copied, once each.
  const std::string columns = kRecordColumns;
  counts.RecordsCopied =
      store
          .Exec("insert into T_IssueCardRecord(" + columns + ") "
                "select " + columns + " from ("
                "  select " + columns + ", sum(InFile) - sum(InStore) as Missing"
                "  from (select " + columns + ", 1 as InFile, 0 as InStore "
                "        from lb_import_record "
                "        union all select " + columns + ", 0, 1 "
                "        from T_IssueCardRecord) as every"
                "  group by " + columns + ") as counted, "
                "generate_series(1, counted.Missing) "
                "order by OpratingTime",
                {})
          .Affected;
  counts.RecordsPresent = inFile - counts.RecordsCopied;
}

std::string TClientDbImport::Summary(const TClientDbImportCounts& counts) {
  std::string text = "imported " + std::to_string(counts.RoomTimesCopied) +
                     " room times, " + std::to_string(counts.RecordsCopied) +
                     " issue records; skipped " +
                     std::to_string(counts.RoomTimesPresent +
                                    counts.RecordsPresent) +
                     " already present";
  if (counts.RoomsWithoutTime > 0)
    text += "; left out " + std::to_string(counts.RoomsWithoutTime) +
            " room rows without a room number or time";
  return text;
}
