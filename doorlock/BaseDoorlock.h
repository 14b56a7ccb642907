// The door lock driver contract. Everything that touches the card encoder
// goes through the one process-wide driver, Doorlock.
#pragma once

#include <cstdint>
#include <string>

#include "base/DateTime.h"
#include "base/Mutex.h"

class TBaseDoorlock {
 public:
  virtual ~TBaseDoorlock() = default;

  // A driver overrides what its lock supports; the rest answers that
  // nothing was done.
  virtual void ShowOptionForm() {}
  virtual bool OpenPort() { return false; }
  virtual void Beep() {}
  virtual bool ClosePort() { return false; }
  // CardNo is set only on success.
  virtual bool IssueCard(const std::string& RegisterId,
                         const std::string& BuildingCode,
                         const std::string& FloorCode,
                         const std::string& RoomCode,
                         const std::string& GuestName, TDateTime StartTime,
                         TDateTime StartTime2, TDateTime EndTime,
                         TDateTime EndTime2, bool IsCopy, int64_t& CardNo) {
    (void)RegisterId, (void)BuildingCode, (void)FloorCode, (void)RoomCode,
        (void)GuestName, (void)StartTime, (void)StartTime2, (void)EndTime,
        (void)EndTime2, (void)IsCopy, (void)CardNo;
    return false;
  }
  virtual bool ReadCard(int64_t& CardNo) {
    (void)CardNo;
    return false;
  }
  virtual bool EraseCard() { return false; }
};

// Guards Doorlock and the encoder behind it, together with a request's store
// reads and writes: a request's handler holds it for the whole request, a
// dialog around each driver or store use. Taken before the store's and the
// log's own locks, never after them.
extern TMutex DoorlockOperationLock;

// The current driver, or null. Set at start-up, before the listener starts;
// cleared under DoorlockOperationLock at the end of the run, before the
// program entry, which owns the object, frees it, so that a connection left
// over from a stop that ran out of time finds no driver rather than a freed
// one.
extern TBaseDoorlock* Doorlock GUARDED_BY(DoorlockOperationLock)
    PT_GUARDED_BY(DoorlockOperationLock);
