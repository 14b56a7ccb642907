// The listener's accept loop: one thread that takes every connection from
// the listening socket and hands it on, keeps going when descriptors or
// memory run out (it waits a little and writes one log line for each such
// spell), and comes round at least every second so that its caller can do
// timed work there and the service watchdog can see it is not stuck.
//
// Threads: Start, Stop and Active from the owner's one thread; AliveWithin
// from any; the callbacks run on the accept thread. Ownership: owns the
// listening socket from Start until Stop closes it; an accepted socket
// belongs to the callback it is handed to.
#pragma once

#include <sys/socket.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

class TAcceptor {
 public:
  using TOnAccepted =
      std::function<void(int fd, const sockaddr* peer, socklen_t length,
                         std::chrono::steady_clock::time_point acceptedAt)>;
  using TOnPass = std::function<void()>;

  TAcceptor(TOnAccepted onAccepted, TOnPass onPass);
  ~TAcceptor();  // stops
  TAcceptor(const TAcceptor&) = delete;
  TAcceptor& operator=(const TAcceptor&) = delete;

  // Takes the listening socket and starts the thread. Throws ESocketError
  // "Could not start listener. <cause>" (the socket is closed then).
  void Start(int listenFd);
  // Ends the loop, waits for the thread, closes the listening socket. No
  // callback runs after it returns. Does nothing when inactive.
  void Stop();
  bool Active() const { return FListenFd >= 0; }
  // The loop came round within the time; false when inactive.
  bool AliveWithin(std::chrono::milliseconds within) const;

 private:
  void Loop();
  void LogExhausted(int error);
  bool WaitForWakeOrTimeout(int timeoutMs);

  TOnAccepted FOnAccepted;
  TOnPass FOnPass;
  int FListenFd = -1;
  int FWakeFd = -1;  // eventfd that ends a wait after exhaustion
  // Set by Stop before it wakes the loop; the loop ends when it sees it.
  std::atomic<bool> FStopping{false};
  // Held open so that, when descriptors run out, one can be given back for
  // the log line that says so. Touched by the loop only while it runs.
  int FReserveFd = -1;
  std::thread FThread;  // joined by Stop
  // When the loop last came round (steady clock, ns).
  std::atomic<std::chrono::steady_clock::rep> FLastPassNs{0};
};
