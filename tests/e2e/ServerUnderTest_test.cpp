// The harness itself: under ctest -j a port that was free when picked can
// be taken before the server binds it, which must not fail a test.
#include "tests/support/ServerUnderTest.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

TEST(ServerUnderTest, APickedPortTakenBeforeTheServerBindsItIsPickedAgain) {
  TServerUnderTest server;
  const int picked = server.Port();
  TPortHold squatter(picked, TPortHold::kListening);  // as another test's server would
  ASSERT_TRUE(squatter.Held());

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
  TPortHold squatter(setup.Port, TPortHold::kListening);
  ASSERT_TRUE(squatter.Held());
  TServerUnderTest server(setup);
  bool started = true;
  EXPECT_NONFATAL_FAILURE(started = server.Start(), "already in use");
  EXPECT_FALSE(started);
}
