// Running out of file descriptors: the server raises its own limit at
// start-up, and says once in the log when it cannot accept for lack of them.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>
#include <vector>

#include "tests/support/LogText.h"
#include "tests/support/ServerUnderTest.h"

namespace {

const char kExhausted[] = "监听服务器无法接受连接: Too many open files";

// "soft hard" of the process's open-file limit.
std::string OpenFileLimits(int pid) {
  std::ifstream limits("/proc/" + std::to_string(pid) + "/limits");
  std::string line;
  while (std::getline(limits, line))
    if (line.rfind("Max open files", 0) == 0) {
      std::istringstream fields(line.substr(14));
      std::string soft, hard;
      fields >> soft >> hard;
      return soft + " " + hard;
    }
  return "";
}

// Connections that never finish a request. Each sends one byte: with the
// listen queue full the kernel answers with SYN cookies, and a peer that
// sent nothing at all would never reach the server.
class TIdlePeers {
 public:
  explicit TIdlePeers(int port) {
    FAddress.sin_family = AF_INET;
    FAddress.sin_port = htons(static_cast<uint16_t>(port));
    FAddress.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  }
  ~TIdlePeers() {
    for (int fd : FFds) close(fd);
  }
  // One more peer; does not wait long for a server that accepts no more.
  void Add() {
    const int fd =
        socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) return;
    FFds.push_back(fd);
    connect(fd, reinterpret_cast<sockaddr*>(&FAddress), sizeof FAddress);
    pollfd connected{fd, POLLOUT, 0};
    if (poll(&connected, 1, 100) == 1) send(fd, "<", 1, MSG_NOSIGNAL);
  }

 private:
  sockaddr_in FAddress{};
  std::vector<int> FFds;
};

TEST(Descriptors, LimitIsRaisedAndEachExhaustionIsLoggedOnce) {
  TServerSetup setup;
  setup.OpenFilesSoft = 48;
  setup.OpenFilesHard = 96;
  TServerUnderTest server(setup);
  ASSERT_TRUE(server.Start());
  EXPECT_EQ(OpenFileLimits(server.Pid()), "96 96");

  const std::string readCard =
      std::string("<DoorRequest type=\"ReadCard\"/>") + '\0';
  for (int spell = 1; spell <= 2; ++spell) {
    SCOPED_TRACE(spell);
    {
      // More peers than the server has descriptors, until it says so.
      TIdlePeers idle(server.Port());
      ASSERT_TRUE(WaitUntil([&] {
        for (int i = 0; i < 10; ++i) idle.Add();
        return CountMessages(server.Log(), kExhausted) == spell;
      })) << server.Log();
      // Accept keeps failing meanwhile; it is still one line.
      std::this_thread::sleep_for(std::chrono::milliseconds(500));
      EXPECT_EQ(CountMessages(server.Log(), kExhausted), spell);
    }
    // Closing the idle peers gives the descriptors back: served again.
    EXPECT_TRUE(WaitUntil(
        [&] { return !server.Send(readCard).Bytes.empty(); }));
  }
  EXPECT_EQ(server.Stop(), 0);
}

}  // namespace
