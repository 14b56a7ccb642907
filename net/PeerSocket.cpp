#include "net/PeerSocket.h"

#include <sys/socket.h>

#include <cstring>
#include <utility>

#include "base/Errors.h"
#include "net/SocketIo.h"

namespace {

// The drain takes what a read brings, this much at the most.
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
  for (;;) {
    if (FStopping.load()) throw ESocketError("Connection closed");
    const std::size_t before = received.size();
    // Never a byte more than one past the limit: that byte decides.
    // A PMS sends its request with the connect: by the time this thread
    // runs it is usually there, and a wait first would cost a system call.
    const TReadResult read =
        ReadOnce(FFd, received, '\0', maxBytes + 1, FRequestDeadline, -1,
                 TReadStart::ReadFirst);
    switch (read.End) {
      case TReadEnd::Byte:
        received.resize(read.ByteAt);  // what follows the NUL is never looked at
        if (received.size() > maxBytes)
          throw ESocketError("Max line length exceeded.");
        if (!FOnWholeRequest()) throw ESocketError("Connection closed");
        return received;
      case TReadEnd::More:
        FOnInput(received.size() - before);
        break;
      case TReadEnd::Bound:
        throw ESocketError("Max line length exceeded.");
      case TReadEnd::Closed:
        throw ESocketError("Connection closed gracefully.");
      case TReadEnd::TimedOut:
        FTimedOut = true;
        throw ESocketError("Read timed out.");
      case TReadEnd::Stopped:
      case TReadEnd::Failed:
        throw ESocketError(std::strerror(read.Error));
    }
  }
}

void TPeerSocket::WriteBytes(const std::string& bytes) {
  // A reply is far smaller than the socket's buffer; should the peer have
  // gone, nothing anyone can do.
  WriteAll(FFd, bytes, kNoDeadline);
}

void TPeerSocket::Finish(int drainMs) {
  shutdown(FFd, SHUT_WR);
  const TIoDeadline deadline =
      TIoClock::now() + std::chrono::milliseconds(drainMs);
  std::size_t drained = 0;
  std::string sink;
  while (drained <= kMaxDrainBytes) {
    sink.clear();
    const TReadResult read =
        ReadOnce(FFd, sink, kUntilClosed, kDrainChunk, deadline);
    // End of input, the peer's reset or the time up: done.
    if (read.End != TReadEnd::More && read.End != TReadEnd::Bound) return;
    drained += sink.size();
  }
}
