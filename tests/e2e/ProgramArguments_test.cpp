// --help, --version and a wrong argument, the same on every program: the
// help on standard output and 0, the one version of the build and 0, the
// error and the usage on standard error and 2 — and a server given a wrong
// argument starts nothing (no log, no listener).
#include <gtest/gtest.h>

#include <filesystem>

#include "tests/support/ServerUnderTest.h"

namespace {

struct TProgramCase {
  std::string Program;   // relative to the build folder
  std::string Name;      // what it calls itself
  std::string WrongArgument;
};

const TProgramCase kPrograms[] = {
    {"lockbridge", "lockbridge", "--port"},
    {"tests/police-test-server", "police-test-server", "-x"},
    {"tests/member-test-server", "member-test-server", "start"},
    {"issuertest", "issuertest", "--caption"},
    {"lockctl", "lockctl", "--hots"},
    {"lockbridge-records", "lockbridge-records", "--rooms"},
    {"lockbridge-init-store", "lockbridge-init-store", "--versoin"},
    {"tools/make-client-db", "make-client-db", "--force"},
    {"encoder-sim", "encoder-sim", "--verbose"},
    {"lockbridge-fias", "lockbridge-fias", "--pms"},
    {"lockbridge-encoder-host", "lockbridge-encoder-host", "--channel"},
};

TEST(ProgramArguments, HelpVersionAndAWrongArgumentOnEveryProgram) {
  for (const TProgramCase& program : kPrograms) {
    SCOPED_TRACE(program.Program);
    const std::string path = BuiltProgram(program.Program);

    for (const std::string help : {"--help", "-h"}) {
      const TProgramRun run = RunProgram(path, {help});
      EXPECT_EQ(run.ExitCode, 0) << help;
      EXPECT_EQ(run.Out.rfind("usage: " + program.Name, 0), 0u) << run.Out;
      EXPECT_EQ(run.Err, "");
    }

    const TProgramRun version = RunProgram(path, {"--version"});
    EXPECT_EQ(version.ExitCode, 0);
    EXPECT_EQ(version.Out, program.Name + " " LOCKBRIDGE_VERSION "\n");
    EXPECT_EQ(version.Err, "");

    const TProgramRun wrong = RunProgram(path, {program.WrongArgument});
    EXPECT_EQ(wrong.ExitCode, 2);
    EXPECT_EQ(wrong.Out, "");
    EXPECT_EQ(wrong.Err.rfind(program.Name + ": ", 0), 0u) << wrong.Err;
    EXPECT_NE(wrong.Err.find(program.WrongArgument), std::string::npos)
        << wrong.Err;
    EXPECT_NE(wrong.Err.find("usage: " + program.Name), std::string::npos)
        << wrong.Err;
  }
}

// An operator on the server learns from --help where the files are (here:
// the build folder, which has no Folders.ini), which account runs the
// service and what the exit status means.
TEST(ProgramArguments, TheServicesHelpNamesFoldersUserAndExitStatus) {
  const std::string buildDir =
      std::filesystem::canonical(LOCKBRIDGE_BUILD_DIR).string() + "/";
  struct TNeeded {
    const char* Program;
    std::vector<std::string> Texts;
  };
  const TNeeded programs[] = {
      {"lockbridged",
       {"Folders.ini", "Config  " + buildDir + "  Option.ini",
        "State   " + buildDir, "Logs    " + buildDir, "user lockbridge",
        "exit status: 0", "1 could not start", "2 a\n  wrong argument"}},
      {"lockbridge-fias",
       {"reads Option.ini from the Config folder",
        "Config  " + buildDir + "  Option.ini", "Logs    " + buildDir,
        "user\n  lockbridge", "exit status: 0", "2 a\n  [Fias] setting"}},
  };
  for (const TNeeded& program : programs) {
    SCOPED_TRACE(program.Program);
    const TProgramRun help =
        RunProgram(BuiltProgram(program.Program), {"--help"});
    for (const std::string& text : program.Texts)
      EXPECT_NE(help.Out.find(text), std::string::npos) << text << "\n"
                                                         << help.Out;
  }
}

// A copy of each server with its own Option.ini: the wrong argument ends it
// before its log, its store or its port are touched.
TEST(ProgramArguments, AServerGivenAWrongArgumentStartsNothing) {
  const std::pair<std::string, std::string> servers[] = {
      {"lockbridge", "DoorlockPortNo"},
      {"tests/police-test-server", "PolicePortNo"},
      {"tests/member-test-server", "MemberPortNo"},
  };
  for (const auto& [program, portKey] : servers) {
    SCOPED_TRACE(program);
    TServerSetup setup;
    setup.Program = program;
    setup.PortKey = portKey;
    setup.Arguments = {"--daemon"};
    TServerUnderTest server(setup);
    server.Launch();
    EXPECT_EQ(server.WaitForExit(), 2);
    EXPECT_FALSE(std::filesystem::exists(server.LogPath()));
    EXPECT_FALSE(server.Send(std::string("<DoorRequest type=\"ReadCard\"/>") +
                             '\0')
                     .Connected);
    EXPECT_NE(server.Stderr().find("unknown argument \"--daemon\""),
              std::string::npos)
        << server.Stderr();
  }
}

}  // namespace
