/*
 * Checks the translation between room numbers and building, floor and room codes, in both
 * directions. A number is first looked up in the table, filled by AddEntry or from a CSV file, and
 * otherwise split by a rule that takes a fixed count of last digits as the room. Each code is
 * padded to three digits, and the three joined form the room key. Numbers and keys that fit
 * neither way give an empty answer, while bad settings or a bad table file throw EConfigError.
 */
#include "fias/RoomMap.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>

#include "base/Errors.h"
#include "tests/support/TempDir.h"

namespace {

// Turns a failed lookup into "none", so refused numbers can stand in the same case table as
// accepted ones.
std::string Codes(const std::optional<TRoomCodes>& codes) {
  if (!codes) return "none";
  return codes->Building + "/" + codes->Floor + "/" + codes->Room;
}

TEST(RoomMap, TheRuleTakesTheLastDigitsAsTheRoom) {
  // The arguments are the building and the count of room digits; 0 switches the rule off. With two
  // digits 99999 is floor 999 room 99, the highest that fits, while 100000 would need floor 1000
  // and 12 leaves no digit for the floor.
  const TRoomMap two("1", 2), three("07", 3), none("1", 0);
  const struct {
    const TRoomMap& Map;
    const char* Number;
    const char* Codes;
  } kCases[] = {
      {two, "2781", "001/027/081"},  {two, "203", "001/002/003"},
      {two, "0101", "001/001/001"},  {two, "99999", "001/999/099"},
      {two, "12", "none"},           {two, "100000", "none"},
      {two, "A12", "none"},          {two, "", "none"},
      {two, "12 3", "none"},         {three, "1203", "007/001/203"},
      {none, "203", "none"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.Number);
    EXPECT_EQ(Codes(c.Map.Find(c.Number)), c.Codes);
  }
}

TEST(RoomMap, TheTableOverridesTheRuleAndNamesRoomsItCannot) {
  TTempDir dir;
  WriteWholeFile(dir.File("rooms.csv"),
                 "RN,building,floor,room\n"
                 "# the annex\n"
                 "\n"
                 "A12, 2, 1, 12\r\n"
                 "2781,3,027,81\n");
  TRoomMap map("1", 2);
  // The heading, the # line and the blank line make no entries, and the blanks after commas and
  // the carriage return are not part of a code.
  map.LoadTable(dir.File("rooms.csv"));
  EXPECT_EQ(Codes(map.Find("A12")), "002/001/012");
  EXPECT_EQ(Codes(map.Find("2781")), "003/027/081");
  EXPECT_EQ(Codes(map.Find("2782")), "001/027/082");
}

TEST(RoomMap, EveryRoomHasARoomKeyOfItsOwn) {
  // Without the zeros floor 11 room 1 and floor 1 room 11 were both "1111".
  TRoomMap map("1", 2);
  map.AddEntry("A12", "1", "11", "1");
  const std::map<std::string, std::string> kKeys = {
      {"1101", "001011001"}, {"111", "001001011"}, {"A12", "001011001"},
      {"2781", "001027081"}, {"99999", "001999099"}};
  for (const auto& [number, key] : kKeys) {
    SCOPED_TRACE(number);
    ASSERT_TRUE(map.Find(number));
    EXPECT_EQ(map.Find(number)->Key(), key);
  }
  std::map<std::string, std::string> numberOfKey;
  // Plain numbers only: 0101 and 101 have the same codes and would rightly share a key.
  for (int n = 100; n < 10000; ++n) {
    const std::string number = std::to_string(n);
    const auto codes = map.Find(number);
    ASSERT_TRUE(codes) << number;
    // On a clash emplace keeps the earlier number, so the message can name both rooms.
    const auto [at, added] = numberOfKey.emplace(codes->Key(), number);
    EXPECT_TRUE(added) << number << " and " << at->second << " share "
                       << codes->Key();
  }
}

TEST(RoomMap, FindsTheRoomNumberOfAStoredRoomKey) {
  TRoomMap map("1", 2);
  map.AddEntry("A12", "2", "1", "12");
  const struct {
    const char* Key;
    const char* Number;
  } kCases[] = {
      {"001002003", "203"}, {"001011001", "1101"}, {"001001011", "111"},
      {"002001012", "A12"}, {"003002003", ""},     {"123", ""},
      {"00100200x", ""},    {"001002100", ""},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.Key);
    EXPECT_EQ(map.RoomNumberOfKey(c.Key), c.Number);
  }
}

TEST(RoomMap, FindsTheRoomNumberOfACardsFloorAndRoom) {
  TRoomMap map("1", 2);
  map.AddEntry("A12", "2", "1", "12");
  map.AddEntry("B5", "2", "8", "5");
  map.AddEntry("C5", "3", "8", "5");
  // No building is given here, so the table entry in building 2 wins over 112, which the rule
  // would make in building 1.
  EXPECT_EQ(map.RoomNumberOf(1, 12), "A12");
  EXPECT_EQ(map.RoomNumberOf(27, 81), "2781");
  EXPECT_EQ(map.RoomNumberOf(2, 3), "203");
  // The room is padded to the digits of the rule but the floor is not, so floor 0 room 7 becomes 0
  // and 07.
  EXPECT_EQ(map.RoomNumberOf(0, 7), "007");
  EXPECT_EQ(map.RoomNumberOf(8, 5), "") << "two buildings: no answer";
  EXPECT_EQ(map.RoomNumberOf(3, 100), "") << "the rule has two room digits";
  EXPECT_EQ(map.RoomNumberOf(1000, 1), "");
  EXPECT_EQ(TRoomMap("1", 0).RoomNumberOf(2, 3), "");
}

TEST(RoomMap, ABadTableLineStopsStartUpNamingIt) {
  const struct {
    const char* Why;
    const char* Line;
  } kCases[] = {
      {"three cells", "101,1,1\n"},
      {"code over 999", "101,1,1,1000\n"},
      {"code not a number", "101,1,x,1\n"},
      {"blank inside a number", "1 01,1,1,1\n"},
      {"listed twice", "101,1,1,1\n101,1,1,2\n"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.Why);
    TTempDir dir;
    // Each bad line follows a good comment line, and "listed twice" fails only on its second
    // entry, as either would do alone.
    WriteWholeFile(dir.File("rooms.csv"), std::string("# rooms\n") + c.Line);
    TRoomMap map("1", 2);
    try {
      map.LoadTable(dir.File("rooms.csv"));
      ADD_FAILURE() << "no error";
    } catch (const EConfigError& e) {
      EXPECT_NE(std::string(e.what()).find("[Fias] RoomTable: " +
                                           dir.File("rooms.csv") + " line "),
                std::string::npos)
          << e.what();
    }
  }
}

TEST(RoomMap, TheTableIsNeverReadThroughASymbolicLink) {
  TTempDir dir;
  WriteWholeFile(dir.File("real.csv"), "101,1,1,1\n");
  // The target holds a valid table, so only the link itself can cause the error.
  ASSERT_EQ(symlink(dir.File("real.csv").c_str(), dir.File("rooms.csv").c_str()),
            0);
  TRoomMap map("1", 2);
  EXPECT_THROW(map.LoadTable(dir.File("rooms.csv")), EConfigError);
  EXPECT_THROW(map.LoadTable(dir.File("missing.csv")), EConfigError);
  // Nor a FIFO, whose read would wait for a writer that never comes.
  ASSERT_EQ(mkfifo(dir.File("fifo.csv").c_str(), 0600), 0);
  EXPECT_THROW(map.LoadTable(dir.File("fifo.csv")), EConfigError);
}

TEST(RoomMap, BuildingAndRuleSettingsAreChecked) {
  EXPECT_THROW(TRoomMap("1000", 2), EConfigError);
  EXPECT_THROW(TRoomMap("", 2), EConfigError);
  // A room code has three digits at most, so the rule cannot take four.
  EXPECT_THROW(TRoomMap("1", 4), EConfigError);
}

}  // namespace
