// The Windows encoder host under Wine: the same cards, replies, records and
// log lines as the Linux host; a hang or a crash in the DLL costs one
// request as it does there; no Wine process outlives lockbridge; the
// library's COM port reaches the device SerialDevice names.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <pty.h>
#include <signal.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <poll.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/ClientDbRows.h"
#include "tests/support/LogText.h"
#include "tests/support/ServerUnderTest.h"
#include "tests/support/WireClient.h"
#include "tests/wine/WineRun.h"

namespace {

constexpr int kCallSeconds = 3;
constexpr double kWireSeconds = 4 * kCallSeconds + 10;
const char kStoreOptions[] = "UseNativeDoorlockDb=1\nSaveDoorlockRecord=1\n";

std::string Deadline(int seconds) {
  return "EncoderTimeoutSeconds=" + std::to_string(seconds) + "\n";
}

// What a run of the card table left: each step's reply and the card on the
// encoder after it, the records, and the log from the first request on.
struct TOutcome {
  std::vector<std::string> Replies;
  std::vector<std::string> Cards;
  std::vector<TDbRow> Records;
  std::vector<std::string> LogMessages;
};

struct TStep {
  const char* Name;
  std::vector<std::string> SimFirst;  // encoder-sim before the request
  std::string Request;
};

const std::vector<TStep>& CardTable() {
  static const std::vector<TStep> steps = {
      {"issue on a blank card", {"put", "--serial", "4242"}, IssueCardForRoom(808) + '\0'},
      {"read it", {}, kReadCard},
      {"issue over a guest card", {}, IssueCardForRoom(809) + '\0'},
      {"erase it", {}, kEraseCard},
      {"erase a blank card", {}, kEraseCard},
      {"read without a card", {"take"}, kReadCard},
      {"issue without a card", {}, IssueCardForRoom(810) + '\0'},
  };
  return steps;
}

// The card's start time (now) and the card number made of it differ from
// run to run; everything else must not.
void Mask(std::string& text, const std::vector<std::string>& cards) {
  for (const std::string& card : cards) {
    if (card.size() != 29) continue;
    const std::string number = std::to_string(std::stoll(card.substr(3, 16)));
    for (const std::string& part : {card, number, card.substr(9, 10)})
      for (size_t at; (at = text.find(part)) != std::string::npos;)
        text.replace(at, part.size(), "<start>");
  }
}

TOutcome RunCardTable(bool windows) {
  TOutcome outcome;
  TServerSetup setup = HostSetup(windows, kStoreOptions + Deadline(kCallSeconds));
  setup.CopyClientDb = true;
  TServerUnderTest server(setup);
  GiveToServiceAccount(server);
  EXPECT_TRUE(server.Start()) << server.Stderr();
  for (const TStep& step : CardTable()) {
    if (!step.SimFirst.empty()) Sim(server, step.SimFirst);
    outcome.Replies.push_back(Exchange(server.Port(), step.Request, kWireSeconds).Bytes);
    outcome.Cards.push_back(CardOnEncoder(server));
  }
  EXPECT_EQ(server.Stop(), 0);
  outcome.Records = ClientDbRows(
      server.ClientDbPath(),
      "select RegisterId, CardNo, RoomNo, CardType, CheckOutTime, IsCopy, "
      "GuestName from T_IssueCardRecord order by rowid");
  bool requests = false;
  // From the first request to the listener's stop: the stop's own line
  // names each server's port.
  for (const std::string& message : LogMessages(server.Log())) {
    if (message == "接口监听服务器已经停止。") break;
    requests = requests || message.rfind("收到消息", 0) == 0;
    if (requests) outcome.LogMessages.push_back(message);
  }
  for (std::string& text : outcome.Replies) Mask(text, outcome.Cards);
  for (std::string& text : outcome.LogMessages) Mask(text, outcome.Cards);
  for (TDbRow& row : outcome.Records)
    for (std::string& field : row) Mask(field, outcome.Cards);
  for (std::string& card : outcome.Cards) Mask(card, {card});
  return outcome;
}

class WineHost : public testing::Test {
 protected:
  void SetUp() override { FPrefix = UseSharedWinePrefix(); }
  std::string FPrefix;
};

TEST_F(WineHost, CardsRepliesRecordsAndLogLinesAreTheLinuxHostsOnes) {
  const TOutcome linux = RunCardTable(false);
  const TOutcome windows = RunCardTable(true);
  ASSERT_EQ(linux.Replies.size(), CardTable().size());
  for (size_t i = 0; i < CardTable().size(); ++i) {
    SCOPED_TRACE(CardTable()[i].Name);
    EXPECT_EQ(windows.Replies[i], linux.Replies[i]);
    EXPECT_EQ(windows.Cards[i], linux.Cards[i]);
  }
  // The table did what it says, so that the comparison means something.
  EXPECT_NE(linux.Replies[0].find("<ResultCode>200</ResultCode>"), std::string::npos)
      << linux.Replies[0];
  EXPECT_EQ(linux.Cards[3], "blank");
  EXPECT_NE(linux.Replies[6].find("<ResultCode>500</ResultCode>"), std::string::npos)
      << linux.Replies[6];
  EXPECT_EQ(windows.Records, linux.Records);
  EXPECT_FALSE(linux.Records.empty());
  EXPECT_EQ(windows.LogMessages, linux.LogMessages);
  EXPECT_TRUE(NoWineProcessLeft(FPrefix));
}

struct TWineFault {
  const char* Name;
  const char* Op;     // encoder-sim's name of the call hit
  const char* Fault;  // hang or crash
  bool Read;          // a ReadCard request, else IssueCard
  const char* LogLine;
  bool Answered200 = false;  // an IssueCard whose erase failed still writes
};

class WineHostFault : public testing::TestWithParam<TWineFault> {
 protected:
  void SetUp() override { FPrefix = UseSharedWinePrefix(); }
  std::string FPrefix;
};

TEST_P(WineHostFault, RequestAnswered500WithinTheDeadlineAndTheNextServed) {
  const TWineFault& c = GetParam();
  TServerUnderTest server(HostSetup(true, Deadline(kCallSeconds)));
  GiveToServiceAccount(server);
  ASSERT_TRUE(server.Start()) << server.Stderr();
  Sim(server, {"put", "00100200324050112003005031100"});
  const std::string before = Exchange(server.Port(), kReadCard, kWireSeconds).Bytes;
  ASSERT_NE(before.find("<ResultCode>200</ResultCode>"), std::string::npos) << before;
  if (!c.Read) Sim(server, {"put"});

  Sim(server, {"fail", c.Op, c.Fault});
  const auto began = std::chrono::steady_clock::now();
  const TWireReply failed = Exchange(
      server.Port(), c.Read ? kReadCard : IssueCardForRoom(809) + '\0', kWireSeconds);
  const double took =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
  EXPECT_FALSE(failed.TimedOut);
  // A call's deadline, the restart, and for an issue the write after it.
  EXPECT_LT(took, 3 * kCallSeconds + 5.0);
  if (c.Answered200)
    EXPECT_NE(failed.Bytes.find("<ResultCode>200</ResultCode>"), std::string::npos)
        << failed.Bytes;
  else if (c.Read)
    EXPECT_EQ(failed.Bytes, DoorReply("500", "读卡失败", "0") + '\0');
  else
    EXPECT_EQ(failed.Bytes, DoorReply("500", "发卡失败", "0") + '\0');
  EXPECT_NE(server.Log().find(c.LogLine), std::string::npos) << server.Log();

  if (c.Read) {
    EXPECT_EQ(Exchange(server.Port(), kReadCard, kWireSeconds).Bytes, before);
  } else {
    Sim(server, {"put"});
    const TWireReply issued =
        Exchange(server.Port(), IssueCardForRoom(809) + '\0', kWireSeconds);
    EXPECT_NE(issued.Bytes.find("<ResultCode>200</ResultCode>"), std::string::npos)
        << issued.Bytes;
  }
  EXPECT_EQ(server.Stop(), 0);
  EXPECT_TRUE(NoWineProcessLeft(FPrefix)) << WineProcesses(FPrefix).size();
}

INSTANTIATE_TEST_SUITE_P(
    Faults, WineHostFault,
    testing::Values(
        TWineFault{"HangingWrite", "issue", "hang", false,
                   "encoder host: IssueCard timed out after 3 s; starting a new host"},
        TWineFault{"CrashingRead", "read", "crash", true,
                   "encoder host: ReadCard failed: the host exited with status 3; "
                   "starting a new host"},
        TWineFault{"HangingRead", "read", "hang", true,
                   "encoder host: ReadCard timed out after 3 s; starting a new host"},
        TWineFault{"HangingErase", "cancel", "hang", false,
                   "encoder host: CancelCard timed out after 3 s; starting a new host",
                   true}),
    [](const testing::TestParamInfo<TWineFault>& info) {
      return std::string(info.param.Name);
    });

TEST_F(WineHost, KillNineOfLockbridgeLeavesNoWineProcess) {
  TServerUnderTest server(HostSetup(true, Deadline(30)));
  GiveToServiceAccount(server);
  ASSERT_TRUE(server.Start()) << server.Stderr();
  Sim(server, {"put"});
  Sim(server, {"fail", "read", "hang"});
  std::thread client([&] { Exchange(server.Port(), kReadCard, 20); });
  EXPECT_TRUE(WaitUntil([&] { return CountMessages(server.Log(), "执行操作->") == 1; }));
  EXPECT_FALSE(WineProcesses(FPrefix).empty());
  server.Signal(SIGKILL);
  server.WaitForExit();
  EXPECT_TRUE(NoWineProcessLeft(FPrefix)) << WineProcesses(FPrefix).size();
  client.join();
}

// The far end of a pseudo-terminal pair plays the encoder: it answers each
// enquiry byte of the stand-in's serial mode with an acknowledgement.
class TSerialEncoder {
 public:
  TSerialEncoder() {
    if (openpty(&FMaster, &FSlave, nullptr, nullptr, nullptr) != 0)
      throw std::runtime_error("openpty failed");
    termios raw{};
    tcgetattr(FSlave, &raw);
    cfmakeraw(&raw);
    tcsetattr(FSlave, TCSANOW, &raw);
    FDevice = ttyname(FSlave);
    chmod(FDevice.c_str(), 0666);  // the service account opens it
    FThread = std::thread([this] { Answer(); });
  }
  ~TSerialEncoder() {
    FStop = true;
    FThread.join();
    close(FMaster);
    close(FSlave);
  }
  const std::string& Device() const { return FDevice; }
  int Enquiries() const { return FEnquiries; }

 private:
  void Answer() {
    while (!FStop) {
      pollfd in{FMaster, POLLIN, 0};
      if (poll(&in, 1, 50) <= 0) continue;
      char byte = 0;
      if (read(FMaster, &byte, 1) == 1 && byte == 0x05) {
        ++FEnquiries;
        const char ack = 0x06;
        (void)!write(FMaster, &ack, 1);
      }
    }
  }
  int FMaster = -1, FSlave = -1;
  std::string FDevice;
  std::atomic<bool> FStop{false};
  std::atomic<int> FEnquiries{0};
  std::thread FThread;
};

TEST_F(WineHost, TheLibrarysPortReachesSerialDevice) {
  TSerialEncoder encoder;
  setenv("ICDLL_SIM_SERIAL", "1", 1);
  TServerUnderTest server(HostSetup(
      true, "PortName=COM2\nSerialDevice=" + encoder.Device() + "\n" + Deadline(10)));
  GiveToServiceAccount(server);
  ASSERT_TRUE(server.Start()) << server.Stderr();
  EXPECT_NE(server.Stderr().find("encoder port COM2: opened"), std::string::npos)
      << server.Stderr();
  EXPECT_NE(server.Stderr().find("COM2 is " + encoder.Device()), std::string::npos)
      << server.Stderr();
  EXPECT_GE(encoder.Enquiries(), 1);
  EXPECT_EQ(server.Stop(), 0);
  unsetenv("ICDLL_SIM_SERIAL");
}

TEST_F(WineHost, WithoutAnAnswerOnTheSerialDeviceThePortDoesNotOpen) {
  TSerialEncoder encoder;  // stays silent: nobody reads COM1
  setenv("ICDLL_SIM_SERIAL", "1", 1);
  TServerUnderTest server(HostSetup(true, "SerialDevice=/dev/null\n" + Deadline(10)));
  GiveToServiceAccount(server);
  ASSERT_TRUE(server.Start()) << server.Stderr();
  EXPECT_NE(server.Stderr().find("encoder port COM1: COULD NOT BE OPENED"),
            std::string::npos)
      << server.Stderr();
  EXPECT_EQ(server.Stop(), 0);
  unsetenv("ICDLL_SIM_SERIAL");
}

TEST(WineRefusals, RootNeverRunsWineAndAMissingLoaderOrBadDllIsNamed) {
  struct TCase {
    const char* Name;
    std::string RunAs;
    std::string Library;  // copied as ICDLL.dll
    std::string Expected;
  };
  for (const TCase& c :
       {TCase{"as root", "", "ICDLL.dll", "lockbridge never runs Wine as root"},
        TCase{"a 32-bit DLL", "nobody", "ICDLL-i686.dll",
              "is 32-bit and needs Wine's 32-bit loader /usr/lib/wine/wine"},
        TCase{"not a DLL", "nobody", "libICDLL.so", "is not a Windows DLL (no MZ header)"}}) {
    SCOPED_TRACE(c.Name);
    // Where wine32 is installed the 32-bit DLL starts (or fails otherwise).
    if (c.Library == "ICDLL-i686.dll" && access("/usr/lib/wine/wine", X_OK) == 0)
      continue;
    TServerSetup setup = HostSetup(true, "");
    setup.RunAsUser = c.RunAs;
    setup.MoreFiles = {"lockbridge-encoder-host.exe", "lockbridge-encoder-host-i686.exe"};
    TServerUnderTest server(setup);
    std::filesystem::copy_file(BuiltProgram(c.Library), server.Dir().File("ICDLL.dll"));
    if (!c.RunAs.empty()) GiveToServiceAccount(server);
    server.Launch();
    EXPECT_EQ(server.WaitForExit(), 1);
    EXPECT_NE(server.Stderr().find(c.Expected), std::string::npos) << server.Stderr();
  }
}

// The first start with a Windows library makes the prefix in the state
// folder, says so, and still ends up serving; its Wine leaves with it.
TEST(WinePrefix, FirstStartPreparesANewPrefixInTheStateFolderAndSaysSo) {
  unsetenv("WINEPREFIX");
  TServerSetup setup = HostSetup(true, Deadline(kCallSeconds));
  setup.StartSeconds = 180;
  TServerUnderTest server(setup);
  GiveToServiceAccount(server);
  ASSERT_TRUE(server.Start()) << server.Stderr();
  const std::string prefix = server.Dir().File("wine") + "/";
  EXPECT_NE(server.Stderr().find("encoder host: preparing a new Wine prefix in " + prefix),
            std::string::npos)
      << server.Stderr();
  EXPECT_NE(server.Stderr().find("encoder host: the Wine prefix is ready after "),
            std::string::npos);
  Sim(server, {"put", "00100200324050112003005031100"});
  EXPECT_NE(Exchange(server.Port(), kReadCard, kWireSeconds).Bytes.find(
                "<ResultCode>200</ResultCode>"),
            std::string::npos);
  EXPECT_EQ(server.Stop(), 0);
  EXPECT_TRUE(NoWineProcessLeft(prefix));
  struct stat info {};
  ASSERT_EQ(stat(prefix.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);
}

}  // namespace
