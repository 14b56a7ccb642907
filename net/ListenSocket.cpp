#include "net/ListenSocket.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

ESocketError BindError(int error) {
  if (error == EADDRINUSE)
    return ESocketError(
        "Could not bind socket. Address and port are already in use.");
  return ESocketError(std::string("Could not bind socket. ") +
                      std::strerror(error));
}

namespace {

// The errors of a host (or a container) without IPv6: the family is not
// built in or switched off at boot, or no IPv6 address can be bound.
bool MeansNoIpv6(int error) {
  return error == EAFNOSUPPORT || error == EPROTONOSUPPORT ||
         error == EADDRNOTAVAIL;
}

// -1 with errno set when the socket could not be made, bound or put to
// listen.
int BindAndListen(const TSocketMaker& makeSocket, const sockaddr* address,
                  socklen_t length, int backlog) {
  const int fd = makeSocket(address->sa_family,
                            SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return -1;
  const int on = 1;
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  if (address->sa_family == AF_INET6) {
    // Both families on the one socket whatever the host's default
    // (net.ipv6.bindv6only) says.
    const int off = 0;
    setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &off, sizeof off);
  }
  if (bind(fd, address, length) != 0 || listen(fd, backlog) != 0) {
    const int error = errno;
    close(fd);
    errno = error;
    return -1;
  }
  return fd;
}

}  // namespace

int OpenListenSocket(int port, int backlog, int& boundPort,
                     const TSocketMaker& makeSocket) {
  sockaddr_in6 any6{};
  any6.sin6_family = AF_INET6;
  any6.sin6_addr = in6addr_any;
  any6.sin6_port = htons(static_cast<uint16_t>(port));
  int fd = BindAndListen(makeSocket, reinterpret_cast<sockaddr*>(&any6),
                         sizeof any6, backlog);
  if (fd < 0 && !MeansNoIpv6(errno)) throw BindError(errno);
  if (fd < 0) {
    sockaddr_in any4{};
    any4.sin_family = AF_INET;
    any4.sin_addr.s_addr = htonl(INADDR_ANY);
    any4.sin_port = htons(static_cast<uint16_t>(port));
    fd = BindAndListen(makeSocket, reinterpret_cast<sockaddr*>(&any4),
                       sizeof any4, backlog);
    if (fd < 0) throw BindError(errno);
  }
  sockaddr_storage bound{};
  socklen_t length = sizeof bound;
  getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &length);
  boundPort = bound.ss_family == AF_INET6
                  ? ntohs(reinterpret_cast<sockaddr_in6*>(&bound)->sin6_port)
                  : ntohs(reinterpret_cast<sockaddr_in*>(&bound)->sin_port);
  return fd;
}
