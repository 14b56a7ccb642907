// The room numbers as the PMS last wrote them for the keys this gateway
// made: a key read answers "0101" for a key made for RN 0101, where the
// room rule alone would say "101". Kept in memory for the gateway's run;
// what is not known (after a restart) comes from the table or the rule.
// Thread contract: any thread; FLock guards the map.
#pragma once

#include <map>
#include <string>

#include "base/Mutex.h"
#include "fias/RoomMap.h"

class TRoomSpellings {
 public:
  // Rooms remembered at the most: more than any hotel has.
  static constexpr size_t kMaxRooms = 100000;

  // The number the PMS wrote for the room of the codes (replaces an
  // earlier one); a new room past kMaxRooms is not remembered.
  void Remember(const TRoomCodes& codes, const std::string& number)
      EXCLUDES(FLock);
  // The number last remembered for the floor and room, empty when none or
  // when rooms of two buildings share them (the card holds no building).
  std::string NumberOf(const std::string& floor, const std::string& room) const
      EXCLUDES(FLock);

 private:
  mutable TMutex FLock;
  // Floor and room codes (six digits) to each building's number as the PMS
  // wrote it: the card gives floor and room.
  std::map<std::string, std::map<std::string, std::string>> FNumbers
      GUARDED_BY(FLock);
  size_t FRooms GUARDED_BY(FLock) = 0;
};
