// The listener takes IPv4 and IPv6 peers on one port, and AllowedPeers
// decides for both: IPv6 entries for IPv6 peers, IPv4 entries for IPv4
// peers however they arrive.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/LogText.h"
#include "tests/support/ServerUnderTest.h"

namespace {

bool Served(const TWireReply& reply) {
  return reply.Bytes.find("</DoorResponse>") != std::string::npos;
}

}  // namespace

TEST(DualStack, AllowedPeersDecidesForIpv4AndIpv6Peers) {
  struct {
    const char* AllowedPeers;
    bool Ipv4Served;  // from 127.0.0.1
    bool Ipv6Served;  // from ::1
  } cases[] = {
      {"", true, true},
      {"::1", false, true},
      {"127.0.0.1", true, false},
      {"::/96, 127.0.0.0/8", true, true},
      {"fe80::/10, 10.0.0.0/8", false, false},
  };
  for (const auto& each : cases) {
    SCOPED_TRACE(each.AllowedPeers);
    TServerSetup setup;
    if (*each.AllowedPeers)
      setup.SysOptionLines = std::string("AllowedPeers=") + each.AllowedPeers + "\n";
    TServerUnderTest server(setup);
    ASSERT_TRUE(server.Start());
    const TWireReply ipv4 = ExchangeFrom("127.0.0.1", server.Port(), kReadCard, 10);
    const TWireReply ipv6 = ExchangeFrom("::1", server.Port(), kReadCard, 10);
    ASSERT_TRUE(ipv4.Connected);
    ASSERT_TRUE(ipv6.Connected);
    EXPECT_EQ(each.Ipv4Served, Served(ipv4)) << ipv4.Bytes;
    EXPECT_EQ(each.Ipv6Served, Served(ipv6)) << ipv6.Bytes;
    EXPECT_EQ(0, server.Stop());
    const std::string log = server.Log();
    // A refused IPv4 peer is named in its IPv4 form, mapped or not.
    EXPECT_EQ(each.Ipv4Served ? 0 : 1,
              CountMessages(log, "拒绝来自 127.0.0.1 的连接：不在 AllowedPeers 内"))
        << log;
    EXPECT_EQ(each.Ipv6Served ? 0 : 1,
              CountMessages(log, "拒绝来自 ::1 的连接：不在 AllowedPeers 内"))
        << log;
  }
}

TEST(DualStack, AnIpv6RangeAdmittingEveryIpv4PeerStopsStartUp) {
  for (const char* entry : {"::/80", "::1/64", "0::/8"}) {
    SCOPED_TRACE(entry);
    TServerSetup setup;
    setup.SysOptionLines = std::string("AllowedPeers=127.0.0.1, ") + entry + "\n";
    TServerUnderTest server(setup);
    server.Launch();
    EXPECT_EQ(1, server.WaitForExit());
    const std::string named = std::string("\"") + entry + "\"";
    EXPECT_NE(std::string::npos, server.Stderr().find(named)) << server.Stderr();
    EXPECT_NE(std::string::npos, server.Log().find(named));
  }
}
