#include "net/TcpServer.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstring>
#include <functional>
#include <utility>
#include <vector>

#include "net/Acceptor.h"
#include "net/AdmissionPolicy.h"
#include "base/Errors.h"
#include "net/EventTally.h"
#include "net/ListenSocket.h"
#include "net/ListenerCounters.h"
#include "base/LogFile.h"
#include "base/Mutex.h"
#include "net/PeerAllowList.h"
#include "net/PeerSocket.h"
#include "net/ServerExecute.h"
#include "net/ThreadCache.h"

namespace {

// Refused peers are closed as soon as they are accepted, so a long queue
// costs nothing, while a short one lets a burst of them push admitted peers
// into SYN retries of a second or more. The kernel caps it at somaxconn.
constexpr int kBacklog = 4096;
// How long a newcomer at the cap in all waits for connections closed to
// make room to end before it is refused.
constexpr int kRoomWaitMs = 500;
// How long a silent newcomer at the cap is given for its first bytes when
// only connections that have sent a part could make room, and how much of
// each second the accept loop may spend so: a PMS's request follows its
// connect at once, while a flood of silent connects may cost the accept
// loop a quarter of its time at the most.
constexpr int kFirstByteWaitMs = 50;
constexpr int kFirstByteWaitPerSecondMs = 250;

using TClock = std::chrono::steady_clock;

// The stack of a connection thread. The C library's default (the stack
// limit, commonly 8 MiB) is far more than a request needs, and too big for
// the library's cache of freed stacks (40 MiB): every connection then maps,
// faults in and unmaps a fresh stack, which cost a third of the request rate.
// Half a MiB is kept by that cache for 80 threads and leaves a wide margin
// over the deepest request (16 KiB of nesting); sanitizers make frames
// several times bigger, so their builds get more.
#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define LOCKBRIDGE_SANITIZED_BUILD 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__) || \
    defined(LOCKBRIDGE_SANITIZED_BUILD)
constexpr std::size_t kConnectionStackBytes = 4 << 20;
#else
constexpr std::size_t kConnectionStackBytes = 512 << 10;
#endif

// A connection's thread waits this long for the next connection, this many
// at a time: enough to serve a burst of a desk's requests without a new
// thread each, few enough that a quiet server holds none a moment later.
constexpr std::size_t kIdleConnectionThreads = 4;
constexpr std::chrono::milliseconds kKeepIdleThread{250};

// Time the accept loop may spend waiting, renewed every second.
class TWaitBudget {
 public:
  bool MayWait(TClock::time_point now) {
    if (now - FWindowStart >= std::chrono::seconds(1)) {
      FWindowStart = now;
      FSpent = TClock::duration::zero();
    }
    return FSpent < std::chrono::milliseconds(kFirstByteWaitPerSecondMs);
  }
  void Spent(TClock::time_point from, TClock::time_point to) {
    FSpent += to - from;
  }

 private:
  TClock::time_point FWindowStart{};
  TClock::duration FSpent = TClock::duration::zero();
};

// The policy's view of real sockets: a peek at what waits unread, and a
// shutdown that wakes the connection's thread. Used by the accept loop
// only, under the state's lock.
class TSocketProbe : public TConnectionProbe {
 public:
  TUnreadInput Unread(int fd) override {
    FPeekBuffer.resize(kMaxRequestBytes + 1);
    const ssize_t got = recv(fd, FPeekBuffer.data(), FPeekBuffer.size(),
                             MSG_PEEK | MSG_DONTWAIT);
    if (got <= 0) return TUnreadInput::Nothing;
    return std::memchr(FPeekBuffer.data(), '\0',
                       static_cast<std::size_t>(got)) != nullptr
               ? TUnreadInput::WholeRequest
               : TUnreadInput::Part;
  }
  // Its thread wakes from the read at once, finds the end of input and
  // leaves.
  void CloseForRoom(int fd) override { shutdown(fd, SHUT_RDWR); }

 private:
  std::vector<char> FPeekBuffer;
};

}  // namespace

// Everything a connection thread touches lives here, held by shared_ptr, so
// a thread still running after a timed-out Stop never sees freed memory.
struct TTcpServer::TState {
  TState(TExecute onExecute, TPeerFilter peerFilter, TTcpServerTimings timings,
         TTcpServerLimits limits)
      : OnExecute(std::move(onExecute)),
        PeerFilter(std::move(peerFilter)),
        Timings(timings),
        Limits(limits),
        Policy(limits.MaxConnectionsPerPeer, limits.MaxConnections, Probe) {}

  const TExecute OnExecute;
  const TPeerFilter PeerFilter;
  const TTcpServerTimings Timings;
  const TTcpServerLimits Limits;
  std::atomic<bool> Stopping{false};

  TMutex Lock;
  // Its sockets are the open connections' (the policy only asks about
  // them): used under Lock by the policy.
  TSocketProbe Probe GUARDED_BY(Lock);
  // One entry per live connection thread. The thread forgets its socket
  // before closing it, so Stop and the policy never shut down a reused
  // descriptor.
  TAdmissionPolicy Policy GUARDED_BY(Lock);
  TEventTally OverCapTally GUARDED_BY(Lock);   // connections refused at a cap
  TEventTally RoomTally GUARDED_BY(Lock);      // waiting connections closed to make room
  TEventTally TimeoutTally GUARDED_BY(Lock);   // connections whose request did not arrive in time
  std::string LastOverCapPeer GUARDED_BY(Lock);
  std::string LastRoomPeer GUARDED_BY(Lock);   // the last connection closed to make room
  std::condition_variable_any ConnectionEnded;  // signalled when one is forgotten
  // The accept loop's alone (no lock): how long it may stand waiting for
  // newcomers' first bytes, so that silent newcomers cannot stall it.
  TWaitBudget FirstByteWait;
  // The connections' threads; Stop ends the idle ones.
  const std::shared_ptr<TThreadCache> Threads =
      std::make_shared<TThreadCache>(TThreadCache::TSettings{
          kConnectionStackBytes, kIdleConnectionThreads, kKeepIdleThread});

  // The accept loop's: filters, admits and starts the connection's thread.
  void Accepted(const std::shared_ptr<TState>& self, int fd,
                const sockaddr* peer, socklen_t length,
                TClock::time_point acceptedAt);
  // Registers an accepted connection unless a cap is reached; at the cap in
  // all it makes room first when the policy lets it.
  bool Admit(int fd, const std::string& peer) EXCLUDES(Lock);
  // One look of the policy at the newcomer, counted and logged unless it is
  // WaitForInput.
  TAdmissionPolicy::TVerdict Judge(int fd, const std::string& peer,
                                   bool mayWaitForInput) EXCLUDES(Lock);
  void Serve(int fd, TClock::time_point acceptedAt);
  void NoteInput(int fd, std::size_t bytes) EXCLUDES(Lock);
  bool NoteWholeRequest(int fd) EXCLUDES(Lock);
  void Forget(int fd) EXCLUDES(Lock);
  void LogOverCap(std::size_t closed, const std::string& lastPeer) const;
  void LogRoomMade(std::size_t closed, const std::string& lastPeer) const;
  void LogTimeouts(std::size_t closed) const;
  void NoteTimeout() EXCLUDES(Lock);
  // The accept loop's timed work: counts held back for the log are written
  // when their minute is over.
  void LogDueTallies() EXCLUDES(Lock);
  void ShutDownAll() EXCLUDES(Lock);
  // Waits for the connection threads until the deadline; false when some
  // are still running then.
  bool WaitForConnections(TClock::time_point deadline) EXCLUDES(Lock);
};

void TTcpServer::TState::Serve(int fd, TClock::time_point acceptedAt) {
  bool timedOut = false;
  {
    TPeerSocket peer(
        fd, Stopping,
        acceptedAt + std::chrono::milliseconds(Limits.RequestTimeoutMs),
        [this, fd](std::size_t bytes) { NoteInput(fd, bytes); },
        [this, fd] { return NoteWholeRequest(fd); });
    try {
      OnExecute(peer);
    } catch (...) {
      // A failed request ends its own connection and nothing else.
    }
    timedOut = peer.TimedOut();
    if (timedOut) NoteTimeout();
    peer.Finish(Timings.DrainMs);
  }
  Forget(fd);
  close(fd);
}

void TTcpServer::TState::NoteInput(int fd, std::size_t bytes) {
  TMutexLock guard(Lock);
  Policy.NoteInput(fd, bytes, TClock::now());
}

bool TTcpServer::TState::NoteWholeRequest(int fd) {
  TMutexLock guard(Lock);
  return Policy.NoteWholeRequest(fd);
}

void TTcpServer::TState::Forget(int fd) {
  {
    TMutexLock guard(Lock);
    if (Policy.Forget(fd)) --ListenerCounters.Open;
  }
  ConnectionEnded.notify_all();
}

bool TTcpServer::TState::Admit(int fd, const std::string& peer) {
  TAdmissionPolicy::TVerdict verdict =
      Judge(fd, peer, FirstByteWait.MayWait(TClock::now()));
  if (verdict == TAdmissionPolicy::TVerdict::WaitForInput) {
    // Its first bytes are usually a moment behind the accept: looked at once
    // more when they have come, or the short wait is over.
    const auto waitFrom = TClock::now();
    pollfd first{fd, POLLIN, 0};
    poll(&first, 1, kFirstByteWaitMs);
    FirstByteWait.Spent(waitFrom, TClock::now());
    verdict = Judge(fd, peer, false);
  }
  return verdict != TAdmissionPolicy::TVerdict::Refused;
}

TAdmissionPolicy::TVerdict TTcpServer::TState::Judge(int fd,
                                                     const std::string& peer,
                                                     bool mayWaitForInput) {
  std::size_t overCap = 0;
  std::size_t roomMade = 0;
  std::string roomPeer;
  TAdmissionPolicy::TVerdict verdict;
  {
    TMutexLock guard(Lock);
    const auto giveUpAt =
        TClock::now() + std::chrono::milliseconds(kRoomWaitMs);
    for (;;) {
      const auto now = TClock::now();
      verdict = Policy.Admit(fd, peer, now, now < giveUpAt && !Stopping,
                             mayWaitForInput && !Stopping);
      if (verdict != TAdmissionPolicy::TVerdict::WaitForRoom) break;
      ConnectionEnded.wait_until(Lock, giveUpAt);
    }
    if (verdict == TAdmissionPolicy::TVerdict::WaitForInput) return verdict;
    if (verdict == TAdmissionPolicy::TVerdict::RoomMade) {
      ++ListenerCounters.ClosedAtCap;
      LastRoomPeer = Policy.LastClosedPeer();
      roomMade = RoomTally.Record(TClock::now());
      roomPeer = LastRoomPeer;
    }
    if (verdict != TAdmissionPolicy::TVerdict::Refused) {
      ++ListenerCounters.Open;
    } else {
      LastOverCapPeer = peer;
      ++ListenerCounters.ClosedAtCap;
      overCap = OverCapTally.Record(TClock::now());
    }
  }
  if (roomMade > 0) LogRoomMade(roomMade, roomPeer);
  if (overCap > 0) LogOverCap(overCap, peer);
  return verdict;
}

void TTcpServer::TState::LogOverCap(std::size_t closed,
                                    const std::string& lastPeer) const {
  WriteLog("连接数已达上限（每个地址 " +
           std::to_string(Limits.MaxConnectionsPerPeer) + " 个，总共 " +
           std::to_string(Limits.MaxConnections) + " 个）：已立即关闭 " +
           std::to_string(closed) + " 个连接，最近一个来自 " + lastPeer);
}

void TTcpServer::TState::LogRoomMade(std::size_t closed,
                                     const std::string& lastPeer) const {
  WriteLog("连接总数已达上限（" + std::to_string(Limits.MaxConnections) +
           " 个）：为新连接关闭了 " + std::to_string(closed) +
           " 个尚未送完请求的连接，最近一个来自 " + lastPeer);
}

void TTcpServer::TState::LogTimeouts(std::size_t closed) const {
  WriteLog(std::to_string(closed) + " 个连接在 " +
           std::to_string(Limits.RequestTimeoutMs / 1000) +
           " 秒内未送完请求，已关闭");
}

void TTcpServer::TState::NoteTimeout() {
  std::size_t closed = 0;
  ++ListenerCounters.ClosedAtDeadline;
  {
    TMutexLock guard(Lock);
    closed = TimeoutTally.Record(TClock::now());
  }
  if (closed > 0) LogTimeouts(closed);
}

void TTcpServer::TState::LogDueTallies() {
  std::size_t overCap = 0;
  std::size_t roomMade = 0;
  std::size_t timedOut = 0;
  std::string lastPeer;
  std::string roomPeer;
  {
    TMutexLock guard(Lock);
    const auto now = TClock::now();
    overCap = OverCapTally.TakeDue(now);
    roomMade = RoomTally.TakeDue(now);
    timedOut = TimeoutTally.TakeDue(now);
    lastPeer = LastOverCapPeer;
    roomPeer = LastRoomPeer;
  }
  if (overCap > 0) LogOverCap(overCap, lastPeer);
  if (roomMade > 0) LogRoomMade(roomMade, roomPeer);
  if (timedOut > 0) LogTimeouts(timedOut);
}

void TTcpServer::TState::Accepted(const std::shared_ptr<TState>& self, int fd,
                                  const sockaddr* peer, socklen_t length,
                                  TClock::time_point acceptedAt) {
  if (PeerFilter && !PeerFilter(peer, length)) {
    ++ListenerCounters.Refused;
    close(fd);  // refused: nothing read, nothing sent
    return;
  }
  if (!Admit(fd, PeerAddressText(peer, length))) {
    close(fd);  // over a cap: nothing read, nothing sent
    return;
  }
  if (!Threads->Run([self, fd, acceptedAt] { self->Serve(fd, acceptedAt); })) {
    // No thread for it: this connection alone is closed.
    Forget(fd);
    close(fd);
  }
}

void TTcpServer::TState::ShutDownAll() {
  TMutexLock lock(Lock);
  Stopping = true;
  for (const int fd : Policy.OpenIds()) shutdown(fd, SHUT_RDWR);
}

bool TTcpServer::TState::WaitForConnections(TClock::time_point deadline) {
  // Looks every StopPollMs as well as when told.
  TMutexLock lock(Lock);
  while (!Policy.Empty()) {
    const auto now = TClock::now();
    if (now >= deadline) return false;
    ConnectionEnded.wait_until(
        Lock, std::min(deadline, now + std::chrono::milliseconds(
                                           Timings.StopPollMs)));
  }
  return true;
}

TTcpServer::TTcpServer(TExecute onExecute, TTcpServerTimings timings)
    : FTimings(timings), FOnExecute(std::move(onExecute)) {}

TTcpServer::~TTcpServer() {
  try {
    Stop();
  } catch (...) {
    // Busy connections past the wait: the process is going down anyway.
  }
}

int TTcpServer::BoundPort() const { return Active() ? FBoundPort : 0; }

bool TTcpServer::Active() const { return FAcceptor && FAcceptor->Active(); }

bool TTcpServer::AcceptLoopAliveWithin(std::chrono::milliseconds within) const {
  return FAcceptor && FAcceptor->AliveWithin(within);
}

void TTcpServer::Start() {
  if (Active()) return;
  // Belt and braces: our sends use MSG_NOSIGNAL, but no other write to a
  // dead peer may kill the process either.
  signal(SIGPIPE, SIG_IGN);

  auto state =
      std::make_shared<TState>(FOnExecute, FPeerFilter, FTimings, FLimits);
  int boundPort = 0;
  const int listenFd = OpenListenSocket(FPort, kBacklog, boundPort);
  auto acceptor = std::make_unique<TAcceptor>(
      [state](int fd, const sockaddr* peer, socklen_t length,
              TClock::time_point acceptedAt) {
        state->Accepted(state, fd, peer, length, acceptedAt);
      },
      [state] { state->LogDueTallies(); });
  acceptor->Start(listenFd);
  FBoundPort = boundPort;
  FState = std::move(state);
  FAcceptor = std::move(acceptor);
}

void TTcpServer::Stop() {
  if (!Active()) return;
  // 1. No new connections: end the accept loop, close the listening socket.
  FAcceptor->Stop();
  // 2. Break every open connection: blocked reads and writes fail at once.
  FState->ShutDownAll();
  // 3. Wait for their threads; those kept for the next connection end.
  const bool ended = FState->WaitForConnections(
      TClock::now() + std::chrono::milliseconds(FTimings.StopWaitMs));
  FState->Threads->Stop();
  if (!ended) throw ESocketError("Terminate Thread Timeout");
}
