/*
 * Loads a server from one thread with many simultaneous clients and times its answers. RunLoad
 * builds a TLoadRun, whose loop hands every epoll event to Step. Step takes a client through
 * connecting, sending and reading to the server's close; there End frees the socket and Begin
 * starts the next request in the same slot, until the time is up. TIdleConnections works apart
 * from that: it opens connections with poll and holds them without sending. RaiseOpenFileLimit
 * raises the descriptor limit that bounds how many sockets either can hold.
 */
#include "bench/LoadGenerator.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>
#include <stdexcept>

#include "net/SocketIo.h"

namespace {

using TClock = std::chrono::steady_clock;

// Counts the calling thread alone, so work done by other threads of the process does not show in
// it.
double ThreadCpuSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return ts.tv_sec + ts.tv_nsec / 1e9;
}

sockaddr_in Loopback(int port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return address;
}

// A non-blocking connect under way; -1 when no socket could be had.
int StartConnect(int port) {
  const int fd =
      socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  const int on = 1;
  // Without this a small segment could be held back until earlier data is acknowledged, which
  // would show up as latency.
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  const sockaddr_in address = Loopback(port);
  // EINPROGRESS is the normal result here; the caller learns the outcome later from SO_ERROR, once
  // the socket turns writable.
  if (connect(fd, reinterpret_cast<const sockaddr*>(&address),
              sizeof address) != 0 &&
      errno != EINPROGRESS) {
    close(fd);
    return -1;
  }
  return fd;
}

// Idle means no socket and nothing to wait for. Draining means the answer is in and counted, and
// just the server's close is awaited.
enum class TPhase { Idle, Connecting, Sending, Reading, Draining };

struct TClient {
  int Fd = -1;
  TPhase Phase = TPhase::Idle;
  std::string Request;  // with its NUL
  std::size_t Sent = 0;
  TClock::time_point Began;
};

class TLoadRun {
 public:
  explicit TLoadRun(const TLoadSpec& plan)
      : FSpec(plan), FClients(static_cast<std::size_t>(plan.Clients)) {
    FEpoll = epoll_create1(EPOLL_CLOEXEC);
    if (FEpoll < 0) throw std::runtime_error("epoll_create1 failed");
  }
  ~TLoadRun() {
    // Sockets are still open here when the grace time ran out before their clients ended.
    for (TClient& client : FClients)
      if (client.Fd >= 0) close(client.Fd);
    close(FEpoll);
  }

  TLoadResult Run() {
    const double cpuBefore = ThreadCpuSeconds();
    const TClock::time_point start = TClock::now();
    // Must be set before the first Begin, which compares the clock with it.
    FStopStarting = start + Seconds(FSpec.Seconds);
    const TClock::time_point giveUp =
        FStopStarting + Seconds(FSpec.GraceSeconds);
    TClock::time_point lastAnswer = start;
    for (std::size_t i = 0; i < FClients.size(); ++i) Begin(i);

    std::vector<epoll_event> events(FClients.size() + 1);
    while (Busy() > 0) {
      const TClock::time_point now = TClock::now();
      if (now >= giveUp) break;
      // The 100 ms limit brings the loop back to the giveUp check even when no socket has an
      // event.
      const int ready = epoll_wait(FEpoll, events.data(),
                                   static_cast<int>(events.size()), 100);
      if (ready < 0 && errno != EINTR)
        throw std::runtime_error("epoll_wait failed");
      // After EINTR ready is -1, so this loop is skipped. A batch holds each socket at most once,
      // so a slot that End refills here gets no stale event from its former socket.
      for (int e = 0; e < ready; ++e) {
        const std::size_t index = events[e].data.u64;
        if (Step(index, events[e].events)) lastAnswer = TClock::now();
      }
    }
    // Draining clients are left out: their requests were already counted as answered.
    for (TClient& client : FClients)
      if (client.Phase == TPhase::Connecting ||
          client.Phase == TPhase::Sending || client.Phase == TPhase::Reading)
        ++FResult.Failed;  // still unanswered when the grace ran out
    // Measured to the last answer, so waiting out the grace time does not lower the rate. With no
    // answer it stays 0, and RequestsPerSecond then returns 0.
    FResult.Seconds =
        std::chrono::duration<double>(lastAnswer - start).count();
    FResult.GeneratorCpuSeconds = ThreadCpuSeconds() - cpuBefore;
    // Moves the result out of the object, so Run serves for one call.
    return std::move(FResult);
  }

 private:
  static TClock::duration Seconds(double s) {
    return std::chrono::duration_cast<TClock::duration>(
        std::chrono::duration<double>(s));
  }

  long Busy() const {
    long busy = 0;
    for (const TClient& client : FClients)
      if (client.Phase != TPhase::Idle) ++busy;
    return busy;
  }

  void Watch(std::size_t index, uint32_t events, int op) {
    epoll_event event{};
    event.events = events;
    event.data.u64 = index;
    epoll_ctl(FEpoll, op, FClients[index].Fd, &event);
  }

  // Starts the client's next request, unless the time is up.
  void Begin(std::size_t index) {
    TClient& client = FClients[index];
    // Set first, so that both early returns leave the client Idle and Busy no longer waits for it.
    client.Phase = TPhase::Idle;
    if (TClock::now() >= FStopStarting) return;
    client.Request = FSpec.Request(FNext++);
    client.Request.push_back('\0');
    client.Sent = 0;
    // Taken before the connect, so the latency includes the handshake.
    client.Began = TClock::now();
    client.Fd = StartConnect(FSpec.Port);
    if (client.Fd < 0) {
      ++FResult.Failed;
      return;  // out of sockets: this client sits out the rest of the run
    }
    client.Phase = TPhase::Connecting;
    Watch(index, EPOLLOUT, EPOLL_CTL_ADD);
  }

  // Closes the socket and reuses the slot at once. A failed request is not repeated: Begin goes on
  // with the next number.
  void End(std::size_t index, bool failed) {
    TClient& client = FClients[index];
    if (failed) ++FResult.Failed;
    close(client.Fd);  // also removes it from the epoll set
    client.Fd = -1;
    Begin(index);
  }

  // Advances one client on an event; true when it just got its answer.
  bool Step(std::size_t index, uint32_t events) {
    TClient& client = FClients[index];
    if (client.Phase == TPhase::Connecting) {
      int error = 0;
      socklen_t length = sizeof error;
      getsockopt(client.Fd, SOL_SOCKET, SO_ERROR, &error, &length);
      if (error != 0 || (events & (EPOLLERR | EPOLLHUP))) {
        End(index, true);
        return false;
      }
      client.Phase = TPhase::Sending;
    }
    if (client.Phase == TPhase::Sending) {
      std::size_t wrote = 0;
      const int error = WriteAll(client.Fd, client.Request.data() + client.Sent,
                                 client.Request.size() - client.Sent, kNoWait,
                                 &wrote);
      // Added before the error is looked at, since a write may stop halfway: if 600 of 1000 bytes
      // went out, the next EPOLLOUT resumes at offset 600.
      client.Sent += wrote;
      if (error == ETIMEDOUT) return false;  // full: wait for EPOLLOUT
      if (error != 0) {
        End(index, true);
        return false;
      }
      client.Phase = TPhase::Reading;
      // EPOLLOUT has to go: the events are level-triggered, so a writable socket would wake the
      // loop again and again while the reply is awaited.
      Watch(index, EPOLLIN | EPOLLRDHUP, EPOLL_CTL_MOD);
      // The reply may already be there; read on below.
    }
    bool answered = false;
    char buffer[4096];
    for (;;) {
      const ssize_t n = recv(client.Fd, buffer, sizeof buffer, 0);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && errno == EAGAIN) return answered;
      if (n <= 0) {
        // The server closed: the end of a request that was answered, a
        // failure for one that was not.
        End(index, client.Phase != TPhase::Draining);
        // End may already have put a new socket into this slot, so the loop must not read on. The
        // value is true when reply and close came in the same event.
        return answered;
      }
      if (client.Phase != TPhase::Reading) continue;  // after the NUL
      const char* nul =
          static_cast<const char*>(std::memchr(buffer, '\0', n));
      if (!nul) continue;
      const double ms = std::chrono::duration<double, std::milli>(
                            TClock::now() - client.Began)
                            .count();
      FResult.LatencyMs.push_back(ms);
      // A reply of this size comes in one piece; one is kept to show.
      if (FResult.Answered++ == 0)
        FResult.FirstReply.assign(buffer, static_cast<std::size_t>(nul - buffer));
      answered = true;
      // Wait for the server's close, so that the server, which closes
      // first, keeps the TIME_WAIT and our ports stay free.
      client.Phase = TPhase::Draining;
    }
  }

  // A reference, not a copy: the plan must outlive the run, as it does within RunLoad.
  const TLoadSpec& FSpec;
  std::vector<TClient> FClients;
  int FEpoll = -1;
  long FNext = 0;
  TClock::time_point FStopStarting;
  TLoadResult FResult;
};

}  // namespace

// Takes the sample at index q * size, capped at the last one. With 4 samples, 0.5 gives index 2,
// the third smallest; 1.0 gives 4, capped to 3, the largest, which is what MaxMs relies on.
double TLoadResult::Percentile(double q) {
  if (LatencyMs.empty()) return 0;
  // Sorted once, so LatencyMs must be complete before the first call.
  if (!FSorted) std::sort(LatencyMs.begin(), LatencyMs.end());
  FSorted = true;
  const std::size_t at = std::min(
      LatencyMs.size() - 1,
      static_cast<std::size_t>(q * static_cast<double>(LatencyMs.size())));
  return LatencyMs[at];
}

double TLoadResult::MaxMs() { return Percentile(1.0); }

TLoadResult RunLoad(const TLoadSpec& plan) { return TLoadRun(plan).Run(); }

TIdleConnections::~TIdleConnections() { CloseAll(); }

int TIdleConnections::Open(int port, int count, int inFlight,
                           double timeoutSeconds,
                           const std::function<long()>& accepted) {
  const auto deadline =
      TClock::now() + std::chrono::duration_cast<TClock::duration>(
                          std::chrono::duration<double>(timeoutSeconds));
  std::vector<pollfd> connecting;
  int started = 0;
  while (TClock::now() < deadline) {
    // With inFlight 10, 25 started and 18 accepted, 7 are ahead and 3 more may start. At zero or
    // below, none starts in this round.
    const long ahead =
        accepted ? started - accepted()
                 : static_cast<long>(connecting.size());
    for (long room = inFlight - ahead; started < count && room > 0; --room) {
      const int fd = StartConnect(port);
      if (fd < 0) return Held();
      connecting.push_back({fd, POLLOUT, 0});
      ++started;
    }
    if (connecting.empty() && started >= count) break;
    // With nothing connecting this is just a 1 ms pause before accepted() is asked again.
    if (poll(connecting.data(), connecting.size(), connecting.empty() ? 1 : 100) <
            0 &&
        errno != EINTR)
      break;
    std::vector<pollfd> still;
    for (const pollfd& p : connecting) {
      if (!p.revents) {
        still.push_back({p.fd, POLLOUT, 0});
        continue;
      }
      int error = 0;
      socklen_t length = sizeof error;
      getsockopt(p.fd, SOL_SOCKET, SO_ERROR, &error, &length);
      if (error == 0 && !(p.revents & (POLLERR | POLLHUP))) {
        FSockets.push_back(p.fd);
      } else {
        close(p.fd);
        // Lowering the count makes the loop above open a replacement, as long as the deadline
        // allows.
        --started;  // try that one again
      }
    }
    connecting.swap(still);
  }
  // Connects unfinished at the deadline are dropped and not part of the returned count.
  for (const pollfd& p : connecting) close(p.fd);
  return Held();
}

// A close by the peer makes a socket readable, hence POLLIN. Nothing is read, so repeated calls
// count the same sockets again; the count holds for a server that sends nothing unasked.
int TIdleConnections::ClosedByPeer() const {
  int closed = 0;
  for (int fd : FSockets) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 0) > 0 && (p.revents & (POLLIN | POLLHUP | POLLERR)))
      ++closed;
  }
  return closed;
}

void TIdleConnections::CloseAll() {
  for (int fd : FSockets) close(fd);
  // Emptied so that a second call, or the destructor, does not close descriptor numbers that may
  // by then belong to others.
  FSockets.clear();
}

long RaiseOpenFileLimit() {
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return -1;
  limit.rlim_cur = limit.rlim_max;
  setrlimit(RLIMIT_NOFILE, &limit);
  // Read back, so the result is the limit in force even when setrlimit was refused.
  getrlimit(RLIMIT_NOFILE, &limit);
  return static_cast<long>(limit.rlim_cur);
}
