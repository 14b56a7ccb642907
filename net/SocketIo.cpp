#include "net/SocketIo.h"

#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>

namespace {

// What one read asks for at most. Requests, replies and records are short
// lines; and a thread that waits in a read (the listener has one for each
// connection) keeps its stack within a page.
constexpr std::size_t kReadChunk = 512;

// send() with MSG_NOSIGNAL and MSG_DONTWAIT on a socket, so that neither a
// gone peer nor a blocking socket escapes the caller's deadline; write() on
// anything else (isSocket turns false at the first ENOTSOCK).
ssize_t WriteSome(int fd, const char* data, std::size_t size, bool& isSocket) {
  if (isSocket) {
    const ssize_t n = send(fd, data, size, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n >= 0 || errno != ENOTSOCK) return n;
    isSocket = false;
  }
  return write(fd, data, size);
}

ssize_t ReadSome(int fd, char* data, std::size_t size, bool& isSocket) {
  if (isSocket) {
    const ssize_t n = recv(fd, data, size, MSG_DONTWAIT);
    if (n >= 0 || errno != ENOTSOCK) return n;
    isSocket = false;
  }
  return read(fd, data, size);
}

}  // namespace

int MillisLeft(TIoDeadline deadline) {
  const TIoClock::time_point now = TIoClock::now();
  if (deadline <= now) return 0;
  const auto left =
      std::chrono::ceil<std::chrono::milliseconds>(deadline - now).count();
  return left > INT_MAX ? INT_MAX : static_cast<int>(left);
}

TWaitEnd WaitFor(int fd, short events, TIoDeadline deadline, int stopFd) {
  for (;;) {
    pollfd watched[2] = {{fd, events, 0}, {stopFd, POLLIN, 0}};
    const nfds_t count = stopFd >= 0 ? 2 : 1;
    const int ready = poll(watched, count, MillisLeft(deadline));
    if (ready < 0) {
      if (errno == EINTR) continue;
      return TWaitEnd::Failed;
    }
    if (count == 2 && watched[1].revents != 0) return TWaitEnd::Stopped;
    if (watched[0].revents != 0) return TWaitEnd::Ready;
    // poll() may wake a moment early; only the clock says the time is up.
    if (TIoClock::now() >= deadline) return TWaitEnd::TimedOut;
  }
}

int WriteAll(int fd, const void* data, std::size_t size, TIoDeadline deadline,
             std::size_t* written) {
  const char* bytes = static_cast<const char*>(data);
  bool isSocket = true;
  std::size_t done = 0;
  int error = 0;
  while (done < size) {
    const ssize_t n = WriteSome(fd, bytes + done, size - done, isSocket);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
      continue;
    }
    if (n == 0) {
      error = EIO;  // nothing taken and no reason given: never wait on it
      break;
    }
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) {
      error = errno;
      break;
    }
    const TWaitEnd waited = WaitFor(fd, POLLOUT, deadline);
    if (waited == TWaitEnd::Ready) continue;
    error = waited == TWaitEnd::TimedOut ? ETIMEDOUT : errno;
    break;
  }
  if (written) *written = done;
  return error;
}

TReadResult ReadOnce(int fd, std::string& into, int until, std::size_t bound,
                     TIoDeadline deadline, int stopFd, TReadStart start) {
  TReadResult result;
  bool isSocket = true;
  bool wait = start == TReadStart::WaitFirst;
  char chunk[kReadChunk];
  for (;;) {
    if (into.size() >= bound) {
      result.End = TReadEnd::Bound;
      return result;
    }
    switch (wait ? WaitFor(fd, POLLIN, deadline, stopFd) : TWaitEnd::Ready) {
      case TWaitEnd::Ready:
        break;
      case TWaitEnd::TimedOut:
        result.End = TReadEnd::TimedOut;
        return result;
      case TWaitEnd::Stopped:
        result.End = TReadEnd::Stopped;
        return result;
      case TWaitEnd::Failed:
        result.Error = errno;
        result.End = TReadEnd::Failed;
        return result;
    }
    // Never more than the bound allows: the byte past it is not ours to take.
    const std::size_t want = std::min(sizeof chunk, bound - into.size());
    const ssize_t got = ReadSome(fd, chunk, want, isSocket);
    wait = true;
    if (got < 0) {
      // Woken for nothing (or by a signal): wait again.
      if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) continue;
      result.Error = errno;
      result.End = TReadEnd::Failed;
      return result;
    }
    if (got == 0) {
      result.End = TReadEnd::Closed;
      return result;
    }
    const std::size_t gotBytes = static_cast<std::size_t>(got);
    const std::size_t before = into.size();
    into.append(chunk, gotBytes);
    const void* found =
        until >= 0 ? std::memchr(chunk, until, gotBytes) : nullptr;
    if (found) {
      result.ByteAt = before + static_cast<std::size_t>(
                                   static_cast<const char*>(found) - chunk);
      result.End = TReadEnd::Byte;
    } else {
      result.End = into.size() >= bound ? TReadEnd::Bound : TReadEnd::More;
    }
    return result;
  }
}

TReadResult ReadUntil(int fd, std::string& into, int until, std::size_t bound,
                      TIoDeadline deadline, int stopFd) {
  if (until >= 0) {
    TReadResult held;
    held.ByteAt = into.find(static_cast<char>(until));
    if (held.ByteAt != std::string::npos) {
      held.End = TReadEnd::Byte;
      return held;
    }
  }
  for (;;) {
    const TReadResult result =
        ReadOnce(fd, into, until, bound, deadline, stopFd);
    if (result.End != TReadEnd::More) return result;
  }
}

int ConnectWithin(int fd, const sockaddr* address, socklen_t length,
                  TIoDeadline deadline, int stopFd) {
  const int flags = fcntl(fd, F_GETFL);
  if (flags < 0) return errno;
  const bool wasBlocking = (flags & O_NONBLOCK) == 0;
  if (wasBlocking && fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0) return errno;
  int error = 0;
  if (connect(fd, address, length) != 0) {
    error = errno;
    // Interrupted, a non-blocking connect goes on just the same.
    if (error == EINPROGRESS || error == EINTR) {
      switch (WaitFor(fd, POLLOUT, deadline, stopFd)) {
        case TWaitEnd::Ready: {
          socklen_t size = sizeof error;
          if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) != 0)
            error = errno;
          break;
        }
        case TWaitEnd::TimedOut:
          error = ETIMEDOUT;
          break;
        case TWaitEnd::Stopped:
          error = ECANCELED;
          break;
        case TWaitEnd::Failed:
          error = errno;
          break;
      }
    }
  }
  if (wasBlocking) fcntl(fd, F_SETFL, flags);
  return error;
}

TConnected ConnectToHost(const std::string& host, int port,
                         TIoDeadline deadline, int stopFd) {
  TConnected result;
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  const int resolved =
      getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found);
  if (resolved != 0) {
    result.ResolveError = gai_strerror(resolved);
    result.Error = EHOSTUNREACH;
    return result;
  }
  result.Error = ECONNREFUSED;  // should the resolver give no address at all
  for (const addrinfo* at = found; at; at = at->ai_next) {
    const int fd = socket(at->ai_family,
                          at->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK,
                          at->ai_protocol);
    if (fd < 0) {
      result.Error = errno;
      continue;
    }
    result.Error = ConnectWithin(fd, at->ai_addr, at->ai_addrlen, deadline,
                                 stopFd);
    if (result.Error == 0) {
      result.Fd = fd;
      break;
    }
    close(fd);
    if (result.Error == ECANCELED) break;  // stopping: try no other address
  }
  freeaddrinfo(found);
  return result;
}
