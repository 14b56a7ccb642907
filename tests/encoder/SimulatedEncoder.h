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

inline const std::string& EncoderSimPath() {
  static const std::string path = LOCKBRIDGE_BUILD_DIR "/encoder-sim";
  return path;
}

// Every test gets encoders of its own: ICDLL_SIM_DIR points at a scratch
// directory while it runs, and no port is left open afterwards.
class SimulatedEncoderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("ICDLL_SIM_DIR", StateDir().c_str(), 1);
    std::string error;
    ASSERT_TRUE(LoadIcDll(LOCKBRIDGE_BUILD_DIR "/", error)) << error;
  }
  void TearDown() override {
    if (IcDll.ClosePort) IcDll.ClosePort();
    unsetenv("ICDLL_SIM_DIR");
  }

  std::string StateDir() const { return Scratch.File("encoders") + "/"; }

  // encoder-sim on this test's encoders; stdout without its line end.
  TProgramRun Sim(std::vector<std::string> args) {
    args.insert(args.begin(), {"--dir", StateDir()});
    TProgramRun result = RunProgram(EncoderSimPath(), args);
    if (!result.Out.empty() && result.Out.back() == '\n') result.Out.pop_back();
    return result;
  }
  std::string Show() { return Sim({"show"}).Out; }
  std::string Beeps() { return Sim({"beeps"}).Out; }

  TTempDir Scratch;
};
