// The settings for running at a hotel, through the real server: who may
// connect (AllowedPeers) and how many days of logs stay (LogRetentionDays).
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "base/DateTime.h"
#include "tests/support/LogText.h"
#include "tests/support/ServerUnderTest.h"

namespace {

// Counts the text wherever it stands in the log, several times in one line if need be, with
// overlapping hits included.
int CountOccurrences(const std::string& text, const std::string& piece) {
  int found = 0;
  for (auto at = text.find(piece); at != std::string::npos;
       at = text.find(piece, at + 1))
    ++found;
  return found;
}

}  // namespace

// Both addresses belong to the loopback network, so one machine can play the allowed peer and the
// refused one.
TEST(SiteOptions, RefusedPeerGetsNoReplyWhileAnAllowedOneIsServed) {
  TServerSetup setup;
  // The list mixes a range and a single address, with blanks around the equals sign and after the
  // comma, and all of it must be understood.
  setup.SysOptionLines = "AllowedPeers = 10.0.0.0/8, 127.0.0.1\n";
  TServerUnderTest server(setup);
  ASSERT_TRUE(server.Start());

  const TWireReply allowed = ExchangeFrom("127.0.0.1", server.Port(), kReadCard);
  // No card was put on the encoder, so 500 is the proper answer here; what counts is that the
  // request was answered at all.
  EXPECT_NE(std::string::npos, allowed.Bytes.find("<ResultCode>500</ResultCode>"))
      << allowed.Bytes;

  for (int i = 0; i < 3; ++i) {
    const TWireReply refused = ExchangeFrom("127.0.0.2", server.Port(), kReadCard, 5);
    // The connection itself succeeds even for a refused peer: the server learns the address only
    // by accepting, and then closes without a word.
    ASSERT_TRUE(refused.Connected);
    EXPECT_FALSE(refused.TimedOut);  // closed at once, not left waiting
    EXPECT_EQ("", refused.Bytes);
  }
  // Still serving the allowed peer after the refusals.
  EXPECT_NE(std::string::npos,
            ExchangeFrom("127.0.0.1", server.Port(), kReadCard).Bytes.find("</DoorResponse>"));
  EXPECT_EQ(0, server.Stop());

  const std::string log = server.Log();
  EXPECT_EQ(1, CountMessages(log, "AllowedPeers：只接受 10.0.0.0/8, 127.0.0.1")) << log;
  // Three refusals within the minute: one line.
  EXPECT_EQ(1, CountMessages(log, "拒绝来自 127.0.0.2 的连接：不在 AllowedPeers 内")) << log;
  // The refused requests never reached the handler: two received, both allowed.
  EXPECT_EQ(2, CountOccurrences(log, "type=\"ReadCard\"")) << log;
}

// Uses the same address that the test above sees refused, so only the missing setting can make the
// difference.
TEST(SiteOptions, WithoutAllowedPeersEveryoneIsServedAndTheLogSaysSo) {
  TServerUnderTest server;
  ASSERT_TRUE(server.Start());
  EXPECT_NE(std::string::npos,
            ExchangeFrom("127.0.0.2", server.Port(), kReadCard).Bytes.find("</DoorResponse>"));
  EXPECT_EQ(0, server.Stop());
  EXPECT_EQ(1, CountMessages(server.Log(),
                             "AllowedPeers 未设置：接受任何地址的连接，"
                             "在设置之前任何主机都能发卡"));
}

// Launch is used and not Start, since this server is meant to end by itself before it serves.
TEST(SiteOptions, MalformedAllowedPeersStopsStartUpNamingTheEntry) {
  TServerSetup setup;
  // An IPv4 prefix has at most 32 bits, so /33 is malformed. The good entry before it does not
  // save the list.
  setup.SysOptionLines = "AllowedPeers=127.0.0.1, 192.168.1.0/33\n";
  TServerUnderTest server(setup);
  server.Launch();
  EXPECT_EQ(1, server.WaitForExit());
  EXPECT_NE(std::string::npos, server.Stderr().find("\"192.168.1.0/33\""))
      << server.Stderr();
  EXPECT_NE(std::string::npos, server.Log().find("\"192.168.1.0/33\""));
}

TEST(SiteOptions, LogRetentionDeletesOldDailyLogsAtStartUp) {
  TServerSetup setup;
  setup.SysOptionLines = "LogRetentionDays=3\n";
  TServerUnderTest server(setup);
  const TDateTime today = Now();
  // A TDateTime counts in days, so taking away a whole number goes back that many days.
  const auto logName = [&](int daysAgo) {
    return FormatDateTime("yyyymmdd", today - daysAgo) + ".LOG";
  };
  // The last three are old or undated, but their names differ from the daily pattern in the
  // extension's case, an added suffix or the missing date, so they must stay.
  for (const std::string& name :
       {logName(1), logName(2), logName(3), logName(40), std::string("20000101.log"),
        std::string("20000101.LOG.old"), std::string("keep.LOG")})
    WriteWholeFile(server.Dir().File(name), "old\r\n");
  // The files are written before the start because the deleting happens at start-up.
  ASSERT_TRUE(server.Start());
  EXPECT_EQ(0, server.Stop());

  namespace fs = std::filesystem;
  EXPECT_TRUE(fs::exists(server.Dir().File(logName(1))));
  EXPECT_TRUE(fs::exists(server.Dir().File(logName(2))));
  // This is the boundary: with 3 days kept, today and the two days before it stay, and the log
  // from three days ago goes.
  EXPECT_FALSE(fs::exists(server.Dir().File(logName(3))));
  EXPECT_FALSE(fs::exists(server.Dir().File(logName(40))));
  for (const char* kept : {"20000101.log", "20000101.LOG.old", "keep.LOG"})
    EXPECT_TRUE(fs::exists(server.Dir().File(kept))) << kept;
  EXPECT_EQ(1, CountMessages(server.Log(), "删除过期日志 " + logName(40)));
}
