// The issuertest program itself, where it ends before its window: without a
// display, and without a usable encoder library.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "tests/support/ChildProcess.h"
#include "tests/support/TempDir.h"

namespace {

namespace fs = std::filesystem;

// Removes a variable for the life of the guard (the test may set it
// meanwhile); the old value comes back afterwards.
class TUnsetVariable {
 public:
  explicit TUnsetVariable(const char* name) : FName(name) {
    if (const char* value = std::getenv(name)) FValue = value;
    unsetenv(name);
  }
  ~TUnsetVariable() {
    if (FValue) setenv(FName, FValue->c_str(), 1);
    else unsetenv(FName);
  }

 private:
  const char* FName;
  std::optional<std::string> FValue;
};

const std::string kIssuertest = LOCKBRIDGE_BUILD_DIR "/issuertest";

class IssuertestProgram : public ::testing::Test {
 protected:
  TUnsetVariable FNoDisplay{"DISPLAY"};
  TUnsetVariable FNoWayland{"WAYLAND_DISPLAY"};
  TTempDir Scratch;
};

TEST_F(IssuertestProgram, WithoutADisplaySaysSoAndEnds) {
  const TProgramRun run = RunProgram(kIssuertest, {});
  EXPECT_EQ(run.ExitCode, 1);
  EXPECT_NE(run.Err.find("no display"), std::string::npos) << run.Err;
}

TEST_F(IssuertestProgram, MissingLibraryOrFunctionIsNamed) {
  // Alone in a folder, with nothing on the library path either.
  fs::copy_file(kIssuertest, Scratch.File("issuertest"));
  TUnsetVariable libraryPath("LD_LIBRARY_PATH");
  setenv("LD_LIBRARY_PATH", Scratch.Dir().c_str(), 1);
  TProgramRun run = RunProgram(Scratch.File("issuertest"), {});
  EXPECT_EQ(run.ExitCode, 1);
  EXPECT_NE(run.Err.find("cannot load libICDLL.so"), std::string::npos)
      << run.Err;

  // Beside a library that exports OpenPort only.
  fs::copy_file(LOCKBRIDGE_BUILD_DIR "/tests/incomplete-icdll/libICDLL.so",
                Scratch.File("libICDLL.so"));
  run = RunProgram(Scratch.File("issuertest"), {});
  EXPECT_EQ(run.ExitCode, 1);
  EXPECT_NE(run.Err.find("function ClosePort not found"), std::string::npos)
      << run.Err;
}

}  // namespace
