// The Windows encoder hosts under Wine, 64-bit and 32-bit: the same cards,
// replies, records and log lines as the Linux host; a hang or a crash in
// the DLL costs one request as it does there (the same table of faults),
// and so does a message box; no Wine process outlives lockbridge; the
// library's COM port reaches the device SerialDevice names; the vendor's
// folder is where the library's helper DLLs and settings files are found,
// and nowhere else.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <pty.h>
#include <pwd.h>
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
#include <tuple>
#include <vector>

#include "tests/support/ClientDbRows.h"
#include "tests/support/EncoderFaults.h"
#include "tests/support/LogText.h"
#include "tests/support/ServerUnderTest.h"
#include "tests/support/WireClient.h"
#include "tests/support/TempDir.h"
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

TOutcome RunCardTable(TEncoderHost host) {
  TOutcome outcome;
  TServerSetup setup = HostSetup(host, kStoreOptions + Deadline(kCallSeconds));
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

// The Windows hosts, each case through both; the 32-bit one skipped only
// where the kernel runs no 32-bit code.
const TEncoderHost kWindowsHosts[] = {TEncoderHost::Windows64, TEncoderHost::Windows32};

std::string LibraryPath(const TServerUnderTest& server, TEncoderHost host) {
  return server.Dir().File(StandInDll(host));
}

class WineHost : public testing::Test {
 protected:
  void SetUp() override { FPrefix = UseSharedWinePrefix(); }
  std::string FPrefix;
};

TEST_F(WineHost, CardsRepliesRecordsAndLogLinesAreTheLinuxHostsOnes) {
  const TOutcome linux = RunCardTable(TEncoderHost::Linux);
  ASSERT_EQ(linux.Replies.size(), CardTable().size());
  // The table did what it says, so that the comparison means something.
  EXPECT_NE(linux.Replies[0].find("<ResultCode>200</ResultCode>"), std::string::npos)
      << linux.Replies[0];
  EXPECT_EQ(linux.Cards[3], "blank");
  EXPECT_NE(linux.Replies[6].find("<ResultCode>500</ResultCode>"), std::string::npos)
      << linux.Replies[6];
  EXPECT_FALSE(linux.Records.empty());
  const std::string no32 = WhyNo32BitCode();
  for (const TEncoderHost host : kWindowsHosts) {
    SCOPED_TRACE(HostName(host));
    if (host == TEncoderHost::Windows32 && !no32.empty()) {
      std::cout << "the 32-bit host is left out: " << no32 << std::endl;
      continue;
    }
    const TOutcome windows = RunCardTable(host);
    ASSERT_EQ(windows.Replies.size(), CardTable().size());
    for (size_t i = 0; i < CardTable().size(); ++i) {
      SCOPED_TRACE(CardTable()[i].Name);
      EXPECT_EQ(windows.Replies[i], linux.Replies[i]);
      EXPECT_EQ(windows.Cards[i], linux.Cards[i]);
    }
    EXPECT_EQ(windows.Records, linux.Records);
    EXPECT_EQ(windows.LogMessages, linux.LogMessages);
    EXPECT_TRUE(NoWineProcessLeft(FPrefix));
  }
}

// A test of one Windows host; the 32-bit one is skipped where the kernel
// runs no 32-bit code, saying so. GTEST_SKIP returns from the function it
// is written in, so it must stand in the test's own body.
#define SKIP_WITHOUT_32_BIT_CODE(host)                                  \
  if (const std::string why = WhyHostCannotRun(host); !why.empty()) \
  GTEST_SKIP() << why

template <typename TParam>
class WindowsHostTest : public testing::TestWithParam<TParam> {
 protected:
  // Empty when host can run here, else why not.
  static std::string WhyHostCannotRun(TEncoderHost host) {
    return host == TEncoderHost::Windows32 ? WhyNo32BitCode() : "";
  }
  void SetUp() override { FPrefix = UseSharedWinePrefix(); }
  // Starts server and reads a guest card through it: the reply.
  static std::string StartAndReadACard(TServerUnderTest& server) {
    GiveToServiceAccount(server);
    if (!server.Start()) {
      ADD_FAILURE() << server.Stderr();
      return "";
    }
    Sim(server, {"put", "00100200324050112003005031100"});
    return Exchange(server.Port(), kReadCard, kWireSeconds).Bytes;
  }
  std::string FPrefix;
};

class WineHostFault
    : public WindowsHostTest<std::tuple<TEncoderHost, TEncoderFault>> {};

TEST_P(WineHostFault, RequestAnswered500WithinTheDeadlineAndTheNextServed) {
  const TEncoderHost host = std::get<0>(GetParam());
  const TEncoderFault& c = std::get<1>(GetParam());
  SKIP_WITHOUT_32_BIT_CODE(host);
  TServerUnderTest server(HostSetup(host, Deadline(kCallSeconds)));
  const std::string before = StartAndReadACard(server);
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
  // The Windows host ends itself on a crash, with its own status.
  EXPECT_NE(server.Log().find(EncoderFaultLogLine(c, LibraryPath(server, host),
                                                 kCallSeconds, "exited with status 3")),
            std::string::npos)
      << server.Log();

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
    testing::Combine(testing::ValuesIn(kWindowsHosts), testing::ValuesIn(EncoderFaults())),
    [](const testing::TestParamInfo<std::tuple<TEncoderHost, TEncoderFault>>& info) {
      return std::string(HostName(std::get<0>(info.param))) +
             std::get<1>(info.param).Name;
    });

class WineHosts : public WindowsHostTest<TEncoderHost> {};

// Nobody is there to press a button: the box is answered at once, its
// words reach the log, the call fails as the library then answers it, and
// the next card is served by the same host.
TEST_P(WineHosts, AMessageBoxIsAnsweredAtOnceLoggedAndTheNextCardServed) {
  const TEncoderHost host = GetParam();
  SKIP_WITHOUT_32_BIT_CODE(host);
  TServerUnderTest server(HostSetup(host, Deadline(kCallSeconds)));
  const std::string before = StartAndReadACard(server);
  ASSERT_NE(before.find("<ResultCode>200</ResultCode>"), std::string::npos) << before;

  Sim(server, {"fail", "read", "dialog"});
  const auto began = std::chrono::steady_clock::now();
  const TWireReply failed = Exchange(server.Port(), kReadCard, kWireSeconds);
  const double took =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
  EXPECT_EQ(failed.Bytes, DoorReply("500", "读卡失败", "0") + '\0');
  EXPECT_LT(took, kCallSeconds);  // answered, not timed out
  const std::string library = LibraryPath(server, host);
  const std::string log = server.Log();
  EXPECT_NE(log.find("encoder host: " + library + ", in ReadCard, showed a message box "
                     "(\"ICDLL\": \"Encoder not responding, check the cable\"), "
                     "answered Cancel"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("encoder host: " + library + ", in ReadCard, showed a message box "
                     "(\"ICDLL\": \"编码器无响应\"), answered OK"),
            std::string::npos)
      << log;
  EXPECT_EQ(log.find("starting a new host"), std::string::npos) << log;
  EXPECT_EQ(Exchange(server.Port(), kReadCard, kWireSeconds).Bytes, before);
  EXPECT_EQ(server.Stop(), 0);
  EXPECT_TRUE(NoWineProcessLeft(FPrefix)) << WineProcesses(FPrefix).size();
}

TEST_P(WineHosts, KillNineOfLockbridgeLeavesNoWineProcess) {
  SKIP_WITHOUT_32_BIT_CODE(GetParam());
  TServerUnderTest server(HostSetup(GetParam(), Deadline(30)));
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

TEST_P(WineHosts, TheLibrarysPortReachesSerialDevice) {
  SKIP_WITHOUT_32_BIT_CODE(GetParam());
  TSerialEncoder encoder;
  setenv("ICDLL_SIM_SERIAL", "1", 1);
  TServerUnderTest server(HostSetup(
      GetParam(), "PortName=COM2\nSerialDevice=" + encoder.Device() + "\n" + Deadline(10)));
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

TEST_P(WineHosts, WithoutAnAnswerOnTheSerialDeviceThePortDoesNotOpen) {
  SKIP_WITHOUT_32_BIT_CODE(GetParam());
  TSerialEncoder encoder;  // stays silent: nobody reads COM1
  setenv("ICDLL_SIM_SERIAL", "1", 1);
  TServerUnderTest server(
      HostSetup(GetParam(), "SerialDevice=/dev/null\n" + Deadline(10)));
  GiveToServiceAccount(server);
  ASSERT_TRUE(server.Start()) << server.Stderr();
  EXPECT_NE(server.Stderr().find("encoder port COM1: COULD NOT BE OPENED"),
            std::string::npos)
      << server.Stderr();
  EXPECT_EQ(server.Stop(), 0);
  unsetenv("ICDLL_SIM_SERIAL");
}

// A vendor's SDK as it comes: the library imports a helper DLL that sits
// beside it and reads a settings file by relative name. Both are found in
// the library's folder; the same files in lockbridge's working directory
// are not used (a planted DLL there would run as the service account).
TEST_P(WineHosts, TheVendorsFolderIsTheLibrarysHome) {
  const TEncoderHost host = GetParam();
  SKIP_WITHOUT_32_BIT_CODE(host);
  struct TCase {
    const char* Name;
    bool HelperBeside;    // vdep.dll beside the library, else in the working directory
    bool SettingsBeside;  // vendor.ini likewise
    bool HelperWritable;  // vdep.dll writable by others
    const char* Expected;  // in standard error
    bool Starts;
  };
  const TCase cases[] = {
      {"helper DLL and settings file beside the library", true, true, false,
       "encoder port COM1: opened", true},
      {"the helper DLL only in lockbridge's working directory", false, true, false,
       "it needs vdep.dll, which is neither beside it nor a Windows DLL: put the "
       "vendor's vdep.dll in the library's folder",
       false},
      {"the settings file only in lockbridge's working directory", true, false, false,
       "encoder port COM1: COULD NOT BE OPENED", true},
      {"a helper DLL beside it that others can write", true, true, true,
       "vdep.dll, beside ", false},
  };
  const passwd* account = getpwnam("nobody");
  ASSERT_NE(account, nullptr);
  const std::string built = BuiltProgram(
      std::string("tests/wine-vendor/") +
      (host == TEncoderHost::Windows32 ? "i686" : "x86_64") + "/");
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TTempDir elsewhere;  // lockbridge's working directory
    TServerSetup setup = HostSetup(host, "");
    setup.DoorlockOptionLines = "EncoderLibrary=vendor/VENDOR.dll\n" + Deadline(kCallSeconds);
    setup.WorkingDirectory = elsewhere.Dir();
    TServerUnderTest server(setup);
    const std::string vendor = server.Dir().File("vendor") + "/";
    std::filesystem::create_directory(vendor);
    std::filesystem::copy_file(built + "VENDOR.dll", vendor + "VENDOR.dll");
    std::filesystem::copy_file(built + "vdep.dll",
                               (c.HelperBeside ? vendor : elsewhere.Dir()) + "vdep.dll");
    WriteWholeFile((c.SettingsBeside ? vendor : elsewhere.Dir()) + "vendor.ini",
                   "[Encoder]\r\nPort=COM1\r\n");
    GiveToServiceAccount(server);
    chmod(vendor.c_str(), 0755);
    if (c.HelperWritable) chmod((vendor + "vdep.dll").c_str(), 0666);
    ASSERT_EQ(chown(elsewhere.Dir().c_str(), account->pw_uid, account->pw_gid), 0);
    if (c.Starts) {
      ASSERT_TRUE(server.Start()) << server.Stderr();
      EXPECT_NE(server.Stderr().find(c.Expected), std::string::npos) << server.Stderr();
      if (c.SettingsBeside) {
        const std::string read = Exchange(server.Port(), kReadCard, kWireSeconds).Bytes;
        EXPECT_NE(read.find("<ResultCode>200</ResultCode>"), std::string::npos) << read;
      }
      EXPECT_EQ(server.Stop(), 0);
    } else {
      server.Launch();
      EXPECT_EQ(server.WaitForExit(), 1);
      EXPECT_NE(server.Stderr().find(c.Expected), std::string::npos) << server.Stderr();
      EXPECT_NE(server.Stderr().find(vendor + "VENDOR.dll"), std::string::npos)
          << server.Stderr();
    }
    EXPECT_TRUE(NoWineProcessLeft(FPrefix)) << WineProcesses(FPrefix).size();
  }
}

INSTANTIATE_TEST_SUITE_P(Hosts, WineHosts, testing::ValuesIn(kWindowsHosts),
                         [](const testing::TestParamInfo<TEncoderHost>& info) {
                           return std::string(HostName(info.param));
                         });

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
    TServerSetup setup = HostSetup(TEncoderHost::Windows64, "");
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
  TServerSetup setup = HostSetup(TEncoderHost::Windows64, Deadline(kCallSeconds));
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
