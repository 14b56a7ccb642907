/*
 * Moves check-in times from the old variable-width room keys to the nine-digit ones.
 * CarryRoomKeysOver goes through the stored rooms, has RoomsOfOldKey split each key in every way
 * the room map accepts, and writes a time only when exactly one room fits and its new key has none
 * yet.
 */
#include "fias/RoomKeyCarryOver.h"

namespace {

// A code as the old keys wrote it: no leading zero but for "0" itself.
bool IsOldCode(const std::string& text) {
  return !text.empty() && text.size() <= 3 &&
         text.find_first_not_of("0123456789") == std::string::npos &&
         (text == "0" || text[0] != '0');
}

// Takes at most three characters, as 3 - size() would wrap beyond that; RoomsOfOldKey checks each
// part with IsOldCode first.
std::string Padded(const std::string& code) {
  return std::string(3 - code.size(), '0') + code;
}

std::string Described(const TRoomMap& rooms, const TRoomCodes& codes) {
  return "room " + rooms.RoomNumberOfKey(codes.Key()) + " (" + codes.Key() +
         ")";
}

}  // namespace

std::vector<TRoomCodes> RoomsOfOldKey(const TRoomMap& rooms,
                                      const std::string& oldKey,
                                      int highestFloor) {
  std::vector<TRoomCodes> found;
  const size_t size = oldKey.size();
  for (size_t building = 1; building <= 3; ++building)
    for (size_t floor = 1; floor <= 3; ++floor) {
      // Leaves one to three digits for the room. The first test must come first: it keeps the
      // unsigned subtraction in the second from wrapping. "1111" gives the splits 1/1/11, 1/11/1
      // and 11/1/1.
      if (building + floor >= size || size - building - floor > 3) continue;
      const std::string b = oldKey.substr(0, building),
                        f = oldKey.substr(building, floor),
                        r = oldKey.substr(building + floor);
      // Drops splits the old keys could not have produced: "1011" is not 1/01/1, but may be 1/0/11
      // or 10/1/1.
      if (!IsOldCode(b) || !IsOldCode(f) || !IsOldCode(r)) continue;
      const TRoomCodes codes{Padded(b), Padded(f), Padded(r)};
      const std::string number = rooms.RoomNumberOfKey(codes.Key());
      if (number.empty()) continue;
      // A listed room counts on whatever floor; the limit is for rooms known by the rule alone.
      if (rooms.Listed(number) || std::stoi(f) <= highestFloor)
        found.push_back(codes);
    }
  return found;
}

TCarryOverCount CarryRoomKeysOver(TIssueRecordReader& reader,
                                  TDoorlockRecordManager& store,
                                  const TRoomMap& rooms, int highestFloor,
                                  std::ostream& out) {
  TCarryOverCount count;
  for (const TStoredRoom& stored : reader.Rooms()) {
    const std::vector<TRoomCodes> had = RoomsOfOldKey(rooms, stored.RoomNo, highestFloor);
    // A key of nine digits is its own new key.
    if (had.empty() || stored.RoomNo.size() == 9) continue;
    const std::string old = "room key " + stored.RoomNo + ": ";
    // Decided before the stored time is looked at, so a shared key is counted as ambiguous even if
    // it has no time.
    if (had.size() > 1) {
      std::string names;
      for (const TRoomCodes& codes : had)
        names += (names.empty() ? "" : ", ") + Described(rooms, codes);
      out << old << "shared by " << names
          << "; not carried over: make a new key, not a copy, for a guest "
             "in house in these rooms\n";
      ++count.Ambiguous;
      continue;
    }
    const std::string key = had[0].Key();
    TDateTime time = 0;
    // Unreadable text and a zero time are treated alike, and neither adds to a count.
    if (!DbTextToDateTime(stored.LastCheckInTime, time) || time == 0) {
      out << old << "no time stored; nothing to carry over\n";
      continue;
    }
    // Zero stands for no time here. On a second run a time carried over earlier is found at this
    // point and counted as kept.
    const TDateTime own = store.GetLastCheckInTime(key);
    if (own != 0) {
      out << old << Described(rooms, had[0])
          << " has a time of its own; kept\n";
      ++count.Kept;
      continue;
    }
    store.SetLastCheckInTime(key, time);
    // Reading the time back is what tells a write that took from one that did not.
    if (store.GetLastCheckInTime(key) == time) {
      out << old << "carried over to " << Described(rooms, had[0]) << ", "
          << FormatDateTime("yyyy-mm-dd hh:nn:ss", time) << "\n";
      ++count.Carried;
    } else {
      out << old << "not written to " << Described(rooms, had[0])
          << " (the log says why)\n";
      ++count.Failed;
    }
  }
  return count;
}
