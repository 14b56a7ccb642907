// Socket I/O bounded by a deadline, written once: writing all of a message,
// reading until a terminating byte or a size bound, connecting. Each call
// retries after a signal (EINTR), waits with poll() while the socket is full
// or empty, and gives up when the deadline passes or, where a stop
// descriptor is given, when that descriptor becomes readable (a shutdown
// pipe). Plain POSIX, no toolkit.
//
// Thread contract: no shared state. Each call works on the descriptors it
// is given, which the caller owns and keeps open for the call; two threads
// may use the module at once on different descriptors.
#pragma once

#include <sys/socket.h>

#include <chrono>
#include <cstddef>
#include <string>

using TIoClock = std::chrono::steady_clock;
using TIoDeadline = TIoClock::time_point;

// A deadline that never passes, for a wait that only the peer (or the stop
// descriptor) ends.
constexpr TIoDeadline kNoDeadline = TIoDeadline::max();
// A deadline already passed, for an event loop: do what can be done now,
// wait for nothing (a write then ends with ETIMEDOUT when the socket is full).
constexpr TIoDeadline kNoWait = TIoDeadline::min();

// Milliseconds left before the deadline, as poll() takes them: 0 once it
// has passed, rounded up otherwise (so a wait never ends a little early and
// spins), at most INT_MAX.
int MillisLeft(TIoDeadline deadline);

enum class TWaitEnd { Ready, TimedOut, Stopped, Failed };

// Waits until fd has one of events (POLLIN, POLLOUT; an error or a hang-up
// counts as ready, the next call on fd reports it), the deadline passes or
// stopFd (when not -1) becomes readable. Failed leaves poll()'s errno.
TWaitEnd WaitFor(int fd, short events, TIoDeadline deadline, int stopFd = -1);

// Writes all size bytes. Returns 0 once all went out, else the errno that
// stopped it: ETIMEDOUT when the deadline passed while the peer took
// nothing, EPIPE or ECONNRESET when the peer has gone. *written, when
// given, counts what went out either way (a deadline already passed writes
// what fits without waiting). Sockets are written with MSG_NOSIGNAL, so a
// gone peer is an error and never a SIGPIPE; pipes and files with write().
int WriteAll(int fd, const void* data, std::size_t size, TIoDeadline deadline,
             std::size_t* written = nullptr);
inline int WriteAll(int fd, const std::string& bytes, TIoDeadline deadline) {
  return WriteAll(fd, bytes.data(), bytes.size(), deadline);
}

// For ReadUntil: no terminating byte, read until the peer closes (or the
// bound, or the deadline).
constexpr int kUntilClosed = -1;

enum class TReadEnd {
  Byte,      // the terminating byte arrived (at ByteAt)
  Bound,     // into holds bound bytes and no terminating byte
  Closed,    // the peer closed first
  TimedOut,  // the deadline passed first
  Stopped,   // stopFd became readable first
  Failed,    // a read error (Error), e.g. ECONNRESET
  More       // ReadOnce only: a read brought bytes, and none of the above
};

struct TReadResult {
  TReadEnd End = TReadEnd::Failed;
  int Error = 0;                          // the errno, for Failed
  std::size_t ByteAt = std::string::npos;  // the byte's place in into
};

// Appends to into what arrives on fd until the byte until (0..255, or
// kUntilClosed) arrives, into holds bound bytes, the peer closes, the
// deadline passes, or stopFd (when not -1) becomes readable. into never
// grows past bound; it may already hold bytes, which count towards it and
// are searched for the byte too. The read that brings the byte may bring
// bytes after it as well: they are appended (a stream keeps them, a single
// exchange drops them).
TReadResult ReadUntil(int fd, std::string& into, int until, std::size_t bound,
                      TIoDeadline deadline, int stopFd = -1);

// Whether ReadOnce waits before it reads. ReadFirst saves the wait when
// the bytes are most likely there already (a request sent with the
// connect), at the price of a read that finds nothing when they are not;
// only for a socket (read without blocking whatever the descriptor's mode)
// or a non-blocking descriptor.
enum class TReadStart { WaitFirst, ReadFirst };

// One wait and one read of ReadUntil, for a loop that does something
// between reads (counts the input, checks a flag, feeds a parser): ends as
// ReadUntil does, or with More. Only the bytes it reads are searched for
// the byte (what into held is not, so that a long read stays linear).
TReadResult ReadOnce(int fd, std::string& into, int until, std::size_t bound,
                     TIoDeadline deadline, int stopFd = -1,
                     TReadStart start = TReadStart::WaitFirst);

// Connects the socket fd to address within the deadline. Returns 0 or the
// errno: ETIMEDOUT when the deadline passed, ECANCELED when stopFd (when
// not -1) became readable, else the connect's own (ECONNREFUSED,
// ENETUNREACH, ...). The socket is left blocking or not, as it was.
int ConnectWithin(int fd, const sockaddr* address, socklen_t length,
                  TIoDeadline deadline, int stopFd = -1);

struct TConnected {
  int Fd = -1;               // connected, non-blocking, close-on-exec
  int Error = 0;             // the last address's errno, when Fd is -1
  std::string ResolveError;  // the resolver's text, when host did not resolve
};

// Resolves host (a name, an IPv4 or IPv6 address) and connects a stream
// socket to the first of its addresses that answers, all within one
// deadline (name resolution aside: numeric addresses resolve at once).
TConnected ConnectToHost(const std::string& host, int port,
                         TIoDeadline deadline, int stopFd = -1);
