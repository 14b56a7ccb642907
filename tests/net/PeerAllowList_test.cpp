#include "net/PeerAllowList.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>

#include <chrono>

#include "base/Errors.h"
#include "net/RefusalLogLimit.h"

namespace {

sockaddr_in6 Ipv6Peer(const char* text) {
  sockaddr_in6 peer{};
  peer.sin6_family = AF_INET6;
  inet_pton(AF_INET6, text, &peer.sin6_addr);
  return peer;
}

sockaddr_in Ipv4Peer(const char* text) {
  sockaddr_in peer{};
  peer.sin_family = AF_INET;
  inet_pton(AF_INET, text, &peer.sin_addr);
  return peer;
}

}  // namespace

TEST(PeerAllowList, MatchesAddressesRangesAndMappedPeers) {
  struct Case {
    const char* list;
    const char* peer;
    bool allowed;
  } cases[] = {
      // empty or blank: everyone
      {"", "203.0.113.9", true},
      {"  ", "::1", true},
      // exact IPv4
      {"192.168.1.20", "192.168.1.20", true},
      {"192.168.1.20", "192.168.1.21", false},
      // CIDR, host bits written in or not, blanks around entries
      {"10.0.0.0/8", "10.255.1.2", true},
      {"10.0.0.0/8", "11.0.0.1", false},
      {" 192.168.1.7/24 , 172.16.0.1", "192.168.1.200", true},
      {" 192.168.1.7/24 , 172.16.0.1", "172.16.0.1", true},
      {" 192.168.1.7/24 , 172.16.0.1", "192.168.2.1", false},
      {"192.168.1.0/25", "192.168.1.128", false},
      {"0.0.0.0/0", "8.8.8.8", true},
      {"10.1.2.3/32", "10.1.2.3", true},
      // IPv6, exact and range
      {"::1", "::1", true},
      {"::1", "::2", false},
      {"fe80::/10", "fe80::1234:5678", true},
      {"fe80::/10", "fec0::1", false},
      {"2001:db8::/32", "2001:db8:ffff::1", true},
      // an IPv4-mapped IPv6 peer is its IPv4 address
      {"192.168.1.0/24", "::ffff:192.168.1.50", true},
      {"192.168.1.0/24", "::ffff:192.168.2.50", false},
      {"127.0.0.1", "::ffff:127.0.0.1", true},
      // an IPv4 entry never matches a plain IPv6 address
      {"0.0.0.0/0", "2001:db8::1", false},
      // IPv6 ranges beside the mapped block stay as narrow as written
      {"::/96", "::ffff:10.0.0.1", false},
      {"::/96", "::5", true},
      {"fe80::/10", "192.168.1.1", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.list) + " <- " + c.peer);
    const TPeerAllowList list = TPeerAllowList::Parse(c.list);
    EXPECT_EQ(c.allowed, list.Allows(c.peer));
    // The same answer for the socket address the listener hands over.
    if (std::string(c.peer).find(':') == std::string::npos) {
      const sockaddr_in peer = Ipv4Peer(c.peer);
      EXPECT_EQ(c.allowed,
                list.Allows(reinterpret_cast<const sockaddr*>(&peer), sizeof peer));
    } else {
      const sockaddr_in6 peer = Ipv6Peer(c.peer);
      EXPECT_EQ(c.allowed,
                list.Allows(reinterpret_cast<const sockaddr*>(&peer), sizeof peer));
    }
  }
}

TEST(PeerAllowList, MalformedEntryIsAnErrorNamingIt) {
  struct Case {
    const char* list;
    const char* named;
  } cases[] = {
      {"192.168.1.300", "\"192.168.1.300\""},
      {"10.0.0.1, pms.hotel.lan", "\"pms.hotel.lan\""},
      {"10.0.0.0/33", "\"10.0.0.0/33\""},
      {"fe80::/129", "\"fe80::/129\""},
      {"10.0.0.0/", "\"10.0.0.0/\""},
      {"10.0.0.0/-1", "\"10.0.0.0/-1\""},
      {"10.0.0.0/8/8", "\"10.0.0.0/8/8\""},
      {"10.0.0.1 10.0.0.2", "\"10.0.0.1 10.0.0.2\""},
      {"fe80::1%eth0", "\"fe80::1%eth0\""},
      {"10.0.0.1,", "empty"},
      {"10.0.0.1,,10.0.0.2", "empty"},
      // IPv6 entries reaching into the IPv4-mapped block, around it or
      // inside it, would admit IPv4 peers that no IPv4 entry names
      {"::/80", "\"::/80\" reaches into ::ffff:0:0/96"},
      {"10.0.0.1, ::1/64", "\"::1/64\" reaches into"},
      {"0::/8", "\"0::/8\" reaches into"},
      {"::/0", "\"::/0\" reaches into"},
      {"::ffff:0:0/96", "\"::ffff:0:0/96\" reaches into"},
      {"::ffff:0:0/97", "\"::ffff:0:0/97\" reaches into"},
      {"::1, ::ffff:128.0.0.0/97", "\"::ffff:128.0.0.0/97\" reaches into"},
      {"::ffff:10.0.0.0/104", "\"::ffff:10.0.0.0/104\" reaches into"},
      {"::ffff:10.0.0.5", "\"::ffff:10.0.0.5\" reaches into"},
      {"::ffff:10.0.0.5/128", "reaches into"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.list);
    try {
      TPeerAllowList::Parse(c.list);
      ADD_FAILURE() << "accepted";
    } catch (const EConfigError& error) {
      const std::string text = error.what();
      EXPECT_NE(std::string::npos, text.find("AllowedPeers")) << text;
      EXPECT_NE(std::string::npos, text.find(c.named)) << text;
    }
  }
}

TEST(PeerAllowList, PeerAddressTextShowsMappedPeersAsIpv4) {
  const sockaddr_in6 mapped = Ipv6Peer("::ffff:10.1.2.3");
  EXPECT_EQ("10.1.2.3", PeerAddressText(reinterpret_cast<const sockaddr*>(&mapped),
                                        sizeof mapped));
  const sockaddr_in6 ipv6 = Ipv6Peer("2001:db8::7");
  EXPECT_EQ("2001:db8::7", PeerAddressText(reinterpret_cast<const sockaddr*>(&ipv6),
                                           sizeof ipv6));
}

TEST(RefusalLogLimit, OneLinePerAddressPerMinute) {
  using namespace std::chrono;
  TRefusalLogLimit limit;
  const auto t0 = TRefusalLogLimit::TClock::time_point() + hours(1);
  EXPECT_TRUE(limit.ShouldLog("10.0.0.9", t0));
  EXPECT_FALSE(limit.ShouldLog("10.0.0.9", t0 + seconds(1)));
  EXPECT_FALSE(limit.ShouldLog("10.0.0.9", t0 + seconds(59)));
  // another address has a minute of its own
  EXPECT_TRUE(limit.ShouldLog("10.0.0.10", t0 + seconds(30)));
  EXPECT_TRUE(limit.ShouldLog("10.0.0.9", t0 + seconds(60)));
  EXPECT_FALSE(limit.ShouldLog("10.0.0.9", t0 + seconds(61)));
  EXPECT_FALSE(limit.ShouldLog("10.0.0.10", t0 + seconds(61)));
  EXPECT_TRUE(limit.ShouldLog("10.0.0.10", t0 + seconds(90)));
}

TEST(RefusalLogLimit, AFloodOfAddressesNeitherGrowsTheTableNorTheLog) {
  using namespace std::chrono;
  TRefusalLogLimit limit(minutes(1), 3);
  const auto t0 = TRefusalLogLimit::TClock::time_point() + hours(1);
  EXPECT_TRUE(limit.ShouldLog("a", t0));
  EXPECT_TRUE(limit.ShouldLog("b", t0));
  EXPECT_TRUE(limit.ShouldLog("c", t0));
  // full of addresses still within their minute: a fourth is not logged,
  // nor any of the three again
  EXPECT_FALSE(limit.ShouldLog("d", t0 + seconds(10)));
  EXPECT_FALSE(limit.ShouldLog("a", t0 + seconds(10)));
  // once their minute is over there is room again
  EXPECT_TRUE(limit.ShouldLog("d", t0 + seconds(61)));
  EXPECT_FALSE(limit.ShouldLog("d", t0 + seconds(62)));
}
