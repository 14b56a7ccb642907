// The room check-in store and the issue records, in Client.db (SQLite)
// beside the executable. Every failure is logged and swallowed: callers
// never see one, and a failed read gives 0.
#pragma once

#include <mutex>
#include <string>

#include "core/DateTime.h"

struct sqlite3;

class TDoorlockRecordManager {
 public:
  TDoorlockRecordManager();
  ~TDoorlockRecordManager();  // closes the connection

  // Opens an existing database read-write; never creates one. A missing,
  // locked or damaged file logs the error's message and leaves the
  // connection closed.
  void Open();
  bool Connected() const;

  std::string DatabasePath;

  // The room's stored check-in time; 0 when none, or on failure.
  TDateTime GetLastCheckInTime(const std::string& roomNo);
  // Updates every row of the room; adds one when none changed.
  void SetLastCheckInTime(const std::string& roomNo, TDateTime time);
  // Adds a row, then logs "新建房间" + roomNo.
  void AddRoom(const std::string& roomNo, TDateTime time);
  void AddIssueCardRecord(const std::string& RegisterId,
                          const std::string& CardNo, const std::string& RoomNo,
                          int CardType, TDateTime LastCheckInTime,
                          TDateTime CheckInTime, TDateTime CheckOutTime,
                          bool IsCopy, const std::string& GuestName,
                          TDateTime OpratingTime);

 private:
  sqlite3* FDb = nullptr;
  std::recursive_mutex FLock;  // one operation at a time on the one connection
};

// The process-wide store; null before start-up and after shutdown.
extern TDoorlockRecordManager* DoorlockRecordManager;

// Date-times as the store keeps them: local "YYYY-MM-DD HH:MM:SS.sss".
std::string DateTimeToDbText(TDateTime value);
bool DbTextToDateTime(const std::string& text, TDateTime& value);
