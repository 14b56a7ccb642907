// The one-time carry-over of rooms stored before the gateway wrote the room
// codes at a fixed width ("lockbridge-fias --carry-room-keys"). Then a room
// key was the three codes without their leading zeros, so floor 11 room 1
// and floor 1 room 11 were both "1111"; now they are "001011001" and
// "001001011", and a copy key finds a new key's start only under the new
// key. Each old key is split anew into the rooms of the gateway's rule and
// table that had it:
// - one room: its new key gets the stored time, unless it has a time of its
//   own already (a new key made since the update is newer);
// - several rooms: nothing is carried (the time is either room's), the key
//   is reported so the desk makes new keys rather than copies there;
// - no room: not a FIAS room, left alone.
// Old keys stay as they are, so nothing is lost and a second run changes
// nothing.
// Thread contract: main thread; a command run once, not the gateway.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "fias/RoomMap.h"
#include "store/DoorlockRecordManager.h"
#include "store/IssueRecordReader.h"

// The rooms of the map whose room key was oldKey before the fixed width:
// the table's rooms, and the rule's on floors up to highestFloor (the rule
// takes floors to 999, which no hotel has: "12781" would be floor 278 room
// 1 as well as floor 27 room 81).
std::vector<TRoomCodes> RoomsOfOldKey(const TRoomMap& rooms,
                                      const std::string& oldKey,
                                      int highestFloor);

struct TCarryOverCount {
  int Carried = 0;    // new key given the stored time
  int Kept = 0;       // new key had a time of its own, or written already
  int Ambiguous = 0;  // several rooms had the key: reported only
  int Failed = 0;     // the store did not take the write
};

// Carries every room of the store over, one line per old key of a FIAS
// room to out. Throws EIssueRecordError when the rooms cannot be read.
TCarryOverCount CarryRoomKeysOver(TIssueRecordReader& reader,
                                  TDoorlockRecordManager& store,
                                  const TRoomMap& rooms, int highestFloor,
                                  std::ostream& out);
