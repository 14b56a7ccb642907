// The harness itself: under ctest -j a port that was free when picked can
// be taken before the server binds it, which must not fail a test.
#include "tests/e2e/ServerUnderTest.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

namespace {

// A listener of this test process on 127.0.0.1:port, as another test's
// server would be; closed when it goes.
struct TSquatter {
  int Fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  explicit TSquatter(int port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(port));
    Listening = bind(Fd, reinterpret_cast<sockaddr*>(&address),
                     sizeof address) == 0 &&
                listen(Fd, 4) == 0;
  }
  ~TSquatter() { close(Fd); }
  bool Listening = false;
};

}  // namespace

TEST(ServerUnderTest, APickedPortTakenBeforeTheServerBindsItIsPickedAgain) {
  TServerUnderTest server;
  const int picked = server.Port();
  TSquatter squatter(picked);
  ASSERT_TRUE(squatter.Listening);

  // The squatter accepts on the picked port, but it is not the server.
  ASSERT_TRUE(server.Start());
  EXPECT_NE(server.Port(), picked);
  const TWireReply reply =
      server.Send(std::string("<DoorRequest type=\"ReadCard\"/>") + '\0');
  EXPECT_TRUE(reply.Connected);
  EXPECT_NE(reply.Bytes.find("<DoorResponse"), std::string::npos)
      << reply.Bytes;
  EXPECT_EQ(server.Stop(), 0);
}

// A port the test set itself is the test's business: a clash there is told.
TEST(ServerUnderTest, AGivenPortTakenFailsTheStartWithTheServersWords) {
  TServerSetup setup;
  TServerUnderTest probe;  // only for a free port
  setup.Port = probe.Port();
  TSquatter squatter(setup.Port);
  ASSERT_TRUE(squatter.Listening);
  TServerUnderTest server(setup);
  bool started = true;
  EXPECT_NONFATAL_FAILURE(started = server.Start(), "already in use");
  EXPECT_FALSE(started);
}
