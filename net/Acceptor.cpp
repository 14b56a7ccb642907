#include "net/Acceptor.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>
#include <system_error>
#include <utility>

#include "base/Errors.h"
#include "base/LogFile.h"
#include "net/SocketIo.h"

namespace {

// Accept failing for lack of descriptors or memory: wait a little for some
// to be freed instead of spinning, then go on listening.
constexpr int kExhaustedBackoffMs = 50;
// The loop wakes this often even when idle, to show it is alive.
constexpr int kLoopPassMs = 1000;

bool IsResourceExhaustion(int error) {
  return error == EMFILE || error == ENFILE || error == ENOBUFS ||
         error == ENOMEM;
}

void CloseQuietly(int& fd) {
  if (fd >= 0) close(fd);
  fd = -1;
}

std::chrono::steady_clock::rep NowNs() {
  return std::chrono::steady_clock::now().time_since_epoch().count();
}

}  // namespace

TAcceptor::TAcceptor(TOnAccepted onAccepted, TOnPass onPass)
    : FOnAccepted(std::move(onAccepted)), FOnPass(std::move(onPass)) {}

TAcceptor::~TAcceptor() { Stop(); }

void TAcceptor::Start(int listenFd) {
  if (Active()) {
    close(listenFd);
    return;
  }
  FWakeFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (FWakeFd < 0) {
    const int error = errno;
    close(listenFd);
    throw ESocketError(std::string("Could not start listener. ") +
                       std::strerror(error));
  }
  // accept() itself waits, at most a loop pass: one system call per
  // connection rather than a poll, the accept and the accept that finds
  // the queue empty. Stop wakes it by shutting the socket down.
  const timeval pass{kLoopPassMs / 1000, (kLoopPassMs % 1000) * 1000};
  if (fcntl(listenFd, F_SETFL, fcntl(listenFd, F_GETFL) & ~O_NONBLOCK) != 0 ||
      setsockopt(listenFd, SOL_SOCKET, SO_RCVTIMEO, &pass, sizeof pass) != 0) {
    const int error = errno;
    close(listenFd);
    CloseQuietly(FWakeFd);
    throw ESocketError(std::string("Could not start listener. ") +
                       std::strerror(error));
  }
  FStopping = false;
  FListenFd = listenFd;
  FLastPassNs = NowNs();
  FReserveFd = open("/dev/null", O_RDONLY | O_CLOEXEC);
  try {
    FThread = std::thread([this] { Loop(); });
  } catch (const std::system_error& error) {
    CloseQuietly(FListenFd);
    CloseQuietly(FWakeFd);
    CloseQuietly(FReserveFd);
    throw ESocketError(std::string("Could not start listener. ") +
                       error.what());
  }
}

void TAcceptor::Stop() {
  if (!Active()) return;
  FStopping = true;
  // Ends a wait after running out of descriptors, and an accept() waiting
  // (it fails at once on a socket shut down).
  const uint64_t one = 1;
  ssize_t ignored = write(FWakeFd, &one, sizeof one);
  (void)ignored;
  shutdown(FListenFd, SHUT_RDWR);
  FThread.join();
  CloseQuietly(FListenFd);
  CloseQuietly(FWakeFd);
  CloseQuietly(FReserveFd);
}

bool TAcceptor::AliveWithin(std::chrono::milliseconds within) const {
  if (!Active()) return false;
  const std::chrono::steady_clock::duration last(FLastPassNs.load());
  return std::chrono::steady_clock::now().time_since_epoch() - last <= within;
}

bool TAcceptor::WaitForWakeOrTimeout(int timeoutMs) {
  return WaitFor(FWakeFd, POLLIN,
                 TIoClock::now() + std::chrono::milliseconds(timeoutMs)) ==
         TWaitEnd::Ready;
}

void TAcceptor::LogExhausted(int error) {
  // The log opens its file for each entry, which needs a descriptor too.
  CloseQuietly(FReserveFd);
  WriteLog(std::string("监听服务器无法接受连接: ") + std::strerror(error));
  FReserveFd = open("/dev/null", O_RDONLY | O_CLOEXEC);
}

void TAcceptor::Loop() {
  // One log line per spell of exhaustion, not one per retry.
  bool exhaustionLogged = false;
  std::chrono::steady_clock::rep lastOnPassNs = NowNs();
  for (;;) {
    sockaddr_storage peer{};
    socklen_t peerLength = sizeof peer;
    const int fd = accept4(FListenFd, reinterpret_cast<sockaddr*>(&peer),
                           &peerLength, SOCK_CLOEXEC);
    const int error = errno;
    if (FStopping) {
      if (fd >= 0) close(fd);
      return;
    }
    const std::chrono::steady_clock::rep now = NowNs();
    FLastPassNs = now;
    // The timed work once a second, whether connections come or not.
    if (now - lastOnPassNs >= std::chrono::nanoseconds(
                                   std::chrono::milliseconds(kLoopPassMs))
                                   .count()) {
      lastOnPassNs = now;
      FOnPass();
    }
    if (fd < 0) {
      if (IsResourceExhaustion(error)) {
        if (!exhaustionLogged) LogExhausted(error);
        exhaustionLogged = true;
        if (WaitForWakeOrTimeout(kExhaustedBackoffMs)) return;
      } else if (error == EBADF || error == EINVAL || error == ENOTSOCK) {
        // A socket that no longer listens fails at once: never spin on it.
        if (WaitForWakeOrTimeout(kExhaustedBackoffMs)) return;
      }
      // Otherwise the pass's time-out, a signal, an aborted handshake and
      // the like: on to the next.
      continue;
    }
    exhaustionLogged = false;
    FOnAccepted(fd, reinterpret_cast<const sockaddr*>(&peer), peerLength,
                std::chrono::steady_clock::now());
  }
}
