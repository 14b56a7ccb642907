// The reference for the benchmarks: the server's design and nothing else.
// The same framing (read up to the first NUL, at most 16384 bytes; one
// reply with a NUL; close), a thread per connection created detached, a
// listen queue of 15, a fixed reply, and optionally N log entries per
// request written the way the server's log must write them: serialised,
// each one opened for appending, written and closed. What lockbridge does
// beyond this is what the benchmarks put a number on.
//
//   lb-refserver --port N [--log-writes N] [--log FILE] [--stack-kb K]
//                [--read-buffer BYTES] [--graceful-close 0|1]
//
// --stack-kb 0 (the default) leaves the connection threads' stack size to
// the C library, as a server that sets none gets. --read-buffer is the
// stack buffer the request is read into (4096 by default). With
// --graceful-close 1 the server ends a connection as lockbridge does: its
// FIN first, then the peer's input read to its end (at most 200 ms), then
// the close, so that unread input never turns the close into a reset that
// could destroy the reply; with 0 it just closes.
#include <alloca.h>
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <pthread.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <string>

namespace {

constexpr std::size_t kMaxRequestBytes = 16384;
const char kReply[] =
    "<DoorResponse><RequestID></RequestID><ResultCode>200</ResultCode>"
    "<ResultMessage>读卡成功</ResultMessage><CardNo>20032612151400</CardNo>"
    "</DoorResponse>";  // sizeof includes the NUL that ends the reply

int LogWrites = 0;
std::size_t ReadBufferBytes = 4096;
bool GracefulClose = false;
std::string LogPath = "reference.LOG";
std::mutex LogLock;  // one writer of the log at a time

void WriteLogEntry(const std::string& message) {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  tm local{};
  localtime_r(&now.tv_sec, &local);
  char stamp[32];
  strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S ", &local);
  const std::string entry = stamp + message + "\r\n";
  std::lock_guard<std::mutex> guard(LogLock);
  const int fd =
      open(LogPath.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return;
  ssize_t ignored = write(fd, entry.data(), entry.size());
  (void)ignored;
  close(fd);
}

// Bytes up to the first NUL; false when the peer closes first or the limit
// is passed.
__attribute__((noinline)) bool ReadRequest(int fd, std::string& request) {
  char* chunk = static_cast<char*>(alloca(ReadBufferBytes));
  for (;;) {
    const ssize_t got = recv(fd, chunk, ReadBufferBytes, 0);
    if (got <= 0) return false;
    const char* nul = static_cast<const char*>(std::memchr(chunk, 0, got));
    request.append(chunk, nul ? nul - chunk : got);
    if (request.size() > kMaxRequestBytes) return false;
    if (nul) return true;
  }
}

// Our FIN first, then the peer's input read to its end (at most 200 ms),
// then the close. Not inlined: its buffer must not sit on the stack of a
// thread that is still waiting for its request.
__attribute__((noinline)) void EndGracefully(int fd) {
  shutdown(fd, SHUT_WR);
  char sink[4096];
  for (pollfd p{fd, POLLIN, 0};
       poll(&p, 1, 200) > 0 && recv(fd, sink, sizeof sink, 0) > 0;) {
  }
}

void* Serve(void* argument) {
  const int fd = static_cast<int>(reinterpret_cast<intptr_t>(argument));
  std::string request;
  if (ReadRequest(fd, request)) {
    WriteLogEntry("received:\r\n" + request);
    for (int i = 1; i < LogWrites; ++i)
      WriteLogEntry("step " + std::to_string(i));
    send(fd, kReply, sizeof kReply, MSG_NOSIGNAL);
  }
  if (GracefulClose) EndGracefully(fd);
  close(fd);
  return nullptr;
}

int ArgValue(int argc, char** argv, const char* name, int fallback) {
  for (int i = 1; i + 1 < argc; ++i)
    if (std::strcmp(argv[i], name) == 0) return std::atoi(argv[i + 1]);
  return fallback;
}

}  // namespace

int main(int argc, char** argv) {
  const int port = ArgValue(argc, argv, "--port", 0);
  LogWrites = ArgValue(argc, argv, "--log-writes", 0);
  const int stackKb = ArgValue(argc, argv, "--stack-kb", 0);
  ReadBufferBytes =
      static_cast<std::size_t>(ArgValue(argc, argv, "--read-buffer", 4096));
  GracefulClose = ArgValue(argc, argv, "--graceful-close", 0) != 0;
  for (int i = 1; i + 1 < argc; ++i)
    if (std::strcmp(argv[i], "--log") == 0) LogPath = argv[i + 1];
  std::signal(SIGPIPE, SIG_IGN);

  const int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const int on = 1;
  setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_ANY);
  address.sin_port = htons(static_cast<uint16_t>(port));
  if (bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) !=
          0 ||
      listen(listener, 15) != 0) {
    std::perror("lb-refserver: cannot listen");
    return 1;
  }

  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
  if (stackKb > 0)
    pthread_attr_setstacksize(&attributes,
                              static_cast<std::size_t>(stackKb) * 1024);
  for (;;) {
    const int fd = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) {
      if (errno == EMFILE || errno == ENFILE) usleep(50 * 1000);
      continue;
    }
    pthread_t thread;
    if (pthread_create(&thread, &attributes, Serve,
                       reinterpret_cast<void*>(static_cast<intptr_t>(fd))) != 0)
      close(fd);
  }
}
