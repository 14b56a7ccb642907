// `lockctl status` against the real server: a copy of lockctl beside the
// server's copy finds its Option.ini and log as an installed one does, and
// its exit status tells a healthy server, a stopped one and one whose
// shared store is away with writes waiting in the spool.
#include <gtest/gtest.h>

#include "tests/support/ServerUnderTest.h"
#include "tests/support/PgServer.h"

namespace {

const std::string kOk = "<ResultCode>200</ResultCode>";

TProgramRun Status(const TServerUnderTest& server) {
  return RunProgram(server.Dir().File("lockctl"), {"status"});
}

// A server with its Client.db (without one the store cannot be opened, which
// status rightly calls unhealthy) and lockctl beside it.
TServerSetup WithLockctl(TServerSetup setup = {}) {
  setup.CopyClientDb = true;
  setup.MoreFiles.push_back("lockctl");
  return setup;
}

TEST(LockCtlStatus, AHealthyServerIs0AndAStoppedOneIsDownNamingItsStop) {
  TServerUnderTest server(WithLockctl());
  ASSERT_EQ(server.EncoderSim({"put"}).ExitCode, 0);
  ASSERT_TRUE(server.Start());
  ASSERT_NE(server.Send(IssueCardRequest("R-1", "305", false)).Bytes.find(kOk),
            std::string::npos);

  const TProgramRun up = Status(server);
  EXPECT_EQ(up.ExitCode, 0) << up.Out << up.Err;
  for (const std::string& line :
       {"server: up, listening on port " + std::to_string(server.Port()),
        std::string("(SIMULATED: the stand-in"), std::string("encoder port COM1: opened"),
        std::string("store: Client.db "), std::string(", room 305\n"),
        std::string("metrics: not served"), std::string("status: healthy\n")})
    EXPECT_NE(up.Out.find(line), std::string::npos) << line << "\n" << up.Out;

  EXPECT_EQ(server.Stop(), 0);
  const TProgramRun down = Status(server);
  EXPECT_EQ(down.ExitCode, 3) << down.Out;
  EXPECT_NE(down.Out.find("server: DOWN, nothing listens on port " +
                          std::to_string(server.Port()) +
                          "; the log: stopped by SIGTERM"),
            std::string::npos)
      << down.Out;
  EXPECT_NE(down.Out.find("status: DOWN\n"), std::string::npos) << down.Out;
  // What the run did is still told.
  EXPECT_NE(down.Out.find("last card issued: "), std::string::npos) << down.Out;
}

TEST(LockCtlStatus, AStoreAwayWithWritesInTheSpoolIsNotHealthy) {
  TPgServer database;
  ASSERT_TRUE(database.Start()) << database.Error();
  const TProgramRun init = RunProgram(BuiltProgram("lockbridge-init-store"),
                                      {database.ConnectionString()});
  ASSERT_EQ(init.ExitCode, 0) << init.Err;

  TServerSetup setup = WithLockctl();
  const int metricsPort = FreePort();
  setup.SysOptionLines = "MetricsAddress=127.0.0.1:" +
                         std::to_string(metricsPort) + "\n";
  setup.DoorlockOptionLines = "SaveDoorlockRecord=1\n";
  setup.MoreSections =
      "[Store]\nConnectionString=" + database.ConnectionString() + "\n";
  TServerUnderTest server(setup);
  ASSERT_EQ(server.EncoderSim({"put"}).ExitCode, 0);
  ASSERT_TRUE(server.Start());
  const TProgramRun healthy = Status(server);
  EXPECT_EQ(healthy.ExitCode, 0) << healthy.Out;
  EXPECT_NE(healthy.Out.find("metrics: http://127.0.0.1:" +
                             std::to_string(metricsPort) + "/metrics\n"),
            std::string::npos)
      << healthy.Out;

  ASSERT_TRUE(database.Stop()) << database.Error();
  ASSERT_NE(server.Send(IssueCardRequest("R-2", "306", false)).Bytes.find(kOk),
            std::string::npos);
  const TProgramRun away = Status(server);
  EXPECT_EQ(away.ExitCode, 4) << away.Out;
  EXPECT_NE(away.Out.find("store: AWAY"), std::string::npos) << away.Out;
  EXPECT_NE(away.Out.find("spool: 1 write waits"), std::string::npos) << away.Out;
  EXPECT_NE(away.Out.find("status: STORE AWAY, 1 write in the spool\n"),
            std::string::npos)
      << away.Out;
  EXPECT_EQ(server.Stop(), 0);
}

}  // namespace
