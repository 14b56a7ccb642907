/*
 * Files each number under the joined floor and room codes, then under its building, so a lookup
 * without a building can tell one candidate from several.
 */
#include "fias/RoomSpellings.h"

void TRoomSpellings::Remember(const TRoomCodes& codes,
                              const std::string& number) {
  TMutexLock hold(FLock);
  if (FRooms >= kMaxRooms) {
    // Full: only rooms already known change.
    const auto floorRoom = FNumbers.find(codes.Floor + codes.Room);
    // find, unlike operator[], adds no empty entry for a room that is turned away.
    if (floorRoom == FNumbers.end()) return;
    const auto known = floorRoom->second.find(codes.Building);
    if (known != floorRoom->second.end()) known->second = number;
    return;
  }
  auto& buildings = FNumbers[codes.Floor + codes.Room];
  // True only for a new building, so rewriting a number leaves FRooms alone.
  if (buildings.insert_or_assign(codes.Building, number).second) ++FRooms;
}

std::string TRoomSpellings::NumberOf(const std::string& floor,
                                     const std::string& room) const {
  TMutexLock hold(FLock);
  const auto found = FNumbers.find(floor + room);
  if (found == FNumbers.end() || found->second.size() != 1) return "";
  return found->second.begin()->second;
}
