/*
 * Answers queries on issued cards and rooms from Client.db. The constructor opens the file and
 * tries the record query once, so a file it cannot use fails there and not at a later call. Count
 * and Page share one where clause and one binding step, so both apply a filter alike. A TQuery
 * lives for a single call, and a failed prepare or step surfaces as EIssueRecordError with
 * SQLite's own message.
 */
#include "store/SqliteIssueRecordReader.h"

#include <sqlite3.h>

namespace {

// Long enough to wait for a card operation's write to finish, which is
// what may hold the file when the desk asks.
const int kBusyTimeoutMs = 2000;

const char kSelect[] =
    "select rowid, RegisterId, CardNo, RoomNo, CardType, LastCheckInTime, "
    "CheckInTime, CheckOutTime, IsCopy, GuestName, OpratingTime "
    "from T_IssueCardRecord";

// Every filter as a parameter, so what the desk types never becomes SQL.
// coalesce: rows without a time sort last and still page in order.
const char kWhere[] =
    " where (:room = '' or instr(RoomNo, :room) > 0)"
    " and (:from = '' or OpratingTime >= :from)"
    " and (:to = '' or OpratingTime < :to)";

// Continues below the last row seen instead of counting an offset, so records added on top
// meanwhile shift nothing. After time 10:00:00 and row 7, row 6 of that same second comes next,
// then earlier times. The compared pair must stay the one kOrder sorts by.
const char kAfter[] =
    " and (coalesce(OpratingTime, ''), rowid) < (:afterTime, :afterRow)";

const char kOrder[] =
    " order by coalesce(OpratingTime, '') desc, rowid desc limit :limit";

std::string Text(sqlite3_stmt* statement, int column) {
  const unsigned char* raw = sqlite3_column_text(statement, column);
  return raw ? reinterpret_cast<const char*>(raw) : "";
}

// One statement, finalized on every path, so no read lock outlives a call.
class TQuery {
 public:
  TQuery(sqlite3* db, const std::string& sql, const std::string& path)
      : FDb(db), FPath(path) {
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &FStatement, nullptr) !=
        SQLITE_OK)
      Fail();
  }
  ~TQuery() { sqlite3_finalize(FStatement); }
  TQuery(const TQuery&) = delete;
  TQuery& operator=(const TQuery&) = delete;

  // SQLITE_TRANSIENT makes SQLite copy the text, which BindFilter needs: the value from DayAfter
  // may be gone before Step runs.
  void Bind(const char* name, const std::string& value) {
    const int index = sqlite3_bind_parameter_index(FStatement, name);
    if (index > 0)
      sqlite3_bind_text(FStatement, index, value.data(),
                        static_cast<int>(value.size()), SQLITE_TRANSIENT);
  }
  void Bind(const char* name, long long value) {
    const int index = sqlite3_bind_parameter_index(FStatement, name);
    if (index > 0) sqlite3_bind_int64(FStatement, index, value);
  }
  bool Step() {
    const int rc = sqlite3_step(FStatement);
    if (rc == SQLITE_ROW) return true;
    if (rc != SQLITE_DONE) Fail();
    return false;
  }
  sqlite3_stmt* Statement() { return FStatement; }

 private:
  [[noreturn]] void Fail() {
    throw EIssueRecordError("无法读取发卡记录（" + FPath +
                            "）：" + sqlite3_errmsg(FDb));
  }
  sqlite3* FDb;
  // Refers to the reader's FDbPath, which outlives each query; a temporary path would dangle.
  const std::string& FPath;
  sqlite3_stmt* FStatement = nullptr;
};

void BindFilter(TQuery& query, const TIssueRecordFilter& filter) {
  query.Bind(":room", filter.Room);
  query.Bind(":from", filter.FromDate);
  // The upper bound in kWhere is exclusive. Bound as it stands, a ToDate of 2024-05-01 would sort
  // before 2024-05-01 10:00:00 and lose that whole day.
  query.Bind(":to", DayAfter(filter.ToDate));
}

}  // namespace

TSqliteIssueRecordReader::TSqliteIssueRecordReader(std::string dbPath)
    : FDbPath(std::move(dbPath)) {
  // An empty path would open a private temporary database.
  if (FDbPath.empty()) throw EIssueRecordError("没有指定 Client.db 的路径");
  const int rc = sqlite3_open_v2(FDbPath.c_str(), &FDb, SQLITE_OPEN_READONLY,
                                 nullptr);
  if (rc != SQLITE_OK) {
    // SQLite usually hands back a handle even when opening fails; the message lives in it, so it
    // is copied before the close.
    const std::string reason = FDb ? sqlite3_errmsg(FDb) : sqlite3_errstr(rc);
    sqlite3_close_v2(FDb);
    FDb = nullptr;
    throw EIssueRecordError("无法打开 " + FDbPath + "：" + reason +
                            "（文件不存在或无法读取）");
  }
  sqlite3_busy_timeout(FDb, kBusyTimeoutMs);
  // A damaged file or one without the table fails here, with its reason,
  // rather than at the first page.
  try {
    // Opening reads nothing yet; preparing this query is what resolves the table and its columns.
    // With limit 0 no row is fetched.
    TQuery check(FDb, std::string(kSelect) + " limit 0", FDbPath);
    check.Step();
  } catch (...) {
    // The destructor does not run when the constructor throws, so the connection is closed here;
    // check is already finalized by then.
    sqlite3_close_v2(FDb);
    FDb = nullptr;
    throw;
  }
}

TSqliteIssueRecordReader::~TSqliteIssueRecordReader() { sqlite3_close_v2(FDb); }

long long TSqliteIssueRecordReader::Count(const TIssueRecordFilter& filter) {
  TQuery query(FDb,
               std::string("select count(*) from T_IssueCardRecord") + kWhere,
               FDbPath);
  BindFilter(query, filter);
  return query.Step() ? sqlite3_column_int64(query.Statement(), 0) : 0;
}

std::vector<TIssueRecord> TSqliteIssueRecordReader::Page(
    const TIssueRecordFilter& filter, const TIssueRecordCursor* after,
    int limit) {
  TQuery query(FDb,
               std::string(kSelect) + kWhere + (after ? kAfter : "") + kOrder,
               FDbPath);
  BindFilter(query, filter);
  if (after) {
    query.Bind(":afterTime", after->OpratingTime);
    query.Bind(":afterRow", after->RowId);
  }
  query.Bind(":limit", static_cast<long long>(limit));
  std::vector<TIssueRecord> rows;
  while (query.Step()) {
    sqlite3_stmt* s = query.Statement();
    TIssueRecord row;
    row.RowId = sqlite3_column_int64(s, 0);
    row.RegisterId = Text(s, 1);
    row.CardNo = Text(s, 2);
    row.RoomNo = Text(s, 3);
    row.CardType = sqlite3_column_int(s, 4);
    row.LastCheckInTime = Text(s, 5);
    row.CheckInTime = Text(s, 6);
    row.CheckOutTime = Text(s, 7);
    row.IsCopy = sqlite3_column_int(s, 8) != 0;
    row.GuestName = Text(s, 9);
    row.OpratingTime = Text(s, 10);
    rows.push_back(std::move(row));
  }
  return rows;
}

// Several T_Room rows with the same number become one entry with the greatest time text. max skips
// NULL, so a room with no time at all gives an empty string.
std::vector<TStoredRoom> TSqliteIssueRecordReader::Rooms() {
  TQuery query(FDb,
               "select RoomNo, max(LastCheckInTime) from T_Room "
               "where RoomNo is not null group by RoomNo order by RoomNo",
               FDbPath);
  std::vector<TStoredRoom> rooms;
  while (query.Step())
    rooms.push_back({Text(query.Statement(), 0), Text(query.Statement(), 1)});
  return rooms;
}
