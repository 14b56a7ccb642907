// The store in Client.db (SQLite) beside the executable: the default, for a
// hotel with one lockbridge. Every failure is logged and swallowed.
//
// Threads: any thread; one operation at a time on the one connection (the
// lock below). The object owns its connection and closes it when freed.
#pragma once

#include <mutex>
#include <string>

#include "store/DoorlockRecordManager.h"

struct sqlite3;

class TSqliteRecordStore : public TDoorlockRecordManager {
 public:
  TSqliteRecordStore();
  ~TSqliteRecordStore() override;  // closes the connection

  // Opens an existing database read-write; never creates one. A missing,
  // locked or damaged file logs the error's message and leaves the
  // connection closed.
  void Open();
  bool Connected() const;
  std::string StartupState() override;

  std::string DatabasePath;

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
  sqlite3* FDb = nullptr;
  std::recursive_mutex FLock;  // one operation at a time on the one connection
};
