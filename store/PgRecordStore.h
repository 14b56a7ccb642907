// The store in a PostgreSQL database that every lockbridge of a hotel
// shares, so that a copy card made at one desk starts at the check-in time
// stored by a new card made at another. Selected by [Store]
// ConnectionString in Option.ini; the tables come from
// lockbridge-init-store, never from the server.
//
// Failures are logged as one line each and swallowed. No operation waits
// for the database longer than the time-outs (plus one connect).
//
// No write is lost while the database cannot be reached: a write that
// fails for that reason (or because the database did not answer in time,
// or takes no writes now, as a standby does after a failover) goes to the
// spool (see TStoreSpool) and from then on, until the spool has
// been written to the database, every write goes there first, so that they
// reach the database in the order they were made. Once the database has
// failed to answer, requests no longer try it (the breaker is open): a
// thread of the store's own tries it again in the background, after 1 s,
// then waiting twice as long each time up to 30 s (a new spooled write
// brings the next try forward to 1 s), and writes the spool to it, entry by
// entry. A room's time read while the spool holds one for the room is the
// spooled one. A write whose answer was lost with the connection may have
// been carried out all the same: the replay writes nothing that is there
// already, so every write arrives once. A connection string naming the
// primary and its standbys (with target_session_attrs=read-write) follows
// a failover: the replay and the requests connect to the primary of the
// moment.
//
// Threads: any thread; one operation at a time on the one connection (the
// lock below). LockRoom and UnlockRoom are called by the thread that holds
// DoorlockOperationLock around a room's sequence. The object owns its
// connection, its spool and its replay thread, which the destructor stops
// and waits for (at most one connect or statement); the server then
// releases a room lock still held.
#pragma once

#include <condition_variable>
#include <string>
#include <thread>

#include "base/Mutex.h"
#include "store/DoorlockRecordManager.h"
#include "store/PgConnection.h"
#include "store/StoreSpool.h"

class TPgRecordStore : public TDoorlockRecordManager {
 public:
  // spoolPath: the spool file, in the state folder.
  TPgRecordStore(std::string connectionString, std::string spoolPath,
                 TPgTimeouts timeouts = {});
  ~TPgRecordStore() override;
  TPgRecordStore(const TPgRecordStore&) = delete;
  TPgRecordStore& operator=(const TPgRecordStore&) = delete;

  // Connects and looks for the tables; what fails is logged, and the next
  // operation tries again.
  void Open();
  bool Connected();
  std::string StartupState() override;
  // Entries in the spool: 0 once it has been written to the database and
  // requests use the database again.
  size_t Spooled();

  TDateTime GetLastCheckInTime(const std::string& roomNo) override;
  void SetLastCheckInTime(const std::string& roomNo, TDateTime time) override;
  void AddRoom(const std::string& roomNo, TDateTime time) override;
  void AddIssueCardRecord(const std::string& RegisterId,
                          const std::string& CardNo, const std::string& RoomNo,
                          int CardType, TDateTime LastCheckInTime,
                          TDateTime CheckInTime, TDateTime CheckOutTime,
                          bool IsCopy, const std::string& GuestName,
                          TDateTime OpratingTime) override;

  // A session-level advisory lock on the room, taken on this store's
  // connection and given back by UnlockRoom (or by the server when the
  // connection ends). Each operation in between still commits on its own,
  // so what it stored stays even when a later step fails.
  void LockRoom(const std::string& roomNo) override;
  void UnlockRoom() override;

 private:
  enum class TOutcome { Done, Refused, Unreachable };

  void Ready() REQUIRES(FLock);
  template <class TWork>
  TOutcome Guarded(TWork&& work) REQUIRES(FLock);
  // The write in the spool instead of the database, when the breaker is
  // open or the spool holds writes not yet replayed. False: go on to the
  // database.
  bool SpoolFirst(const TSpoolEntry& entry) EXCLUDES(FSpoolLock);
  // After a failed write: into the spool when the database could not be
  // reached (which opens the breaker when the connection is gone).
  void SpoolAfter(TOutcome outcome, const TSpoolEntry& entry)
      REQUIRES(FLock) EXCLUDES(FSpoolLock);
  TOutcome AddRoomLocked(const std::string& roomNo, TDateTime time)
      REQUIRES(FLock);
  void Spool(const TSpoolEntry& entry) REQUIRES(FSpoolLock);
  void OpenBreaker() REQUIRES(FSpoolLock);
  // The spool's depth and the breaker, for the monitoring.
  void PublishSpool() REQUIRES(FSpoolLock);

  void ReplayInBackground() EXCLUDES(FSpoolLock);
  // Writes the spool to the database until it is empty (true: the breaker
  // is closed) or the database fails (false, with why).
  bool ReplayOnce(TPgConnection& connection, std::string& failure)
      EXCLUDES(FSpoolLock);

  const std::string FConnectionString;  // may hold a password: never logged
  const TPgTimeouts FTimeouts;
  TMutex FLock;  // one operation at a time on the one connection
  TPgConnection FConnection;

  // The room sequence between LockRoom and UnlockRoom. Once the connection
  // fails inside it (the room lock is gone with it) or a statement runs out
  // of time, the rest of the sequence skips the database, for the reason
  // kept here, instead of waiting on it again: a request never waits for
  // more than one connect, the room lock and one statement.
  bool FInSequence = false;
  bool FRoomLocked = false;
  std::string FSkipReason;
  std::string FRoom;

  // Lock order: FLock before FSpoolLock; the replay thread takes only
  // FSpoolLock, and never while it waits for the database.
  TMutex FSpoolLock;  // the spool, the breaker and the replay thread's state
  TStoreSpool FSpool GUARDED_BY(FSpoolLock);
  bool FAway GUARDED_BY(FSpoolLock) = false;  // the breaker is open
  size_t FReplayed GUARDED_BY(FSpoolLock) = 0;  // entries of FSpool done
  size_t FSetAside GUARDED_BY(FSpoolLock) = 0;  // refused by the database
  bool FTryNow GUARDED_BY(FSpoolLock) = false;  // a new write came in
  bool FStopping GUARDED_BY(FSpoolLock) = false;
  std::condition_variable_any FWake;  // FTryNow or FStopping was set
  std::thread FReplayer;  // started last, joined by the destructor
};
