#include "fias/RoomMap.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/Errors.h"
#include "tests/support/TempDir.h"

namespace {

std::string Codes(const std::optional<TRoomCodes>& codes) {
  if (!codes) return "none";
  return codes->Building + "/" + codes->Floor + "/" + codes->Room;
}

TEST(RoomMap, TheRuleTakesTheLastDigitsAsTheRoom) {
  const TRoomMap two("1", 2), three("07", 3), none("1", 0);
  const struct {
    const TRoomMap& Map;
    const char* Number;
    const char* Codes;
  } kCases[] = {
      {two, "2781", "1/27/81"},  {two, "203", "1/2/3"},
      {two, "0101", "1/1/1"},    {two, "99999", "1/999/99"},
      {two, "12", "none"},       {two, "100000", "none"},
      {two, "A12", "none"},      {two, "", "none"},
      {two, "12 3", "none"},     {three, "1203", "7/1/203"},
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
  map.LoadTable(dir.File("rooms.csv"));
  EXPECT_EQ(Codes(map.Find("A12")), "2/1/12");
  EXPECT_EQ(Codes(map.Find("2781")), "3/27/81");
  EXPECT_EQ(Codes(map.Find("2782")), "1/27/82");
}

TEST(RoomMap, FindsTheRoomNumberOfACardsFloorAndRoom) {
  TRoomMap map("1", 2);
  map.AddEntry("A12", "2", "1", "12");
  map.AddEntry("B5", "2", "8", "5");
  map.AddEntry("C5", "3", "8", "5");
  EXPECT_EQ(map.RoomNumberOf(1, 12), "A12");
  EXPECT_EQ(map.RoomNumberOf(27, 81), "2781");
  EXPECT_EQ(map.RoomNumberOf(2, 3), "203");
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
  EXPECT_THROW(TRoomMap("1", 4), EConfigError);
}

}  // namespace
