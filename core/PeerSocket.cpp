#include "core/PeerSocket.h"

#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#include "core/Errors.h"

namespace {

// A connection thread may wait in the request read until its deadline: a
// small buffer there keeps a waiting thread's stack to one page
// below the thread's own bookkeeping (with 10,000 idle peers, a 4 KiB
// buffer costs some 40 MB more resident memory).
constexpr std::size_t kRequestReadChunk = 512;
constexpr std::size_t kDrainChunk = 4096;
// Unread input left after the reply is drained up to this much; beyond it
// the peer is flooding and a reset is what it gets.
constexpr std::size_t kMaxDrainBytes = 1 << 20;

}  // namespace

TPeerSocket::TPeerSocket(int fd, const std::atomic<bool>& stopping,
                         std::chrono::steady_clock::time_point requestDeadline,
                         TOnInput onInput, TOnWholeRequest onWholeRequest)
    : FFd(fd),
      FStopping(stopping),
      FRequestDeadline(requestDeadline),
      FOnInput(std::move(onInput)),
      FOnWholeRequest(std::move(onWholeRequest)) {}

std::string TPeerSocket::ReadUntilNul(std::size_t maxBytes) {
  std::string received;
  char chunk[kRequestReadChunk];
  for (;;) {
    if (FStopping.load()) throw ESocketError("Connection closed");
    if (!WaitReadable()) {
      FTimedOut = true;
      throw ESocketError("Read timed out.");
    }
    // Never ask for more than one byte past the limit: that byte decides.
    const std::size_t want =
        std::min(kRequestReadChunk, maxBytes + 1 - received.size());
    const ssize_t got = recv(FFd, chunk, want, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      throw ESocketError(std::strerror(errno));
    }
    if (got == 0) throw ESocketError("Connection closed gracefully.");
    const std::size_t gotBytes = static_cast<std::size_t>(got);
    const char* nul =
        static_cast<const char*>(std::memchr(chunk, '\0', gotBytes));
    received.append(chunk, nul ? static_cast<std::size_t>(nul - chunk)
                               : gotBytes);
    if (received.size() > maxBytes)
      throw ESocketError("Max line length exceeded.");
    if (nul) {
      if (!FOnWholeRequest()) throw ESocketError("Connection closed");
      return received;  // what follows the NUL is never looked at
    }
    FOnInput(gotBytes);
  }
}

bool TPeerSocket::WaitReadable() const {
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        FRequestDeadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd readable{FFd, POLLIN, 0};
    const int ready = poll(&readable, 1, static_cast<int>(left.count()));
    if (ready < 0 && errno == EINTR) continue;
    // Errors and hang-ups count as readable: the read then reports them.
    if (ready != 0) return true;
  }
}

void TPeerSocket::WriteBytes(const std::string& bytes) {
  std::size_t sent = 0;
  while (sent < bytes.size()) {
    const ssize_t n =
        send(FFd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;  // the peer has gone; nothing anyone can do
    sent += static_cast<std::size_t>(n);
  }
}

void TPeerSocket::Finish(int drainMs) {
  shutdown(FFd, SHUT_WR);
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(drainMs);
  std::size_t drained = 0;
  char sink[kDrainChunk];
  while (drained <= kMaxDrainBytes) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return;
    pollfd readable{FFd, POLLIN, 0};
    const int ready = poll(&readable, 1, static_cast<int>(left.count()));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return;
    const ssize_t got = recv(FFd, sink, sizeof sink, MSG_DONTWAIT);
    if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (got <= 0) return;  // end of input, or the peer reset
    drained += static_cast<std::size_t>(got);
  }
}
