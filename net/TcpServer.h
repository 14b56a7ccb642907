// The listener: one socket on all local addresses of both IP families (see
// net/ListenSocket), a thread per accepted connection, no greeting. A
// connection must deliver its request within a deadline; connections
// beyond a cap per peer address are closed at once, and at the cap in all a
// connection still waiting for its request is closed to make room, chosen
// by what it has done (see TTcpServerLimits and net/AdmissionPolicy).
// The pieces: TAcceptor takes the connections (and rides out running out of
// descriptors), TAdmissionPolicy decides who stays, TPeerSocket reads the
// request and writes the reply, TThreadCache gives each connection its
// thread (one kept a moment is reused); this class sets them up, counts
// and logs, and drains at the stop.
//
// Threads: the owner calls every member from one thread (Start, Stop and
// the setters never run at once); the accept loop and the connection
// threads share only TState, under its lock.
#pragma once

#include <sys/socket.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "net/PeerConnection.h"

class TAcceptor;

struct TTcpServerTimings {
  int StopWaitMs = 5000;   // how long Stop waits for busy connections
  int StopPollMs = 250;    // how often it looks
  int DrainMs = 200;       // how long unread input is drained after a reply
};

// What one peer may hold. A PMS opens one connection per request and sends
// it at once, so the defaults are far above what it needs; they exist so
// that a peer holding connections open cannot take every thread and
// descriptor of the process. A connection whose request is being served is
// never cut: the deadline only bounds the wait for the request, the cap per
// peer refuses new connections, and the cap in all makes room by closing a
// connection that has not yet delivered its request, the one that has done
// least: one that has sent nothing before one that has sent a part, the
// longest silent first; a newcomer that has sent nothing takes only the
// place of one that has sent nothing either (the whole rule is
// TAdmissionPolicy's). A flood of idle connections from many addresses then
// costs its own connections, never one making progress. Only when nobody
// may be closed is the newcomer refused. A connection counts as delivered
// once its NUL has arrived, read or not. Connections closed to make room
// hold their thread a moment longer; while a quarter of the cap (at least
// one) of them are still ending, a newcomer waits for them (half a second
// at most, then it is refused), while one whose whole request has arrived
// does not wait; the threads and descriptors in use stay within twice the
// cap.
struct TTcpServerLimits {
  int RequestTimeoutMs = 30000;     // from accept to the request's NUL
  int MaxConnectionsPerPeer = 256;  // open at once from one address
  int MaxConnections = 2048;        // open at once in all
};

class TTcpServer {
 public:
  // Runs on each connection's own thread; the connection is closed after it
  // returns or throws (the throw goes no further).
  using TExecute = std::function<void(TPeerConnection&)>;

  // Runs on the accept thread for each new connection, before anything is
  // read from it; false closes the connection at once, without a thread.
  using TPeerFilter = std::function<bool(const sockaddr* peer, socklen_t length)>;

  explicit TTcpServer(TExecute onExecute, TTcpServerTimings timings = {});
  ~TTcpServer();  // stops, swallowing a time-out
  TTcpServer(const TTcpServer&) = delete;
  TTcpServer& operator=(const TTcpServer&) = delete;

  void SetPort(int port) { FPort = port; }
  int Port() const { return FPort; }
  // Takes effect at the next Start; none (the default) accepts everyone.
  void SetPeerFilter(TPeerFilter filter) { FPeerFilter = std::move(filter); }
  // Takes effect at the next Start.
  void SetLimits(const TTcpServerLimits& limits) { FLimits = limits; }
  // The port actually bound (differs from Port() only when Port() is 0).
  int BoundPort() const;
  bool Active() const;
  // The accept loop came round within the time (it does every second when
  // idle): false when it is stuck, for instance in a peer filter, or when
  // the listener is inactive. Any thread, while no Start runs.
  bool AcceptLoopAliveWithin(std::chrono::milliseconds within) const;

  // Binds (with a listen queue long enough that a burst of refused peers
  // does not crowd out the admitted ones) and starts accepting. Throws ESocketError:
  // "Could not bind socket. Address and port are already in use." for a
  // taken port, another text naming the cause otherwise.
  void Start();
  // Closes the listening socket and every open connection, then waits for
  // the connection threads. Throws ESocketError "Terminate Thread Timeout"
  // when some are still running after the wait. Stopping an inactive
  // listener does nothing.
  void Stop();

 private:
  struct TState;
  int FPort = 0;
  TPeerFilter FPeerFilter;
  TTcpServerLimits FLimits;
  TTcpServerTimings FTimings;
  TExecute FOnExecute;
  int FBoundPort = 0;
  // Made afresh at each Start: threads of an earlier run that outlived its
  // Stop keep the old state, shared with them.
  std::shared_ptr<TState> FState;
  std::unique_ptr<TAcceptor> FAcceptor;  // this run's; null before the first
};
