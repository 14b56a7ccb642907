/*
 * Checks which address families a listening socket serves by connecting to it over loopback. The
 * tests call OpenListenSocket, which returns the descriptor and writes the port into its third
 * argument, then look at the bound family and try to connect. They cover one socket for both
 * families, IPv4 alone where IPv6 sockets cannot be made, and the error for a port already held.
 */
#include "net/ListenSocket.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <unistd.h>

#include <cerrno>
#include <string>

namespace {

// True when a client of the family reaches the listening port on loopback
// (the kernel completes the handshake without an accept).
bool Reaches(int family, int port) {
  const int fd = socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  int result = -1;
  if (family == AF_INET6) {
    sockaddr_in6 to{};
    to.sin6_family = AF_INET6;
    to.sin6_addr = in6addr_loopback;
    to.sin6_port = htons(static_cast<uint16_t>(port));
    result = connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to);
  } else {
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    to.sin_port = htons(static_cast<uint16_t>(port));
    result = connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to);
  }
  close(fd);
  return result == 0;
}

// The zeroed storage fits either family and reads as AF_UNSPEC if getsockname fails, which matches
// neither family the tests expect.
int FamilyOf(int fd) {
  sockaddr_storage bound{};
  socklen_t length = sizeof bound;
  getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &length);
  return bound.ss_family;
}

}  // namespace

TEST(ListenSocket, OneSocketTakesIpv4AndIpv6Peers) {
  int port = 0;
  const int fd = OpenListenSocket(0, 15, port);
  ASSERT_GT(port, 0);
  // An IPv6 socket takes the IPv4 connect below only with IPV6_V6ONLY off.
  EXPECT_EQ(AF_INET6, FamilyOf(fd));
  EXPECT_TRUE(Reaches(AF_INET, port));
  EXPECT_TRUE(Reaches(AF_INET6, port));
  close(fd);
}

TEST(ListenSocket, HostWithoutIpv6ListensOnIpv4Alone) {
  // As on a host booted with ipv6.disable=1: the family does not exist.
  for (int missing : {EAFNOSUPPORT, EADDRNOTAVAIL}) {
    SCOPED_TRACE(missing);
    int asked6 = 0;
    // Fails only for AF_INET6, with errno set as socket() would, and makes a real socket
    // otherwise, so the IPv4 listener can be connected to.
    const TSocketMaker noIpv6 = [&asked6, missing](int domain, int type,
                                                    int protocol) {
      if (domain == AF_INET6) {
        ++asked6;
        errno = missing;
        return -1;
      }
      return ::socket(domain, type, protocol);
    };
    int port = 0;
    const int fd = OpenListenSocket(0, 15, port, noIpv6);
    EXPECT_EQ(1, asked6);
    EXPECT_EQ(AF_INET, FamilyOf(fd));
    EXPECT_TRUE(Reaches(AF_INET, port));
    close(fd);
  }
}

TEST(ListenSocket, PortTakenOnIpv4IsTakenWithItsOwnMessage) {
  int port = 0;
  // Binds without a port, so the kernel picks a free one, and holds it on IPv4 until the end of
  // the test.
  const int ipv4Only = [&port] {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in any{};
    any.sin_family = AF_INET;
    bind(fd, reinterpret_cast<sockaddr*>(&any), sizeof any);
    listen(fd, 1);
    sockaddr_in bound{};
    socklen_t length = sizeof bound;
    getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &length);
    port = ntohs(bound.sin_port);
    return fd;
  }();
  int ignored = 0;
  try {
    close(OpenListenSocket(port, 15, ignored));
    ADD_FAILURE() << "bound a port that an IPv4 socket holds";
  } catch (const ESocketError& error) {
    EXPECT_STREQ(
        "Could not bind socket. Address and port are already in use.",
        error.what());
  }
  close(ipv4Only);
}
