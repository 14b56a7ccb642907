// The encoder library in lockbridge-encoder-host: a call that hangs or
// crashes costs that request only (500 with the operation's failure text),
// the next request is served by a new host, nothing queued is lost, a host
// that cannot start never makes a loop, and no host outlives lockbridge.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/EncoderFaults.h"
#include "tests/support/LogText.h"
#include "tests/support/ServerUnderTest.h"

namespace fs = std::filesystem;

namespace {

// The small deadline of these tests, and a wire time-out that covers a
// request making all its calls at it.
constexpr int kDeadline = 2;
constexpr double kWireSeconds = 4 * kDeadline + 10;

TServerSetup WithDeadline(int seconds) {
  TServerSetup setup;
  setup.DoorlockOptionLines =
      "EncoderTimeoutSeconds=" + std::to_string(seconds) + "\n";
  return setup;
}

// The processes running the host copied into dir.
std::vector<int> HostPids(const std::string& dir) {
  std::vector<int> pids;
  const fs::path host = fs::path(dir) / "lockbridge-encoder-host";
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::error_code unreadable;  // gone meanwhile, or a zombie
    const fs::path exe = fs::read_symlink(entry.path() / "exe", unreadable);
    if (!unreadable && exe == host) pids.push_back(std::stoi(name));
  }
  return pids;
}

// Whether process pid has ended: gone, or a zombie. A process being killed
// loses its exe link before its descriptors are closed, so only this says
// that its end of the channel is closed too.
bool Ended(int pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return true;
  const std::string::size_type end = line.rfind(')');  // after the name
  return end == std::string::npos || line.compare(end + 1, 3, " Z ") == 0;
}

bool NoHostLeft(const TServerUnderTest& server) {
  return WaitUntil([&] { return HostPids(server.Dir().Dir()).empty(); }, 10);
}

void Sim(const TServerUnderTest& server, const std::vector<std::string>& args) {
  const TProgramRun run = server.EncoderSim(args);
  ASSERT_EQ(run.ExitCode, 0) << run.Err;
}

// A guest card on the encoder, issued through the server.
std::string IssueGuestCard(const TServerUnderTest& server, int room) {
  Sim(server, {"put"});
  const TWireReply issued =
      Exchange(server.Port(), IssueCardForRoom(room) + '\0', kWireSeconds);
  EXPECT_NE(issued.Bytes.find("<ResultCode>200</ResultCode>"), std::string::npos)
      << issued.Bytes;
  const size_t at = issued.Bytes.find("<CardNo>");
  return at == std::string::npos
             ? ""
             : issued.Bytes.substr(at + 8, issued.Bytes.find('<', at + 8) - at - 8);
}

class EncoderHostFault : public testing::TestWithParam<TEncoderFault> {};

TEST_P(EncoderHostFault, RequestAnswered500AndTheNextServedNormally) {
  const TEncoderFault& c = GetParam();
  TServerUnderTest server(WithDeadline(kDeadline));
  ASSERT_TRUE(server.Start());
  const std::string cardNo = c.Read ? IssueGuestCard(server, 808) : "";
  if (!c.Read) Sim(server, {"put"});
  const std::vector<int> hostsBefore = HostPids(server.Dir().Dir());
  ASSERT_EQ(hostsBefore.size(), 1u);

  Sim(server, {"fail", c.Op, c.Fault});
  const std::string request =
      c.Read ? kReadCard : IssueCardForRoom(809) + '\0';
  const TWireReply failed = Exchange(server.Port(), request, kWireSeconds);
  EXPECT_FALSE(failed.TimedOut);
  if (c.Answered200)
    EXPECT_NE(failed.Bytes.find("<ResultCode>200</ResultCode>"), std::string::npos)
        << failed.Bytes;
  else if (c.Read)
    EXPECT_EQ(failed.Bytes, DoorReply("500", "读卡失败", "0") + '\0');
  else
    EXPECT_EQ(failed.Bytes, DoorReply("500", "发卡失败", "0") + '\0');
  EXPECT_NE(server.Log().find(EncoderFaultLogLine(c, server.Dir().File("libICDLL.so"),
                                                 kDeadline, "stopped by signal 11")),
            std::string::npos)
      << server.Log();

  // A new host serves the next request; the old one is gone.
  const std::vector<int> hostsAfter = HostPids(server.Dir().Dir());
  ASSERT_EQ(hostsAfter.size(), 1u);
  EXPECT_NE(hostsAfter[0], hostsBefore[0]);
  if (c.Read) {
    EXPECT_EQ(server.Send(kReadCard).Bytes,
              DoorReply("200", "读卡成功", cardNo) + '\0');
  } else {
    if (c.Answered200) Sim(server, {"put"});
    const TWireReply issued =
        Exchange(server.Port(), IssueCardForRoom(809) + '\0', kWireSeconds);
    EXPECT_NE(issued.Bytes.find("<ResultCode>200</ResultCode>"),
              std::string::npos)
        << issued.Bytes;
  }
  EXPECT_EQ(server.Stop(), 0);
  EXPECT_TRUE(NoHostLeft(server));
}

INSTANTIATE_TEST_SUITE_P(Faults, EncoderHostFault, testing::ValuesIn(EncoderFaults()),
                         [](const testing::TestParamInfo<TEncoderFault>& info) {
                           return std::string(info.param.Name);
                         });

TEST(EncoderHost, HostThatDiedBetweenCallsCostsNoRequest) {
  TServerUnderTest server(WithDeadline(kDeadline));
  ASSERT_TRUE(server.Start());
  const std::string cardNo = IssueGuestCard(server, 808);
  const std::vector<int> hosts = HostPids(server.Dir().Dir());
  ASSERT_EQ(hosts.size(), 1u);
  // SIGKILL, which no sanitizer's handler can turn into an exit status.
  kill(hosts[0], SIGKILL);
  ASSERT_TRUE(WaitUntil([&] { return Ended(hosts[0]); }));
  EXPECT_EQ(server.Send(kReadCard).Bytes,
            DoorReply("200", "读卡成功", cardNo) + '\0')
      << server.Log();
  // Between calls, or in the beep after the card (whose answer nobody
  // waits for) when the kill came first.
  EXPECT_NE(server.Log().find("the host stopped by signal 9"), std::string::npos)
      << server.Log();
  EXPECT_NE(server.Log().find("; starting a new host"), std::string::npos);
  EXPECT_EQ(server.Stop(), 0);
}

// The beep after a card is sent without waiting for its answer: hung, it
// costs the next request the deadline and a new host, never a card.
TEST(EncoderHost, AHangingBeepCostsTheNextRequestItsWaitNotItsAnswer) {
  TServerUnderTest server(WithDeadline(kDeadline));
  ASSERT_TRUE(server.Start());
  const std::string cardNo = IssueGuestCard(server, 808);
  Sim(server, {"fail", "beep", "hang"});
  EXPECT_EQ(Exchange(server.Port(), kReadCard, kWireSeconds).Bytes,
            DoorReply("200", "读卡成功", cardNo) + '\0');
  EXPECT_EQ(Exchange(server.Port(), kReadCard, kWireSeconds).Bytes,
            DoorReply("200", "读卡成功", cardNo) + '\0');
  EXPECT_NE(server.Log().find("encoder host: _beep of " + server.Dir().File("libICDLL.so") +
                              " timed out after 2 s; starting a new host"),
            std::string::npos)
      << server.Log();
  EXPECT_EQ(server.Stop(), 0);
  EXPECT_TRUE(NoHostLeft(server));
}

TEST(EncoderHost, RequestsQueuedBehindAHangAreAllServedByTheNewHost) {
  constexpr int kQueued = 20;
  TServerUnderTest server(WithDeadline(kDeadline));
  ASSERT_TRUE(server.Start());
  const std::string cardNo = IssueGuestCard(server, 808);
  Sim(server, {"fail", "read", "hang"});

  std::vector<TWireReply> replies(kQueued + 1);
  std::vector<std::thread> clients;
  clients.emplace_back(
      [&] { replies[0] = Exchange(server.Port(), kReadCard, 60); });
  // The first is with the host (its operation began) before the rest come.
  EXPECT_TRUE(WaitUntil(
      [&] { return CountMessages(server.Log(), "执行操作->") == 2; }));
  for (int i = 1; i <= kQueued; ++i)
    clients.emplace_back(
        [&, i] { replies[i] = Exchange(server.Port(), kReadCard, 60); });
  for (std::thread& client : clients) client.join();

  EXPECT_EQ(replies[0].Bytes, DoorReply("500", "读卡失败", "0") + '\0');
  for (int i = 1; i <= kQueued; ++i)
    EXPECT_EQ(replies[i].Bytes, DoorReply("200", "读卡成功", cardNo) + '\0') << i;
  EXPECT_EQ(CountMessages(server.Log(), "完成一次操作"), kQueued + 2);
  EXPECT_EQ(server.Stop(), 0);
}

TEST(EncoderHost, HostCrashingOnEveryStartNeitherSpinsNorStopsTheServer) {
  TServerSetup setup = WithDeadline(kDeadline);
  setup.EncoderLibrary = "tests/crashing-icdll/libICDLL.so";
  TServerUnderTest server(setup);
  ASSERT_TRUE(server.Start());
  // Requests spread over a few seconds, so that some come after a pause
  // ended and start the host again.
  for (int i = 0; i < 12; ++i) {
    EXPECT_EQ(server.Send(kReadCard).Bytes,
              DoorReply("500", "读卡失败", "0") + '\0') << i;
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
  }
  const TWireReply issue =
      Exchange(server.Port(), IssueCardForRoom(808) + '\0', kWireSeconds);
  EXPECT_NE(issue.Bytes.find("<ResultCode>500</ResultCode>"), std::string::npos)
      << issue.Bytes;
  EXPECT_TRUE(PortAccepts(server.Port()));

  // One line for the whole spell of failed starts, naming how it ended.
  const std::string log = server.Log();
  int spellLines = 0;
  for (const std::string& message : LogMessages(log))
    spellLines += message.rfind("encoder host: cannot start", 0) == 0;
  EXPECT_EQ(spellLines, 1) << log;
  EXPECT_NE(log.find("stopped by signal 11 while loading the library"),
            std::string::npos)
      << log;
  EXPECT_EQ(server.Stop(), 0);
  EXPECT_TRUE(NoHostLeft(server));
}

TEST(EncoderHost, SigtermWhileACallHangsStopsInTimeAndLeavesNoHost) {
  // A deadline far beyond the stop's wait: the stop itself must end it.
  TServerUnderTest server(WithDeadline(30));
  ASSERT_TRUE(server.Start());
  Sim(server, {"put"});
  Sim(server, {"fail", "issue", "hang"});
  std::thread client([&] {
    Exchange(server.Port(), IssueCardForRoom(808) + '\0', 40);
  });
  // The erase (of a blank card) is logged just before the write hangs.
  EXPECT_TRUE(WaitUntil([&] {
    return server.Log().find("注销卡失败") != std::string::npos;
  }));
  EXPECT_FALSE(HostPids(server.Dir().Dir()).empty());
  server.Stop();  // fails the test when it takes more than 10 s
  client.join();
  EXPECT_TRUE(NoHostLeft(server));
}

TEST(EncoderHost, KillNineOfLockbridgeLeavesNoHostEvenInAHangingCall) {
  for (const bool hanging : {false, true}) {
    SCOPED_TRACE(hanging ? "hanging call" : "idle host");
    TServerUnderTest server(WithDeadline(30));
    ASSERT_TRUE(server.Start());
    ASSERT_EQ(HostPids(server.Dir().Dir()).size(), 1u);
    std::thread client;
    if (hanging) {
      Sim(server, {"put"});
      Sim(server, {"fail", "read", "hang"});
      client = std::thread([&] { Exchange(server.Port(), kReadCard, 20); });
      EXPECT_TRUE(WaitUntil(
          [&] { return CountMessages(server.Log(), "执行操作->") == 1; }));
    }
    server.Signal(SIGKILL);
    server.WaitForExit();
    EXPECT_TRUE(NoHostLeft(server));
    if (client.joinable()) client.join();
  }
}

TEST(EncoderHost, MissingLibraryOrFunctionIsReportedAsInProcess) {
  struct TCase {
    const char* Name;
    bool Copy;
    const char* Library;
  };
  for (const TCase& c : {TCase{"missing library", false, "libICDLL.so"},
                         TCase{"missing function", true,
                               "tests/incomplete-icdll/libICDLL.so"}}) {
    SCOPED_TRACE(c.Name);
    std::string stderrOf[2];
    for (const bool inProcess : {false, true}) {
      TServerSetup setup;
      setup.CopyEncoderLibrary = c.Copy;
      setup.EncoderLibrary = c.Library;
      setup.DoorlockOptionLines = inProcess ? "EncoderInProcess=1\n" : "";
      TServerUnderTest server(setup);
      server.Launch();
      EXPECT_EQ(server.WaitForExit(), 1);
      std::string text = server.Stderr();
      // The scratch folder differs between the two servers.
      for (size_t at; (at = text.find(server.Dir().Dir())) != std::string::npos;)
        text.replace(at, server.Dir().Dir().size(), "DIR");
      stderrOf[inProcess] = text;
      EXPECT_TRUE(HostPids(server.Dir().Dir()).empty());
    }
    EXPECT_NE(stderrOf[0].find("libICDLL.so"), std::string::npos) << stderrOf[0];
    EXPECT_EQ(stderrOf[0], stderrOf[1]);
  }
}

// A library that opens its files by relative name finds them beside
// itself, whatever folder lockbridge was started from.
TEST(EncoderHost, TheHostWorksInTheLibrarysFolderNotLockbridgesOwn) {
  TTempDir elsewhere;
  TServerSetup setup = WithDeadline(kDeadline);
  setup.WorkingDirectory = elsewhere.Dir();
  TServerUnderTest server(setup);
  ASSERT_TRUE(server.Start());
  const std::vector<int> hosts = HostPids(server.Dir().Dir());
  ASSERT_EQ(hosts.size(), 1u);
  std::error_code gone;
  EXPECT_EQ(fs::read_symlink("/proc/" + std::to_string(hosts[0]) + "/cwd", gone),
            fs::path(server.Dir().Dir()).parent_path());
  EXPECT_NE(server.Stderr().find("working in " +
                                 fs::path(server.Dir().Dir()).parent_path().string()),
            std::string::npos)
      << server.Stderr();
  EXPECT_EQ(server.Stop(), 0);
}

TEST(EncoderHost, InProcessModeServesWithoutAHost) {
  TServerSetup setup;
  setup.DoorlockOptionLines = "EncoderInProcess=1\n";
  TServerUnderTest server(setup);
  ASSERT_TRUE(server.Start());
  const std::string cardNo = IssueGuestCard(server, 808);
  EXPECT_EQ(server.Send(kReadCard).Bytes,
            DoorReply("200", "读卡成功", cardNo) + '\0');
  EXPECT_TRUE(HostPids(server.Dir().Dir()).empty());
  EXPECT_EQ(server.Stop(), 0);
}

}  // namespace
