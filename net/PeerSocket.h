// The listener's side of one accepted connection: reads the request up to
// its NUL within the request deadline, telling the listener as its bytes
// arrive, writes the reply, and closes gracefully.
//
// Threads: the connection's own thread only; the callbacks run there.
// Ownership: borrows the socket (the listener closes it after Finish) and
// the stop flag, which outlive it.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <string>

#include "net/PeerConnection.h"

class TPeerSocket : public TPeerConnection {
 public:
  // Bytes of the request read, without its NUL.
  using TOnInput = std::function<void(std::size_t bytes)>;
  // The request's NUL has arrived; false means the connection was closed
  // meanwhile, and the request is then not served.
  using TOnWholeRequest = std::function<bool()>;

  TPeerSocket(int fd, const std::atomic<bool>& stopping,
              std::chrono::steady_clock::time_point requestDeadline,
              TOnInput onInput, TOnWholeRequest onWholeRequest);

  std::string ReadUntilNul(std::size_t maxBytes) override;
  void WriteBytes(const std::string& bytes) override;
  bool ServerStopping() const override { return FStopping.load(); }

  // True once a read gave up at the request deadline.
  bool TimedOut() const { return FTimedOut; }

  // Ends the connection without destroying a reply in flight: closing a
  // socket with unread input makes the kernel answer with a reset, so FIN
  // first, then swallow what the peer still sends (for drainMs at most).
  // The caller closes the socket after.
  void Finish(int drainMs);

 private:
  int FFd;
  const std::atomic<bool>& FStopping;
  std::chrono::steady_clock::time_point FRequestDeadline;
  TOnInput FOnInput;
  TOnWholeRequest FOnWholeRequest;
  bool FTimedOut = false;
};
