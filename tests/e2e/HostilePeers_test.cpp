// Peers that hold connections open without ever finishing a request: the
// server closes them at its caps and at the request deadline, says so in a
// line or two rather than one per connection, and keeps serving the PMS.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/LogText.h"
#include "tests/support/ServerUnderTest.h"

namespace {

// Connections from one loopback address that send a part of a request (no
// NUL) and then nothing.
class TIdleFlood {
 public:
  TIdleFlood(const char* source, int port) : FPort(port) {
    FSource.sin_family = AF_INET;
    inet_pton(AF_INET, source, &FSource.sin_addr);
  }
  ~TIdleFlood() {
    for (int fd : FFds) close(fd);
  }
  TIdleFlood(const TIdleFlood&) = delete;
  TIdleFlood& operator=(const TIdleFlood&) = delete;

  void Open(int count) {
    sockaddr_in server{};
    server.sin_family = AF_INET;
    server.sin_port = htons(static_cast<uint16_t>(FPort));
    server.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const std::string partial = "<DoorRequest type=\"ReadCard\"" +
                                std::string(1000, ' ');
    for (int i = 0; i < count; ++i) {
      const int fd =
          socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
      if (fd < 0) return;
      FFds.push_back(fd);
      bind(fd, reinterpret_cast<sockaddr*>(&FSource), sizeof FSource);
      connect(fd, reinterpret_cast<sockaddr*>(&server), sizeof server);
      pollfd connected{fd, POLLOUT, 0};
      if (poll(&connected, 1, 100) == 1)
        send(fd, partial.data(), partial.size(), MSG_NOSIGNAL);
    }
  }

 private:
  int FPort;
  sockaddr_in FSource{};
  std::vector<int> FFds;
};

int ThreadsOf(int pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("Threads:", 0) == 0) return std::stoi(line.substr(8));
  return -1;
}

int MessagesStartingWith(const std::string& log, const std::string& start) {
  int count = 0;
  for (const std::string& message : LogMessages(log))
    if (message.rfind(start, 0) == 0) ++count;
  return count;
}

// The PMS's request from 127.0.0.1 got its whole reply.
void ExpectPmsServed(const TServerUnderTest& server) {
  const TWireReply reply =
      ExchangeFrom("127.0.0.1", server.Port(),
                   std::string("<DoorRequest type=\"ReadCard\"/>") + '\0', 5);
  EXPECT_NE(reply.Bytes.find("</DoorResponse>"), std::string::npos)
      << reply.Bytes;
}

TEST(HostilePeers, IdleFloodFromAnAdmittedPeerLeavesThePmsServed) {
  TServerSetup setup;
  setup.SysOptionLines =
      "RequestTimeoutSeconds=1\nMaxConnectionsPerPeer=20\nMaxConnections=60\n";
  TServerUnderTest server(setup);
  ASSERT_TRUE(server.Start());

  TIdleFlood flood("127.0.0.2", server.Port());
  for (int round = 0; round < 10; ++round) {
    SCOPED_TRACE(round);
    flood.Open(100);
    EXPECT_LE(ThreadsOf(server.Pid()), 20 + 15)
        << "the flood holds more than its cap of threads";
    ExpectPmsServed(server);
  }
  // Those the cap let in are closed at the deadline.
  EXPECT_TRUE(WaitUntil([&] {
    return MessagesStartingWith(server.Log(), "1 个连接在 1 秒内未送完请求") == 1;
  })) << server.Log();

  // A thousand connections cost one line for the cap and one for the
  // deadline within the minute, not one each.
  const std::string log = server.Log();
  EXPECT_EQ(MessagesStartingWith(log, "连接数已达上限（每个地址 20 个，总共 60 个）"), 1)
      << log;
  EXPECT_EQ(MessagesStartingWith(log, "1 个连接在 1 秒内未送完请求，已关闭"), 1)
      << log;
  EXPECT_EQ(server.Stop(), 0);
}

TEST(HostilePeers, IdleFloodFromManyAddressesCostsItsOwnConnections) {
  // Each address keeps within its own cap, so only the cap in all can stop
  // them; reopened every round, as a flood reconnects whenever closed. At
  // the cap an idle connection of the flood makes room, so the PMS, which
  // sends at once, is served every time rather than refused with the flood.
  TServerSetup setup;
  setup.SysOptionLines =
      "RequestTimeoutSeconds=60\nMaxConnectionsPerPeer=5\nMaxConnections=30\n";
  TServerUnderTest server(setup);
  ASSERT_TRUE(server.Start());

  std::vector<std::unique_ptr<TIdleFlood>> floods;
  for (int host = 10; host < 30; ++host)
    floods.push_back(std::make_unique<TIdleFlood>(
        ("127.0.0." + std::to_string(host)).c_str(), server.Port()));
  for (int round = 0; round < 5; ++round) {
    SCOPED_TRACE(round);
    for (auto& flood : floods) flood->Open(5);
    EXPECT_LE(ThreadsOf(server.Pid()), 30 + 30 / 4 + 15)
        << "the flood holds more than the cap of threads";
    ExpectPmsServed(server);
  }
  EXPECT_TRUE(WaitUntil([&] {
    return MessagesStartingWith(server.Log(), "连接总数已达上限（30 个）：为新连接关闭了") >= 1;
  })) << server.Log();
  EXPECT_EQ(server.Stop(), 0);
}

}  // namespace
