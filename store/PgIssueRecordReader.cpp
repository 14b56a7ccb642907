#include "store/PgIssueRecordReader.h"

namespace {

// The same text as Client.db holds, so both stores show and export alike.
std::string Shown(const char* column) {
  return std::string("to_char(") + column + ", 'YYYY-MM-DD HH24:MI:SS.MS')";
}

// The order of the pages: newest first, rows without a time last, the key
// settling ties. The same expression as the index of Client.postgres.sql,
// so a page is an index scan; cut to the millisecond, as the cursor is.
const char kSortKey[] =
    "coalesce(date_trunc('milliseconds', OpratingTime), "
    "'-infinity'::timestamp)";

std::string SelectSql() {
  return "select Id, RegisterId, CardNo, RoomNo, CardType, " +
         Shown("LastCheckInTime") + ", " + Shown("CheckInTime") + ", " +
         Shown("CheckOutTime") + ", IsCopy, GuestName, " +
         Shown("OpratingTime") + " from T_IssueCardRecord";
}

// Every filter as a parameter, so what the desk types never becomes SQL;
// an absent date is NULL (an empty text would not cast).
const char kWhere[] =
    " where ($1::text = '' or strpos(RoomNo, $1::text) > 0)"
    " and ($2::timestamp is null or OpratingTime >= $2::timestamp)"
    " and ($3::timestamp is null or OpratingTime < $3::timestamp)";

std::vector<TPgValue> FilterParams(const TIssueRecordFilter& filter) {
  auto date = [](const std::string& day) {
    return day.empty() ? TPgValue() : TPgValue(day);
  };
  return {filter.Room, date(filter.FromDate), date(DayAfter(filter.ToDate))};
}

std::string Value(const TPgValue& value) { return value.value_or(""); }

[[noreturn]] void Fail(const EPgError& error) {
  std::string text = "无法读取发卡记录（共享数据库）：" + std::string(error.what());
  // No table, or one from before the key column: the init tool brings the
  // database up to date.
  if (error.SqlState == "42P01" || error.SqlState == "42703")
    text += "（请运行 lockbridge-init-store 建立或更新数据表）";
  throw EIssueRecordError(text);
}

}  // namespace

TPgIssueRecordReader::TPgIssueRecordReader(std::string connectionString)
    : FConnectionString(std::move(connectionString)) {
  Connect();
  // A database without the table fails here, with its reason, rather than
  // at the first page.
  Run(SelectSql() + " limit 0", {});
}

void TPgIssueRecordReader::Connect() {
  try {
    FConn.Connect(FConnectionString);
    // Reading only: nothing typed at the desk can change the records.
    FConn.Exec("select set_config('default_transaction_read_only', 'on', false)",
               {});
  } catch (const EPgError& error) {
    FConn.Close();
    Fail(error);
  }
}

TPgResult TPgIssueRecordReader::Run(const std::string& sql,
                                    const std::vector<TPgValue>& params) {
  // A server restarted since the last page: connect again, once.
  if (!FConn.Connected() || !FConn.StillThere()) Connect();
  try {
    return FConn.Exec(sql, params);
  } catch (const EPgError& error) {
    Fail(error);
  }
}

long long TPgIssueRecordReader::Count(const TIssueRecordFilter& filter) {
  const TPgResult result =
      Run(std::string("select count(*) from T_IssueCardRecord") + kWhere,
          FilterParams(filter));
  return result.Rows.empty() ? 0 : std::stoll(Value(result.Rows[0][0]));
}

std::vector<TIssueRecord> TPgIssueRecordReader::Page(
    const TIssueRecordFilter& filter, const TIssueRecordCursor* after,
    int limit) {
  std::vector<TPgValue> params = FilterParams(filter);
  std::string sql = SelectSql() + kWhere;
  if (after) {
    sql += std::string(" and (") + kSortKey +
           ", Id) < ($4::timestamp, $5::bigint)";
    params.push_back(after->OpratingTime.empty() ? "-infinity"
                                                 : after->OpratingTime);
    params.push_back(std::to_string(after->RowId));
  }
  sql += std::string(" order by ") + kSortKey + " desc, Id desc limit $" +
         std::to_string(params.size() + 1) + "::integer";
  params.push_back(std::to_string(limit));

  std::vector<TIssueRecord> rows;
  for (const TPgRow& r : Run(sql, params).Rows) {
    TIssueRecord row;
    row.RowId = std::stoll(Value(r[0]));
    row.RegisterId = Value(r[1]);
    row.CardNo = Value(r[2]);
    row.RoomNo = Value(r[3]);
    row.CardType = r[4] ? std::stoi(*r[4]) : 0;
    row.LastCheckInTime = Value(r[5]);
    row.CheckInTime = Value(r[6]);
    row.CheckOutTime = Value(r[7]);
    row.IsCopy = Value(r[8]) == "t";
    row.GuestName = Value(r[9]);
    row.OpratingTime = Value(r[10]);
    rows.push_back(std::move(row));
  }
  return rows;
}

std::vector<TStoredRoom> TPgIssueRecordReader::Rooms() {
  std::vector<TStoredRoom> rooms;
  for (const TPgRow& r :
       Run("select RoomNo, " + Shown("max(LastCheckInTime)") +
               " from T_Room where RoomNo is not null group by RoomNo "
               "order by RoomNo",
           {})
           .Rows)
    rooms.push_back({Value(r[0]), Value(r[1])});
  return rooms;
}
