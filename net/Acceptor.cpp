#include "net/Acceptor.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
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
// Accepts in a row before the loop looks at the stop signal again.
constexpr int kAcceptsPerWakeup = 64;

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
  const uint64_t one = 1;
  ssize_t ignored = write(FWakeFd, &one, sizeof one);
  (void)ignored;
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
  for (;;) {
    FLastPassNs = NowNs();
    // Comes round at least every second even when nobody connects.
    const TWaitEnd waited =
        WaitFor(FListenFd, POLLIN,
                TIoClock::now() + std::chrono::milliseconds(kLoopPassMs),
                FWakeFd);
    FOnPass();
    if (waited == TWaitEnd::Stopped) return;
    if (waited != TWaitEnd::Ready) continue;
    // Take what waits in the listen queue before polling again: a full
    // queue drops new peers' SYNs, and each then waits a second for its
    // retry.
    for (int taken = 0; taken < kAcceptsPerWakeup; ++taken) {
      sockaddr_storage peer{};
      socklen_t peerLength = sizeof peer;
      const int fd = accept4(FListenFd, reinterpret_cast<sockaddr*>(&peer),
                             &peerLength, SOCK_CLOEXEC);
      if (fd < 0) {
        const int error = errno;
        if (error == EAGAIN || error == EWOULDBLOCK) break;
        if (IsResourceExhaustion(error)) {
          if (!exhaustionLogged) LogExhausted(error);
          exhaustionLogged = true;
          if (WaitForWakeOrTimeout(kExhaustedBackoffMs)) return;
          break;
        }
        continue;  // aborted handshakes and the like: next one
      }
      exhaustionLogged = false;
      FOnAccepted(fd, reinterpret_cast<const sockaddr*>(&peer), peerLength,
                  std::chrono::steady_clock::now());
    }
  }
}
