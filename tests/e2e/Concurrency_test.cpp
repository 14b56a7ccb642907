// Many PMS connections at once against one encoder: every request must be
// served whole, one after another, with nothing lost in the store or the log.
#include <gtest/gtest.h>

#include <set>
#include <thread>

#include "tests/support/ClientDbRows.h"
#include "tests/support/LogText.h"
#include "tests/support/ServerUnderTest.h"

namespace {

TEST(Concurrency, TwentySimultaneousIssuesAreAllServedAndRecorded) {
  constexpr int kRequests = 20;
  TServerSetup setup;
  setup.CopyClientDb = true;
  setup.DoorlockOptionLines = "UseNativeDoorlockDb=1\nSaveDoorlockRecord=1\n";
  TServerUnderTest server(setup);
  ASSERT_EQ(server.EncoderSim({"put"}).ExitCode, 0);
  ASSERT_TRUE(server.Start());

  std::vector<TWireReply> replies(kRequests);
  std::vector<std::thread> clients;
  for (int i = 0; i < kRequests; ++i)
    clients.emplace_back([&, i] {
      replies[i] = Exchange(server.Port(), IssueCardForRoom(100 + i) + '\0', 60);
    });
  for (std::thread& t : clients) t.join();

  const std::string okPrefix =
      "<DoorResponse><RequestID></RequestID><ResultCode>200</ResultCode>"
      "<ResultMessage>发卡成功</ResultMessage><CardNo>";
  for (int i = 0; i < kRequests; ++i) {
    EXPECT_FALSE(replies[i].TimedOut) << i;
    EXPECT_EQ(replies[i].Bytes.rfind(okPrefix, 0), 0u) << replies[i].Bytes;
    EXPECT_EQ(replies[i].Bytes.back(), '\0');
  }
  EXPECT_EQ(server.Stop(), 0);

  // One whole entry per line; the only lines without a time stamp are the
  // request documents, each right after its "收到消息: " line.
  std::set<std::string> requests;
  for (int i = 0; i < kRequests; ++i) requests.insert(IssueCardForRoom(100 + i));
  std::vector<std::string> lines = LogLines(server.Log());
  int done = 0, received = 0;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (!HasTimeStamp(lines[i])) {
      ASSERT_GT(i, 0u) << lines[i];
      EXPECT_EQ(MessageOf(lines[i - 1]), "收到消息: ") << lines[i];
      EXPECT_EQ(requests.erase(lines[i]), 1u) << lines[i];
      continue;
    }
    done += MessageOf(lines[i]) == "完成一次操作";
    received += MessageOf(lines[i]) == "收到消息: ";
  }
  EXPECT_EQ(done, kRequests);
  EXPECT_EQ(received, kRequests);
  EXPECT_TRUE(requests.empty());

  EXPECT_EQ(ClientDbRows(server.ClientDbPath(),
                         "select count(distinct RoomNo), count(*) from T_Room"),
            (std::vector<TDbRow>{{"20", "20"}}));
  EXPECT_EQ(ClientDbRows(server.ClientDbPath(),
                         "select count(distinct RoomNo), count(*) from "
                         "T_IssueCardRecord where CardNo <> '0'"),
            (std::vector<TDbRow>{{"20", "20"}}));
}

}  // namespace
