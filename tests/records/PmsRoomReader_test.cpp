// The issue records found by the FIAS PMS's room number, against a real
// Client.db, with the room rule and table of a real Option.ini.
#include "records/PmsRoomReader.h"

#include <algorithm>
#include <memory>
#include <optional>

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
  // 111 is room 001001011, which has no card; the key 1111 holds the text.
  EXPECT_EQ(Found(kFias, "111"), TRooms{"1111"});
  // Text that names no room is still part of a key.
  EXPECT_EQ(Found(kFias, "11"),
            (TRooms{"001011001 (1101)", "1111"}));
  EXPECT_EQ(Found(kFias, "").size(), 4u);
}

// A site with both PMSs: cards of room 808 cut for lockbridge's own PMS
// (key "1808", the codes as it sent them) and for the FIAS PMS (key
// "001008008"). --room 808 finds both, newest first, each once, however
// the pages cut them; the count agrees.
TEST_F(PmsRoomNumbers, ARoomIsFoundAsBothPmssKeyIt) {
  // Cards alternating between the two keys, the same minute twice (the
  // store's key settles it), one at time zero: the merge keeps the store's
  // order.
  struct TCard {
    const char* Room;
    int Minute;  // -1: time zero, the oldest
  } kCards[] = {{"1808", 10}, {"001008008", 20}, {"1808", 30},
                {"001008008", 30}, {"001008008", 40}, {"21808", 50},
                {"001008008", -1}, {"18080", 59}};
  for (const TCard& card : kCards) {
    Store->AddIssueCardRecord("R1", "1001", card.Room, 1, At(2026, 12, 2, 14, 0),
                              At(2026, 12, 2, 14, 0), At(2026, 12, 3, 12, 0),
                              false, "guest",
                              card.Minute < 0 ? 0 : At(2026, 12, 2, 16, card.Minute));
  }
  WriteWholeFile(Config.File("Option.ini"), kFias);
  const TAppFolders folders{Config.Dir(), Dir.Dir(), Dir.Dir()};
  auto reader = WithPmsRoomNumbers(
      std::make_unique<TSqliteIssueRecordReader>(DbPath()), folders);
  TIssueRecordFilter filter;
  filter.Room = "808";
  const std::vector<std::string> expected = {
      "18080", "21808", "001008008 (808)", "001008008 (808)", "1808",
      "001008008 (808)", "1808", "001008008 (808)"};
  EXPECT_EQ(reader->Count(filter), static_cast<long long>(expected.size()));
  for (int limit : {1, 2, 3, 100}) {
    SCOPED_TRACE(limit);
    std::vector<std::string> rooms;
    std::vector<long long> rowIds;
    std::optional<TIssueRecordCursor> after;
    for (int pages = 0; pages < 20; ++pages) {
      const auto page = reader->Page(filter, after ? &*after : nullptr, limit);
      for (const TIssueRecord& r : page) {
        rooms.push_back(r.RoomNo);
        rowIds.push_back(r.RowId);
      }
      if (page.size() < static_cast<size_t>(limit)) break;
      after = CursorAfter(page.back());
    }
    EXPECT_EQ(rooms, expected);
    std::sort(rowIds.begin(), rowIds.end());
    EXPECT_EQ(std::unique(rowIds.begin(), rowIds.end()), rowIds.end());
  }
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
