// What the FIAS gateway adds to a key request: the same IssueCard sent to
// one lockbridge directly (lockbridge's own protocol, a connection per
// request, as any PMS sends it) and as a KR through lockbridge-fias (the
// PMS link stays open; the gateway connects to lockbridge per request),
// turn about in one run, with the instant encoder library so that the
// encoder costs nothing. Prints p50, p90, p99 and max of both and of the
// difference.
//
//   build/bench/lb-fias-bench [--requests N]
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/BenchServer.h"
#include "doorclient/DoorRequest.h"
#include "doorclient/PmsExchange.h"
#include "fias/FiasFramer.h"
#include "fias/FiasRecord.h"

namespace {

using TClock = std::chrono::steady_clock;

// The PMS's interface program: listens, takes the gateway's connection,
// starts the link and then exchanges one record at a time.
class TBenchIfc {
 public:
  // Leaves the port at zero so that the kernel picks a free one, then reads it back for Port().
  // Listening starts here, so a gateway started later can connect before AcceptAndStartLink is
  // called; the connection waits in the backlog.
  TBenchIfc() {
    FListen = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(FListen, reinterpret_cast<sockaddr*>(&address), sizeof address) ||
        listen(FListen, 1))
      throw std::runtime_error("the IFC cannot listen");
    socklen_t length = sizeof address;
    getsockname(FListen, reinterpret_cast<sockaddr*>(&address), &length);
    FPort = ntohs(address.sin_port);
  }
  ~TBenchIfc() {
    // FConn stays -1 until a gateway has been accepted, for instance when the start-up throws
    // before that.
    if (FConn >= 0) close(FConn);
    close(FListen);
  }
  int Port() const { return FPort; }

  // Call once, after the gateway has been started and before any KR. It waits up to 10 seconds for
  // the connection, then trades LS and LA records with the gateway.
  void AcceptAndStartLink() {
    pollfd p{FListen, POLLIN, 0};
    if (poll(&p, 1, 10000) != 1) throw std::runtime_error("no gateway");
    FConn = accept4(FListen, nullptr, nullptr, SOCK_CLOEXEC);
    int on = 1;
    // Without this, Nagle's algorithm could hold a small record back until earlier data is
    // acknowledged, and that wait would count as gateway latency.
    setsockopt(FConn, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    Send("LS|DA261215|TI120000|");
    // Other records that arrive before the gateway's LA are read and dropped.
    while (Next().Id != "LA") {
    }
    Send("LA|DA261215|TI120001|");
  }
  void Send(const std::string& body) {
    const std::string bytes = FrameFiasRecord(body);
    // MSG_NOSIGNAL turns a closed link into an error return, where SIGPIPE would end the
    // benchmark. A short send counts as a failure too, since half a record is of no use.
    if (send(FConn, bytes.data(), bytes.size(), MSG_NOSIGNAL) !=
        static_cast<ssize_t>(bytes.size()))
      throw std::runtime_error("send to the gateway failed");
  }
  // Returns the oldest record not yet handed out, reading from the socket only when none is
  // queued. The 25 second limit applies to each wait for data, not to the whole call.
  TFiasRecord Next() {
    while (FRecords.empty()) {
      pollfd p{FConn, POLLIN, 0};
      if (poll(&p, 1, 25000) != 1) throw std::runtime_error("no answer");
      char buffer[4096];
      const ssize_t n = recv(FConn, buffer, sizeof buffer, 0);
      if (n <= 0) throw std::runtime_error("the gateway closed the link");
      // One recv may bring several records or only part of one. FFramer is a member so that it
      // lives on between reads; with no complete record yet, the loop reads again.
      TFramerOutput out;
      FFramer.Feed(buffer, static_cast<size_t>(n), out);
      for (auto& body : out.Records) FRecords.push_back(body);
    }
    const auto record = ParseFiasRecord(FRecords.front(), false);
    FRecords.erase(FRecords.begin());
    return record.value_or(TFiasRecord("??"));
  }

 private:
  int FListen = -1, FConn = -1, FPort = 0;
  TFiasFramer FFramer;
  std::vector<std::string> FRecords;
};

double Percentile(std::vector<double> values, double p) {
  std::sort(values.begin(), values.end());
  const size_t at = std::min(values.size() - 1,
                             static_cast<size_t>(p * values.size()));
  return values[at];
}

double MicrosSince(TClock::time_point start) {
  return std::chrono::duration<double, std::micro>(TClock::now() - start)
      .count();
}

}  // namespace

int main(int argc, char** argv) {
  int requests = 2000;
  // Options are read in pairs, so a last argument without a value is ignored and the default
  // stays.
  for (int i = 1; i + 1 < argc; i += 2)
    if (std::strcmp(argv[i], "--requests") == 0) requests = std::atoi(argv[i + 1]);
  try {
    TBenchServer lockbridge(TLockbridgeSetup{});
    lockbridge.Start();

    TBenchIfc ifc;
    TTempDir gatewayDir;
    const std::string program = gatewayDir.File("lockbridge-fias");
    WriteWholeFile(program,
                   ReadWholeFile(TBenchServer::BuildDir() + "/lockbridge-fias"));
    // The copy is written as a new file and needs the execute bit before it can be started.
    chmod(program.c_str(), 0755);
    WriteWholeFile(gatewayDir.File("Option.ini"),
                   "[SysOption]\nDoorlockPortNo=" +
                       std::to_string(lockbridge.Port()) +
                       "\n[Fias]\nPmsHost=127.0.0.1\nPmsPort=" +
                       std::to_string(ifc.Port()) + "\n");
    TChildProcess gateway;
    gateway.Start(program, {program}, {}, gatewayDir.File("stdout.txt"),
                  gatewayDir.File("stderr.txt"));
    ifc.AcceptAndStartLink();

    TIssueCardArgs args;
    args.RegisterId = "1001";
    args.BuildingCode = "1";
    args.FloorCode = "2";
    args.RoomCode = "3";
    args.GuestName = "Alice";
    args.StartDate = "2026-12-15";
    args.StartTime = "14:00:00";
    args.EndDate = "2026-12-17";
    args.EndTime = "11:00:00";
    // The NUL is added as a char and so counts in the string's length; adding a "\0" literal would
    // append nothing.
    const std::string direct = IssueCardRequest(args) + '\0';
    // Describes the same stay as args, so change both together: G# matches RegisterId, DA and TI
    // the start, GD and DT the end.
    const std::string kr =
        "KR|KC1|WS1|RN203|KTN|GD261217|DT11:00|G#1001|GNAlice|DA261215|"
        "TI140000|";

    std::vector<double> directUs, gatewayUs;
    // The first 100 rounds warm both paths up and are not recorded, so 2000 requests mean 2100
    // rounds. Alternating the paths spreads any drift in the machine's load over both.
    for (int i = 0; i < requests + 100; ++i) {
      const bool warmUp = i < 100;
      auto start = TClock::now();
      const TExchangeResult result = ExchangeRequest(
          "127.0.0.1", lockbridge.Port(), direct, std::chrono::seconds(20));
      if (!result.Ok) throw std::runtime_error(result.Error);
      if (!warmUp) directUs.push_back(MicrosSince(start));

      start = TClock::now();
      ifc.Send(kr);
      // Only one KR is outstanding at a time, so the next KA is its answer; other records are
      // skipped, but their time counts.
      TFiasRecord answer = ifc.Next();
      while (answer.Id != "KA") answer = ifc.Next();
      if (answer.Get("AS") != "OK")
        throw std::runtime_error("the gateway answered " + answer.Get("AS") +
                                 " " + answer.Get("CT"));
      if (!warmUp) gatewayUs.push_back(MicrosSince(start));
    }
    // The gateway is stopped first, while the lockbridge it connects to is still up.
    gateway.Signal(SIGTERM);
    gateway.WaitForExit(10);
    lockbridge.Stop();

    std::printf("IssueCard with the instant encoder, %d requests each, turn "
                "about\n\n",
                requests);
    std::printf("| | p50 µs | p90 µs | p99 µs | max µs |\n|---|---|---|---|---|\n");
    auto row = [](const char* name, const std::vector<double>& values) {
      std::printf("| %s | %.0f | %.0f | %.0f | %.0f |\n", name,
                  Percentile(values, 0.50), Percentile(values, 0.90),
                  Percentile(values, 0.99),
                  *std::max_element(values.begin(), values.end()));
    };
    row("direct to lockbridge", directUs);
    row("KR through lockbridge-fias", gatewayUs);
    // Subtracts percentiles, not paired rounds: a p50 of 300 direct and 450 through the gateway
    // prints 150. The max cell stays empty.
    std::printf("| added (difference of the percentiles) | %.0f | %.0f | %.0f | |\n",
                Percentile(gatewayUs, 0.50) - Percentile(directUs, 0.50),
                Percentile(gatewayUs, 0.90) - Percentile(directUs, 0.90),
                Percentile(gatewayUs, 0.99) - Percentile(directUs, 0.99));
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "lb-fias-bench: %s\n", e.what());
    return 1;
  }
}
