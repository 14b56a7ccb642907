#include "net/SocketIo.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/PortHold.h"

// Named, not anonymous: a unity batch shares one translation unit with the
// listener's tests.
namespace socket_io_test {

using namespace std::chrono_literals;

// Generous: a deadline a test expects to be met must not fail on a busy
// machine; one it expects to pass is short.
constexpr auto kAmple = 10s;
constexpr auto kShort = 150ms;

TIoDeadline In(std::chrono::milliseconds ms) { return TIoClock::now() + ms; }

sockaddr_in Loopback(int port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<uint16_t>(port));
  return address;
}

int PortOf(int fd) {
  sockaddr_in address{};
  socklen_t length = sizeof address;
  getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  return ntohs(address.sin_port);
}

// A listening socket on 127.0.0.1 that the test owns; backlog as given.
class TListener {
 public:
  explicit TListener(int backlog = 8) {
    FFd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const sockaddr_in address = Loopback(0);
    bind(FFd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    listen(FFd, backlog);
  }
  ~TListener() { close(FFd); }
  TListener(const TListener&) = delete;
  TListener& operator=(const TListener&) = delete;
  int Fd() const { return FFd; }
  int Port() const { return PortOf(FFd); }

 private:
  int FFd;
};

// Both ends of a real TCP connection over loopback, closed at the end.
struct TTcpPair {
  TTcpPair() {
    TListener listener;
    Near = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const sockaddr_in address = Loopback(listener.Port());
    connect(Near, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    Far = accept4(listener.Fd(), nullptr, nullptr, SOCK_CLOEXEC);
  }
  ~TTcpPair() {
    if (Near >= 0) close(Near);
    if (Far >= 0) close(Far);
  }
  TTcpPair(const TTcpPair&) = delete;
  TTcpPair& operator=(const TTcpPair&) = delete;
  void CloseFar() {
    close(Far);
    Far = -1;
  }
  // Closes the far end with a reset instead of the orderly FIN.
  void ResetFar() {
    linger hard{1, 0};
    setsockopt(Far, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
    CloseFar();
  }
  int Near = -1;
  int Far = -1;
};

// A pipe, for the stop descriptor and for the write to a non-socket.
struct TPipe {
  TPipe() {
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) == 0) {
      Read = ends[0];
      Write = ends[1];
    }
  }
  ~TPipe() {
    close(Read);
    close(Write);
  }
  TPipe(const TPipe&) = delete;
  TPipe& operator=(const TPipe&) = delete;
  int Read = -1;
  int Write = -1;
};

void SendAllBlocking(int fd, const std::string& bytes) {
  std::size_t sent = 0;
  while (sent < bytes.size()) {
    const ssize_t n = send(fd, bytes.data() + sent, bytes.size() - sent,
                           MSG_NOSIGNAL);
    if (n <= 0) return;
    sent += static_cast<std::size_t>(n);
  }
}

// What the peer does after sending its pieces, each a moment apart so that
// they arrive as separate reads.
enum class TThen { StaySilent, Close, Reset, Stop };

struct TReadCase {
  const char* Name;
  std::vector<std::string> Pieces;
  TThen Then;
  int Until;
  std::size_t Bound;
  std::chrono::milliseconds Within;
  TReadEnd End;
  std::string Into;  // into afterwards
  std::size_t ByteAt;
};

const std::string kNul(1, '\0');

TEST(SocketIo, ReadUntilEndsAtTheFirstOfByteBoundCloseDeadlineOrStop) {
  const std::vector<TReadCase> cases = {
      {"byte in the second piece, what follows it kept",
       {"ab", "c" + kNul + "de"}, TThen::StaySilent, 0, 100, kAmple,
       TReadEnd::Byte, "abc" + kNul + "de", 3},
      {"another terminating byte", {"KR|RN1|", "\x03" "x"}, TThen::StaySilent,
       0x03, 100, kAmple, TReadEnd::Byte, "KR|RN1|\x03x", 7},
      {"peer closes before the byte", {"ab"}, TThen::Close, 0, 100, kAmple,
       TReadEnd::Closed, "ab", std::string::npos},
      {"peer resets before the byte", {"ab"}, TThen::Reset, 0, 100, kAmple,
       TReadEnd::Failed, "ab", std::string::npos},
      {"bound reached, no byte past it taken", {"0123", "456789"},
       TThen::StaySilent, 0, 6, kAmple, TReadEnd::Bound, "012345",
       std::string::npos},
      {"bound reached in one read", {"0123456789"}, TThen::StaySilent, 0, 4,
       kAmple, TReadEnd::Bound, "0123", std::string::npos},
      {"silent peer, deadline passes", {"ab"}, TThen::StaySilent, 0, 100,
       kShort, TReadEnd::TimedOut, "ab", std::string::npos},
      {"until closed: the NUL is data", {"a" + kNul, "b"}, TThen::Close,
       kUntilClosed, 100, kAmple, TReadEnd::Closed, "a" + kNul + "b",
       std::string::npos},
      {"stop descriptor readable", {"ab"}, TThen::Stop, 0, 100, kAmple,
       TReadEnd::Stopped, "ab", std::string::npos},
  };
  for (const TReadCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TTcpPair pair;
    TPipe stop;
    std::thread peer([&] {
      for (const std::string& piece : c.Pieces) {
        SendAllBlocking(pair.Far, piece);
        std::this_thread::sleep_for(20ms);
      }
      if (c.Then == TThen::Close) pair.CloseFar();
      if (c.Then == TThen::Reset) pair.ResetFar();
      if (c.Then == TThen::Stop) (void)!write(stop.Write, "x", 1);
    });
    std::string into;
    const TReadResult result =
        ReadUntil(pair.Near, into, c.Until, c.Bound, In(c.Within), stop.Read);
    peer.join();
    EXPECT_EQ(result.End, c.End);
    EXPECT_EQ(into, c.Into);
    EXPECT_EQ(result.ByteAt, c.ByteAt);
    if (c.End == TReadEnd::Failed) {
      EXPECT_EQ(result.Error, ECONNRESET);
    }
    if (c.End == TReadEnd::Bound) {
      // What lies past the bound is still there for the next reader.
      char rest[16];
      EXPECT_GT(recv(pair.Near, rest, sizeof rest, MSG_DONTWAIT), 0);
    }
  }
}

TEST(SocketIo, ReadUntilFindsTheByteAmongBytesAlreadyHeldWithoutReading) {
  TTcpPair pair;
  std::string into = "left" + kNul + "over";
  // A silent peer and a deadline already passed: only what is held counts.
  const TReadResult result =
      ReadUntil(pair.Near, into, 0, 100, TIoClock::now());
  EXPECT_EQ(result.End, TReadEnd::Byte);
  EXPECT_EQ(result.ByteAt, 4u);
}

TEST(SocketIo, ReadOnceReturnsAfterEachReadThatBringsBytes) {
  TTcpPair pair;
  std::string into;
  SendAllBlocking(pair.Far, "ab");
  TReadResult result = ReadOnce(pair.Near, into, 0, 100, In(kAmple));
  EXPECT_EQ(result.End, TReadEnd::More);
  EXPECT_EQ(into, "ab");
  SendAllBlocking(pair.Far, "c" + kNul);
  result = ReadOnce(pair.Near, into, 0, 100, In(kAmple));
  EXPECT_EQ(result.End, TReadEnd::Byte);
  EXPECT_EQ(result.ByteAt, 3u);
}

TEST(SocketIo, ReadFirstTakesWhatIsThereAndStillWaitsForWhatIsNot) {
  TTcpPair pair;
  std::string into;
  SendAllBlocking(pair.Far, "ab" + kNul);
  TReadResult result = ReadOnce(pair.Near, into, 0, 100, In(kAmple), -1,
                                TReadStart::ReadFirst);
  EXPECT_EQ(result.End, TReadEnd::Byte);
  EXPECT_EQ(into, "ab" + kNul);

  // Nothing there: the read that finds nothing is followed by the wait, to
  // the bytes or to the deadline, never taken for an end.
  into.clear();
  std::thread later([&] {
    std::this_thread::sleep_for(50ms);
    SendAllBlocking(pair.Far, "c" + kNul);
  });
  result = ReadOnce(pair.Near, into, 0, 100, In(kAmple), -1,
                    TReadStart::ReadFirst);
  later.join();
  EXPECT_EQ(result.End, TReadEnd::Byte);
  EXPECT_EQ(into, "c" + kNul);
  result = ReadOnce(pair.Near, into, 0, 100, In(50ms), -1,
                    TReadStart::ReadFirst);
  EXPECT_EQ(result.End, TReadEnd::TimedOut);
}

struct TWriteCase {
  const char* Name;
  std::size_t Size;
  bool PeerReads;   // the peer drains, a moment after the write began
  bool PeerClosed;  // the peer is gone before the write
  std::chrono::milliseconds Within;
  int Error;
};

TEST(SocketIo, WriteAllWaitsForAFullSocketUntilItsDeadline) {
  // Far larger than the socket buffers: the writer must wait for the reader.
  constexpr std::size_t kLarge = 16 << 20;
  const std::vector<TWriteCase> cases = {
      {"a short message", 100, true, false, kAmple, 0},
      {"more than the buffers hold, the peer reading", kLarge, true, false,
       kAmple, 0},
      {"more than the buffers hold, the peer silent", kLarge, false, false,
       kShort, ETIMEDOUT},
      {"the peer gone: an error, no SIGPIPE", kLarge, false, true, kAmple,
       EPIPE},
  };
  for (const TWriteCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TTcpPair pair;
    std::string message(c.Size, '\0');
    for (std::size_t i = 0; i < message.size(); ++i)
      message[i] = static_cast<char>(i * 7 + i / 4096);
    if (c.PeerClosed) {
      pair.CloseFar();
      // The first send meets the peer's reset; let it arrive.
      std::this_thread::sleep_for(20ms);
    }
    std::string received;
    std::thread peer([&] {
      if (!c.PeerReads) return;
      std::this_thread::sleep_for(50ms);
      char chunk[65536];
      while (received.size() < c.Size) {
        const ssize_t n = recv(pair.Far, chunk, sizeof chunk, 0);
        if (n <= 0) break;
        received.append(chunk, static_cast<std::size_t>(n));
      }
    });
    std::size_t written = 0;
    const int error =
        WriteAll(pair.Near, message.data(), message.size(), In(c.Within),
                 &written);
    shutdown(pair.Near, SHUT_WR);  // a write given up early ends the peer too
    peer.join();
    if (c.Error == EPIPE) {
      EXPECT_TRUE(error == EPIPE || error == ECONNRESET) << error;
    } else {
      EXPECT_EQ(error, c.Error);
    }
    if (c.PeerReads) {
      EXPECT_EQ(written, c.Size);
      EXPECT_TRUE(received == message);
    }
    if (c.Error == ETIMEDOUT) {
      EXPECT_GT(written, 0u);
      EXPECT_LT(written, c.Size);
    }
  }
}

TEST(SocketIo, WriteAllWritesToAPipeAsWell) {
  TPipe pipe;
  EXPECT_EQ(WriteAll(pipe.Write, std::string("shutdown"), In(kAmple)), 0);
  std::string into;
  EXPECT_EQ(ReadUntil(pipe.Read, into, 'w', 100, In(kAmple)).End,
            TReadEnd::Byte);
  EXPECT_EQ(into, "shutdown");
}

// Signals that interrupt a wait: a handler without SA_RESTART, so that
// poll(), send() and recv() return EINTR instead of going on.
std::atomic<int> Interruptions{0};
void CountInterruption(int) { ++Interruptions; }

class TInterruptions {
 public:
  TInterruptions() {
    struct sigaction action {};
    action.sa_handler = CountInterruption;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;
    sigaction(SIGUSR1, &action, &FOld);
    Interruptions = 0;
  }
  ~TInterruptions() { sigaction(SIGUSR1, &FOld, nullptr); }
  TInterruptions(const TInterruptions&) = delete;
  TInterruptions& operator=(const TInterruptions&) = delete;

  // Interrupts the thread a few times, a moment apart, then runs then.
  static void Pester(pthread_t target, const std::function<void()>& then) {
    for (int i = 0; i < 5; ++i) {
      std::this_thread::sleep_for(20ms);
      pthread_kill(target, SIGUSR1);
    }
    std::this_thread::sleep_for(20ms);
    then();
  }

 private:
  struct sigaction FOld {};
};

TEST(SocketIo, SignalsDuringAWaitAreRetriedNotTakenForAnError) {
  TInterruptions interruptions;
  const pthread_t self = pthread_self();
  {
    SCOPED_TRACE("read");
    TTcpPair pair;
    std::thread peer(TInterruptions::Pester, self,
                     [&] { SendAllBlocking(pair.Far, "late" + kNul); });
    std::string into;
    const TReadResult result = ReadUntil(pair.Near, into, 0, 100, In(kAmple));
    peer.join();
    EXPECT_EQ(result.End, TReadEnd::Byte);
    EXPECT_EQ(into, "late" + kNul);
  }
  {
    SCOPED_TRACE("write");
    TTcpPair pair;
    const std::string message(8 << 20, 'w');
    std::size_t received = 0;
    std::thread peer(TInterruptions::Pester, self, [&] {
      char chunk[65536];
      while (received < message.size()) {
        const ssize_t n = recv(pair.Far, chunk, sizeof chunk, 0);
        if (n <= 0) break;
        received += static_cast<std::size_t>(n);
      }
    });
    EXPECT_EQ(WriteAll(pair.Near, message, In(kAmple)), 0);
    shutdown(pair.Near, SHUT_WR);  // a write given up early ends the peer too
    peer.join();
    EXPECT_EQ(received, message.size());
  }
  {
    SCOPED_TRACE("connect");
    TListener listener;
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const sockaddr_in address = Loopback(listener.Port());
    std::thread pester(TInterruptions::Pester, self, [] {});
    EXPECT_EQ(ConnectWithin(fd, reinterpret_cast<const sockaddr*>(&address),
                            sizeof address, In(kAmple)),
              0);
    pester.join();
    close(fd);
  }
  EXPECT_GT(Interruptions.load(), 0);
}

// Fills the listener's backlog (it never accepts) until a connect no longer
// completes; false when the kernel would not let it fill.
bool FillBacklog(const TListener& listener, std::vector<int>& held) {
  const sockaddr_in address = Loopback(listener.Port());
  for (int i = 0; i < 64; ++i) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    held.push_back(fd);
    if (connect(fd, reinterpret_cast<const sockaddr*>(&address),
                sizeof address) == 0)
      continue;
    pollfd p{fd, POLLOUT, 0};
    if (poll(&p, 1, 200) == 0) return true;  // this one hangs: full
  }
  return false;
}

enum class TTarget { Listening, ClosedPort, FullBacklog, FullBacklogStopped };

struct TConnectCase {
  const char* Name;
  TTarget Target;
  bool Blocking;  // the socket's mode before, which must be kept
  int Error;
};

TEST(SocketIo, ConnectWithinEndsConnectedRefusedTimedOutOrStopped) {
  const std::vector<TConnectCase> cases = {
      {"listening port", TTarget::Listening, true, 0},
      {"listening port, non-blocking socket", TTarget::Listening, false, 0},
      {"closed port", TTarget::ClosedPort, true, ECONNREFUSED},
      {"full backlog: never completes", TTarget::FullBacklog, true, ETIMEDOUT},
      {"full backlog, stop descriptor readable", TTarget::FullBacklogStopped,
       false, ECANCELED},
  };
  for (const TConnectCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TListener listener(0);
    TPortHold closed;  // bound, not listening: refuses at once
    std::vector<int> held;
    int port = listener.Port();
    if (c.Target == TTarget::ClosedPort) port = closed.Port();
    if (c.Target == TTarget::FullBacklog ||
        c.Target == TTarget::FullBacklogStopped) {
      ASSERT_TRUE(FillBacklog(listener, held));
    }
    TPipe stop;
    if (c.Target == TTarget::FullBacklogStopped) {
      ASSERT_EQ(write(stop.Write, "x", 1), 1);
    }
    const int fd = socket(AF_INET,
                          SOCK_STREAM | SOCK_CLOEXEC |
                              (c.Blocking ? 0 : SOCK_NONBLOCK),
                          0);
    const sockaddr_in address = Loopback(port);
    const TIoDeadline deadline =
        c.Target == TTarget::FullBacklog ? In(kShort) : In(kAmple);
    EXPECT_EQ(ConnectWithin(fd, reinterpret_cast<const sockaddr*>(&address),
                            sizeof address, deadline, stop.Read),
              c.Error);
    EXPECT_EQ((fcntl(fd, F_GETFL) & O_NONBLOCK) == 0, c.Blocking);
    close(fd);
    for (int h : held) close(h);
  }
}

TEST(SocketIo, ConnectToHostGivesANonBlockingConnectedSocketOrTheReason) {
  TListener listener;
  for (const char* host : {"127.0.0.1", "localhost"}) {
    SCOPED_TRACE(host);
    const TConnected connected =
        ConnectToHost(host, listener.Port(), In(kAmple));
    ASSERT_GE(connected.Fd, 0) << connected.Error;
    EXPECT_NE(fcntl(connected.Fd, F_GETFL) & O_NONBLOCK, 0);
    EXPECT_NE(fcntl(connected.Fd, F_GETFD) & FD_CLOEXEC, 0);
    close(connected.Fd);
  }
  TPortHold closed;
  const TConnected refused = ConnectToHost("127.0.0.1", closed.Port(), In(kAmple));
  EXPECT_EQ(refused.Fd, -1);
  EXPECT_EQ(refused.Error, ECONNREFUSED);
  EXPECT_TRUE(refused.ResolveError.empty());
  // Not a name and not an address: the resolver refuses it without asking
  // any name server.
  const TConnected unresolved =
      ConnectToHost("not a host name", listener.Port(), In(kAmple));
  EXPECT_EQ(unresolved.Fd, -1);
  EXPECT_FALSE(unresolved.ResolveError.empty());
}

TEST(SocketIo, MillisLeftIsZeroOncePassedAndBoundedForNoDeadline) {
  EXPECT_EQ(MillisLeft(TIoClock::now() - 1s), 0);
  EXPECT_EQ(MillisLeft(kNoDeadline), INT_MAX);
  // Never rounded down to 0 while time is left: a wait would spin.
  EXPECT_GE(MillisLeft(TIoClock::now() + 1h), 1);
}

}  // namespace socket_io_test
