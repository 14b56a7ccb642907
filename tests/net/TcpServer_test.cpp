// The listener itself: start, stop with open and busy connections, a taken
// port, running out of descriptors.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "base/Errors.h"
#include "net/TcpServer.h"
#include "tests/net/NetTestSupport.h"

namespace {

using namespace std::chrono_literals;

const TTcpServerTimings kQuickStop{300, 50, 100};

std::string Nul(const std::string& text) { return text + std::string(1, '\0'); }

void EchoRequest(TPeerConnection& connection) {
  connection.WriteBytes(Nul("got:" + connection.ReadUntilNul(100)));
}

std::string StopError(TTcpServer& server) {
  try {
    server.Stop();
  } catch (const ESocketError& error) {
    return error.what();
  }
  return "";
}

TEST(TcpServerTest, StoppingInactiveServerDoesNothing) {
  TTcpServer server(EchoRequest);
  EXPECT_FALSE(server.Active());
  EXPECT_NO_THROW(server.Stop());
  EXPECT_FALSE(server.Active());
}

TEST(TcpServerTest, TakenPortIsRefusedWithItsOwnMessage) {
  TTcpServer holder(EchoRequest);
  holder.Start();
  TTcpServer second(EchoRequest);
  second.SetPort(holder.BoundPort());
  try {
    second.Start();
    FAIL() << "started on a taken port";
  } catch (const ESocketError& error) {
    EXPECT_STREQ(error.what(),
                 "Could not bind socket. Address and port are already in use.");
  }
  EXPECT_FALSE(second.Active());
  EXPECT_NO_THROW(second.Stop());
}

TEST(TcpServerTest, RestartsOnTheSamePortAfterServing) {
  // The server closes first, so its side of each connection lingers in
  // TIME_WAIT; a restart must bind all the same.
  TTcpServer server(EchoRequest);
  server.Start();
  const int port = server.BoundPort();
  {
    TTestClient client(port);
    ASSERT_TRUE(client.Send(Nul("one")));
    ASSERT_EQ(client.ReadToEnd().Bytes, Nul("got:one"));
  }
  server.Stop();
  server.SetPort(port);
  ASSERT_NO_THROW(server.Start());
  EXPECT_EQ(server.BoundPort(), port);
  TTestClient client(port);
  ASSERT_TRUE(client.Send(Nul("two")));
  EXPECT_EQ(client.ReadToEnd().Bytes, Nul("got:two"));
}

TEST(TcpServerTest, StopClosesSilentPeerAndLateWriteFailsQuietly) {
  struct TSeen {
    std::promise<void> Reading;
    std::atomic<bool> ReadFailed{false};
  };
  auto seen = std::make_shared<TSeen>();
  TTcpServer server([seen](TPeerConnection& connection) {
    seen->Reading.set_value();
    try {
      connection.ReadUntilNul(100);
    } catch (const ESocketError&) {
      seen->ReadFailed = true;
    }
    connection.WriteBytes("late");
  });
  server.Start();
  TTestClient client(server.BoundPort());
  ASSERT_EQ(seen->Reading.get_future().wait_for(5s), std::future_status::ready);

  EXPECT_EQ(StopError(server), "");
  EXPECT_FALSE(server.Active());
  EXPECT_TRUE(seen->ReadFailed);
  const auto received = client.ReadToEnd();
  EXPECT_TRUE(received.Closed);
  EXPECT_EQ(received.Bytes, "");
}

TEST(TcpServerTest, StuckHandlerMakesStopTimeOutWithoutHarm) {
  auto gate = std::make_shared<TGate>();
  TTcpServer server(
      [gate](TPeerConnection& connection) {
        gate->PassThrough();
        connection.WriteBytes("late");
      },
      kQuickStop);
  server.Start();
  TTestClient client(server.BoundPort());
  ASSERT_EQ(gate->Entered.get_future().wait_for(5s), std::future_status::ready);

  EXPECT_EQ(StopError(server), "Terminate Thread Timeout");
  EXPECT_FALSE(server.Active());
  EXPECT_TRUE(client.ReadToEnd().Closed);  // closed under the handler

  // The straggler finishes after its server has given up on it.
  gate->Released.set_value();
  EXPECT_EQ(gate->Finished.get_future().wait_for(5s),
            std::future_status::ready);
}

TEST(TcpServerTest, DestructorSwallowsTheStopTimeOut) {
  auto gate = std::make_shared<TGate>();
  {
    TTcpServer server([gate](TPeerConnection&) { gate->PassThrough(); },
                      kQuickStop);
    server.Start();
    TTestClient client(server.BoundPort());
    ASSERT_EQ(gate->Entered.get_future().wait_for(5s),
              std::future_status::ready);
  }
  gate->Released.set_value();
  EXPECT_EQ(gate->Finished.get_future().wait_for(5s),
            std::future_status::ready);
}

TTcpServerLimits Limits(int timeoutMs, int perPeer, int inAll) {
  TTcpServerLimits limits;
  limits.RequestTimeoutMs = timeoutMs;
  limits.MaxConnectionsPerPeer = perPeer;
  limits.MaxConnections = inAll;
  return limits;
}

// Closed by the server without a reply, rather than still open when the
// client's own wait ran out.
bool ClosedWithoutReply(TTestClient& client) {
  const auto received = client.ReadToEnd();
  return received.Closed && received.Bytes.empty();
}

TEST(TcpServerLimitsTest, SilentPeerIsClosedAtTheRequestDeadline) {
  TTcpServer server(EchoRequest);
  server.SetLimits(Limits(300, 10, 10));
  server.Start();
  TTestClient silent(server.BoundPort());
  TTestClient partial(server.BoundPort());
  ASSERT_TRUE(partial.Send("<DoorRequest"));  // and never the NUL
  EXPECT_TRUE(ClosedWithoutReply(silent));
  EXPECT_TRUE(ClosedWithoutReply(partial));
  // A prompt peer is served as before.
  TTestClient prompt(server.BoundPort());
  ASSERT_TRUE(prompt.Send(Nul("ping")));
  EXPECT_EQ(prompt.ReadToEnd().Bytes, Nul("got:ping"));
}

TEST(TcpServerLimitsTest, RequestBeingServedIsNeverCutByTheDeadline) {
  auto gate = std::make_shared<TGate>();
  TTcpServer server([gate](TPeerConnection& connection) {
    const std::string request = connection.ReadUntilNul(100);
    gate->PassThrough();
    connection.WriteBytes(Nul("done:" + request));
  });
  server.SetLimits(Limits(200, 10, 10));
  server.Start();
  TTestClient client(server.BoundPort());
  ASSERT_TRUE(client.Send(Nul("slow")));
  ASSERT_EQ(gate->Entered.get_future().wait_for(5s), std::future_status::ready);
  std::this_thread::sleep_for(600ms);  // well past the request deadline
  gate->Released.set_value();
  EXPECT_EQ(client.ReadToEnd().Bytes, Nul("done:slow"));
}

TEST(TcpServerLimitsTest, ConnectionsOverThePeerCapAreClosedAtOnce) {
  TTcpServer server(EchoRequest, kQuickStop);
  server.SetLimits(Limits(60000, 2, 10));
  server.Start();
  const int port = server.BoundPort();

  // Two silent connections from one address fill its cap.
  auto first = std::make_unique<TTestClient>(port, 0, "127.0.0.2");
  TTestClient second(port, 0, "127.0.0.2");
  TTestClient third(port, 0, "127.0.0.2");
  EXPECT_TRUE(ClosedWithoutReply(third));
  second.SetReceiveTimeoutMs(300);
  EXPECT_FALSE(second.ReadToEnd().Closed) << "a connection within the cap was cut";

  // Another address still gets in.
  TTestClient other(port, 0, "127.0.0.3");
  ASSERT_TRUE(other.Send(Nul("from 3")));
  EXPECT_EQ(other.ReadToEnd().Bytes, Nul("got:from 3"));

  // A slot freed is a slot again.
  first.reset();
  bool served = false;
  for (int attempt = 0; attempt < 50 && !served; ++attempt) {
    TTestClient again(port, 0, "127.0.0.2");
    again.Send(Nul("again"));
    served = again.ReadToEnd().Bytes == Nul("got:again");
    if (!served) std::this_thread::sleep_for(50ms);
  }
  EXPECT_TRUE(served);
}

// Still open after a short look: not closed by the server.
bool StillOpen(TTestClient& client) {
  client.SetReceiveTimeoutMs(300);
  return !client.ReadToEnd().Closed;
}

TEST(TcpServerLimitsTest, AtTheCapInAllTheLongestSilentConnectionMakesRoom) {
  // Idle connections from many addresses, each within its own cap, fill the
  // cap in all; the PMS that comes next must be served, at the cost of the
  // one silent longest, not refused; one that has sent a part is kept.
  TTcpServer server(EchoRequest, kQuickStop);
  server.SetLimits(Limits(60000, 2, 3));
  server.Start();
  const int port = server.BoundPort();

  TTestClient oldest(port, 0, "127.0.0.2");
  TTestClient middle(port, 0, "127.0.0.3");
  TTestClient youngest(port, 0, "127.0.0.4");
  ASSERT_TRUE(youngest.Send("<DoorRequest"));  // a part, and never the NUL

  {
    TTestClient pms(port, 0, "127.0.0.1");
    ASSERT_TRUE(pms.Send(Nul("issue")));
    EXPECT_EQ(pms.ReadToEnd().Bytes, Nul("got:issue"));
  }
  EXPECT_TRUE(ClosedWithoutReply(oldest));
  EXPECT_TRUE(StillOpen(middle));
  EXPECT_TRUE(StillOpen(youngest));

  // The PMS's connection ended with its reply; once a newcomer fills the
  // cap again, the next one takes the place of the next silent one.
  TTestClient refill(port, 0, "127.0.0.5");
  ASSERT_TRUE(StillOpen(refill));
  TTestClient again(port, 0, "127.0.0.1");
  ASSERT_TRUE(again.Send(Nul("again")));
  EXPECT_EQ(again.ReadToEnd().Bytes, Nul("got:again"));
  EXPECT_TRUE(ClosedWithoutReply(middle));
  EXPECT_TRUE(StillOpen(youngest));
}

TEST(TcpServerLimitsTest, AnIdleFloodAtTheCapNeverClosesASlowPms) {
  // A PMS whose request comes in two parts, or that opens its connection
  // before its request is ready, with idle connections from two other
  // addresses arriving meanwhile, each at the cap in all: they take the
  // places of one another, never the PMS's, however long it has waited.
  const struct {
    const char* Name;
    const char* FirstPart;  // sent before the flood; empty: nothing
  } cases[] = {{"two segments", "<Door"}, {"opened early", ""}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    TTcpServer server(EchoRequest, kQuickStop);
    server.SetLimits(Limits(60000, 10, 3));
    server.Start();
    const int port = server.BoundPort();

    TTestClient pms(port, 0, "127.0.0.1");
    ASSERT_TRUE(pms.Send(c.FirstPart));
    std::vector<std::unique_ptr<TTestClient>> flood;
    for (int i = 0; i < 8; ++i)
      flood.push_back(std::make_unique<TTestClient>(
          port, 0, i % 2 ? "127.0.0.10" : "127.0.0.11"));
    EXPECT_TRUE(ClosedWithoutReply(*flood.front()));
    ASSERT_TRUE(pms.Send(Nul("Request")));
    EXPECT_EQ(pms.ReadToEnd().Bytes,
              Nul(std::string("got:") + c.FirstPart + "Request"));
  }
}

// Handlers that read their request and then wait until the test lets them
// all go (bounded, so that no test hangs).
struct THeldRequests {
  std::atomic<int> Entered{0};
  std::promise<void> Release;
  std::shared_future<void> Released = Release.get_future().share();

  bool WaitForEntered(int count) const {
    for (int waited = 0; waited < 500 && Entered.load() < count; ++waited)
      std::this_thread::sleep_for(10ms);
    return Entered.load() >= count;
  }
};

TEST(TcpServerLimitsTest, ConnectionBeingServedIsNeverClosedToMakeRoom) {
  auto held = std::make_shared<THeldRequests>();
  TTcpServer server(
      [held](TPeerConnection& connection) {
        const std::string request = connection.ReadUntilNul(100);
        ++held->Entered;
        held->Released.wait_for(10s);
        connection.WriteBytes(Nul("done:" + request));
      },
      kQuickStop);
  server.SetLimits(Limits(60000, 10, 2));
  server.Start();
  const int port = server.BoundPort();

  // The older connection is being served, the younger one waits: room is
  // made by closing the younger.
  TTestClient busy(port, 0, "127.0.0.2");
  ASSERT_TRUE(busy.Send(Nul("one")));
  ASSERT_TRUE(held->WaitForEntered(1));
  TTestClient idle(port, 0, "127.0.0.3");
  ASSERT_TRUE(StillOpen(idle));
  TTestClient second(port, 0, "127.0.0.4");
  ASSERT_TRUE(second.Send(Nul("two")));
  ASSERT_TRUE(held->WaitForEntered(2));
  EXPECT_TRUE(ClosedWithoutReply(idle));

  // With every connection being served there is no room to make: the
  // newcomer is refused, and the two are answered when their work is done.
  TTestClient refused(port, 0, "127.0.0.5");
  EXPECT_TRUE(ClosedWithoutReply(refused));
  held->Release.set_value();
  EXPECT_EQ(busy.ReadToEnd().Bytes, Nul("done:one"));
  EXPECT_EQ(second.ReadToEnd().Bytes, Nul("done:two"));
}

// Runs in a child process with a tiny descriptor limit. Exit codes tell what
// went wrong: 0 all well.
int ServeThroughDescriptorExhaustion() {
  TTcpServer server(EchoRequest);
  server.Start();
  const int nullFd = open("/dev/null", O_RDONLY);
  rlimit limit{};
  getrlimit(RLIMIT_NOFILE, &limit);
  limit.rlim_cur = static_cast<rlim_t>(nullFd) + 16;
  if (setrlimit(RLIMIT_NOFILE, &limit) != 0) return 10;

  // The client socket exists first; then every descriptor left is taken, so
  // the server's accept of this connection fails with EMFILE.
  TTestClient waiting(server.BoundPort());
  if (!waiting.Connected()) return 11;
  std::vector<int> fillers;
  for (int fd; (fd = dup(nullFd)) >= 0;) fillers.push_back(fd);
  if (errno != EMFILE || fillers.empty()) return 12;
  if (!waiting.Send(Nul("ping"))) return 13;

  std::this_thread::sleep_for(300ms);  // several failed accepts meanwhile
  for (int fd : fillers) close(fd);
  if (waiting.ReadToEnd().Bytes != Nul("got:ping")) return 14;

  TTestClient later(server.BoundPort());
  if (!later.Send(Nul("pong"))) return 15;
  if (later.ReadToEnd().Bytes != Nul("got:pong")) return 16;
  return 0;
}

TEST(TcpServerTest, ListenerSurvivesRunningOutOfDescriptors) {
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) _exit(ServeThroughDescriptorExhaustion());

  int status = 0;
  pid_t done = 0;
  for (int waited = 0; waited < 300 && done == 0; ++waited) {
    done = waitpid(child, &status, WNOHANG);
    if (done == 0) std::this_thread::sleep_for(100ms);
  }
  if (done == 0) {
    kill(child, SIGKILL);
    waitpid(child, &status, 0);
    FAIL() << "child hung";
  }
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
