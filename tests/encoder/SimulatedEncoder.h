// Test support: the stand-in encoder library loaded from the build directory,
// working on a scratch state directory, and the encoder-sim tool on the same
// directory.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "encoder/CardText.h"
#include "encoder/IcDll.h"
#include "tests/support/TempDir.h"

extern char** environ;

struct TProgramResult {
  int ExitCode = -1;
  std::string Out;
  std::string Err;
};

// Runs program with args (environment inherited), its output caught in files
// of scratch. The programs run here never wait for input.
inline TProgramResult RunProgram(const std::string& program,
                                 const std::vector<std::string>& args,
                                 const TTempDir& scratch) {
  const std::string outPath = scratch.File("run.out");
  const std::string errPath = scratch.File("run.err");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0644);
  std::vector<char*> argv{const_cast<char*>(program.c_str())};
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  TProgramResult result;
  const int spawned =
      posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return result;
  int status = 0;
  waitpid(pid, &status, 0);
  result.ExitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  result.Out = ReadWholeFile(outPath);
  result.Err = ReadWholeFile(errPath);
  return result;
}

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
  TProgramResult Sim(std::vector<std::string> args) {
    args.insert(args.begin(), {"--dir", StateDir()});
    TProgramResult result = RunProgram(EncoderSimPath(), args, Scratch);
    if (!result.Out.empty() && result.Out.back() == '\n') result.Out.pop_back();
    return result;
  }
  std::string Show() { return Sim({"show"}).Out; }
  std::string Beeps() { return Sim({"beeps"}).Out; }

  TTempDir Scratch;
};
