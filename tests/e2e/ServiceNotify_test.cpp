// The server under systemd: READY=1 once it listens, the watchdog's
// heartbeat while it serves, STOPPING=1 when SIGTERM comes; a test socket
// stands in for systemd's.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>

#include <chrono>
#include <string>

#include "tests/support/ServerUnderTest.h"
#include "tests/support/NotifySocket.h"

using namespace std::chrono_literals;

namespace {

// The child inherits the variables; they are gone again after the test.
class ServiceNotify : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("NOTIFY_SOCKET", Manager.Path().c_str(), 1);
    setenv("WATCHDOG_USEC", "400000", 1);
  }
  void TearDown() override {
    unsetenv("NOTIFY_SOCKET");
    unsetenv("WATCHDOG_USEC");
  }
  TNotifySocket Manager;
};

}  // namespace

TEST_F(ServiceNotify, ReadyOnceListeningHeartbeatWhileServingStoppingOnSigterm) {
  TServerUnderTest server;
  server.Launch();
  const std::string first = Manager.Next(20s);
  ASSERT_EQ("READY=1", first) << server.Stderr();
  // Ready means listening: the port takes the PMS at once.
  EXPECT_TRUE(PortAccepts(server.Port()));
  EXPECT_TRUE(Manager.WaitFor("WATCHDOG=1", 10s));
  EXPECT_NE(std::string::npos,
            server.Send(std::string("<DoorRequest type=\"ReadCard\"/>") + '\0')
                .Bytes.find("</DoorResponse>"));
  EXPECT_TRUE(Manager.WaitFor("WATCHDOG=1", 10s));

  server.Signal(SIGTERM);
  EXPECT_TRUE(Manager.WaitFor("STOPPING=1", 10s));
  EXPECT_EQ(0, server.WaitForExit());
}

TEST_F(ServiceNotify, NoReadyWhenTheListenerCannotStart) {
  TServerSetup setup;
  setup.Port = FreePort();
  TPortHold taken(setup.Port, TPortHold::kListening);
  ASSERT_TRUE(taken.Held());
  TServerUnderTest server(setup);
  server.Launch();
  EXPECT_EQ(1, server.WaitForExit());
  EXPECT_EQ("", Manager.Next(200ms));
}
