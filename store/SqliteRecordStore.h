// The store in Client.db (SQLite) in the state folder: the default, for a
// hotel with one lockbridge. Every failure is logged and swallowed.
//
// A full disk loses no write: a write that Client.db cannot take because
// its disk is full goes to the spool "Client.db.spool" beside it (see
// TStoreSpool, whose reserve keeps room for it), and from then on every
// write goes there first, so that they reach Client.db in the order they
// were made. The spool is written to Client.db, in one transaction, by the
// first write or background check (once a minute) that finds the disk with
// room again (the spool's reserve whole); until then a warning says once a
// minute that the disk is full. A room's time read while the spool holds
// one for the room is the spooled one. A write Client.db refuses for any
// other reason (locked, read-only, missing table) is logged and dropped, as
// before: it would be refused again.
//
// Threads: any thread; one operation at a time on the one connection (the
// lock below). The object owns its connection, its spool and its watch
// thread (started by Open), which the destructor stops and waits for.
#pragma once

#include <condition_variable>
#include <memory>
#include <string>
#include <thread>

#include "base/Mutex.h"
#include "store/DoorlockRecordManager.h"
#include "store/StoreSpool.h"

struct sqlite3;

class TSqliteRecordStore : public TDoorlockRecordManager {
 public:
  TSqliteRecordStore();
  ~TSqliteRecordStore() override;  // stops the watch thread, closes
  TSqliteRecordStore(const TSqliteRecordStore&) = delete;
  TSqliteRecordStore& operator=(const TSqliteRecordStore&) = delete;

  // Opens an existing database read-write; never creates one. A missing,
  // locked or damaged file logs the error's message and leaves the
  // connection closed. Reads the spool an earlier run left (and writes it
  // to the database when it can) and starts the watch thread.
  void Open();
  bool Connected();
  std::string StartupState() override;
  // Writes waiting in the spool: 0 while Client.db takes every write.
  size_t Spooled();

  std::string DatabasePath;  // set before Open

  TDateTime GetLastCheckInTime(const std::string& roomNo) override;
  void SetLastCheckInTime(const std::string& roomNo, TDateTime time) override;
  void AddRoom(const std::string& roomNo, TDateTime time) override;
  void AddIssueCardRecord(const std::string& RegisterId,
                          const std::string& CardNo, const std::string& RoomNo,
                          int CardType, TDateTime LastCheckInTime,
                          TDateTime CheckInTime, TDateTime CheckOutTime,
                          bool IsCopy, const std::string& GuestName,
                          TDateTime OpratingTime) override;

 private:
  // Done; refused by the database (logged, counted as failed); or not
  // taken because the disk is full (logged, for the spool).
  enum class TOutcome { Done, Refused, DiskFull };

  template <class TWork>
  TOutcome Write(TWork&& work) REQUIRES(FLock);
  TOutcome AddRoomLocked(const std::string& roomNo, TDateTime time)
      REQUIRES(FLock);
  // The write in the spool when it holds writes Client.db has not taken
  // yet and they cannot be written now. False: go on to Client.db.
  bool SpoolFirst(const TSpoolEntry& entry) REQUIRES(FLock);
  void SpoolAfter(TOutcome outcome, const TSpoolEntry& entry) REQUIRES(FLock);
  // Writes the spool to Client.db once the disk has room again; true when
  // the spool is empty afterwards.
  bool ReplayLocked() REQUIRES(FLock);
  void PublishSpool() REQUIRES(FLock);
  void WatchInBackground() EXCLUDES(FLock);

  TMutex FLock;  // one operation at a time on the one connection
  sqlite3* FDb GUARDED_BY(FLock) = nullptr;
  std::unique_ptr<TStoreSpool> FSpool GUARDED_BY(FLock);  // made by Open
  bool FStopping GUARDED_BY(FLock) = false;
  std::condition_variable_any FWake;  // FStopping was set
  std::thread FWatcher;  // started by Open, joined by the destructor
};
