// The encoder-sim tool: its commands, its state directory and its usage
// errors.
#include <filesystem>

#include <gtest/gtest.h>

#include "tests/support/SimulatedEncoder.h"

namespace {

using EncoderSim = SimulatedEncoderTest;

TEST_F(EncoderSim, CommandsRoundTrip) {
  EXPECT_EQ(Show(), "none");  // also before the directory exists
  EXPECT_EQ(Beeps(), "0");
  EXPECT_EQ(Sim({"put"}).ExitCode, 0);
  EXPECT_EQ(Show(), "blank");
  EXPECT_EQ(Sim({"put", "Room 101 \xE6\x88\xBF", "--serial", "5"}).ExitCode, 0);
  EXPECT_EQ(Show(), "Room 101 \xE6\x88\xBF");
  EXPECT_EQ(Sim({"--port", "2", "show"}).Out, "none");
  EXPECT_EQ(Sim({"put", "--", "--not-an-option"}).ExitCode, 0);
  EXPECT_EQ(Show(), "--not-an-option");
  EXPECT_EQ(Sim({"take"}).ExitCode, 0);
  EXPECT_EQ(Show(), "none");
  EXPECT_EQ(Sim({"fail", "read", "255"}).ExitCode, 0);

  // What was put is what the library reads, serial number included.
  ASSERT_EQ(Sim({"put", "1234", "--serial", "4000000000"}).ExitCode, 0);
  ASSERT_EQ(IcDll.OpenPort(0), 0);
  TCardBuffer buffer;
  int32_t number = 0;
  EXPECT_EQ(IcDll.ReadCard(buffer.Data(), 255, &number), 255);
  EXPECT_EQ(IcDll.ReadCard(buffer.Data(), 255, &number), 0);
  EXPECT_EQ(buffer.Text(), "1234");
  EXPECT_EQ(static_cast<uint32_t>(number), 4000000000u);
  EXPECT_EQ(IcDll.Beep(), 0);
  EXPECT_EQ(Beeps(), "1");
}

// A hang or crash is stored like a result code and replaced by the next
// failure armed for the same call (what they do is shown end to end, in
// the encoder host's tests: here they would stop the test itself).
TEST_F(EncoderSim, HangAndCrashAreArmedLikeResultCodes) {
  EXPECT_EQ(Sim({"fail", "read", "hang"}).ExitCode, 0);
  EXPECT_EQ(Sim({"fail", "issue", "crash"}).ExitCode, 0);
  const std::string state = ReadWholeFile(StateDir() + "port0.state");
  EXPECT_NE(state.find("fail read hang\n"), std::string::npos) << state;
  EXPECT_NE(state.find("fail issue crash\n"), std::string::npos) << state;
  EXPECT_EQ(Show(), "none");  // the state file still reads

  // The Linux library has no message boxes: its dialog fault is a 4.
  EXPECT_EQ(Sim({"fail", "cancel", "dialog"}).ExitCode, 0);
  EXPECT_NE(ReadWholeFile(StateDir() + "port0.state").find("fail cancel dialog\n"),
            std::string::npos);
  ASSERT_EQ(IcDll.OpenPort(0), 0);
  EXPECT_EQ(IcDll.CancelCard(), 4);

  EXPECT_EQ(Sim({"fail", "read", "3"}).ExitCode, 0);
  EXPECT_EQ(Sim({"fail", "issue", "0"}).ExitCode, 0);
  ASSERT_EQ(IcDll.OpenPort(0), 0);
  TCardBuffer buffer;
  int32_t number = 0;
  EXPECT_EQ(IcDll.ReadCard(buffer.Data(), 255, &number), 3);
  EXPECT_EQ(IcDll.IssueCard(buffer.Data(), 0), 0);
}

TEST_F(EncoderSim, FreshCardsGetNonzeroSerials) {
  ASSERT_EQ(IcDll.OpenPort(0), 0);
  for (int i = 0; i < 5; ++i) {
    ASSERT_EQ(Sim({"put"}).ExitCode, 0);
    TCardBuffer buffer;
    int32_t number = 0;
    ASSERT_EQ(IcDll.ReadCard(buffer.Data(), 255, &number), 7);
    EXPECT_NE(number, 0);
  }
}

TEST_F(EncoderSim, BadUsageExitsTwoWithAMessage) {
  const std::vector<std::vector<std::string>> cases = {
      {},
      {"dance"},
      {"show", "extra"},
      {"put", "a", "b"},
      {"put", std::string(256, 'x')},
      {"take", "--serial", "3"},
      {"put", "--serial", "0"},
      {"put", "--serial", "-1"},
      {"put", "--serial", "4294967296"},
      {"fail", "read"},
      {"fail", "buzz", "1"},
      {"fail", "read", "256"},
      {"fail", "read", "x"},
      {"fail", "read", "stall"},
      {"fail", "read", "Hang"},
      {"fail", "read", "-1"},
      {"--port", "16", "show"},
      {"--port", "-1", "show"},
      {"--port"},
      {"--colour", "red", "show"},
  };
  for (const auto& args : cases) {
    const TProgramRun result = RunProgram(EncoderSimPath(), args);
    std::string joined;
    for (const auto& arg : args) joined += arg + " ";
    EXPECT_EQ(result.ExitCode, 2) << joined;
    EXPECT_NE(result.Err.find("usage: encoder-sim"), std::string::npos) << joined;
  }
}

TEST_F(EncoderSim, UnusableOrDamagedStateIsAnErrorNotACrash) {
  WriteWholeFile(Scratch.File("plainfile"), "x");
  const TProgramRun put = RunProgram(
      EncoderSimPath(), {"--dir", Scratch.File("plainfile"), "put"});
  EXPECT_EQ(put.ExitCode, 1);
  EXPECT_NE(put.Err.find("plainfile"), std::string::npos) << put.Err;

  // A damaged state file: the tool says so, the library answers 4.
  std::filesystem::create_directories(StateDir());
  WriteWholeFile(StateDir() + "port0.state", "card sideways\n");
  const TProgramRun show = Sim({"show"});
  EXPECT_EQ(show.ExitCode, 1);
  EXPECT_NE(show.Err.find("port0.state"), std::string::npos) << show.Err;
  ASSERT_EQ(IcDll.OpenPort(0), 1);
}

// Without --dir the tool works where the library does: $ICDLL_SIM_DIR, else
// encoder-state/ beside the program.
TEST_F(EncoderSim, DirectoryComesFromOptionThenEnvironmentThenProgramPlace) {
  TTempDir place;
  const std::string copy = place.File("encoder-sim");
  std::filesystem::copy_file(EncoderSimPath(), copy);
  std::filesystem::permissions(copy, std::filesystem::perms::owner_all);

  unsetenv("ICDLL_SIM_DIR");
  ASSERT_EQ(RunProgram(copy, {"put", "beside"}).ExitCode, 0);
  EXPECT_EQ(ReadWholeFile(place.File("encoder-state/port0.state")).empty(), false);

  setenv("ICDLL_SIM_DIR", StateDir().c_str(), 1);
  ASSERT_EQ(RunProgram(copy, {"put", "from env"}).ExitCode, 0);
  EXPECT_EQ(Show(), "from env");
  ASSERT_EQ(RunProgram(copy, {"--dir", place.File("encoder-state"), "show"})
                .Out,
            "beside\n");
}

}  // namespace
