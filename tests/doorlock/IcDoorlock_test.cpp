// The IC door lock driver on the stand-in encoder: its log lines, beeps and
// answers.
#include "doorlock/IcDoorlock.h"

#include <sstream>

#include <gtest/gtest.h>

#include "base/Errors.h"
#include "base/LogFile.h"
#include "doorlock/Option.h"
#include "tests/support/SimulatedEncoder.h"
#include "tests/support/TimeAt.h"

namespace {

class IcDoorlockTest : public SimulatedEncoderTest {
 protected:
  void SetUp() override {
    SimulatedEncoderTest::SetUp();
    Log = std::make_unique<TLogFile>(Scratch.File("test.LOG"));
    LogFile = Log.get();
    Options = std::make_unique<TOption>(Scratch.File("Option.ini"));
    Options->PortName = "COM1";
    Option = Options.get();
    ASSERT_EQ(IcDll.OpenPort(0), 0);
  }
  void TearDown() override {
    LogFile = nullptr;
    Option = nullptr;
    SimulatedEncoderTest::TearDown();
  }

  // The messages logged so far, without their time stamps.
  std::vector<std::string> LogLines() const {
    std::vector<std::string> lines;
    std::istringstream in(ReadWholeFile(Log->FileName()));
    std::string line;
    while (std::getline(in, line)) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      lines.push_back(line.size() > 20 ? line.substr(20) : line);
    }
    return lines;
  }

  bool Issue(const std::string& building, const std::string& floor,
             const std::string& room, int64_t& cardNo) {
    const TDateTime start = At(2024, 5, 1, 12, 0), end = At(2024, 5, 2, 12, 0);
    return Driver.IssueCard("REG1", building, floor, room, "Guest", start,
                            start, end, end, false, cardNo);
  }

  using Lines = std::vector<std::string>;
  TIcDoorlock Driver;
  std::unique_ptr<TLogFile> Log;
  std::unique_ptr<TOption> Options;
};

TEST_F(IcDoorlockTest, OpenPortLogsThePortNameAndBeepsOnSuccess) {
  EXPECT_TRUE(Driver.OpenPort());
  EXPECT_EQ(Beeps(), "1");
  Options->PortName = "COM9";  // not a port the library knows
  EXPECT_FALSE(Driver.OpenPort());
  EXPECT_EQ(Beeps(), "1");
  EXPECT_EQ(LogLines(), (Lines{"串口打开成功: COM1", "串口打开失败: COM9"}));
}

TEST_F(IcDoorlockTest, IssueErasesWritesAndBeepsTwice) {
  ASSERT_EQ(Sim({"put", "an old guest card"}).ExitCode, 0);
  int64_t cardNo = -1;
  EXPECT_TRUE(Issue("8", "1", "1", cardNo));
  EXPECT_EQ(cardNo, 10012405011200);
  EXPECT_EQ(Show(), kCardText);
  EXPECT_EQ(Beeps(), "2");
  EXPECT_EQ(LogLines(),
            (Lines{"注销卡成功", "发卡成功,卡号为:10012405011200"}));
}

TEST_F(IcDoorlockTest, IssueOnACardThatCannotBeErasedStillWrites) {
  ASSERT_EQ(Sim({"put"}).ExitCode, 0);  // blank: erase answers 2
  int64_t cardNo = -1;
  EXPECT_TRUE(Issue("008", "001", "0123", cardNo));
  EXPECT_EQ(Show(), "0080011232405011200" "2405021200");
  EXPECT_EQ(Beeps(), "1");
  EXPECT_EQ(LogLines(),
            (Lines{"注销卡失败: 2", "发卡成功,卡号为:11232405011200"}));
}

TEST_F(IcDoorlockTest, IssueFailureLogsTheCodeAndKeepsCardNo) {
  const struct {
    const char* Setup;  // "none": no card; "closed": no open port
    Lines Expected;
  } cases[] = {
      {"none", {"注销卡失败: 1", "发卡失败1"}},
      {"closed", {"注销卡失败: 4", "发卡失败4"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Setup);
    std::filesystem::remove(Log->FileName());
    if (std::string(c.Setup) == "closed") {
      ASSERT_EQ(Sim({"put", "old"}).ExitCode, 0);
      ASSERT_TRUE(Driver.ClosePort());
    }
    int64_t cardNo = 42;
    EXPECT_FALSE(Issue("8", "1", "1", cardNo));
    EXPECT_EQ(cardNo, 42);
    EXPECT_EQ(Beeps(), "0");
    EXPECT_EQ(LogLines(), c.Expected);
  }
  EXPECT_EQ(Show(), "old");
}

// A code that is not a number, and one that does not fit the card's three
// digits (which would be cut into a key for another room), are refused
// alike: after the erase, nothing written, the reason logged.
TEST_F(IcDoorlockTest, CodeThatIsNotAThreeDigitNumberThrowsAfterTheErase) {
  const struct {
    const char *Building, *Floor, *Room, *Reason;
  } cases[] = {
      {"8", "1", "1A", "'1A' is not a valid integer value"},
      {"8", "-1", "1", "'-1' is not a valid integer value"},
      {"1", "8", "1201", "'1201' does not fit in three digits (at most 999)"},
      {"1000", "8", "1", "'1000' does not fit in three digits (at most 999)"},
      {"1", "0999000", "1", "'0999000' does not fit in three digits (at most 999)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.Building) + "|" + c.Floor + "|" + c.Room);
    std::filesystem::remove(Log->FileName());
    ASSERT_EQ(Sim({"put", "old"}).ExitCode, 0);
    int64_t cardNo = 42;
    EXPECT_THROW(Issue(c.Building, c.Floor, c.Room, cardNo), EConvertError);
    EXPECT_EQ(cardNo, 42);
    EXPECT_EQ(Show(), "blank");  // erased, nothing written
    EXPECT_EQ(LogLines(),
              (Lines{"注销卡成功", std::string("发卡失败: ") + c.Reason}));
  }
}

TEST_F(IcDoorlockTest, CodesUpTo999KeepTheirValueWithLeadingZeros) {
  ASSERT_EQ(Sim({"put"}).ExitCode, 0);
  int64_t cardNo = -1;
  EXPECT_TRUE(Issue("0001", "0808", "999", cardNo));
  EXPECT_EQ(Show(), "001808999" "2405011200" "2405021200");
}

TEST_F(IcDoorlockTest, ReadTakesTheCardNumberFromTheText) {
  ASSERT_EQ(Sim({"put", kCardText, "--serial", "99"}).ExitCode, 0);
  int64_t cardNo = -1;
  EXPECT_TRUE(Driver.ReadCard(cardNo));
  EXPECT_EQ(cardNo, 10012405011200);
  EXPECT_EQ(Beeps(), "1");

  ASSERT_EQ(Sim({"put"}).ExitCode, 0);
  EXPECT_FALSE(Driver.ReadCard(cardNo));
  EXPECT_EQ(cardNo, 10012405011200);
  EXPECT_EQ(LogLines(), (Lines{"读卡成功,卡号为:10012405011200", "读卡失败7"}));
}

TEST_F(IcDoorlockTest, EraseLogsAndBeepsOnSuccessOnly) {
  ASSERT_EQ(Sim({"put", kCardText}).ExitCode, 0);
  ASSERT_EQ(Sim({"fail", "cancel", "3"}).ExitCode, 0);
  EXPECT_FALSE(Driver.EraseCard());
  EXPECT_TRUE(Driver.EraseCard());
  EXPECT_EQ(Show(), "blank");
  EXPECT_EQ(Beeps(), "1");
  EXPECT_EQ(LogLines(), (Lines{"注销卡失败: 3", "注销卡成功"}));
}

TEST_F(IcDoorlockTest, ClosePortAnswersTrueEvenWithoutAnOpenPort) {
  EXPECT_TRUE(Driver.ClosePort());
  EXPECT_TRUE(Driver.ClosePort());
  EXPECT_EQ(LogLines(), Lines{});
}

// Without a bound library every call behaves as a port that cannot be
// reached, and nothing crashes.
TEST_F(IcDoorlockTest, UnboundLibraryAnswersAsCodeFour) {
  const TIcDllFunctions bound = IcDll;
  IcDll = TIcDllFunctions();
  int64_t cardNo = 42;
  EXPECT_FALSE(Driver.OpenPort());
  Driver.Beep();
  EXPECT_TRUE(Driver.ClosePort());
  EXPECT_FALSE(Issue("8", "1", "1", cardNo));
  EXPECT_FALSE(Driver.ReadCard(cardNo));
  EXPECT_EQ(cardNo, 42);
  IcDll = bound;
  EXPECT_EQ(LogLines(), (Lines{"串口打开失败: COM1", "注销卡失败: 4", "发卡失败4",
                               "读卡失败4"}));
}

TEST_F(IcDoorlockTest, ShowOptionFormRunsTheInstalledDialog) {
  Driver.ShowOptionForm();  // none installed: nothing happens
  int shown = 0;
  ShowDoorlockOptionDialog = [&shown]() { ++shown; };
  Driver.ShowOptionForm();
  ShowDoorlockOptionDialog = nullptr;
  EXPECT_EQ(shown, 1);
}

}  // namespace

// Whatever code the library answers, a non-zero one is a plain failure: one
// log line naming it, no beep, the card number untouched.
TEST_F(IcDoorlockTest, EveryLibraryFailureCodeIsAFalseAnswerAndOneLogLine) {
  const int codes[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 255};
  for (const int code : codes) {
    const std::string text = std::to_string(code);
    SCOPED_TRACE(text);
    ASSERT_EQ(Sim({"put", kCardText}).ExitCode, 0);
    std::filesystem::remove(Log->FileName());
    const int beepsBefore = std::stoi(Beeps());
    int64_t cardNo = 42;

    ASSERT_EQ(Sim({"fail", "read", text}).ExitCode, 0);
    EXPECT_FALSE(Driver.ReadCard(cardNo));
    ASSERT_EQ(Sim({"fail", "cancel", text}).ExitCode, 0);
    EXPECT_FALSE(Driver.EraseCard());
    // The erase before the issue succeeds; the write itself fails.
    ASSERT_EQ(Sim({"fail", "issue", text}).ExitCode, 0);
    EXPECT_FALSE(Issue("8", "1", "1", cardNo));

    EXPECT_EQ(cardNo, 42);
    // Only the successful erase before the issue beeped.
    EXPECT_EQ(std::stoi(Beeps()), beepsBefore + 1);
    EXPECT_EQ(LogLines(), (Lines{"读卡失败" + text, "注销卡失败: " + text,
                                 "注销卡成功", "发卡失败" + text}));
  }
}
