// The store in a PostgreSQL database that every lockbridge of a hotel
// shares, so that a copy card made at one desk starts at the check-in time
// stored by a new card made at another. Selected by [Store]
// ConnectionString in Option.ini; the tables come from
// lockbridge-init-store, never from the server.
//
// Failures are handled as Client.db's are: logged as one line, swallowed,
// and the next operation connects again by itself. No operation waits for
// the database longer than the time-outs (plus one connect).
//
// Threads: any thread; one operation at a time on the one connection (the
// lock below). LockRoom and UnlockRoom are called by the thread that holds
// DoorlockOperationLock around a room's sequence. The object owns its
// connection and closes it when freed; the server then releases a room
// lock still held.
#pragma once

#include <string>

#include "core/Mutex.h"
#include "store/DoorlockRecordManager.h"
#include "store/PgConnection.h"

class TPgRecordStore : public TDoorlockRecordManager {
 public:
  explicit TPgRecordStore(std::string connectionString,
                          TPgTimeouts timeouts = {});

  // Connects and looks for the tables; what fails is logged, and the next
  // operation tries again.
  void Open();
  bool Connected();
  std::string StartupState() override;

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
  void Ready() REQUIRES(FLock);
  void AddRoomLocked(const std::string& roomNo, TDateTime time) REQUIRES(FLock);
  template <class TWork>
  bool Guarded(TWork&& work) REQUIRES(FLock);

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
};
