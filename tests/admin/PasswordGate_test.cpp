// The administrator password check behind the prompt: the growing wait
// after wrong entries, their log lines, the move of a clear-text password
// to its hash, and what start-up says about a stored value.
#include "admin/PasswordGate.h"

#include <gtest/gtest.h>

#include <vector>

#include "admin/AdminPassword.h"
#include "base/IniFile.h"
#include "base/LogFile.h"
#include "base/SysOption.h"
#include "tests/support/TempDir.h"

namespace {

using namespace std::chrono_literals;

// The tests reach the options and the log through the globals SysOption and LogFile, so the
// fixture points both at objects of its own, with their files in a scratch folder.
class PasswordGateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Options = std::make_unique<TSysOption>(Dir.File("Option.ini"));
    SysOption = Options.get();
    Log = std::make_unique<TLogFile>(Dir.File("test.LOG"));
    LogFile = Log.get();
  }
  void TearDown() override {
    // The objects outlive TearDown, until the fixture is destroyed; clearing the globals first
    // leaves none dangling.
    SysOption = nullptr;
    LogFile = nullptr;
  }

  // A gate on a clock that only its own waits move.
  TPasswordGate Gate() {
    // Both callbacks capture the fixture, so a gate must not outlive it. A wait is noted in
    // seconds and moves Clock on, so no test really sleeps.
    return TPasswordGate([this] { return Clock; },
                         [this](TPasswordGate::TClock::duration wait) {
                           Waits.push_back(
                               std::chrono::duration_cast<std::chrono::seconds>(wait));
                           Clock += wait;
                         });
  }

  // Declared first and so destroyed last, after the options and the log whose files lie in it.
  TTempDir Dir;
  std::unique_ptr<TSysOption> Options;
  std::unique_ptr<TLogFile> Log;
  TPasswordGate::TClock::time_point Clock{};
  std::vector<std::chrono::seconds> Waits;
};

TEST_F(PasswordGateTest, DelayDoublesUpToHalfAMinute) {
  // Indexed by the number of failures: 0, then doubling from 1. Six failures would give 32, which
  // the cap turns into 30.
  const std::vector<int> expected = {0, 1, 2, 4, 8, 16, 30, 30, 30};
  for (int failures = 0; failures < 9; ++failures)
    EXPECT_EQ(DelayAfterFailures(failures).count(), expected[failures])
        << failures;
  // A count this high would overflow a plain doubling or shift.
  EXPECT_EQ(DelayAfterFailures(1000).count(), 30);
}

TEST_F(PasswordGateTest, EachWrongEntryMakesTheNextWaitLongerUntilARightOne) {
  SysOption->Password = HashAdminPassword("right one");
  TPasswordGate gate = Gate();
  EXPECT_FALSE(gate.Check("typed-A"));
  EXPECT_FALSE(gate.Check("typed-B"));
  EXPECT_FALSE(gate.Check("typed-C"));
  EXPECT_EQ(gate.PendingDelay(), 4s);
  Clock += 3s;  // time spent typing counts
  EXPECT_TRUE(gate.Check("right one"));
  EXPECT_FALSE(gate.Check("typed-D"));  // reset: no wait before this one
  // B waited 1 s and C 2 s. After three failures 4 s were due, 3 s had passed, so the right entry
  // waited 1 s. A and D had nothing to wait for and left no entry.
  EXPECT_EQ(Waits, (std::vector<std::chrono::seconds>{1s, 2s, 1s}));
  EXPECT_EQ(gate.FailuresInARow(), 1);

  const std::string log = ReadWholeFile(LogFile->FileName());
  EXPECT_NE(log.find("管理员密码输入错误（连续第 3 次），下一次输入须等待 4 秒"),
            std::string::npos)
      << log;
  for (const char* typed : {"typed-A", "typed-B", "typed-C", "typed-D"})
    EXPECT_EQ(log.find(typed), std::string::npos) << typed;
}

TEST_F(PasswordGateTest, ClearTextPasswordIsStoredAsItsHashOnFirstRightEntry) {
  WriteWholeFile(SysOption->FileName, "[SysOption]\r\nPassword=old plain\r\n");
  SysOption->Load();
  TPasswordGate gate = Gate();
  EXPECT_FALSE(gate.Check("old plai"));
  EXPECT_EQ(SysOption->Password, "old plain");  // a wrong entry moves nothing
  EXPECT_TRUE(gate.Check("old plain"));

  // A second object loads the file afresh, so this checks what was written and not only what is in
  // memory.
  TSysOption stored(SysOption->FileName);
  stored.Load();
  EXPECT_TRUE(IsValidPasswordHash(stored.Password)) << stored.Password;
  EXPECT_EQ(stored.Password, SysOption->Password);
  // The same password must still pass now that the stored value is a hash.
  EXPECT_TRUE(gate.Check("old plain"));
  EXPECT_EQ(ReadWholeFile(SysOption->FileName).find("old plain"),
            std::string::npos);
}

// Without a file there is no clear text on disk to replace, so a right entry must neither hash the
// value in memory nor create the file.
TEST_F(PasswordGateTest, InitialPasswordWithoutAFileIsNotWritten) {
  SysOption->Load();  // no Option.ini: the build's initial password
  EXPECT_TRUE(Gate().Check(InitialAdminPassword()));
  EXPECT_EQ(SysOption->Password, InitialAdminPassword());
  EXPECT_FALSE(std::filesystem::exists(SysOption->FileName));
}

TEST_F(PasswordGateTest, StoredValuesThatCannotServeAreReported) {
  struct TCase {
    std::string Stored;
    bool Fit;
  };
  // Spaces and UTF-8 text can serve; a damaged hash, an empty value, control characters and bytes
  // that are not UTF-8 cannot.
  const std::vector<TCase> cases = {
      {HashAdminPassword("x"), true},
      {"mirtel", true},
      {"门锁 密码", true},
      {"$argon2id$garbage", false},
      {"", false},
      {"pass\x01word", false},
      {"pass\x7f", false},
      {"\xff\xfe", false},
  };
  for (const TCase& c : cases) {
    const std::string problem = StoredPasswordProblem(c.Stored);
    EXPECT_EQ(problem.empty(), c.Fit) << c.Stored << ": " << problem;
    // The message must not reveal the stored value. The empty one is left out because find reports
    // an empty string in any text.
    if (!c.Stored.empty()) {
      EXPECT_EQ(problem.find(c.Stored), std::string::npos);
    }
  }
}

}  // namespace
