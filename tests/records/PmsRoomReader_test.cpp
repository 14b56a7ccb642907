// The issue records found by the FIAS PMS's room number, against a real
// Client.db, with the room rule and table of a real Option.ini.
#include "records/PmsRoomReader.h"

#include <algorithm>
#include <memory>

#include "store/SqliteIssueRecordReader.h"
#include "tests/support/DoorlockTestSupport.h"
#include "tests/support/TempDir.h"

namespace {

class PmsRoomNumbers : public DoorlockTest {
 protected:
  void SetUp() override {
    DoorlockTest::SetUp();
    // Rooms 203 and 1101 by the rule, A12 by the table; one key stored
    // before the keys had their fixed width.
    for (const char* room : {"001002003", "001011001", "002001012", "1111"})
      Store->AddIssueCardRecord("R1", "1001", room, 1, At(2026, 12, 1, 14, 0),
                                At(2026, 12, 1, 14, 0), At(2026, 12, 3, 12, 0),
                                false, std::string("guest ") + room,
                                At(2026, 12, 1, 15, 0));
    WriteWholeFile(Config.File("rooms.csv"), "A12,2,1,12\n");
  }
  // The rooms (as shown) the search finds, with Option.ini holding ini.
  std::vector<std::string> Found(const std::string& ini,
                                 const std::string& room) {
    WriteWholeFile(Config.File("Option.ini"), ini);
    const TAppFolders folders{Config.Dir(), Dir.Dir(), Dir.Dir()};
    auto reader = WithPmsRoomNumbers(
        std::make_unique<TSqliteIssueRecordReader>(DbPath()), folders);
    TIssueRecordFilter filter;
    filter.Room = room;
    std::vector<std::string> rooms;
    for (const TIssueRecord& r : reader->Page(filter, nullptr, 100))
      rooms.push_back(r.RoomNo);
    std::sort(rooms.begin(), rooms.end());
    EXPECT_EQ(reader->Count(filter), static_cast<long long>(rooms.size()));
    return rooms;
  }
  TTempDir Config;
};

const char kFias[] = "[Fias]\nRoomDigits=2\nRoomTable=rooms.csv\n";

TEST_F(PmsRoomNumbers, ARoomIsFoundByThePmsNumberWhichShowsBesideTheKey) {
  using TRooms = std::vector<std::string>;
  EXPECT_EQ(Found(kFias, "203"), TRooms{"001002003 (203)"});
  EXPECT_EQ(Found(kFias, "1101"), TRooms{"001011001 (1101)"});
  EXPECT_EQ(Found(kFias, "A12"), TRooms{"002001012 (A12)"});
  EXPECT_EQ(Found(kFias, "111"), TRooms{}) << "111 is 001001011";
  // Text that names no room is still part of a key.
  EXPECT_EQ(Found(kFias, "11"),
            (TRooms{"001011001 (1101)", "1111"}));
  EXPECT_EQ(Found(kFias, "").size(), 4u);
}

TEST_F(PmsRoomNumbers, WithoutAFiasSectionTheKeysAreAsStored) {
  using TRooms = std::vector<std::string>;
  const std::string lockbridgeOnly = "[SysOption]\nDoorlockPortNo=8886\n";
  EXPECT_EQ(Found(lockbridgeOnly, "203"), TRooms{}) << "no room rule";
  EXPECT_EQ(Found(lockbridgeOnly, "002003"), (TRooms{"001002003"}));
  EXPECT_EQ(Found("", "1111"), (TRooms{"1111"}));
}

TEST_F(PmsRoomNumbers, ARoomSettingThatCannotBeUsedIsNamed) {
  try {
    Found("[Fias]\nRoomDigits=7\n", "203");
    ADD_FAILURE() << "no error";
  } catch (const EIssueRecordError& e) {
    EXPECT_NE(std::string(e.what()).find("[Fias] RoomDigits"),
              std::string::npos)
        << e.what();
  }
}

}  // namespace
