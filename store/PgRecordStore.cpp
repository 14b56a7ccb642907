#include "store/PgRecordStore.h"

#include "core/LogFile.h"

namespace {

const std::string kLogPrefix = "PostgreSQL store: ";

// The first key of every room lock, so that the rooms' locks cannot meet
// the advisory locks of another program using the same database. The
// second key is the server's hash of the room key: computed by the one
// server that every lockbridge talks to, so all of them agree on it.
const char* const kRoomLockSpace = "1280000594";  // "LKBR"

// The stored time as the store exchanges date-times, whatever the server's
// DateStyle.
const char* const kReadTime =
    "select to_char(LastCheckInTime, 'YYYY-MM-DD HH24:MI:SS.MS') "
    "from T_Room where RoomNo = $1 limit 1";

const std::string kQueryCanceled = "57014";

TPgValue Time(TDateTime value) { return DateTimeToDbText(value); }

}  // namespace

TPgRecordStore::TPgRecordStore(std::string connectionString,
                               TPgTimeouts timeouts)
    : FConnectionString(std::move(connectionString)), FTimeouts(timeouts) {}

template <class TWork>
bool TPgRecordStore::Guarded(TWork&& work) {
  try {
    Ready();
    work();
    return true;
  } catch (const EPgError& error) {
    WriteLog(kLogPrefix + error.what());
    // A statement that ran out of time inside a room's sequence: the rest
    // would most likely wait as long again, and the request has waited
    // enough. (A room lock that cannot be had is different: the database
    // answers, another desk is just slow.)
    if (FInSequence && error.SqlState == kQueryCanceled)
      FSkipReason = "the database did not answer in time";
  } catch (const std::exception& error) {
    WriteLog(kLogPrefix + error.what());
  }
  if (FInSequence && !FConnection.Connected())
    FSkipReason = "no connection to the database";
  return false;
}

// Connected, or an error: a connection the server closed while idle (it was
// restarted, say) is replaced before anything is sent on it, so no statement
// is lost to a stale connection.
void TPgRecordStore::Ready() {
  if (FInSequence && !FSkipReason.empty())
    throw EPgError(FSkipReason + "; room " + FRoom +
                   " goes on without the store");
  if (FConnection.Connected() && !FConnection.StillThere()) {
    if (FInSequence && FRoomLocked) {
      // The room lock went with the connection.
      FSkipReason = "no connection to the database";
      throw EPgError("the database closed the connection; room " + FRoom +
                     " goes on without the store");
    }
    WriteLog(kLogPrefix + "the database closed the connection; connecting again");
  }
  if (!FConnection.Connected()) {
    FConnection.Connect(FConnectionString, FTimeouts);
    WriteLog(kLogPrefix + "connected to " + FConnection.Describe());
  }
}

void TPgRecordStore::Open() {
  TMutexLock guard(FLock);
  Guarded([&] {
    const TPgResult found = FConnection.Exec(
        "select to_regclass('T_Room') is not null and "
        "to_regclass('T_IssueCardRecord') is not null",
        {});
    if (found.Rows.empty() || found.Rows[0][0] != TPgValue("t"))
      WriteLog(kLogPrefix + "the tables T_Room and T_IssueCardRecord are "
               "missing in " + FConnection.Describe() +
               "; lockbridge-init-store creates them");
  });
}

std::string TPgRecordStore::StartupState() {
  TMutexLock guard(FLock);
  // The connection string may hold a password: only the connection's own
  // description (no password) is shown.
  if (FConnection.Connected())
    return "PostgreSQL " + FConnection.Describe() + ": reachable";
  return "PostgreSQL ([Store] ConnectionString): NOT REACHABLE now (the log "
         "says why); each request tries again";
}

bool TPgRecordStore::Connected() {
  TMutexLock guard(FLock);
  return FConnection.Connected();
}

TDateTime TPgRecordStore::GetLastCheckInTime(const std::string& roomNo) {
  TMutexLock guard(FLock);
  TDateTime result = 0;
  Guarded([&] {
    const TPgResult rows = FConnection.Exec(kReadTime, {roomNo});
    if (rows.Rows.empty() || !rows.Rows[0][0]) return;
    if (!DbTextToDateTime(*rows.Rows[0][0], result)) {
      result = 0;
      throw EPgError("cannot read the stored time \"" + *rows.Rows[0][0] +
                     "\"");
    }
  });
  return result;
}

void TPgRecordStore::SetLastCheckInTime(const std::string& roomNo,
                                        TDateTime time) {
  TMutexLock guard(FLock);
  long long changed = 0;
  const bool updated = Guarded([&] {
    changed = FConnection
                  .Exec("update T_Room set LastCheckInTime = $1::timestamp "
                        "where RoomNo = $2",
                        {Time(time), roomNo})
                  .Affected;
  });
  if (updated && changed == 0) AddRoomLocked(roomNo, time);
}

void TPgRecordStore::AddRoom(const std::string& roomNo, TDateTime time) {
  TMutexLock guard(FLock);
  AddRoomLocked(roomNo, time);
}

void TPgRecordStore::AddRoomLocked(const std::string& roomNo, TDateTime time) {
  Guarded([&] {
    FConnection.Exec(
        "insert into T_Room(RoomNo, LastCheckInTime) "
        "values($1, $2::timestamp)",
        {roomNo, Time(time)});
    WriteLog("新建房间" + roomNo);
  });
}

void TPgRecordStore::AddIssueCardRecord(
    const std::string& RegisterId, const std::string& CardNo,
    const std::string& RoomNo, int CardType, TDateTime LastCheckInTime,
    TDateTime CheckInTime, TDateTime CheckOutTime, bool IsCopy,
    const std::string& GuestName, TDateTime OpratingTime) {
  TMutexLock guard(FLock);
  Guarded([&] {
    FConnection.Exec(
        "insert into T_IssueCardRecord(RegisterId, CardNo, RoomNo, CardType, "
        "LastCheckInTime, CheckInTime, CheckOutTime, IsCopy, GuestName, "
        "OpratingTime) values($1, $2, $3, $4::integer, $5::timestamp, "
        "$6::timestamp, $7::timestamp, $8::boolean, $9, $10::timestamp)",
        {RegisterId, CardNo, RoomNo, std::to_string(CardType),
         Time(LastCheckInTime), Time(CheckInTime), Time(CheckOutTime),
         std::string(IsCopy ? "true" : "false"), GuestName, Time(OpratingTime)});
  });
}

void TPgRecordStore::LockRoom(const std::string& roomNo) {
  TMutexLock guard(FLock);
  FInSequence = false;
  FSkipReason.clear();
  FRoom = roomNo;
  // Waits at most the statement time-out for another desk's sequence on the
  // same room; past that the failure is logged and this one goes on.
  FRoomLocked = Guarded([&] {
    FConnection.Exec("select pg_advisory_lock($1::integer, hashtext($2))",
                     {std::string(kRoomLockSpace), roomNo});
  });
  FInSequence = true;
  if (!FConnection.Connected()) FSkipReason = "no connection to the database";
}

void TPgRecordStore::UnlockRoom() {
  TMutexLock guard(FLock);
  // A connection lost inside the sequence took the lock with it.
  if (FRoomLocked && FConnection.Connected()) {
    try {
      const TPgResult released = FConnection.Exec(
          "select pg_advisory_unlock($1::integer, hashtext($2))",
          {std::string(kRoomLockSpace), FRoom});
      if (released.Rows.empty() || released.Rows[0][0] != TPgValue("t"))
        throw EPgError("room " + FRoom + " was not locked");
    } catch (const std::exception& error) {
      // The lock must not outlive the sequence: ending the session is the
      // one sure way to give it back.
      WriteLog(kLogPrefix + error.what() + "; closing the connection");
      FConnection.Close();
    }
  }
  FInSequence = false;
  FSkipReason.clear();
  FRoomLocked = false;
  FRoom.clear();
}
