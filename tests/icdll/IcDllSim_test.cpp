// The stand-in encoder library, reached through the binding as the programs
// reach it.
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "tests/support/SimulatedEncoder.h"

namespace {

// Both helpers use a new TCardBuffer for each call, so bytes left by an earlier read cannot pass
// for the result of a later one.
class StandInLibrary : public SimulatedEncoderTest {
 protected:
  uint8_t Issue(const std::string& text) {
    TCardBuffer buffer;
    buffer.SetText(text);
    return IcDll.IssueCard(buffer.Data(), 0);
  }
  // The text is copied out whatever the code is, so callers must look at the code before they rely
  // on it.
  uint8_t Read(std::string& text, int32_t& number, int32_t capacity = 255) {
    TCardBuffer buffer;
    const uint8_t code = IcDll.ReadCard(buffer.Data(), capacity, &number);
    text = buffer.Text();
    return code;
  }
};

TEST_F(StandInLibrary, BindsAllSixFunctions) {
  EXPECT_TRUE(IcDll.OpenPort && IcDll.ClosePort && IcDll.Beep &&
              IcDll.IssueCard && IcDll.ReadCard && IcDll.CancelCard);
}

TEST_F(StandInLibrary, OpenPortAcceptsPortsZeroToFifteen) {
  // Both ends of the range are accepted, and the first number beyond each end is answered with 2.
  EXPECT_EQ(IcDll.OpenPort(0), 0);
  EXPECT_EQ(IcDll.OpenPort(15), 0);
  EXPECT_EQ(IcDll.OpenPort(-1), 2);
  EXPECT_EQ(IcDll.OpenPort(16), 2);
  EXPECT_EQ(IcDll.ClosePort(), 0);
  EXPECT_EQ(IcDll.ClosePort(), 0);  // also when none is open
}

TEST_F(StandInLibrary, OpenPortCreatesTheStateDirectoryOrAnswersOne) {
  const std::string nested = Scratch.File("a/b/c");
  // The variable is read again on opening: each change in this test takes effect without binding
  // the library anew.
  setenv("ICDLL_SIM_DIR", nested.c_str(), 1);
  EXPECT_EQ(IcDll.OpenPort(0), 0);
  EXPECT_TRUE(std::filesystem::is_directory(nested));

  // A file where the directory should be: the state cannot be kept.
  WriteWholeFile(Scratch.File("plainfile"), "x");
  setenv("ICDLL_SIM_DIR", Scratch.File("plainfile").c_str(), 1);
  EXPECT_EQ(IcDll.OpenPort(0), 1);
  // No directory can be created below a plain file, so this fails on the way down rather than at
  // the last step.
  setenv("ICDLL_SIM_DIR", Scratch.File("plainfile/below").c_str(), 1);
  EXPECT_EQ(IcDll.OpenPort(0), 1);
}

TEST_F(StandInLibrary, WithoutAnOpenPortCardCallsAnswerFour) {
  // With a card in place, the 4 below comes from the closed port; a missing card would be answered
  // with 1.
  ASSERT_EQ(Sim({"put", kCardText}).ExitCode, 0);
  std::string text;
  int32_t number = 0;
  EXPECT_EQ(Issue(kCardText), 4);
  EXPECT_EQ(Read(text, number), 4);
  EXPECT_EQ(IcDll.CancelCard(), 4);

  // A refused OpenPort leaves no port open either.
  EXPECT_EQ(IcDll.OpenPort(16), 2);
  EXPECT_EQ(IcDll.CancelCard(), 4);
  ASSERT_EQ(IcDll.OpenPort(0), 0);
  IcDll.ClosePort();
  EXPECT_EQ(IcDll.CancelCard(), 4);
  // None of the refused calls touched the card.
  EXPECT_EQ(Show(), kCardText);
}

// Each card function against each kind of card on the encoder.
TEST_F(StandInLibrary, AnswersByTheCardOnTheEncoder) {
  // A blank card takes a text but reads as 7 and cannot be cancelled (2). A written card refuses a
  // second text with 6 and keeps the old one; cancelling turns it blank, after which it could be
  // issued again. Without a card each call gives 1.
  const struct {
    const char* Put;  // nullptr: no card; "": a blank card
    const char* Op;
    uint8_t Code;
    const char* ShownAfter;
  } cases[] = {
      {nullptr, "issue", 1, "none"},   {nullptr, "read", 1, "none"},
      {nullptr, "cancel", 1, "none"},  {"", "issue", 0, kCardText},
      {"", "read", 7, "blank"},        {"", "cancel", 2, "blank"},
      {"old", "issue", 6, "old"},      {"old", "read", 0, "old"},
      {"old", "cancel", 0, "blank"},
  };
  // Opened once for all cases. The tool changes the card behind the library's back, so each call
  // has to look at the stored state again.
  ASSERT_EQ(IcDll.OpenPort(0), 0);
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.Put ? c.Put : "(none)") + " / " + c.Op);
    if (!c.Put) ASSERT_EQ(Sim({"take"}).ExitCode, 0);
    else if (!*c.Put) ASSERT_EQ(Sim({"put", "--serial", "4711"}).ExitCode, 0);
    else ASSERT_EQ(Sim({"put", c.Put, "--serial", "4711"}).ExitCode, 0);

    const std::string op = c.Op;
    std::string text;
    int32_t number = 0;
    uint8_t code = 0;
    if (op == "issue") code = Issue(kCardText);
    if (op == "read") code = Read(text, number);
    if (op == "cancel") code = IcDll.CancelCard();
    EXPECT_EQ(code, c.Code);
    EXPECT_EQ(Show(), c.ShownAfter);
    if (op == "read" && c.Put) {
      EXPECT_EQ(number, 4711);  // also for a blank card
    }
    if (op == "read" && code == 0) {
      EXPECT_EQ(text, c.Put);
    }
  }
}

TEST_F(StandInLibrary, ReadDeliversTheWrittenBytesWithinTheCapacity) {
  ASSERT_EQ(IcDll.OpenPort(0), 0);
  ASSERT_EQ(Sim({"put"}).ExitCode, 0);
  // The length is given because the text contains a zero byte, at which a plain C string would
  // end: a, blank, b, line feed, zero, c and 0xff make 7.
  const std::string odd = std::string("a b\n\0c\xff", 7);
  ASSERT_EQ(Issue(odd), 0);
  std::string text;
  int32_t number = 0;
  ASSERT_EQ(Read(text, number), 0);
  EXPECT_EQ(text, odd);

  // A small capacity shortens the text without an error: 3 gives the first three of the seven
  // bytes, and 0 gives none, still with code 0.
  ASSERT_EQ(Read(text, number, 3), 0);
  EXPECT_EQ(text, "a b");
  ASSERT_EQ(Read(text, number, 0), 0);
  EXPECT_EQ(text, "");

  // A full 255-byte text is kept whole.
  ASSERT_EQ(Sim({"put", std::string(255, '7')}).ExitCode, 0);
  ASSERT_EQ(Read(text, number), 0);
  EXPECT_EQ(text, std::string(255, '7'));
}

TEST_F(StandInLibrary, ArmedFailureAnswersOnceWithoutOtherEffect) {
  ASSERT_EQ(Sim({"put"}).ExitCode, 0);  // a blank card
  ASSERT_EQ(Sim({"fail", "open", "1"}).ExitCode, 0);
  EXPECT_EQ(IcDll.OpenPort(0), 1);
  EXPECT_EQ(IcDll.CancelCard(), 4);  // the failed open opened nothing
  // The armed failure was used up by the first open, so the same call now succeeds.
  ASSERT_EQ(IcDll.OpenPort(0), 0);

  ASSERT_EQ(Sim({"fail", "issue", "5"}).ExitCode, 0);
  EXPECT_EQ(Issue(kCardText), 5);
  EXPECT_EQ(Show(), "blank");
  EXPECT_EQ(Issue(kCardText), 0);

  ASSERT_EQ(Sim({"fail", "read", "9"}).ExitCode, 0);
  TCardBuffer buffer;
  // Starts at a value of its own, so finding -1 afterwards shows that the failed read did not
  // write the number.
  int32_t number = -1;
  EXPECT_EQ(IcDll.ReadCard(buffer.Data(), 255, &number), 9);
  EXPECT_EQ(buffer.Text(), "");
  EXPECT_EQ(number, -1);
  std::string text;
  EXPECT_EQ(Read(text, number), 0);
  EXPECT_EQ(text, kCardText);

  ASSERT_EQ(Sim({"fail", "cancel", "3"}).ExitCode, 0);
  EXPECT_EQ(IcDll.CancelCard(), 3);
  EXPECT_EQ(Show(), kCardText);
  EXPECT_EQ(IcDll.CancelCard(), 0);
  EXPECT_EQ(Show(), "blank");
}

TEST_F(StandInLibrary, EachPortIsAnEncoderOfItsOwn) {
  ASSERT_EQ(Sim({"--port", "3", "put", kCardText}).ExitCode, 0);
  std::string text;
  int32_t number = 0;
  ASSERT_EQ(IcDll.OpenPort(0), 0);
  // The card lies on port 3, so port 0 answers as an empty encoder.
  EXPECT_EQ(Read(text, number), 1);
  // Moves from port 0 to port 3 without a ClosePort between them.
  ASSERT_EQ(IcDll.OpenPort(3), 0);
  EXPECT_EQ(Read(text, number), 0);
  EXPECT_EQ(text, kCardText);
  EXPECT_EQ(IcDll.Beep(), 0);
  EXPECT_EQ(Sim({"--port", "3", "beeps"}).Out, "1");
  // Beeps asks about port 0, which must not have counted the beep of port 3.
  EXPECT_EQ(Beeps(), "0");
}

// Several processes sounding the buzzer at once: the file lock keeps every
// one of their read-modify-writes.
TEST_F(StandInLibrary, ChangesFromSeveralProcessesAreAllKept) {
  ASSERT_EQ(IcDll.OpenPort(0), 0);
  constexpr int kProcesses = 4, kBeepsEach = 50;
  std::vector<pid_t> children;
  for (int p = 0; p < kProcesses; ++p) {
    // Each child inherits the port opened above and goes straight to beeping.
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      int failures = 0;
      for (int i = 0; i < kBeepsEach; ++i) failures += IcDll.Beep() != 0;
      // Leaves without running exit handlers or flushing output buffers copied from the parent,
      // and never returns into the test framework. The exit status is the child's only report, as
      // an expectation failing here would not reach the parent.
      _exit(failures == 0 ? 0 : 1);
    }
    children.push_back(pid);
  }
  for (pid_t pid : children) {
    int status = 0;
    // All children must have ended before the count is read, or beeps still to come would be
    // missing from it.
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  // 4 processes with 50 beeps each make 200; two overlapping changes that started from the same
  // count would leave less.
  EXPECT_EQ(Beeps(), std::to_string(kProcesses * kBeepsEach));
}

}  // namespace
