// Test support: the stand-in encoder library loaded from the build directory,
// working on a scratch state directory, and the encoder-sim tool on the same
// directory.
#pragma once

#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "encoder/CardText.h"
#include "encoder/IcDll.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/TempDir.h"

// A card text as the driver writes it (building 8, floor 1, room 1).
inline constexpr const char* kCardText = "00800100124050112002405021200";

inline const std::string& EncoderSimPath() {
  static const std::string path = LOCKBRIDGE_BUILD_DIR "/encoder-sim";
  return path;
}

// Encoders of one test's own: ICDLL_SIM_DIR points at stateDir while the
// object lives, and no port is left open afterwards.
class TSimulatedEncoders {
 public:
  explicit TSimulatedEncoders(std::string stateDir)
      : FStateDir(std::move(stateDir)) {
    setenv("ICDLL_SIM_DIR", FStateDir.c_str(), 1);
  }
  ~TSimulatedEncoders() {
    if (IcDll.ClosePort) IcDll.ClosePort();
    unsetenv("ICDLL_SIM_DIR");
  }
  TSimulatedEncoders(const TSimulatedEncoders&) = delete;
  TSimulatedEncoders& operator=(const TSimulatedEncoders&) = delete;

  // Binds the stand-in library built beside the programs.
  bool Load(std::string& error) {
    return LoadIcDll(LOCKBRIDGE_BUILD_DIR "/", error);
  }

  const std::string& StateDir() const { return FStateDir; }

  // encoder-sim on these encoders; stdout without its line end.
  TProgramRun Sim(std::vector<std::string> args) const {
    args.insert(args.begin(), {"--dir", FStateDir});
    TProgramRun result = RunProgram(EncoderSimPath(), args);
    if (!result.Out.empty() && result.Out.back() == '\n') result.Out.pop_back();
    return result;
  }
  std::string Show() const { return Sim({"show"}).Out; }
  std::string Beeps() const { return Sim({"beeps"}).Out; }

 private:
  std::string FStateDir;
};

// Every test gets encoders of its own.
class SimulatedEncoderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    ASSERT_TRUE(Encoders.Load(error)) << error;
  }

  std::string StateDir() const { return Encoders.StateDir(); }
  TProgramRun Sim(std::vector<std::string> args) {
    return Encoders.Sim(std::move(args));
  }
  std::string Show() { return Encoders.Show(); }
  std::string Beeps() { return Encoders.Beeps(); }

  TTempDir Scratch;
  TSimulatedEncoders Encoders{Scratch.File("encoders") + "/"};
};
