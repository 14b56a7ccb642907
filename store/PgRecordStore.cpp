#include "store/PgRecordStore.h"

#include <algorithm>
#include <chrono>

#include "base/Backoff.h"
#include "base/LogFile.h"
#include "metrics/ServerMetrics.h"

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

// The replay thread's first wait; between tries of a database that is away
// the waits grow as TBackoff's, from this to 30 s.
constexpr int kFirstRetryMs = 1000;

// Writes one spooled entry (or a request's issue record) in a transaction of
// its own, holding the room against the other desks' sequences as a request
// would, and against another write of the same entry still in flight on the
// server. Every entry can be written twice without changing anything the
// second time: the spool is only cleared after its last entry is in, and a
// crash before that (or a failure whose statement the server may have
// carried out) writes it again.
// - a room's time is set only where the stored one is older (a desk that
//   kept working meanwhile may have stored a newer one), and the room's row
//   is added only when it has none;
// - a new room gets its row only when it still has no time, which is what
//   made the desk add it;
// - an issue record is added only when the same record (room, card, register
//   number, copy flag and operation time to the millisecond) is not there.
void WriteOnce(TPgConnection& connection, const TSpoolEntry& entry) {
  std::vector<TPgValue> values(entry.Values.begin(), entry.Values.end());
  connection.Exec("begin", {});
  try {
    connection.Exec("select pg_advisory_xact_lock($1::integer, hashtext($2))",
                    {std::string(kRoomLockSpace), entry.RoomNo()});
    switch (entry.Kind) {
      case TSpoolEntry::TKind::RoomTime:
        connection.Exec(
            "update T_Room set LastCheckInTime = $2::timestamp where RoomNo = "
            "$1 and (LastCheckInTime is null or LastCheckInTime < $2::timestamp)",
            values);
        connection.Exec(
            "insert into T_Room(RoomNo, LastCheckInTime) select $1, "
            "$2::timestamp where not exists (select 1 from T_Room where "
            "RoomNo = $1)",
            values);
        break;
      case TSpoolEntry::TKind::NewRoom:
        connection.Exec(
            "insert into T_Room(RoomNo, LastCheckInTime) select $1, "
            "$2::timestamp where not exists (select 1 from T_Room where "
            "RoomNo = $1 and LastCheckInTime is not null)",
            values);
        break;
      case TSpoolEntry::TKind::IssueRecord:
        connection.Exec(
            "insert into T_IssueCardRecord(RegisterId, CardNo, RoomNo, "
            "CardType, LastCheckInTime, CheckInTime, CheckOutTime, IsCopy, "
            "GuestName, OpratingTime) select $1, $2, $3, $4::integer, "
            "$5::timestamp, $6::timestamp, $7::timestamp, $8::boolean, $9, "
            "$10::timestamp where not exists (select 1 from T_IssueCardRecord "
            "where OpratingTime = $10::timestamp and RoomNo = $3 and CardNo = "
            "$2 and RegisterId = $1 and IsCopy = $8::boolean)",
            values);
        break;
    }
    connection.Exec("commit", {});
  } catch (const EPgError&) {
    if (connection.Connected()) {
      try {
        connection.Exec("rollback", {});
      } catch (const EPgError&) {
        connection.Close();
      }
    }
    throw;
  }
}

}  // namespace

TPgRecordStore::TPgRecordStore(std::string connectionString,
                               std::string spoolPath, TPgTimeouts timeouts)
    : FConnectionString(std::move(connectionString)),
      FTimeouts(timeouts),
      FSpool(std::move(spoolPath), kLogPrefix) {
  {
    TMutexLock lock(FSpoolLock);
    PublishSpool();  // what an earlier run left
  }
  FReplayer = std::thread([this] { ReplayInBackground(); });
}

TPgRecordStore::~TPgRecordStore() {
  {
    TMutexLock lock(FSpoolLock);
    FStopping = true;
  }
  FWake.notify_all();
  FReplayer.join();
}

template <class TWork>
TPgRecordStore::TOutcome TPgRecordStore::Guarded(TWork&& work) {
  // A sequence that already found the database away does not try it again.
  const bool skipping = FInSequence && !FSkipReason.empty();
  bool timedOut = false;
  try {
    Ready();
    work();
    return TOutcome::Done;
  } catch (const EPgError& error) {
    WriteLog(kLogPrefix + error.what());
    timedOut = error.SqlState == kQueryCanceled;
    // Not the write's fault: a server that takes no writes now (a standby
    // after a failover, say) is left, so that the next connect finds the
    // one that does, and the write waits in the spool as for a server away.
    if (error.ServerNotReady()) FConnection.Close();
    // A statement that ran out of time inside a room's sequence: the rest
    // would most likely wait as long again, and the request has waited
    // enough. (A room lock that cannot be had is different: the database
    // answers, another desk is just slow.)
    if (FInSequence && timedOut)
      FSkipReason = "the database did not answer in time";
  } catch (const std::exception& error) {
    WriteLog(kLogPrefix + error.what());
  }
  const bool connected = FConnection.Connected();
  if (FInSequence && !connected)
    FSkipReason = "no connection to the database";
  return skipping || timedOut || !connected ? TOutcome::Unreachable
                                            : TOutcome::Refused;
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

void TPgRecordStore::OpenBreaker() {
  if (FAway) return;
  FAway = true;
  PublishSpool();
  WriteLog(kLogPrefix + "the database cannot be reached; writes go to the "
           "spool " + FSpool.Path() + " and the database is tried again in "
           "the background");
  FWake.notify_all();
}

void TPgRecordStore::PublishSpool() {
  NoteSpool(FSpool.Size() - FReplayed, FAway);
}

void TPgRecordStore::Spool(const TSpoolEntry& entry) {
  // Not kept: the spool has reported it LOST.
  if (!FSpool.Append(entry)) return;
  PublishSpool();
  WriteLog(kLogPrefix + "spooled " + entry.Described() + " (" +
           std::to_string(FSpool.Size() - FReplayed) + " waiting)");
  FTryNow = true;
  FWake.notify_all();
}

bool TPgRecordStore::SpoolFirst(const TSpoolEntry& entry) {
  TMutexLock lock(FSpoolLock);
  if (!FAway && FSpool.Size() == 0) return false;
  Spool(entry);
  return true;
}

void TPgRecordStore::SpoolAfter(TOutcome outcome, const TSpoolEntry& entry) {
  if (outcome != TOutcome::Unreachable) {
    NoteStoreWrite(outcome == TOutcome::Done ? TStoreWrite::Written
                                             : TStoreWrite::Failed);
    return;
  }
  TMutexLock lock(FSpoolLock);
  if (!FConnection.Connected()) OpenBreaker();
  Spool(entry);
}

void TPgRecordStore::Open() {
  TMutexLock guard(FLock);
  const TOutcome outcome = Guarded([&] {
    const TPgResult found = FConnection.Exec(
        "select to_regclass('T_Room') is not null and "
        "to_regclass('T_IssueCardRecord') is not null",
        {});
    if (found.Rows.empty() || found.Rows[0][0] != TPgValue("t"))
      WriteLog(kLogPrefix + "the tables T_Room and T_IssueCardRecord are "
               "missing in " + FConnection.Describe() +
               "; lockbridge-init-store creates them");
  });
  if (outcome == TOutcome::Unreachable && !FConnection.Connected()) {
    TMutexLock lock(FSpoolLock);
    OpenBreaker();
  }
}

std::string TPgRecordStore::StartupState() {
  TMutexLock guard(FLock);
  std::string spool;
  {
    TMutexLock lock(FSpoolLock);
    if (FSpool.Size() > FReplayed)
      spool = "; " + std::to_string(FSpool.Size() - FReplayed) +
              " writes wait in the spool " + FSpool.Path();
    spool += FSpool.StartupNote();
  }
  // The connection string may hold a password: only the connection's own
  // description (no password) is shown.
  if (FConnection.Connected())
    return "PostgreSQL " + FConnection.Describe() + ": reachable" + spool;
  return "PostgreSQL ([Store] ConnectionString): NOT REACHABLE now (the log "
         "says why); writes are spooled until it answers" + spool;
}

bool TPgRecordStore::Connected() {
  TMutexLock guard(FLock);
  return FConnection.Connected();
}

size_t TPgRecordStore::Spooled() {
  TMutexLock lock(FSpoolLock);
  return FSpool.Size();
}

TDateTime TPgRecordStore::GetLastCheckInTime(const std::string& roomNo) {
  TMutexLock guard(FLock);
  {
    // A time in the spool is one this desk stored and the database does
    // not have yet.
    TMutexLock lock(FSpoolLock);
    const TDateTime spooled = FSpool.LatestRoomTime(roomNo);
    if (spooled != 0) return spooled;
    if (FAway) {
      WriteLog(kLogPrefix + "the database is away and the spool holds no "
               "time for room " + roomNo);
      return 0;
    }
  }
  TDateTime result = 0;
  const TOutcome outcome = Guarded([&] {
    const TPgResult rows = FConnection.Exec(kReadTime, {roomNo});
    if (rows.Rows.empty() || !rows.Rows[0][0]) return;
    if (!DbTextToDateTime(*rows.Rows[0][0], result)) {
      result = 0;
      throw EPgError("cannot read the stored time \"" + *rows.Rows[0][0] +
                     "\"");
    }
  });
  if (outcome == TOutcome::Unreachable && !FConnection.Connected()) {
    TMutexLock lock(FSpoolLock);
    OpenBreaker();
  }
  return result;
}

void TPgRecordStore::SetLastCheckInTime(const std::string& roomNo,
                                        TDateTime time) {
  const TSpoolEntry entry =
      TSpoolEntry::Room(TSpoolEntry::TKind::RoomTime, roomNo, time);
  TMutexLock guard(FLock);
  if (SpoolFirst(entry)) return;
  long long changed = 0;
  TOutcome outcome = Guarded([&] {
    changed = FConnection
                  .Exec("update T_Room set LastCheckInTime = $1::timestamp "
                        "where RoomNo = $2",
                        {Time(time), roomNo})
                  .Affected;
  });
  if (outcome == TOutcome::Done && changed == 0)
    outcome = AddRoomLocked(roomNo, time);
  SpoolAfter(outcome, entry);
}

void TPgRecordStore::AddRoom(const std::string& roomNo, TDateTime time) {
  const TSpoolEntry entry =
      TSpoolEntry::Room(TSpoolEntry::TKind::NewRoom, roomNo, time);
  TMutexLock guard(FLock);
  if (SpoolFirst(entry)) return;
  SpoolAfter(AddRoomLocked(roomNo, time), entry);
}

TPgRecordStore::TOutcome TPgRecordStore::AddRoomLocked(
    const std::string& roomNo, TDateTime time) {
  return Guarded([&] {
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
  const TSpoolEntry entry = TSpoolEntry::Record(
      RegisterId, CardNo, RoomNo, CardType, LastCheckInTime, CheckInTime,
      CheckOutTime, IsCopy, GuestName, OpratingTime);
  TMutexLock guard(FLock);
  if (SpoolFirst(entry)) return;
  // The same transaction as the replay's, holding the room until it has
  // committed: should this answer be lost (the server gone, or its commit
  // waiting for a standby longer than we wait), the spooled copy's replay
  // finds the record in, or undone, and never adds it a second time; and
  // should the replay come first, this adds nothing.
  SpoolAfter(Guarded([&] { WriteOnce(FConnection, entry); }), entry);
}

void TPgRecordStore::LockRoom(const std::string& roomNo) {
  TMutexLock guard(FLock);
  FInSequence = false;
  FSkipReason.clear();
  FRoom = roomNo;
  FRoomLocked = false;
  bool away = false;
  {
    TMutexLock lock(FSpoolLock);
    away = FAway;
  }
  if (away) {
    // No waiting for a database known to be away; should it come back
    // in the middle, the rest of the sequence still goes to the spool.
    FInSequence = true;
    FSkipReason = "the database was away when the sequence began";
    return;
  }
  // Waits at most the statement time-out for another desk's sequence on the
  // same room; past that the failure is logged and this one goes on.
  FRoomLocked = Guarded([&] {
                  FConnection.Exec(
                      "select pg_advisory_lock($1::integer, hashtext($2))",
                      {std::string(kRoomLockSpace), roomNo});
                }) == TOutcome::Done;
  FInSequence = true;
  if (!FConnection.Connected()) {
    FSkipReason = "no connection to the database";
    TMutexLock lock(FSpoolLock);
    OpenBreaker();
  }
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

void TPgRecordStore::ReplayInBackground() {
  using TClock = std::chrono::steady_clock;
  TPgConnection connection;  // the thread's own: requests never wait for it
  int waitMs = 0;            // at start-up, what an earlier run left goes now
  TBackoff retry{std::chrono::milliseconds(kFirstRetryMs)};
  std::string lastFailure;
  for (;;) {
    {
      TMutexLock lock(FSpoolLock);
      TClock::time_point due = TClock::now() + std::chrono::milliseconds(waitMs);
      for (;;) {
        if (FStopping) return;
        if (!FAway && FReplayed == FSpool.Size()) {
          // Nothing to do until a request finds the database away.
          FWake.wait(FSpoolLock);
          waitMs = std::max(waitMs, kFirstRetryMs);
          due = TClock::now() + std::chrono::milliseconds(waitMs);
          continue;
        }
        if (FTryNow) {
          FTryNow = false;
          due = std::min(due, TClock::now() +
                                  std::chrono::milliseconds(kFirstRetryMs));
        }
        if (TClock::now() >= due) break;
        FWake.wait_until(FSpoolLock, due);
      }
    }
    std::string failure;
    if (ReplayOnce(connection, failure)) {
      waitMs = kFirstRetryMs;
      retry.Reset();
      lastFailure.clear();
      continue;
    }
    waitMs = static_cast<int>(retry.Next().count());
    {
      // While the database is away the spool is all there is: a full disk
      // is said again now and then, not only when a write meets it.
      TMutexLock lock(FSpoolLock);
      FSpool.WarnWhileDiskFull();
    }
    // One line per kind of failure, not one per try of a long outage.
    if (!failure.empty() && failure != lastFailure)
      WriteLog(kLogPrefix + "still away: " + failure +
               "; trying again in the background");
    if (!failure.empty()) lastFailure = failure;
  }
}

bool TPgRecordStore::ReplayOnce(TPgConnection& connection,
                                std::string& failure) {
  try {
    if (connection.Connected() && !connection.StillThere()) connection.Close();
    if (!connection.Connected()) connection.Connect(FConnectionString, FTimeouts);
    for (;;) {
      TSpoolEntry entry;
      {
        TMutexLock lock(FSpoolLock);
        if (FStopping) return false;
        if (FReplayed == FSpool.Size()) {
          // Everything is in, and a request that spools now takes this
          // lock first: the breaker closes with the spool empty.
          if (FReplayed > 0)
            WriteLog(kLogPrefix + "the database answers again; replayed " +
                     std::to_string(FReplayed - FSetAside) + " of " +
                     std::to_string(FReplayed) + " spooled writes" +
                     (FSetAside ? " (the others were refused, see above)"
                                : ""));
          else if (FAway)
            WriteLog(kLogPrefix + "the database answers again");
          if (FReplayed > 0) FSpool.Clear();
          FReplayed = 0;
          FSetAside = 0;
          FAway = false;
          PublishSpool();
          break;
        }
        entry = FSpool.At(FReplayed);
      }
      try {
        WriteOnce(connection, entry);
        NoteStoreWrite(TStoreWrite::Replayed);
      } catch (const EPgError& error) {
        // Away again, out of time, or a server that cannot take it now:
        // the entry waits for the next try, on a new connection that finds
        // the primary of that moment.
        if (error.ServerNotReady()) connection.Close();
        if (!connection.Connected() || error.SqlState == kQueryCanceled)
          throw;
        // Refused for what it holds: it would be refused on every try and
        // hold up every entry behind it.
        TMutexLock lock(FSpoolLock);
        FSpool.SetAside(entry, "the database refused the spooled " +
                                   entry.Described().substr(4) + ": " +
                                   error.what());
        ++FSetAside;
        NoteStoreWrite(TStoreWrite::SetAside);
      }
      TMutexLock lock(FSpoolLock);
      ++FReplayed;
      PublishSpool();
    }
  } catch (const std::exception& error) {
    failure = error.what();
    return false;
  }
  // The desk's own connection serves the requests; this one is not kept.
  connection.Close();
  return true;
}
