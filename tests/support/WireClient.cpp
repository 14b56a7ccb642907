/*
 * Plays a network client against a server on the loopback interface and builds the XML texts the
 * tests send and expect. ConnectTo makes the socket, and the other calls go through it:
 * PortAccepts just opens and closes one, while Exchange hands over to ExchangeFrom, which writes
 * the request, reads until the server closes and reports the outcome in a TWireReply. A socket
 * from ConnectTo belongs to its caller, who must close it. The string builders at the end touch no
 * socket.
 */
#include "tests/support/WireClient.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>

#include "net/SocketIo.h"

namespace {

// More than any reply a test provokes; reading stops there.
constexpr size_t kMaxWireReply = 64 << 20;

// Turns a span into a fixed point in time, so several calls given the same result share one budget
// instead of each starting afresh.
TIoDeadline Within(double seconds) {
  return TIoClock::now() +
         std::chrono::duration_cast<TIoClock::duration>(
             std::chrono::duration<double>(seconds));
}

sockaddr_in Loopback(int port) {
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return addr;
}

}  // namespace

// A connected socket with send and receive time-outs, or -1. With a source
// address the socket is bound to it first (any 127.x.y.z is local); an IPv6
// source (such as "::1") connects to ::1 instead of 127.0.0.1.
int ConnectTo(int port, double timeoutSeconds, const char* source) {
  // A colon occurs in IPv6 addresses but not in dotted IPv4 ones, so it alone picks the address
  // family.
  if (source && std::strchr(source, ':')) {
    int fd = socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    sockaddr_in6 from{};
    from.sin6_family = AF_INET6;
    sockaddr_in6 to{};
    to.sin6_family = AF_INET6;
    to.sin6_addr = in6addr_loopback;
    to.sin6_port = htons(static_cast<uint16_t>(port));
    timeval tv{};
    tv.tv_sec = static_cast<time_t>(timeoutSeconds);
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
    // The source port stays 0, so the system picks a free one. The checks run in order and stop at
    // the first failure, and each failure closes the socket before returning -1.
    if (inet_pton(AF_INET6, source, &from.sin6_addr) != 1 ||
        bind(fd, reinterpret_cast<sockaddr*>(&from), sizeof from) != 0 ||
        ConnectWithin(fd, reinterpret_cast<sockaddr*>(&to), sizeof to,
                      Within(timeoutSeconds)) != 0) {
      close(fd);
      return -1;
    }
    return fd;
  }
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  if (source) {
    sockaddr_in from{};
    from.sin_family = AF_INET;
    if (inet_pton(AF_INET, source, &from.sin_addr) != 1 ||
        bind(fd, reinterpret_cast<sockaddr*>(&from), sizeof from) != 0) {
      close(fd);
      return -1;
    }
  }
  timeval tv{};
  tv.tv_sec = static_cast<time_t>(timeoutSeconds);
  // The fraction left after the whole seconds, in microseconds: 1.5 gives tv_sec 1 and tv_usec
  // 500000.
  tv.tv_usec = static_cast<suseconds_t>((timeoutSeconds - tv.tv_sec) * 1e6);
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
  sockaddr_in addr = Loopback(port);
  if (ConnectWithin(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr,
                    Within(timeoutSeconds)) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

bool PortAccepts(int port) {
  int fd = ConnectTo(port, 1);
  if (fd < 0) return false;
  close(fd);
  return true;
}

TWireReply Exchange(int port, const std::string& bytes,
                    double timeoutSeconds) {
  return ExchangeFrom("", port, bytes, timeoutSeconds);
}

TWireReply ExchangeFrom(const std::string& source, int port,
                        const std::string& bytes, double timeoutSeconds) {
  TWireReply reply;
  // An empty source becomes null, which makes ConnectTo skip the bind and use IPv4.
  int fd = ConnectTo(port, timeoutSeconds,
                     source.empty() ? nullptr : source.c_str());
  // On a failed connection the reply keeps its defaults: not connected, no bytes, not timed out.
  if (fd < 0) return reply;
  reply.Connected = true;
  // Taken once after connecting and shared by the write and the read, so a slow write leaves less
  // time for the reply.
  const TIoDeadline deadline = Within(timeoutSeconds);
  // The server may close early (e.g. on an oversize request): what it wrote
  // before is read all the same.
  WriteAll(fd, bytes, deadline);
  const TReadResult read =
      ReadUntil(fd, reply.Bytes, kUntilClosed, kMaxWireReply, deadline);
  // Any other end of the read leaves this false.
  reply.TimedOut = read.End == TReadEnd::TimedOut;
  close(fd);
  return reply;
}

// The arguments go in unescaped, so they must already be valid XML text.
std::string DoorReply(const std::string& code, const std::string& message,
                      const std::string& cardNo) {
  return "<DoorResponse><RequestID></RequestID><ResultCode>" + code +
         "</ResultCode><ResultMessage>" + message +
         "</ResultMessage><CardNo>" + cardNo + "</CardNo></DoorResponse>";
}

// Room 808 gives RegisterId R808 and RoomCode 808.
std::string IssueCardForRoom(int room) {
  return "<DoorRequest type=\"IssueCard\"><RequestID></RequestID>"
         "<RegisterId>R" + std::to_string(room) + "</RegisterId>"
         "<BuildingCode>1</BuildingCode><FloorCode>1</FloorCode>"
         "<RoomCode>" + std::to_string(room) + "</RoomCode>"
         "<GuestName>Guest</GuestName><StartDate>2024-05-01</StartDate>"
         "<StartTime>12:00:00</StartTime><EndDate>2030-05-02</EndDate>"
         "<EndTime>12:00:00</EndTime><IsCopy>0</IsCopy></DoorRequest>";
}

std::string IssueCardRequest(const std::string& registerId,
                             const std::string& room, bool copy) {
  // The closing NUL is appended as a char, because one inside a literal would end the text there
  // and be dropped.
  return "<DoorRequest type=\"IssueCard\"><RequestID></RequestID>"
         "<RegisterId>" + registerId + "</RegisterId>"
         "<BuildingCode>1</BuildingCode><FloorCode>2</FloorCode>"
         "<RoomCode>" + room + "</RoomCode><GuestName>Guest</GuestName>"
         "<StartDate>2024-05-01</StartDate><StartTime>12:00:00</StartTime>"
         "<EndDate>2030-05-02</EndDate><EndTime>12:00:00</EndTime>"
         "<IsCopy>" + std::string(copy ? "1" : "0") + "</IsCopy></DoorRequest>" +
         '\0';
}
