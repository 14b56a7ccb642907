// Holds a room against the other lockbridges sharing the store for the
// length of one card operation with its store reads and writes.
//
// Threads: lives on the thread that holds DoorlockOperationLock for that
// operation; does not own the store.
#pragma once

#include <string>

#include "store/DoorlockRecordManager.h"

class TRoomLockScope {
 public:
  // A null store: nothing to hold.
  TRoomLockScope(TDoorlockRecordManager* store, const std::string& roomNo)
      : FStore(store) {
    if (FStore) FStore->LockRoom(roomNo);
  }
  ~TRoomLockScope() {
    if (FStore) FStore->UnlockRoom();
  }
  TRoomLockScope(const TRoomLockScope&) = delete;
  TRoomLockScope& operator=(const TRoomLockScope&) = delete;

 private:
  TDoorlockRecordManager* FStore;
};
