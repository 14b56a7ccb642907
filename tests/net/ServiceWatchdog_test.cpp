/*
 * Runs the service manager heartbeat against a notify socket the test owns and checks what arrives
 * there. The fixture puts the socket's path in the environment, and a TServiceWatchdog, given an
 * interval and a list of probes, sends WATCHDOG=1 while its probes return true. The stall tests
 * share one order: see a heartbeat, make a probe fail, wait, drain what was already sent, expect
 * silence, then let the part recover and expect a heartbeat again.
 */
#include "net/ServiceWatchdog.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <atomic>
#include <future>
#include <memory>
#include <mutex>
#include <thread>

#include "net/ServiceNotify.h"
#include "net/TcpServer.h"
#include "tests/net/NetTestSupport.h"
#include "tests/support/NotifySocket.h"

using namespace std::chrono_literals;

namespace {

// $NOTIFY_SOCKET and $WATCHDOG_USEC point at the test's socket for the
// test's length only.
class ServiceWatchdogTest : public ::testing::Test {
 protected:
  void SetUp() override { setenv("NOTIFY_SOCKET", Manager.Path().c_str(), 1); }
  // The environment belongs to the whole process, so values left by the interval cases would carry
  // over into the next test.
  void TearDown() override {
    unsetenv("NOTIFY_SOCKET");
    unsetenv("WATCHDOG_USEC");
    unsetenv("WATCHDOG_PID");
  }
  TNotifySocket Manager;
};

}  // namespace

TEST_F(ServiceWatchdogTest, StatesReachTheNotifySocket) {
  EXPECT_TRUE(NotifyServiceManager("READY=1"));
  EXPECT_EQ("READY=1", Manager.Next(2s));
  unsetenv("NOTIFY_SOCKET");
  EXPECT_FALSE(NotifyServiceManager("READY=1"));
  EXPECT_EQ("", Manager.Next(100ms));
  // Neither a relative path nor one too long for a socket address.
  setenv("NOTIFY_SOCKET", "notify", 1);
  EXPECT_FALSE(NotifyServiceManager("READY=1"));
  // 201 characters, while sun_path holds 108 bytes on Linux.
  setenv("NOTIFY_SOCKET", ("/" + std::string(200, 'x')).c_str(), 1);
  EXPECT_FALSE(NotifyServiceManager("READY=1"));
}

TEST_F(ServiceWatchdogTest, IntervalComesFromTheEnvironmentForThisProcess) {
  struct {
    const char* Usec;
    const char* Pid;  // null: unset; "self": this process
    // In microseconds, so 3000000 is three seconds; 0 means no heartbeat is asked of this process.
    // The case with pid 1 counts on the test not being process 1.
    long long Expected;
  } cases[] = {
      {nullptr, nullptr, 0},     {"3000000", nullptr, 3000000},
      {"3000000", "self", 3000000}, {"3000000", "1", 0},
      {"abc", nullptr, 0},       {"-5", nullptr, 0},
  };
  for (const auto& each : cases) {
    SCOPED_TRACE(each.Usec ? each.Usec : "(unset)");
    if (each.Usec) setenv("WATCHDOG_USEC", each.Usec, 1);
    else unsetenv("WATCHDOG_USEC");
    if (!each.Pid) unsetenv("WATCHDOG_PID");
    else if (std::string(each.Pid) == "self")
      setenv("WATCHDOG_PID", std::to_string(getpid()).c_str(), 1);
    else setenv("WATCHDOG_PID", each.Pid, 1);
    EXPECT_EQ(each.Expected, ServiceWatchdogInterval().count());
  }
}

TEST_F(ServiceWatchdogTest, HeartbeatOnlyWhileEveryProbeFindsItsPartAlive) {
  std::atomic<bool> alive{true};
  // Declared after alive and so destroyed before it: the second probe reads the flag by reference.
  TServiceWatchdog watchdog(200ms, {[] { return true; },
                                    [&alive] { return alive.load(); }});
  EXPECT_TRUE(Manager.WaitFor("WATCHDOG=1", 5s));
  EXPECT_TRUE(Manager.WaitFor("WATCHDOG=1", 5s));
  alive = false;
  // Longer than the 200 ms interval, so a beat already under way lands before the drain; the 600
  // ms of silence then span three intervals.
  std::this_thread::sleep_for(300ms);
  Manager.Drain();
  EXPECT_EQ("", Manager.Next(600ms));
  alive = true;
  EXPECT_TRUE(Manager.WaitFor("WATCHDOG=1", 5s));
}

TEST_F(ServiceWatchdogTest, NoIntervalNoHeartbeat) {
  TServiceWatchdog watchdog(0ms, {[] { return true; }});
  EXPECT_EQ("", Manager.Next(300ms));
}

TEST_F(ServiceWatchdogTest, AStuckAcceptLoopStopsTheHeartbeat) {
  // The accept loop runs the peer filter: one that never returns wedges the
  // listener as a fault would.
  auto gate = std::make_shared<TGate>();
  TTcpServer server([](TPeerConnection&) {});
  server.SetPeerFilter([gate](const sockaddr*, socklen_t) {
    gate->PassThrough();
    return false;
  });
  server.Start();
  // The 1500 ms bound leaves half a second over the idle loop's one-second round.
  TServiceWatchdog watchdog(200ms, {[&server] {
                              return server.AcceptLoopAliveWithin(1500ms);
                            }});
  // Idle is alive: the loop comes round every second.
  std::this_thread::sleep_for(1200ms);
  Manager.Drain();
  EXPECT_TRUE(Manager.WaitFor("WATCHDOG=1", 5s));

  TTestClient client(server.BoundPort());
  ASSERT_EQ(gate->Entered.get_future().wait_for(5s), std::future_status::ready);
  // Past the 1500 ms bound by one interval, so the probe has begun to fail before the drain.
  std::this_thread::sleep_for(1700ms);
  Manager.Drain();
  EXPECT_EQ("", Manager.Next(1s));

  gate->Released.set_value();
  EXPECT_TRUE(Manager.WaitFor("WATCHDOG=1", 5s));
  server.Stop();
}

TEST_F(ServiceWatchdogTest, AHeldCardLockStopsTheHeartbeat) {
  TMutex cardPath;
  // The probe gives the lock 50 ms, so only a longer hold counts as stuck.
  TServiceWatchdog watchdog(200ms, {LockFreeWithin(cardPath, 50ms)});
  EXPECT_TRUE(Manager.WaitFor("WATCHDOG=1", 5s));
  {
    TMutexLock stuck(cardPath);
    std::this_thread::sleep_for(300ms);
    Manager.Drain();
    EXPECT_EQ("", Manager.Next(600ms));
  }
  EXPECT_TRUE(Manager.WaitFor("WATCHDOG=1", 5s));
}
