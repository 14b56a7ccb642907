// The server's life as a process: headless start, one request, SIGTERM, and
// the two ways start-up can fail.
#include <gtest/gtest.h>

#include <filesystem>

#include "tests/support/LogText.h"
#include "tests/support/ServerUnderTest.h"

namespace {

const char kStartLine[] = "门锁接口监听服务器已经启动...";
const char kStopLine[] = "接口监听服务器已经停止。";

bool AnyLogFileIn(const std::string& dir) {
  for (const auto& entry : std::filesystem::directory_iterator(dir))
    if (entry.path().extension() == ".LOG") return true;
  return false;
}

TEST(Spine, HeadlessServerWithoutOptionIniServesAndStopsOnSigterm) {
  TServerSetup setup;
  setup.WriteOptionIni = false;  // so it must listen on the default port
  if (PortAccepts(8886)) GTEST_SKIP() << "port 8886 is in use on this machine";
  TServerUnderTest server(setup);
  ASSERT_TRUE(server.Start());
  EXPECT_NE(server.Stdout().find(kStartLine), std::string::npos);

  TWireReply reply = server.Send(std::string("<DoorRequest type=\"ReadCard\"/>") + '\0');
  EXPECT_FALSE(reply.TimedOut);
  EXPECT_EQ(reply.Bytes,
            std::string("<DoorResponse><RequestID></RequestID><ResultCode>500"
                        "</ResultCode><ResultMessage>读卡失败</ResultMessage>"
                        "<CardNo>0</CardNo></DoorResponse>") + '\0');

  EXPECT_EQ(server.Stop(), 0);
  EXPECT_TRUE(ContainsInOrder(server.Stdout(), {kStartLine, kStopLine}));
  // The listener's lines go to the log too, and the stop says why.
  EXPECT_TRUE(ContainsInOrder(server.Log(), {kStartLine, kStopLine,
                                             "stopped by SIGTERM, PMS port 8886"}));
  EXPECT_FALSE(std::filesystem::exists(server.Dir().File("Option.ini")));
  EXPECT_TRUE(std::filesystem::exists(server.LogPath())) << server.LogPath();
}

TEST(Spine, TakenPortEndsWithTheBindError) {
  TServerSetup setup;
  setup.Port = FreePort();
  TPortHold held(setup.Port, TPortHold::kListening);
  ASSERT_TRUE(held.Held());
  TServerUnderTest server(setup);
  server.Launch();
  EXPECT_EQ(server.WaitForExit(), 1);
  // Said in the running program's own name, as its start-up report is.
  EXPECT_NE(server.Stderr().find(
                DoorlockServerProgram() +
                ": Could not bind socket. Address and port are already in use."),
            std::string::npos)
      << server.Stderr();
  // The error's text is the window's box's; the port and the key that set
  // it follow on a line of their own, in the log too.
  const std::string portLine = "PMS port " + std::to_string(setup.Port) +
                               " ([SysOption] DoorlockPortNo) could not be opened";
  EXPECT_NE(server.Stderr().find(DoorlockServerProgram() + ": " + portLine + "\n"),
            std::string::npos)
      << server.Stderr();
  EXPECT_TRUE(ContainsInOrder(server.Log(), {"Could not bind socket.", portLine}))
      << server.Log();
  EXPECT_EQ(server.Log().find("stopped by"), std::string::npos)
      << "it never served";
}

TEST(Spine, MissingEncoderLibraryEndsBeforeAnythingStarts) {
  TServerSetup setup;
  setup.CopyEncoderLibrary = false;
  TServerUnderTest server(setup);
  server.Launch();
  EXPECT_EQ(server.WaitForExit(), 1);
  EXPECT_NE(server.Stderr().find("libICDLL.so"), std::string::npos)
      << server.Stderr();
  EXPECT_EQ(server.Stdout().find(kStartLine), std::string::npos);
  EXPECT_FALSE(AnyLogFileIn(server.Dir().Dir()));
}

}  // namespace
