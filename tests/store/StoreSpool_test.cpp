// The spool file on its own: what goes in comes back whole after a restart,
// a torn last line from a crash is cut off, what cannot be read is set
// aside, the room's latest spooled time, and a link is never followed.
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "store/StoreSpool.h"
#include "tests/support/DoorlockTestSupport.h"

namespace {

TSpoolEntry Record(const std::string& guestName, const std::string& roomNo) {
  return {TSpoolEntry::TKind::IssueRecord,
          {"R", "5", roomNo, "1", "2020-01-01 09:00:00.000",
           "2020-01-01 12:00:00.000", "2020-01-03 12:00:00.000", "false",
           guestName, "2020-01-01 09:00:01.000"}};
}

TSpoolEntry Room(TSpoolEntry::TKind kind, const std::string& roomNo,
                 const std::string& time) {
  return {kind, {roomNo, time}};
}

const std::string kPrefix = "PostgreSQL store: ";

class StoreSpoolTest : public DoorlockTest {
 protected:
  std::string Path() const { return Dir.File("pg-spool"); }
};

TEST_F(StoreSpoolTest, EntriesComeBackWholeInOrderAfterARestart) {
  // Values that would break a line or a field if they were written as is.
  const std::vector<std::string> names{
      "", "plain", "tab\there", "two\nlines", "cr\rhere", "back\\slash",
      "\\t not a tab", "张三", std::string(1000, 'x')};
  {
    TStoreSpool spool(Path(), kPrefix);
    EXPECT_FALSE(std::filesystem::exists(Path()));  // only once needed
    for (const std::string& name : names) ASSERT_TRUE(spool.Append(Record(name, "101")));
  }
  struct stat info {};
  ASSERT_EQ(stat(Path().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);  // guest names: the service's only

  TStoreSpool again(Path(), kPrefix);
  ASSERT_EQ(again.Size(), names.size());
  for (size_t i = 0; i < names.size(); ++i) {
    EXPECT_EQ(again.At(i).Kind, TSpoolEntry::TKind::IssueRecord);
    EXPECT_EQ(again.At(i).Values, Record(names[i], "101").Values) << i;
  }
  again.Clear();
  EXPECT_FALSE(std::filesystem::exists(Path()));
  EXPECT_EQ(TStoreSpool(Path(), kPrefix).Size(), 0u);
}

TEST_F(StoreSpoolTest, TornAndUnreadableLinesDoNotSpoilTheOthers) {
  const std::string good = Room(TSpoolEntry::TKind::RoomTime, "101",
                                "2020-01-01 09:00:00.000")
                               .ToLine();
  WriteWholeFile(Path(), good + "\n" +
                             "X\tnot ours\n" +                  // unknown kind
                             "S\t102\n" +                       // a value short
                             "S\t103\tbad\\escape\n" + good +
                             "\n" + "I\tR\t5\t1");  // torn: the crash's line
  {
    TStoreSpool spool(Path(), kPrefix);
    EXPECT_EQ(spool.Size(), 2u);
    // The torn line is cut off, so the next append starts a line of its own.
    ASSERT_TRUE(spool.Append(Room(TSpoolEntry::TKind::NewRoom, "104",
                                  "2020-01-01 10:00:00.000")));
  }
  TStoreSpool again(Path(), kPrefix);
  ASSERT_EQ(again.Size(), 3u);
  EXPECT_EQ(again.At(2).RoomNo(), "104");
  const std::string rejected = ReadWholeFile(Path() + ".rejected");
  for (const char* line : {"X\tnot ours\n", "S\t102\n", "S\t103\tbad\\escape\n"})
    EXPECT_NE(rejected.find(line), std::string::npos) << line;
  EXPECT_NE(rejected.find("# line 2 of " + Path() + " cannot be read"),
            std::string::npos)
      << rejected;
  EXPECT_EQ(rejected.find("I\tR\t5\t1"), std::string::npos);
}

TEST_F(StoreSpoolTest, LatestRoomTimeIsTheLastSpooledForThatRoom) {
  TStoreSpool spool(Path(), kPrefix);
  EXPECT_EQ(spool.LatestRoomTime("101"), 0);
  ASSERT_TRUE(spool.Append(
      Room(TSpoolEntry::TKind::NewRoom, "101", "2020-01-01 08:00:00.000")));
  ASSERT_TRUE(spool.Append(
      Room(TSpoolEntry::TKind::RoomTime, "101", "2020-01-01 09:00:00.000")));
  ASSERT_TRUE(spool.Append(
      Room(TSpoolEntry::TKind::RoomTime, "1010", "2020-01-01 11:00:00.000")));
  ASSERT_TRUE(spool.Append(Record("G", "101")));  // records hold no room time
  EXPECT_EQ(Text(spool.LatestRoomTime("101")), "2020-01-01 09:00:00.000");
  EXPECT_EQ(Text(spool.LatestRoomTime("1010")), "2020-01-01 11:00:00.000");
  EXPECT_EQ(spool.LatestRoomTime("102"), 0);
}

TEST_F(StoreSpoolTest, NeverFollowsALinkAndBoundsALine) {
  const std::string target = Dir.File("elsewhere");
  WriteWholeFile(target, "S\t101\t2020-01-01 09:00:00.000\n");
  ASSERT_EQ(symlink(target.c_str(), Path().c_str()), 0);
  TStoreSpool spool(Path(), kPrefix);
  EXPECT_EQ(spool.Size(), 0u);
  EXPECT_FALSE(spool.Append(Record("G", "101")));
  EXPECT_EQ(ReadWholeFile(target), "S\t101\t2020-01-01 09:00:00.000\n");
  std::filesystem::remove(Path());

  EXPECT_FALSE(spool.Append(Record(std::string(TStoreSpool::kMaxLine, 'x'), "101")));
  EXPECT_NE(LogMessages().back().find("is LOST: RegisterId=\"R\", CardNo=\"5\""),
            std::string::npos)
      << LogMessages().back();
  EXPECT_NE(LogMessages().back().find("(the spool takes no line this long)"),
            std::string::npos)
      << LogMessages().back();
  EXPECT_TRUE(spool.Append(Record("G", "101")));
  EXPECT_EQ(TStoreSpool(Path(), kPrefix).Size(), 1u);
}

}  // namespace
