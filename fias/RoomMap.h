// Which door a FIAS room number (RN) opens: the building, floor and room
// codes lockbridge writes to the card. A table of "RN,building,floor,room"
// lines names rooms one by one; a room it does not name follows the rule:
// the last RoomDigits digits are the room, the digits before them the
// floor, the building is the setting's (RN 2781 with two room digits is
// floor 27, room 81). Codes are decimal 0 to 999, the card's range; they are
// handed on at a fixed width of three digits each ("001", "027", "081"):
// lockbridge keys a room by the three codes written one after the other, so
// every door has one room key, and no two doors share one (without the
// zeros floor 11 room 1 and floor 1 room 11 were both "1111").
// Thread contract: filled at start-up, then only read (any thread).
#pragma once

#include <map>
#include <optional>
#include <string>

struct TRoomCodes {
  std::string Building, Floor, Room;  // three digits each
  // The room key lockbridge stores the room under: nine digits.
  std::string Key() const { return Building + Floor + Room; }
  bool operator==(const TRoomCodes& other) const {
    return Building == other.Building && Floor == other.Floor &&
           Room == other.Room;
  }
};

class TRoomMap {
 public:
  // roomDigits 1 to 3, or 0 for no rule (only the table's rooms exist).
  // Throws EConfigError when the building is no code.
  TRoomMap(const std::string& building, int roomDigits);

  // Reads the table file (at most 1 MiB; blank lines, lines starting with
  // "#" and a first line starting with "RN," are skipped). Throws
  // EConfigError naming the file and line of the first entry that is not
  // a room number and three codes, or names a room twice.
  void LoadTable(const std::string& path);
  // One entry; throws EConfigError as LoadTable.
  void AddEntry(const std::string& roomNumber, const std::string& building,
                const std::string& floor, const std::string& room);

  // True when the table names the room number.
  bool Listed(const std::string& roomNumber) const {
    return FTable.count(roomNumber) > 0;
  }
  // The codes of a room number, nothing when it names no room.
  std::optional<TRoomCodes> Find(const std::string& roomNumber) const;
  // The room number of a card's floor and room (the card number holds no
  // building): the one table entry with them, else the rule's number when
  // the rule maps it back to them; empty when none or several match.
  std::string RoomNumberOf(int floor, int room) const;
  // The room number of a room key as lockbridge stores it (nine digits):
  // the one table entry with its codes, else the rule's number; empty when
  // none or several match, or the key is not nine digits.
  std::string RoomNumberOfKey(const std::string& key) const;

 private:
  // The rule's number of codes, empty when the rule has none for them.
  std::string RuleNumberOf(const TRoomCodes& codes) const;
  // The one table entry with the codes (no building: any), else the rule's.
  std::string NumberOf(const std::string* building, const std::string& floor,
                       const std::string& room) const;

  std::string FBuilding;
  int FRoomDigits;
  std::map<std::string, TRoomCodes> FTable;
};

// A code as the card takes it, at three digits: 1 to 3 decimal digits
// after leading zeros are dropped ("7" and "0007" are "007"); nothing
// otherwise.
std::optional<std::string> NormalRoomCode(const std::string& text);
