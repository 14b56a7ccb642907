/*
 * Translates between room numbers and the three-digit codes of building, floor and room. Listed
 * rooms come from the table, which LoadTable fills through AddEntry; other numbers follow a rule
 * that takes the last FRoomDigits digits as the room and those before as the floor, in the
 * building FBuilding. Both directions ask the table first, and the way back from codes to a number
 * gives an empty string when there is no single answer.
 */
#include "fias/RoomMap.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <sstream>
#include <vector>

#include "base/Errors.h"
#include "base/RegularFile.h"
#include "base/Text.h"

namespace {

constexpr size_t kMaxTableBytes = 1024 * 1024;
constexpr size_t kMaxRoomNumberBytes = 16;

bool AllDigits(const std::string& text) {
  return !text.empty() &&
         text.find_first_not_of("0123456789") == std::string::npos;
}

// A room number as the table may hold it: printable ASCII without "," or
// "|", at most 16 characters.
bool IsTableRoomNumber(const std::string& text) {
  if (text.empty() || text.size() > kMaxRoomNumberBytes) return false;
  // Bytes from 0x80 up are refused whether char is signed (they are negative, so below 0x20) or
  // unsigned (above 0x7F).
  for (char c : text)
    if (c <= 0x20 || c >= 0x7F || c == ',' || c == '|') return false;
  return true;
}

// The file's bytes; refuses a symbolic link, a FIFO and the like (see
// RegularFile), and anything over the limit.
std::string ReadTableFile(const std::string& path) {
  const TOpenedFile file = OpenRegularFile(path, O_RDONLY);
  if (file.Fd < 0)
    throw EConfigError("[Fias] RoomTable: cannot read " + file.Problem);
  std::string bytes;
  // One byte past the limit tells a larger file.
  ReadFileUpTo(file.Fd, bytes, kMaxTableBytes + 1);
  close(file.Fd);
  if (bytes.size() > kMaxTableBytes)
    throw EConfigError("[Fias] RoomTable: " + path + " is larger than " +
                       std::to_string(kMaxTableBytes) + " bytes");
  return bytes;
}

std::string Trimmed(const std::string& text) {
  return TrimBlanksAndControls(text);
}

}  // namespace

// Gives each code one spelling, so that codes can be compared as strings. Leading zeros go before
// the length is checked: "7" and "0007" both become "007", "0" becomes "000", and "1000" is
// refused.
std::optional<std::string> NormalRoomCode(const std::string& text) {
  if (!AllDigits(text)) return std::nullopt;
  const size_t first = text.find_first_not_of('0');
  const std::string digits =
      first == std::string::npos ? "0" : text.substr(first);
  if (digits.size() > 3) return std::nullopt;
  return std::string(3 - digits.size(), '0') + digits;
}

TRoomMap::TRoomMap(const std::string& building, int roomDigits)
    : FRoomDigits(roomDigits) {
  const auto code = NormalRoomCode(building);
  if (!code)
    throw EConfigError("[Fias] Building: \"" + building +
                       "\" is no building code (a number from 0 to 999)");
  if (roomDigits < 0 || roomDigits > 3)
    throw EConfigError("[Fias] RoomDigits: " + std::to_string(roomDigits) +
                       " is not 0 (no rule) to 3");
  FBuilding = *code;
}

// The messages name no file or line, since LoadTable puts those in front. Two numbers with the
// same codes are accepted here; NumberOf then gives no answer for those codes.
void TRoomMap::AddEntry(const std::string& roomNumber,
                        const std::string& building, const std::string& floor,
                        const std::string& room) {
  if (!IsTableRoomNumber(roomNumber))
    throw EConfigError("\"" + roomNumber +
                       "\" is no room number (1 to 16 printable characters)");
  const auto b = NormalRoomCode(building), f = NormalRoomCode(floor),
             r = NormalRoomCode(room);
  if (!b || !f || !r)
    throw EConfigError("room " + roomNumber +
                       ": building, floor and room must be numbers from 0 "
                       "to 999");
  if (!FTable.emplace(roomNumber, TRoomCodes{*b, *f, *r}).second)
    throw EConfigError("room " + roomNumber + " is listed twice");
}

// Adds to what the table already holds, so a number listed in an earlier call counts as a
// duplicate too. Entries from the lines before a bad one are already in the table when this
// throws.
void TRoomMap::LoadTable(const std::string& path) {
  std::istringstream lines(ReadTableFile(path));
  std::string line;
  for (int number = 1; std::getline(lines, line); ++number) {
    line = Trimmed(line);
    if (line.empty() || line[0] == '#') continue;
    // A heading is recognised on the first line of the file only; further down, its words would
    // fail as codes.
    if (number == 1 && line.compare(0, 3, "RN,") == 0) continue;
    std::vector<std::string> cells;
    std::istringstream cellStream(line);
    // getline yields no cell after a last comma, so "101,1,1," has three cells and is refused.
    for (std::string cell; std::getline(cellStream, cell, ',');)
      cells.push_back(Trimmed(cell));
    try {
      if (cells.size() != 4)
        throw EConfigError("expected RN,building,floor,room");
      AddEntry(cells[0], cells[1], cells[2], cells[3]);
    } catch (const EConfigError& e) {
      throw EConfigError("[Fias] RoomTable: " + path + " line " +
                         std::to_string(number) + ": " + e.what());
    }
  }
}

// A listed number wins over the rule, even if it is all digits. With two room digits, "1101" is
// floor 011, room 001.
std::optional<TRoomCodes> TRoomMap::Find(const std::string& roomNumber) const {
  auto listed = FTable.find(roomNumber);
  if (listed != FTable.end()) return listed->second;
  if (FRoomDigits == 0 || !AllDigits(roomNumber)) return std::nullopt;
  const size_t size = roomNumber.size();
  // Leaves one to three digits for the floor. As FRoomDigits is 1 to 3 here, both calls of
  // NormalRoomCode below are sure to return a code and may be dereferenced unchecked.
  if (size <= static_cast<size_t>(FRoomDigits) ||
      size > static_cast<size_t>(FRoomDigits) + 3)
    return std::nullopt;
  const size_t floorDigits = size - FRoomDigits;
  return TRoomCodes{FBuilding, *NormalRoomCode(roomNumber.substr(0, floorDigits)),
                    *NormalRoomCode(roomNumber.substr(floorDigits))};
}

// The reverse of the rule in Find. With two room digits, floor "011" and room "001" become "11"
// and "01", so "1101"; room "101" does not fit and has no number. The codes must be digits, or
// std::stoi throws.
std::string TRoomMap::RuleNumberOf(const TRoomCodes& codes) const {
  if (FRoomDigits == 0 || codes.Building != FBuilding) return "";
  const std::string floor = std::to_string(std::stoi(codes.Floor));
  std::string room = std::to_string(std::stoi(codes.Room));
  if (room.size() > static_cast<size_t>(FRoomDigits)) return "";
  room.insert(0, FRoomDigits - room.size(), '0');
  const std::string number = floor + room;
  // The table may give this very number to other codes. Then it names another room, and these
  // codes have no number by the rule.
  const auto back = Find(number);
  return back && *back == codes ? number : "";
}

// A null building matches listed rooms of every building, and stands for FBuilding when the rule
// is asked.
std::string TRoomMap::NumberOf(const std::string* building,
                               const std::string& floor,
                               const std::string& room) const {
  std::string found;
  for (const auto& [number, codes] : FTable) {
    if (codes.Floor != floor || codes.Room != room) continue;
    if (building && codes.Building != *building) continue;
    if (!found.empty()) return "";  // two rooms share the codes: no answer
    found = number;
  }
  // The rule is asked only when no listed room matched, so a listed room is named as in the table
  // even if the rule has a number for its codes.
  if (!found.empty()) return found;
  return RuleNumberOf(TRoomCodes{building ? *building : FBuilding, floor, room});
}

std::string TRoomMap::RoomNumberOf(int floor, int room) const {
  const auto f = NormalRoomCode(std::to_string(floor)),
             r = NormalRoomCode(std::to_string(room));
  // Checked before f and r are dereferenced: a negative number or one over 999 has no code.
  if (floor < 0 || room < 0 || !f || !r) return "";
  return NumberOf(nullptr, *f, *r);
}

std::string TRoomMap::RoomNumberOfKey(const std::string& key) const {
  // Old keys of other lengths get no answer here. "001011001" is read as building 001, floor 011,
  // room 001.
  if (key.size() != 9 || !AllDigits(key)) return "";
  const std::string building = key.substr(0, 3);
  return NumberOf(&building, key.substr(3, 3), key.substr(6, 3));
}
