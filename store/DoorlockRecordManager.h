// The room check-in store and the issue records, as the request handler and
// the test dialog use them. Which database holds them (Client.db beside the
// executable, or a PostgreSQL database shared by several lockbridges) is
// chosen at start-up; callers never know.
//
// Every failure is logged and swallowed: callers never see one, and a failed
// read gives 0. Each operation's effect is durable when it returns.
//
// Threads: every operation may be called from any thread; an implementation
// serialises its own operations. A caller that reads and then writes a
// room's state (stored time read, room added, card issued, stored time set,
// record added) holds DoorlockOperationLock for the whole sequence, which
// orders it within this process, and brackets it with LockRoom/UnlockRoom,
// which orders it against other processes sharing the same store.
#pragma once

#include <string>

#include "base/DateTime.h"

class TDoorlockRecordManager {
 public:
  virtual ~TDoorlockRecordManager() = default;

  // The room's stored check-in time; 0 when none, or on failure.
  virtual TDateTime GetLastCheckInTime(const std::string& roomNo) = 0;
  // Updates every row of the room; adds one when none changed.
  virtual void SetLastCheckInTime(const std::string& roomNo,
                                  TDateTime time) = 0;
  // Adds a row, then logs "新建房间" + roomNo.
  virtual void AddRoom(const std::string& roomNo, TDateTime time) = 0;
  virtual void AddIssueCardRecord(
      const std::string& RegisterId, const std::string& CardNo,
      const std::string& RoomNo, int CardType, TDateTime LastCheckInTime,
      TDateTime CheckInTime, TDateTime CheckOutTime, bool IsCopy,
      const std::string& GuestName, TDateTime OpratingTime) = 0;

  // Keeps every other process that shares this store out of roomNo's
  // sequence until UnlockRoom; other rooms are not held up. A store that
  // only one process uses has nothing to do. Waits a bounded time; when the
  // lock cannot be had the failure is logged and the sequence goes on
  // without it. One room at a time per store.
  virtual void LockRoom(const std::string& roomNo) { (void)roomNo; }
  virtual void UnlockRoom() {}

  // For the start-up report: which store this is and whether it can be
  // used now (opened, reachable, writable). Main thread, at start-up.
  virtual std::string StartupState() { return "(no description)"; }
};

// The process-wide store; null before start-up and after shutdown.
extern TDoorlockRecordManager* DoorlockRecordManager;

// Date-times as the stores exchange them with their databases: local
// "YYYY-MM-DD HH:MM:SS.sss", whole milliseconds.
std::string DateTimeToDbText(TDateTime value);
bool DbTextToDateTime(const std::string& text, TDateTime& value);
