// Loading the encoder library: where it is looked for and what a failure
// says.
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include <gtest/gtest.h>

#include "tests/support/SimulatedEncoder.h"

namespace {

// A process that has loaded the library once finds it again by its bare
// name, so the missing-library case runs in a fresh copy of this program:
// with LB_ICDLL_PROBE_DIR set, it loads from that directory before any test
// runs, prints the result and ends.
struct TLoadProbe {
  TLoadProbe() {
    const char* dir = std::getenv("LB_ICDLL_PROBE_DIR");
    if (!dir) return;
    std::string error;
    const bool loaded = LoadIcDll(dir, error);
    std::printf("%s\n%s\n", loaded ? "loaded" : "failed", error.c_str());
    std::fflush(stdout);
    std::_Exit(loaded ? 0 : 1);
  }
} LoadProbe;

TEST(IcDllLoad, MissingLibraryErrorNamesItAndWhereItLooked) {
  TTempDir scratch;
  const std::string emptyDir = scratch.File("empty") + "/";
  std::filesystem::create_directory(emptyDir);
  setenv("LB_ICDLL_PROBE_DIR", emptyDir.c_str(), 1);
  setenv("LD_LIBRARY_PATH", emptyDir.c_str(), 1);  // nothing there either
  const TProgramRun probe = RunProgram("/proc/self/exe", {});
  unsetenv("LB_ICDLL_PROBE_DIR");
  unsetenv("LD_LIBRARY_PATH");

  EXPECT_EQ(probe.ExitCode, 1) << probe.Out << probe.Err;
  EXPECT_EQ(probe.Out.rfind("failed\n", 0), 0u) << probe.Out;
  EXPECT_NE(probe.Out.find(emptyDir + "libICDLL.so"), std::string::npos)
      << probe.Out;
  EXPECT_NE(probe.Out.find("system library path"), std::string::npos)
      << probe.Out;
}

TEST(IcDllLoad, ProbeLoadsTheLibraryBesideTheProgram) {
  TTempDir scratch;
  setenv("LB_ICDLL_PROBE_DIR", LOCKBRIDGE_BUILD_DIR "/", 1);
  const TProgramRun probe = RunProgram("/proc/self/exe", {});
  unsetenv("LB_ICDLL_PROBE_DIR");
  EXPECT_EQ(probe.ExitCode, 0) << probe.Out << probe.Err;
}

TEST(IcDllLoad, MissingFunctionErrorNamesItAndTheLibrary) {
  std::string error;
  ASSERT_TRUE(LoadIcDll(LOCKBRIDGE_BUILD_DIR "/", error)) << error;
  const TIcDllFunctions before = IcDll;

  // A libICDLL.so that exports OpenPort only.
  const std::string incomplete = LOCKBRIDGE_BUILD_DIR "/tests/incomplete-icdll/";
  ASSERT_TRUE(std::filesystem::exists(incomplete + "libICDLL.so"));
  EXPECT_FALSE(LoadIcDll(incomplete, error));
  EXPECT_NE(error.find("ClosePort"), std::string::npos) << error;
  EXPECT_NE(error.find(incomplete + "libICDLL.so"), std::string::npos) << error;

  // The binding is filled only when all six are found.
  EXPECT_EQ(IcDll.OpenPort, before.OpenPort);
  EXPECT_EQ(IcDll.CancelCard, before.CancelCard);
}

}  // namespace
