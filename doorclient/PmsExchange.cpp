#include "doorclient/PmsExchange.h"

#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

namespace {

using TClock = std::chrono::steady_clock;

class TSocket {
 public:
  ~TSocket() {
    if (Fd >= 0) close(Fd);
  }
  int Fd = -1;
};

// Milliseconds left before the deadline, 0 once it has passed.
int MillisLeft(TClock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
      deadline - TClock::now());
  return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

// Waits for events on fd; false when the deadline passed first.
bool WaitFor(int fd, short events, TClock::time_point deadline) {
  for (;;) {
    pollfd p{fd, events, 0};
    int n = poll(&p, 1, MillisLeft(deadline));
    if (n > 0) return true;
    if (n == 0) return false;
    if (errno != EINTR) return false;
  }
}

// Non-blocking connect to one address, bounded by the deadline. Returns 0
// or the errno that describes the failure (ETIMEDOUT when time ran out).
int ConnectBounded(int fd, const addrinfo* ai, TClock::time_point deadline) {
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
  if (connect(fd, ai->ai_addr, ai->ai_addrlen) == 0) return 0;
  if (errno != EINPROGRESS) return errno;
  if (!WaitFor(fd, POLLOUT, deadline)) return ETIMEDOUT;
  int err = 0;
  socklen_t len = sizeof err;
  getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len);
  return err;
}

bool SendAll(int fd, const std::string& bytes, TClock::time_point deadline) {
  size_t sent = 0;
  while (sent < bytes.size()) {
    ssize_t n = send(fd, bytes.data() + sent, bytes.size() - sent,
                     MSG_NOSIGNAL);
    if (n > 0) {
      sent += static_cast<size_t>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      if (!WaitFor(fd, POLLOUT, deadline)) {
        errno = ETIMEDOUT;
        return false;
      }
    } else {
      return false;
    }
  }
  return true;
}

// "30 seconds" for whole seconds, as a user gives them; "1500 ms" otherwise.
std::string DurationText(std::chrono::milliseconds timeout) {
  if (timeout.count() % 1000 == 0)
    return std::to_string(timeout.count() / 1000) + " seconds";
  return std::to_string(timeout.count()) + " ms";
}

}  // namespace

TExchangeResult ExchangeRequest(const std::string& host, int port,
                                const std::string& request,
                                std::chrono::milliseconds timeout) {
  TExchangeResult result;
  result.Failure = TExchangeFailure::Unreachable;
  const std::string where = host + ":" + std::to_string(port);
  const auto deadline = TClock::now() + timeout;

  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  int rc = getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints,
                       &found);
  if (rc != 0) {
    result.Error = "cannot resolve " + host + ": " + gai_strerror(rc);
    return result;
  }

  TSocket sock;
  int connectErr = ECONNREFUSED;
  for (addrinfo* ai = found; ai; ai = ai->ai_next) {
    if (sock.Fd >= 0) close(sock.Fd);
    sock.Fd = socket(ai->ai_family, ai->ai_socktype | SOCK_CLOEXEC,
                     ai->ai_protocol);
    if (sock.Fd < 0) {
      connectErr = errno;
      continue;
    }
    connectErr = ConnectBounded(sock.Fd, ai, deadline);
    if (connectErr == 0) break;
  }
  freeaddrinfo(found);
  if (connectErr != 0) {
    result.Error = "cannot connect to " + where + ": " + strerror(connectErr);
    return result;
  }

  // From here on the server may have taken the request.
  result.Failure = TExchangeFailure::NoReply;
  if (!SendAll(sock.Fd, request, deadline)) {
    result.Error = "cannot send to " + where + ": " + strerror(errno);
    return result;
  }

  char buffer[4096];
  bool ended = false;  // the reply's NUL arrived
  while (!ended) {
    if (!WaitFor(sock.Fd, POLLIN, deadline)) {
      result.Error = "no reply from " + where + " within " +
                     DurationText(timeout);
      return result;
    }
    ssize_t n = recv(sock.Fd, buffer, sizeof buffer, 0);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n < 0) {
      // A reset after part of the reply still leaves no whole reply.
      result.Error = "no reply from " + where + ": " + strerror(errno);
      return result;
    }
    if (n == 0) break;
    const char* nul = static_cast<const char*>(memchr(buffer, 0, n));
    result.Reply.append(buffer, nul ? nul - buffer : n);
    ended = nul != nullptr;
    if (!ended && result.Reply.size() > kMaxReplyBytes) {
      result.Reply.clear();
      result.Error = "no reply from " + where + ": more than " +
                     std::to_string(kMaxReplyBytes) + " bytes without an end";
      return result;
    }
  }
  if (!ended && result.Reply.empty()) {
    result.Error =
        "no reply from " + where + " (the server closed the connection)";
    return result;
  }
  result.Ok = true;  // with its NUL, or the server closed: take what came
  result.Failure = TExchangeFailure::None;
  return result;
}
