#include "core/TcpServer.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <functional>
#include <cstring>
#include <mutex>
#include <set>
#include <thread>
#include <unordered_map>
#include <utility>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include "core/Errors.h"
#include "core/EventTally.h"
#include "core/ListenSocket.h"
#include "core/ListenerCounters.h"
#include "core/LogFile.h"
#include "core/PeerAllowList.h"

namespace {

// Refused peers are closed as soon as they are accepted, so a long queue
// costs nothing, while a short one lets a burst of them push admitted peers
// into SYN retries of a second or more. The kernel caps it at somaxconn.
constexpr int kBacklog = 4096;
constexpr std::size_t kReadChunk = 4096;
// A connection thread may wait in the request read until its deadline: a
// small buffer there keeps a waiting thread's stack to one page
// below the thread's own bookkeeping (with 10,000 idle peers, a 4 KiB
// buffer costs some 40 MB more resident memory).
constexpr std::size_t kRequestReadChunk = 512;
// Accept failing for lack of descriptors or memory: wait a little for some
// to be freed instead of spinning, then go on listening.
constexpr int kExhaustedBackoffMs = 50;
// The accept loop wakes this often even when idle, to show it is alive.
constexpr int kLoopPassMs = 1000;
// Accepts in a row before the loop looks at the stop signal again.
constexpr int kAcceptsPerWakeup = 64;
// Unread input left after the reply is drained up to this much; beyond it
// the peer is flooding and a reset is what it gets.
constexpr std::size_t kMaxDrainBytes = 1 << 20;

bool IsResourceExhaustion(int error) {
  return error == EMFILE || error == ENFILE || error == ENOBUFS ||
         error == ENOMEM;
}

void CloseQuietly(int& fd) {
  if (fd >= 0) close(fd);
  fd = -1;
}

}  // namespace

// Everything a connection thread touches lives here, held by shared_ptr, so a
// thread still running after a timed-out Stop never sees freed memory.
struct TTcpServer::TState {
  TExecute OnExecute;
  TPeerFilter PeerFilter;  // set before the accept thread starts, then only read
  TTcpServerTimings Timings;
  TTcpServerLimits Limits;  // set before the accept thread starts, then only read
  int ListenFd = -1;
  int WakeFd = -1;  // eventfd that ends the accept loop
  // Held open so that, when descriptors run out, one can be given back for
  // the log line that says so. Touched by the accept loop only.
  int ReserveFd = -1;
  int BoundPort = 0;
  std::thread AcceptThread;  // joined by Stop
  std::atomic<bool> Stopping{false};
  // When the accept loop last came round (steady clock, ns): the service
  // watchdog's sign that the listener is not stuck.
  std::atomic<std::chrono::steady_clock::rep> LastLoopPassNs{0};

  // guards OpenSockets, PeerOfSocket, ConnectionsOfPeer, the tallies and
  // LastOverCapPeer
  std::mutex Lock;
  // One entry per live connection thread. The thread removes its socket
  // before closing it, so Stop never shuts down a reused descriptor.
  std::set<int> OpenSockets;
  std::unordered_map<int, std::string> PeerOfSocket;  // address of each open socket
  std::unordered_map<std::string, int> ConnectionsOfPeer;  // no zero entries
  TEventTally OverCapTally;   // connections closed at a cap
  TEventTally TimeoutTally;   // connections whose request did not arrive in time
  std::string LastOverCapPeer;
  std::condition_variable ConnectionEnded;  // signalled when OpenSockets shrinks

  void AcceptLoop(const std::shared_ptr<TState>& self);
  void LogAcceptExhausted(int error);
  // Registers an accepted connection unless a cap is reached.
  bool Admit(int fd, const std::string& peer);
  void LogOverCap(std::size_t closed, const std::string& lastPeer) const;
  void LogTimeouts(std::size_t closed) const;
  void NoteTimeout();
  void LogDueTallies();
  void Serve(int fd, std::chrono::steady_clock::time_point acceptedAt);
  void Forget(int fd);
  bool WaitForWakeOrTimeout(int timeoutMs);
};

namespace {

class TPeerSocket : public TPeerConnection {
 public:
  TPeerSocket(int fd, const std::atomic<bool>& stopping,
              std::chrono::steady_clock::time_point requestDeadline)
      : FFd(fd), FStopping(stopping), FRequestDeadline(requestDeadline) {}

  // True once a read gave up at the request deadline.
  bool TimedOut() const { return FTimedOut; }

  std::string ReadUntilNul(std::size_t maxBytes) override {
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
      if (nul) return received;  // what follows the NUL is never looked at
    }
  }

  bool ServerStopping() const override { return FStopping.load(); }

  // Waits for input until the request deadline; false when it passed.
  bool WaitReadable() const {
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

  void WriteBytes(const std::string& bytes) override {
    std::size_t sent = 0;
    while (sent < bytes.size()) {
      const ssize_t n =
          send(FFd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return;  // the peer has gone; nothing anyone can do
      sent += static_cast<std::size_t>(n);
    }
  }

 private:
  int FFd;
  const std::atomic<bool>& FStopping;
  std::chrono::steady_clock::time_point FRequestDeadline;
  bool FTimedOut = false;
};

// Closing a socket with unread input makes the kernel answer with a reset,
// which can destroy a reply still in flight. So: send FIN first, swallow
// what the peer still sends (briefly), and only then close.
void FinishConnection(int fd, int drainMs) {
  shutdown(fd, SHUT_WR);
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(drainMs);
  std::size_t drained = 0;
  char sink[kReadChunk];
  while (drained <= kMaxDrainBytes) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return;
    pollfd readable{fd, POLLIN, 0};
    const int ready = poll(&readable, 1, static_cast<int>(left.count()));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return;
    const ssize_t got = recv(fd, sink, sizeof sink, MSG_DONTWAIT);
    if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (got <= 0) return;  // end of input, or the peer reset
    drained += static_cast<std::size_t>(got);
  }
}

}  // namespace

void TTcpServer::TState::Serve(
    int fd, std::chrono::steady_clock::time_point acceptedAt) {
  bool timedOut = false;
  {
    TPeerSocket peer(fd, Stopping,
                     acceptedAt +
                         std::chrono::milliseconds(Limits.RequestTimeoutMs));
    try {
      OnExecute(peer);
    } catch (...) {
      // A failed request ends its own connection and nothing else.
    }
    timedOut = peer.TimedOut();
  }
  if (timedOut) NoteTimeout();
  FinishConnection(fd, Timings.DrainMs);
  Forget(fd);
  close(fd);
}

void TTcpServer::TState::Forget(int fd) {
  std::lock_guard<std::mutex> guard(Lock);
  if (OpenSockets.erase(fd) > 0) --ListenerCounters.Open;
  const auto peer = PeerOfSocket.find(fd);
  if (peer != PeerOfSocket.end()) {
    const auto count = ConnectionsOfPeer.find(peer->second);
    if (count != ConnectionsOfPeer.end() && --count->second <= 0)
      ConnectionsOfPeer.erase(count);
    PeerOfSocket.erase(peer);
  }
  ConnectionEnded.notify_all();
}

bool TTcpServer::TState::Admit(int fd, const std::string& peer) {
  std::size_t overCap = 0;
  {
    std::lock_guard<std::mutex> guard(Lock);
    const auto count = ConnectionsOfPeer.find(peer);
    const int fromPeer = count == ConnectionsOfPeer.end() ? 0 : count->second;
    if (OpenSockets.size() < static_cast<std::size_t>(Limits.MaxConnections) &&
        fromPeer < Limits.MaxConnectionsPerPeer) {
      OpenSockets.insert(fd);
      PeerOfSocket[fd] = peer;
      ++ConnectionsOfPeer[peer];
      ++ListenerCounters.Open;
      return true;
    }
    LastOverCapPeer = peer;
    ++ListenerCounters.ClosedAtCap;
    overCap = OverCapTally.Record(std::chrono::steady_clock::now());
  }
  if (overCap > 0) LogOverCap(overCap, peer);
  return false;
}

void TTcpServer::TState::LogOverCap(std::size_t closed,
                                    const std::string& lastPeer) const {
  WriteLog("连接数已达上限（每个地址 " +
           std::to_string(Limits.MaxConnectionsPerPeer) + " 个，总共 " +
           std::to_string(Limits.MaxConnections) + " 个）：已立即关闭 " +
           std::to_string(closed) + " 个连接，最近一个来自 " + lastPeer);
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
    std::lock_guard<std::mutex> guard(Lock);
    closed = TimeoutTally.Record(std::chrono::steady_clock::now());
  }
  if (closed > 0) LogTimeouts(closed);
}

void TTcpServer::TState::LogDueTallies() {
  std::size_t overCap = 0;
  std::size_t timedOut = 0;
  std::string lastPeer;
  {
    std::lock_guard<std::mutex> guard(Lock);
    const auto now = std::chrono::steady_clock::now();
    overCap = OverCapTally.TakeDue(now);
    timedOut = TimeoutTally.TakeDue(now);
    lastPeer = LastOverCapPeer;
  }
  if (overCap > 0) LogOverCap(overCap, lastPeer);
  if (timedOut > 0) LogTimeouts(timedOut);
}


bool TTcpServer::TState::WaitForWakeOrTimeout(int timeoutMs) {
  pollfd wake{WakeFd, POLLIN, 0};
  return poll(&wake, 1, timeoutMs) > 0;
}

namespace {

using TThreadJob = std::function<void()>;

void* RunThreadJob(void* argument) {
  std::unique_ptr<TThreadJob> job(static_cast<TThreadJob*>(argument));
  (*job)();
  return nullptr;
}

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

// Detached from birth: detaching a running std::thread has crashed inside
// glibc under heavy connection load. False when no thread could be made.
bool StartDetachedThread(TThreadJob job) {
  pthread_attr_t attributes;
  if (pthread_attr_init(&attributes) != 0) return false;
  pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
  pthread_attr_setstacksize(&attributes, kConnectionStackBytes);
  auto* owned = new TThreadJob(std::move(job));
  pthread_t thread;
  const bool started =
      pthread_create(&thread, &attributes, RunThreadJob, owned) == 0;
  pthread_attr_destroy(&attributes);
  if (!started) delete owned;
  return started;
}

}  // namespace

void TTcpServer::TState::LogAcceptExhausted(int error) {
  // The log opens its file for each entry, which needs a descriptor too.
  CloseQuietly(ReserveFd);
  WriteLog(std::string("监听服务器无法接受连接: ") + std::strerror(error));
  ReserveFd = open("/dev/null", O_RDONLY | O_CLOEXEC);
}

void TTcpServer::TState::AcceptLoop(const std::shared_ptr<TState>& self) {
  pollfd watched[2] = {{ListenFd, POLLIN, 0}, {WakeFd, POLLIN, 0}};
  // One log line per spell of exhaustion, not one per retry.
  bool exhaustionLogged = false;
  for (;;) {
    LastLoopPassNs = std::chrono::steady_clock::now().time_since_epoch().count();
    // Comes round at least every second even when nobody connects; counts
    // held back for the log are written then when their minute is over.
    const int ready = poll(watched, 2, kLoopPassMs);
    LogDueTallies();
    if (ready < 0) continue;  // EINTR
    if (watched[1].revents) return;
    if (!watched[0].revents) continue;
    // Take what waits in the short listen queue before polling again: a
    // full queue drops new peers' SYNs, and each then waits a second for
    // its retry.
    for (int taken = 0; taken < kAcceptsPerWakeup; ++taken) {
      sockaddr_storage peer{};
      socklen_t peerLength = sizeof peer;
      const int fd = accept4(ListenFd, reinterpret_cast<sockaddr*>(&peer),
                             &peerLength, SOCK_CLOEXEC);
      if (fd < 0) {
        const int error = errno;
        if (error == EAGAIN || error == EWOULDBLOCK) break;
        if (IsResourceExhaustion(error)) {
          if (!exhaustionLogged) LogAcceptExhausted(error);
          exhaustionLogged = true;
          if (WaitForWakeOrTimeout(kExhaustedBackoffMs)) return;
          break;
        }
        continue;  // aborted handshakes and the like: next one
      }
      exhaustionLogged = false;
      const auto acceptedAt = std::chrono::steady_clock::now();
      const auto* peerAddress = reinterpret_cast<const sockaddr*>(&peer);
      if (PeerFilter && !PeerFilter(peerAddress, peerLength)) {
        ++ListenerCounters.Refused;
        close(fd);  // refused: nothing read, nothing sent
        continue;
      }
      if (!Admit(fd, PeerAddressText(peerAddress, peerLength))) {
        close(fd);  // over a cap: nothing read, nothing sent
        continue;
      }
      if (!StartDetachedThread(
              [self, fd, acceptedAt] { self->Serve(fd, acceptedAt); })) {
        // No thread for it: this connection alone is closed.
        Forget(fd);
        close(fd);
      }
    }
  }
}

TTcpServer::TTcpServer(TExecute onExecute, TTcpServerTimings timings)
    : FState(std::make_shared<TState>()) {
  FState->OnExecute = std::move(onExecute);
  FState->Timings = timings;
}

TTcpServer::~TTcpServer() {
  try {
    Stop();
  } catch (...) {
    // Busy connections past the wait: the process is going down anyway.
  }
}

int TTcpServer::BoundPort() const { return Active() ? FState->BoundPort : 0; }

bool TTcpServer::Active() const { return FState->ListenFd >= 0; }

bool TTcpServer::AcceptLoopAliveWithin(std::chrono::milliseconds within) const {
  if (!Active()) return false;
  const std::chrono::steady_clock::duration last(FState->LastLoopPassNs.load());
  return std::chrono::steady_clock::now().time_since_epoch() - last <= within;
}

void TTcpServer::Start() {
  if (Active()) return;
  // Belt and braces: our sends use MSG_NOSIGNAL, but no other write to a
  // dead peer may kill the process either.
  signal(SIGPIPE, SIG_IGN);

  // A fresh state per run: threads of an earlier run that outlived its Stop
  // keep the old one.
  auto state = std::make_shared<TState>();
  state->OnExecute = FState->OnExecute;
  state->PeerFilter = FPeerFilter;
  state->Limits = FLimits;
  state->Timings = FState->Timings;

  const int listenFd = OpenListenSocket(FPort, kBacklog, state->BoundPort);

  state->WakeFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (state->WakeFd < 0) {
    const int error = errno;
    close(listenFd);
    throw ESocketError(std::string("Could not start listener. ") +
                       std::strerror(error));
  }
  state->ListenFd = listenFd;
  state->LastLoopPassNs =
      std::chrono::steady_clock::now().time_since_epoch().count();
  state->ReserveFd = open("/dev/null", O_RDONLY | O_CLOEXEC);
  try {
    state->AcceptThread =
        std::thread([state] { state->AcceptLoop(state); });
  } catch (const std::system_error& error) {
    CloseQuietly(state->ListenFd);
    CloseQuietly(state->WakeFd);
    CloseQuietly(state->ReserveFd);
    throw ESocketError(std::string("Could not start listener. ") +
                       error.what());
  }
  FState = std::move(state);
}

void TTcpServer::Stop() {
  if (!Active()) return;
  std::shared_ptr<TState> state = FState;

  // 1. No new connections: end the accept loop, close the listening socket.
  const uint64_t one = 1;
  ssize_t ignored = write(state->WakeFd, &one, sizeof one);
  (void)ignored;
  state->AcceptThread.join();
  CloseQuietly(state->ListenFd);
  CloseQuietly(state->WakeFd);
  CloseQuietly(state->ReserveFd);

  // 2. Break every open connection: blocked reads and writes fail at once.
  std::unique_lock<std::mutex> lock(state->Lock);
  state->Stopping = true;
  for (int fd : state->OpenSockets) shutdown(fd, SHUT_RDWR);

  // 3. Wait for their threads, looking every StopPollMs.
  using Clock = std::chrono::steady_clock;
  const auto deadline =
      Clock::now() + std::chrono::milliseconds(state->Timings.StopWaitMs);
  while (!state->OpenSockets.empty()) {
    const auto now = Clock::now();
    if (now >= deadline) throw ESocketError("Terminate Thread Timeout");
    state->ConnectionEnded.wait_until(
        lock, std::min(deadline, now + std::chrono::milliseconds(
                                           state->Timings.StopPollMs)));
  }
}
