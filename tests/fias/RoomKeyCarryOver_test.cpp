// Rooms stored under the room keys of before the fixed width, carried over
// in a real Client.db.
#include "fias/RoomKeyCarryOver.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <sstream>

#include "store/SqliteIssueRecordReader.h"
#include "store/SqliteRecordStore.h"
#include "tests/support/ServerUnderTest.h"
#include "tests/support/TempDir.h"

namespace {

// A space follows each key, so the expected lists end in one and no rooms at all give an empty
// string.
std::string Keys(const std::vector<TRoomCodes>& rooms) {
  std::string keys;
  for (const TRoomCodes& codes : rooms) keys += codes.Key() + " ";
  return keys;
}

// An old key is building, floor and room written together without padding, so the digits after the
// building can be split in more than one way. 12781 gives floor 27 room 81; floor 2 room 781 has
// more room digits than the rule allows.
TEST(RoomKeyCarryOver, AnOldKeyIsSplitIntoTheRoomsThatHadIt) {
  TRoomMap rooms("1", 2);
  rooms.AddEntry("A12", "2", "1", "12");
  const struct {
    const char* OldKey;
    const char* Rooms;
  } kCases[] = {
      {"1111", "001001011 001011001 "},  // 111 and 1101
      {"123", "001002003 "},             // 203
      {"12781", "001027081 "},           // not floor 278 room 1
      {"2112", "002001012 "},            // A12 of the table
      {"1203", "001020003 "},            // not 1/2/03: no leading zeros
      {"2781", ""},                      // building 2 has no rule
      {"A12", ""},
      {"001002003", ""},                 // a new key
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.OldKey);
    EXPECT_EQ(Keys(RoomsOfOldKey(rooms, c.OldKey, 99)), c.Rooms);
  }
  // The last argument is the highest floor accepted, so at 999 floor 278 room 1 counts as well.
  EXPECT_EQ(Keys(RoomsOfOldKey(rooms, "12781", 999)),
            "001027081 001278001 ");
  // After building 1, the digits 211 are floor 2 room 11 or floor 21 room 1; a top floor of 20
  // rules out the second.
  EXPECT_EQ(Keys(RoomsOfOldKey(rooms, "1211", 30)), "001002011 001021001 ");
  EXPECT_EQ(Keys(RoomsOfOldKey(rooms, "1211", 20)), "001002011 ");
}

// The seeded rows cover the outcomes: 123 fits one room, 1111 fits two, 12781 belongs to a room
// that already has a row under its new key, and 9 fits none.
TEST(RoomKeyCarryOver, CarriesTheTimeOfAKeyOneRoomHadAndReportsSharedOnes) {
  TTempDir dir;
  const std::string db = dir.File("Client.db");
  std::filesystem::copy_file(BuiltProgram("Client.db"), db);
  sqlite3* handle = nullptr;
  ASSERT_EQ(sqlite3_open(db.c_str(), &handle), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(
                handle,
                "insert into T_Room(RoomNo, LastCheckInTime) values"
                "('123', '2026-12-01 14:00:00.000'),"
                "('1111', '2026-12-02 14:00:00.000'),"
                "('12781', '2026-12-03 14:00:00.000'),"
                "('001027081', '2026-12-15 09:00:00.000'),"
                "('9', '2026-12-04 14:00:00.000')",
                nullptr, nullptr, nullptr),
            SQLITE_OK);
  sqlite3_close(handle);

  TRoomMap rooms("1", 2);
  TSqliteIssueRecordReader reader(db);
  TSqliteRecordStore store;
  store.DatabasePath = db;
  store.Open();
  std::ostringstream out;
  const TCarryOverCount count = CarryRoomKeysOver(reader, store, rooms, 99, out);
  EXPECT_EQ(count.Carried, 1);
  EXPECT_EQ(count.Kept, 1) << "2781 has had a new key since the update";
  EXPECT_EQ(count.Ambiguous, 1);
  EXPECT_EQ(count.Failed, 0);
  SCOPED_TRACE(out.str());
  TDateTime expected = 0;
  ASSERT_TRUE(DbTextToDateTime("2026-12-01 14:00:00.000", expected));
  EXPECT_EQ(store.GetLastCheckInTime("001002003"), expected);
  ASSERT_TRUE(DbTextToDateTime("2026-12-15 09:00:00.000", expected));
  // The time already under the new key must survive; the older one under 12781 may not replace it.
  EXPECT_EQ(store.GetLastCheckInTime("001027081"), expected);
  // Nothing tells which of the two rooms the time of 1111 belongs to, so neither gets one.
  EXPECT_EQ(store.GetLastCheckInTime("001001011"), 0);
  EXPECT_EQ(store.GetLastCheckInTime("001011001"), 0);
  const std::string report = out.str();
  EXPECT_NE(report.find("room key 1111: shared by room 111 (001001011), room "
                        "1101 (001011001); not carried over"),
            std::string::npos)
      << report;
  EXPECT_NE(report.find("room key 123: carried over to room 203 (001002003)"),
            std::string::npos)
      << report;
  EXPECT_EQ(report.find("room key 9"), std::string::npos);

  // A second run changes nothing.
  std::ostringstream again;
  const TCarryOverCount second = CarryRoomKeysOver(reader, store, rooms, 99, again);
  EXPECT_EQ(second.Carried, 0);
  // The old row of 123 is still in the table, but room 203 now has its new key, so it counts as
  // kept beside 12781.
  EXPECT_EQ(second.Kept, 2);
}

}  // namespace
