// Requests per second through the real listener, framing and door lock
// handler, with a driver that always succeeds (the encoder is not what is
// measured) and a real Client.db with both store options on, so every issue
// pays for its durable writes. Prints one line per scenario.
//
//   build/bench/request_bench [requests]
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "core/InterfaceKind.h"
#include "core/LogFile.h"
#include "core/MessageHandler.h"
#include "core/ServerExecute.h"
#include "core/SysOption.h"
#include "core/TcpServer.h"
#include "doorlock/BaseDoorlock.h"
#include "doorlock/DoorlockMessageHandler.h"
#include "doorlock/DoorlockRecordManager.h"

namespace {

// Keeps no state, so connections served at the same time can share one object without a lock.
class TAlwaysSucceeds : public TBaseDoorlock {
 public:
  bool IssueCard(const std::string&, const std::string&, const std::string&,
                 const std::string&, const std::string&, TDateTime, TDateTime,
                 TDateTime, TDateTime, bool, int64_t& CardNo) override {
    CardNo = 10012405011200;
    return true;
  }
  bool ReadCard(int64_t& CardNo) override {
    CardNo = 10012405011200;
    return true;
  }
};

// One request, one reply: true when a reply ending in NUL came back.
bool RoundTrip(int port, const std::string& request) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // The extra byte is the string's own terminating NUL, which ends the request on the wire.
  // Nothing is sent when the connect failed.
  bool ok = connect(fd, reinterpret_cast<sockaddr*>(&address),
                    sizeof address) == 0 &&
            send(fd, request.data(), request.size() + 1, MSG_NOSIGNAL) > 0;
  std::string reply;
  char buffer[512];
  ssize_t n;
  // Reads until the server closes, so the measured time includes the close and not just the reply.
  while (ok && (n = recv(fd, buffer, sizeof buffer, 0)) > 0)
    reply.append(buffer, n);
  close(fd);
  return ok && !reply.empty() && reply.back() == '\0';
}

// The room number is the part that varies. Measure counts from 0 each time, so both IssueCard runs
// use the same rooms: 0 to 499 with the default of 2000 requests.
std::string IssueRequest(int room) {
  return "<R type=\"IssueCard\"><a/><b>reg</b><c>1</c><d>2</d><e>" +
         std::to_string(room) +
         "</e><f>Guest</f><g>2026-12-15</g><h>14:00:00</h><i>2026-12-17</i>"
         "<j>12:00:00</j><k>0</k></R>";
}

// Runs the clients as threads that draw request numbers from one shared counter, each sending its
// next request when the last has ended. With 2000 requests, the thread that draws 1999 still
// sends; one that draws 2000 or more stops.
void Measure(const char* name, int requests, int clients, int port,
             std::string (*request)(int)) {
  std::atomic<int> next{0}, failed{0};
  auto start = std::chrono::steady_clock::now();
  std::vector<std::thread> threads;
  for (int c = 0; c < clients; ++c)
    threads.emplace_back([&] {
      for (int i; (i = next++) < requests;)
        if (!RoundTrip(port, request(i))) ++failed;
    });
  // The threads use this function's locals by reference, so they must end before it returns.
  for (auto& t : threads) t.join();
  double seconds = std::chrono::duration<double>(
                       std::chrono::steady_clock::now() - start)
                       .count();
  // Failed requests are part of the rate, so read it together with the failed count.
  std::printf("%-28s %6d requests %3d clients %8.0f req/s  %d failed\n", name,
              requests, clients, requests / seconds, failed.load());
}

}  // namespace

int main(int argc, char** argv) {
  const int requests = argc > 1 ? std::atoi(argv[1]) : 2000;
  namespace fs = std::filesystem;
  const fs::path dir = fs::temp_directory_path() / "lockbridge-bench";
  // Begins with an empty directory, so no records or options of an earlier run affect the figures.
  // The path is fixed: two runs at once would delete each other's files.
  fs::remove_all(dir);
  fs::create_directories(dir);
  const std::string db = (dir / "Client.db").string();
  const std::string schema = LOCKBRIDGE_SOURCE_DIR "/doorlock/Client.sql";
  // The inner quotes keep paths with spaces whole. A non-zero status ends the run before the store
  // is opened.
  if (std::system(("\"" LOCKBRIDGE_BUILD_DIR "/tools/make-client-db\" \"" +
                   schema + "\" \"" + db + "\"")
                      .c_str()) != 0)
    return 1;

  TLogFile log((dir / "bench.LOG").string());
  // The globals set from here on point to locals of main, which therefore must outlive the server
  // that uses them.
  LogFile = &log;
  TSysOption options((dir / "Option.ini").string());
  options.Load();
  // Both options are set after Load, so that loading cannot undo them.
  options.UseNativeDoorlockDb = true;
  options.SaveDoorlockRecord = true;
  SysOption = &options;
  TDoorlockRecordManager store;
  store.DatabasePath = db;
  store.Open();
  DoorlockRecordManager = &store;
  TAlwaysSucceeds driver;
  Doorlock = &driver;
  InterfaceKind = kDoorlockInterface;
  // Registered before the server starts, so the first connection already finds its handler.
  RegisterHandlerClass(kDoorlockInterface, [](TInfoMemo* memo) {
    return std::make_unique<TDoorlockMessageHandler>(memo);
  });

  TTcpServer server([](TPeerConnection& c) { TCPServerExecute(c, nullptr); });
  // Port 0 lets the system choose a free port, which is why BoundPort is asked after Start.
  server.SetPort(0);
  server.Start();
  const int port = server.BoundPort();

  auto read = [](int) { return std::string("<R type=\"ReadCard\"/>"); };
  Measure("ReadCard", requests, 1, port, read);
  Measure("ReadCard", requests, 16, port, read);
  Measure("IssueCard, durable records", requests / 4, 1, port, IssueRequest);
  Measure("IssueCard, durable records", requests / 4, 16, port, IssueRequest);

  // Stopped before the globals are cleared and the files removed, since connections being served
  // use them.
  server.Stop();
  LogFile = nullptr;
  DoorlockRecordManager = nullptr;
  fs::remove_all(dir);
  return 0;
}
