// lockctl's own contract: what it sends for a file, and how it tells a
// caller that there was no reply (exit code 2 and a message on stderr).
#include <gtest/gtest.h>

#include <filesystem>

#include "tests/support/ServerUnderTest.h"

namespace {

TProgramRun Lockctl(const std::vector<std::string>& args) {
  return RunProgram(BuiltProgram("lockctl"), args);
}

TEST(LockCtl, BadUsagePrintsUsageAndExits2) {
  const std::vector<std::vector<std::string>> cases = {
      {},
      {"open"},
      {"read", "extra"},
      {"read", "--copy"},
      {"--port", "70000", "read"},
      {"--timeout", "soon", "read"},
      {"send"},
      {"send", "/nonexistent/request.xml"},
      {"send", "/"},  // a directory opens, then fails to read
      {"issue", "--building", "1", "--floor", "2", "--start",
       "2024-05-01 12:00:00", "--end", "2024-05-02 12:00:00"},
      {"issue", "--building", "1", "--floor", "2", "--room", "3", "--start",
       "2024-05-01T12:00:00", "--end", "2024-05-02 12:00:00"},
      {"issue", "--building"},
  };
  for (const auto& args : cases) {
    TProgramRun run = Lockctl(args);
    EXPECT_EQ(run.ExitCode, 2) << testing::PrintToString(args);
    EXPECT_NE(run.Err.find("usage: lockctl"), std::string::npos) << run.Err;
    EXPECT_EQ(run.Out, "");
  }
}

TEST(LockCtl, NoServerAndSilentServerExit2WithAClearMessage) {
  int port = FreePort();
  TProgramRun refused = Lockctl({"--port", std::to_string(port), "read"});
  EXPECT_EQ(refused.ExitCode, 2);
  EXPECT_EQ(refused.Err, "lockctl: cannot connect to 127.0.0.1:" +
                             std::to_string(port) + ": Connection refused\n");

  TPortHold held(port, TPortHold::kListening);  // accepts into its backlog, never answers
  ASSERT_TRUE(held.Held());
  TProgramRun silent =
      Lockctl({"--port", std::to_string(port), "--timeout", "1", "erase"});
  EXPECT_EQ(silent.ExitCode, 2);
  EXPECT_EQ(silent.Err, "lockctl: no reply from 127.0.0.1:" +
                            std::to_string(port) + " within 1 seconds\n");
  EXPECT_EQ(silent.Out, "");
}

// A request is at most kMaxRequestBytes before its NUL: lockctl reads no
// more than that (/dev/zero is one NUL, not a file that grows its memory
// without end) and refuses a longer file before connecting. No server
// listens here, so a request that would be sent ends in "cannot connect".
TEST(LockCtl, SendReadsAtMostWhatARequestMayBe) {
  TTempDir dir;
  const std::string port = std::to_string(FreePort());
  const std::string limit = dir.File("limit.xml");
  const std::string over = dir.File("over.xml");
  WriteWholeFile(limit, std::string(16384, 'a'));
  WriteWholeFile(over, std::string(16385, 'a'));
  const struct {
    const char* File;
    const char* Says;
  } cases[] = {
      {"/dev/zero", "cannot connect"},
      {limit.c_str(), "cannot connect"},
      {over.c_str(), "holds more than 16384 bytes before a NUL"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.File);
    const TProgramRun run =
        RunProgram(BuiltProgram("lockctl"), {"--port", port, "send", c.File}, 10);
    EXPECT_EQ(run.ExitCode, 2);
    EXPECT_NE(run.Err.find(c.Says), std::string::npos) << run.Err;
  }
}

TEST(LockCtl, SendsAFileAsTheRequest) {
  TServerUnderTest server;
  ASSERT_TRUE(server.Start());
  const std::string port = std::to_string(server.Port());
  const std::string withoutNul = server.Dir().File("read.xml");
  const std::string withNul = server.Dir().File("erase.xml");
  const std::string garbage = server.Dir().File("garbage.xml");
  WriteWholeFile(withoutNul, "<DoorRequest type=\"ReadCard\"/>");
  // Bytes after the NUL are never looked at by the server.
  WriteWholeFile(withNul, std::string("<DoorRequest type=\"EraseCard\"/>") +
                              '\0' + "<DoorRequest type=\"ReadCard\"/>");
  WriteWholeFile(garbage, "garbage");

  TProgramRun read = Lockctl({"--port", port, "send", withoutNul});
  EXPECT_EQ(read.ExitCode, 1);
  EXPECT_NE(read.Out.find("<ResultMessage>读卡失败</ResultMessage>"),
            std::string::npos) << read.Out;

  TProgramRun erase = Lockctl({"send", withNul, "--port", port});
  EXPECT_EQ(erase.ExitCode, 1);
  EXPECT_NE(erase.Out.find("<ResultMessage>注销卡失败 </ResultMessage>"),
            std::string::npos) << erase.Out;

  TProgramRun closed = Lockctl({"--port", port, "send", garbage});
  EXPECT_EQ(closed.ExitCode, 2);
  EXPECT_EQ(closed.Err, "lockctl: no reply from 127.0.0.1:" + port +
                            " (the server closed the connection)\n");
  EXPECT_EQ(server.Stop(), 0);
}

// Run on the server without --port, lockctl reaches the server on the port
// the site set, finding Option.ini as the server does: beside itself, or in
// the Config folder that Folders.ini beside it names (the package).
TEST(LockCtl, WithoutPortTakesDoorlockPortNoFromTheSiteOptionIni) {
  for (const bool installed : {false, true}) {
    SCOPED_TRACE(installed ? "Folders.ini" : "beside");
    TServerSetup setup;
    setup.SeparateFolders = installed;
    TServerUnderTest server(setup);
    ASSERT_TRUE(server.Start());  // on a free port, never 8886
    const std::string beside = server.Dir().File("lockctl");
    std::filesystem::copy_file(BuiltProgram("lockctl"), beside);
    const TProgramRun read = RunProgram(beside, {"read"});
    EXPECT_EQ(read.ExitCode, 1) << read.Err;  // no card: a 500 reply
    EXPECT_NE(read.Out.find("<ResultCode>500</ResultCode>"), std::string::npos)
        << read.Out;
    EXPECT_EQ(server.Stop(), 0);
  }
}

TEST(LockCtl, AnUnusableSitePortIsNamedNotGuessed) {
  TTempDir dir;
  const std::string beside = dir.File("lockctl");
  std::filesystem::copy_file(BuiltProgram("lockctl"), beside);
  WriteWholeFile(dir.File("Option.ini"), "[SysOption]\nDoorlockPortNo=70000\n");
  const TProgramRun read = RunProgram(beside, {"read"});
  EXPECT_EQ(read.ExitCode, 2);
  // The folder as the program sees itself, links resolved.
  const std::string named =
      (std::filesystem::canonical(dir.Dir()) / "Option.ini").string();
  EXPECT_EQ(read.Err, "lockctl: DoorlockPortNo=70000 in " + named +
                          " is not a port from 1 to 65535; give --port\n");
  EXPECT_EQ(read.Out, "");
}

}  // namespace
