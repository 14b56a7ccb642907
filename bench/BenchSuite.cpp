// The benchmark set: every scenario runs lockbridge and the reference server
// in the same run, turn about, and reports the ratio, since absolute figures
// drift on a shared machine. Prints a Markdown table and the targets.
//
//   build/bench/lb-bench [--seconds S] [--rounds R] [--idle N] [--stack-kb K]
//                        [--only start|read|standin|issue|idle]
//                        [--baseline BUILD_DIR]
//
// S: measured seconds per server and scenario (split into R turns);
// N: idle connections held in the idle scenario; K: the reference's
// connection-thread stack, by default lockbridge's 512 KiB so that both have
// the same policy (0 leaves it to the C library; a row for information
// shows the reference that way too). BUILD_DIR: another build (an earlier
// commit's, say) whose lockbridge takes its turns in the ReadCard rows with
// the same reference, so that before and after are measured in one run.
#include <sys/utsname.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "bench/BenchServer.h"
#include "bench/LoadGenerator.h"

namespace {

struct TOptions {
  double Seconds = 6;
  int Rounds = 3;
  int Idle = 10000;
  int StackKb = 512;  // lockbridge's connection threads have 512 KiB
  std::string Only;  // one scenario: start, read, standin, issue or idle
  std::string Baseline;  // another build folder for the ReadCard rows
  bool Wants(const std::string& scenario) const {
    return Only.empty() || Only == scenario;
  }
};

TOptions ParseOptions(int argc, char** argv) {
  TOptions options;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string name = argv[i];
    const char* value = argv[i + 1];
    if (name == "--seconds") options.Seconds = std::atof(value);
    else if (name == "--rounds") options.Rounds = std::atoi(value);
    else if (name == "--idle") options.Idle = std::atoi(value);
    else if (name == "--stack-kb") options.StackKb = std::atoi(value);
    else if (name == "--only") options.Only = value;
    else if (name == "--baseline") options.Baseline = value;
    else throw std::runtime_error("unknown option " + name);
  }
  return options;
}

std::string ReadCardRequest(long) { return "<R type=\"ReadCard\"/>"; }

// New cards for 200 rooms in turn: each one a durable room time and a
// durable issue record.
std::string IssueCardRequest(long n) {
  return "<R type=\"IssueCard\"><a/><b>PMS" + std::to_string(n) +
         "</b><c>1</c><d>2</d><e>" + std::to_string(n % 200 + 1) +
         "</e><f>Guest</f><g>2026-12-15</g><h>14:00:00</h><i>2026-12-17</i>"
         "<j>12:00:00</j><k>0</k></R>";
}

using TRequest = std::function<std::string(long)>;

// Several runs of one server merged into one result.
void Merge(TLoadResult& into, TLoadResult&& run) {
  into.Answered += run.Answered;
  into.Failed += run.Failed;
  into.Seconds += run.Seconds;
  into.GeneratorCpuSeconds += run.GeneratorCpuSeconds;
  into.LatencyMs.insert(into.LatencyMs.end(), run.LatencyMs.begin(),
                        run.LatencyMs.end());
  if (into.FirstReply.empty()) into.FirstReply = run.FirstReply;
}

TLoadResult Load(const TBenchServer& server, int clients, double seconds,
                 const TRequest& request) {
  TLoadSpec plan;
  plan.Port = server.Port();
  plan.Clients = clients;
  plan.Seconds = seconds;
  plan.Request = request;
  return RunLoad(plan);
}

// Entries the server logs per request of this kind, counted in its log.
int LogEntriesPerRequest(const TBenchServer& server, const TRequest& request) {
  const long before = server.LogEntries();
  TLoadSpec plan;
  plan.Port = server.Port();
  plan.Clients = 1;
  plan.Seconds = 0.3;
  plan.Request = request;
  const TLoadResult probe = RunLoad(plan);
  if (probe.Answered == 0) throw std::runtime_error("no reply to the probe");
  return static_cast<int>((server.LogEntries() - before + probe.Answered / 2) /
                          probe.Answered);
}

struct TPair {
  TLoadResult Lockbridge, Reference;
};

// Any number of servers, turn about, with a short warm-up each first.
std::vector<TLoadResult> LoadTurnAbout(
    const std::vector<const TBenchServer*>& servers, int clients,
    const TOptions& options, const TRequest& request) {
  for (const TBenchServer* server : servers) Load(*server, clients, 0.5, request);
  std::vector<TLoadResult> results(servers.size());
  const double turn = options.Seconds / options.Rounds;
  for (int round = 0; round < options.Rounds; ++round)
    for (std::size_t i = 0; i < servers.size(); ++i)
      Merge(results[i], Load(*servers[i], clients, turn, request));
  return results;
}

// Both servers, turn about.
TPair LoadBoth(const TBenchServer& lockbridge, const TBenchServer& reference,
               int clients, const TOptions& options, const TRequest& request) {
  std::vector<TLoadResult> results =
      LoadTurnAbout({&lockbridge, &reference}, clients, options, request);
  return TPair{std::move(results[0]), std::move(results[1])};
}

std::string Fixed(double value, int decimals) {
  char text[64];
  std::snprintf(text, sizeof text, "%.*f", decimals, value);
  return text;
}

std::string Latencies(TLoadResult& r) {
  return Fixed(r.Percentile(0.5), 2) + " / " + Fixed(r.Percentile(0.9), 2) +
         " / " + Fixed(r.Percentile(0.99), 2) + " / " + Fixed(r.MaxMs(), 1);
}

double Ratio(double a, double b) { return b > 0 ? a / b : 0; }

std::string Mb(long kb) { return Fixed(kb / 1024.0, 1); }

class TReport {
 public:
  void Line(const std::string& text) {
    std::printf("%s\n", text.c_str());
    std::fflush(stdout);
  }
  void LoadHeader() {
    Line("| Scenario | lockbridge req/s | reference req/s | ratio | "
         "lockbridge p50 / p90 / p99 / max ms | reference p50 / p90 / p99 / "
         "max ms | p99 ratio | failed (lb / ref) | generator CPU |");
    Line("|---|---:|---:|---:|---|---|---:|---:|---:|");
  }
  // One row; returns the throughput and p99 ratios.
  std::pair<double, double> LoadRow(const std::string& name, TPair& pair) {
    TLoadResult& l = pair.Lockbridge;
    TLoadResult& r = pair.Reference;
    const double ratio = Ratio(l.RequestsPerSecond(), r.RequestsPerSecond());
    const double p99 = Ratio(l.Percentile(0.99), r.Percentile(0.99));
    const double cpu = Ratio(l.GeneratorCpuSeconds + r.GeneratorCpuSeconds,
                             l.Seconds + r.Seconds);
    Line("| " + name + " | " + Fixed(l.RequestsPerSecond(), 0) + " | " +
         Fixed(r.RequestsPerSecond(), 0) + " | " + Fixed(ratio, 2) + " | " +
         Latencies(l) + " | " + Latencies(r) + " | " + Fixed(p99, 2) + " | " +
         std::to_string(l.Failed) + " / " + std::to_string(r.Failed) + " | " +
         Fixed(cpu * 100, 0) + "% |");
    return {ratio, p99};
  }
};

std::string Verdict(bool met) { return met ? "met" : "NOT met"; }

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

struct TStartup {
  double WallMs = -1;  // fork to the first accepted connect
  double CpuMs = -1;   // CPU time the server used up to then
};

// Medians of several starts.
TStartup Startup(const std::function<std::unique_ptr<TBenchServer>()>& make,
                 int times) {
  std::vector<double> wall, cpu;
  for (int i = 0; i < times; ++i) {
    std::unique_ptr<TBenchServer> server = make();
    wall.push_back(server->Start());
    cpu.push_back(server->CpuMs());
  }
  return {Median(wall), Median(cpu)};
}

struct TIdleFigures {
  int Held = 0;
  int ClosedByServer = 0;
  TProcessStatus Before, WithIdle, After;
  TLoadResult Load;
};

// Holds options.Idle silent connections on a fresh server, waits until it
// has a thread for each, then runs 8 clients beside them.
TIdleFigures IdleScenario(TBenchServer& server, const TOptions& options) {
  TIdleFigures figures;
  server.Start();
  // Past the quarter second a connection's thread waits for the next one
  // (the start's own probe had one), so that the count is the idle server's.
  std::this_thread::sleep_for(std::chrono::milliseconds(600));
  figures.Before = server.Status();
  TIdleConnections idle;
  // The server has a thread for each connection it has accepted.
  figures.Held = idle.Open(server.Port(), options.Idle, 8, 120, [&] {
    return server.Status().Threads - figures.Before.Threads;
  });
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (server.Status().Threads < figures.Before.Threads + figures.Held &&
         std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  figures.WithIdle = server.Status();
  figures.Load = Load(server, 8, options.Seconds, ReadCardRequest);
  figures.After = server.Status();
  figures.ClosedByServer = idle.ClosedByPeer();
  idle.CloseAll();
  server.Stop();
  return figures;
}

std::string MachineLine() {
  utsname name{};
  uname(&name);
  std::string cpu;
  std::ifstream info("/proc/cpuinfo");
  for (std::string line; std::getline(info, line);)
    if (line.rfind("model name", 0) == 0) {
      cpu = line.substr(line.find(':') + 2);
      break;
    }
  double load[3] = {0, 0, 0};
  getloadavg(load, 3);
  char when[64];
  const std::time_t now = std::time(nullptr);
  std::strftime(when, sizeof when, "%Y-%m-%d %H:%M %Z", std::localtime(&now));
  return std::string(when) + ", " + name.nodename + " (" + name.release +
         "), " + std::to_string(std::thread::hardware_concurrency()) +
         " cores, " + cpu + ", load average before the run " +
         Fixed(load[0], 2) + " " + Fixed(load[1], 2) + " " + Fixed(load[2], 2);
}

struct THostFigures {
  double AddedP50Us = 0;    // at 1 client: the host's cost per request
  double RatioAt8 = 0;      // throughput through the host / in process
  bool Ran = false;
};

struct TTargets {
  std::pair<double, double> ReadAt8{0, 0};
  TStartup Start, RefStart, DaemonStart;
  TProcessStatus LbIdle, RefIdle, LbLoaded, RefLoaded;
  TIdleFigures IdleLb, IdleRef, IdleRefSmall, IdleDaemon;
  TPair IdlePair;
  bool IdleRan = false;
  THostFigures Host;
};

void StartupScenario(const TOptions& options, TTargets& t) {
  // Fork to the first accepted connection, median of 7.
  t.Start = Startup(
      [] { return std::make_unique<TBenchServer>(TLockbridgeSetup{}); }, 7);
  t.RefStart = Startup(
      [&] {
        return std::make_unique<TBenchServer>(
            TReferenceSetup{5, options.StackKb});
      },
      7);
  t.DaemonStart = Startup(
      [] {
        TLockbridgeSetup daemon;
        daemon.Program = "lockbridged";
        return std::make_unique<TBenchServer>(daemon);
      },
      7);
}

// ReadCard with the instant encoder, the library in lockbridge's own process
// and in the encoder host, each against the reference, all turn about so
// that drift on the machine hits each alike. The host's own cost comes from
// the same turns.
void ReadCardScenario(const TOptions& options, TReport& report, TTargets& t) {
  TLockbridgeSetup inProcessSetup;
  inProcessSetup.EncoderInProcess = true;
  TBenchServer inProcess{inProcessSetup};
  inProcess.Start();
  TBenchServer hosted{TLockbridgeSetup{}};
  hosted.Start();
  const int entries = LogEntriesPerRequest(inProcess, ReadCardRequest);
  TBenchServer reference{TReferenceSetup{entries, options.StackKb}};
  reference.Start();
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  t.LbIdle = inProcess.Status();
  t.RefIdle = reference.Status();
  std::vector<const TBenchServer*> servers{&inProcess, &hosted, &reference};
  std::unique_ptr<TBenchServer> baseline;
  if (!options.Baseline.empty()) {
    TLockbridgeSetup setup = inProcessSetup;
    setup.BuildDir = options.Baseline;
    baseline = std::make_unique<TBenchServer>(setup);
    baseline->Start();
    servers.push_back(baseline.get());
  }
  for (int clients : {1, 8, 64}) {
    const std::string suffix = ", " + std::to_string(clients) +
                               " clients (reference: " +
                               std::to_string(entries) + " log writes)";
    std::vector<TLoadResult> results =
        LoadTurnAbout(servers, clients, options, ReadCardRequest);
    TPair inProcessPair{results[0], results[2]};
    TPair hostedPair{results[1], results[2]};
    const auto ratios =
        report.LoadRow("ReadCard, library in process" + suffix, inProcessPair);
    report.LoadRow("ReadCard, library in the encoder host" + suffix,
                   hostedPair);
    if (baseline) {
      TPair before{results[3], results[2]};
      report.LoadRow("ReadCard, library in process, baseline " +
                         options.Baseline + suffix,
                     before);
    }
    if (clients == 1)
      t.Host.AddedP50Us =
          (results[1].Percentile(0.5) - results[0].Percentile(0.5)) * 1000;
    if (clients == 8) {
      t.ReadAt8 = ratios;
      t.Host.RatioAt8 =
          Ratio(results[1].RequestsPerSecond(), results[0].RequestsPerSecond());
      t.Host.Ran = true;
    }
  }
  t.LbLoaded = inProcess.Status();
  t.RefLoaded = reference.Status();

  // For information: the reference with what a server gets that sets
  // nothing (the C library's stack), and with a plain close.
  TReferenceSetup defaultStack{entries, 0};
  TReferenceSetup plainClose{entries, options.StackKb};
  plainClose.GracefulClose = false;
  for (const auto& [name, setup] :
       {std::make_pair(std::string("C library default stack"), defaultStack),
        std::make_pair(std::string("plain close"), plainClose)}) {
    TBenchServer other{setup};
    other.Start();
    TPair pair = LoadBoth(inProcess, other, 8, options, ReadCardRequest);
    report.LoadRow("ReadCard in process, 8 clients, reference with " + name +
                       " (for information)",
                   pair);
  }
}

void StandInScenario(const TOptions& options, TReport& report) {
  TLockbridgeSetup standInSetup;
  standInSetup.Encoder = TEncoderLibrary::StandIn;
  TBenchServer standIn{standInSetup};
  standIn.Start();
  const int entries = LogEntriesPerRequest(standIn, ReadCardRequest);
  TBenchServer reference{TReferenceSetup{entries, options.StackKb}};
  reference.Start();
  TPair pair = LoadBoth(standIn, reference, 8, options, ReadCardRequest);
  report.LoadRow("ReadCard, stand-in encoder (for information), 8 clients",
                 pair);
}

void IssueCardScenario(const TOptions& options, TReport& report) {
  TLockbridgeSetup issuingSetup;
  issuingSetup.StoreOptionsOn = true;
  TBenchServer issuing{issuingSetup};
  issuing.Start();
  const int entries = LogEntriesPerRequest(issuing, IssueCardRequest);
  TBenchServer reference{TReferenceSetup{entries, options.StackKb}};
  reference.Start();
  for (int clients : {1, 8}) {
    TPair pair = LoadBoth(issuing, reference, clients, options,
                          IssueCardRequest);
    report.LoadRow("IssueCard, both store options on, " +
                       std::to_string(clients) + " clients (reference: " +
                       std::to_string(entries) + " log writes)",
                   pair);
  }
}

void IdleScenarioPair(const TOptions& options, TReport& report, TTargets& t) {
  // One server at a time: two times 10,000 threads would pass the thread
  // limits of a small machine.
  int entries = 0;
  {
    TBenchServer server{TLockbridgeSetup{}};
    server.Start();
    entries = LogEntriesPerRequest(server, ReadCardRequest);
  }
  // The idle connections and the clients all come from one address: the
  // caps are raised above them, or the cap per address would refuse them.
  TLockbridgeSetup desk;
  desk.MaxConnections = options.Idle + 64;
  {
    TBenchServer server{desk};
    t.IdleLb = IdleScenario(server, options);
  }
  {
    TLockbridgeSetup daemon = desk;
    daemon.Program = "lockbridged";
    TBenchServer server{daemon};
    t.IdleDaemon = IdleScenario(server, options);
  }
  {
    TBenchServer server{TReferenceSetup{entries, options.StackKb}};
    t.IdleRef = IdleScenario(server, options);
  }
  {
    // For information: the reference reading into as small a buffer as
    // lockbridge does.
    TReferenceSetup small{entries, options.StackKb};
    small.ReadBufferBytes = 512;
    TBenchServer server{small};
    t.IdleRefSmall = IdleScenario(server, options);
  }
  t.IdlePair = TPair{std::move(t.IdleLb.Load), std::move(t.IdleRef.Load)};
  t.IdleRan = true;
  report.LoadRow("ReadCard, 8 clients beside " + std::to_string(options.Idle) +
                     " idle connections (reference: " +
                     std::to_string(entries) + " log writes)",
                 t.IdlePair);
}

void FiguresAndTargets(const TOptions& options, TReport& report,
                       TTargets& t) {
  report.Line("");
  report.Line("| Figure | lockbridge | reference | ratio |");
  report.Line("|---|---:|---:|---:|");
  if (t.Start.WallMs >= 0) {
    report.Line("| Start to accepting connections, ms (median of 7) | " +
                Fixed(t.Start.WallMs, 1) + " | " + Fixed(t.RefStart.WallMs, 1) +
                " | " + Fixed(Ratio(t.Start.WallMs, t.RefStart.WallMs), 1) +
                " |");
    report.Line("| CPU time used up to then, ms (median of 7) | " +
                Fixed(t.Start.CpuMs, 1) + " | " + Fixed(t.RefStart.CpuMs, 1) +
                " | " + Fixed(Ratio(t.Start.CpuMs, t.RefStart.CpuMs), 1) +
                " |");
  }
  if (t.DaemonStart.WallMs >= 0 && t.Start.WallMs >= 0)
    report.Line("| Start to accepting connections, lockbridged against "
                "lockbridge (in the lockbridge column), ms (median of 7) | " +
                Fixed(t.DaemonStart.WallMs, 1) + " | " +
                Fixed(t.Start.WallMs, 1) + " | " +
                Fixed(Ratio(t.DaemonStart.WallMs, t.Start.WallMs), 2) + " |");
  if (t.DaemonStart.CpuMs >= 0 && t.Start.CpuMs >= 0)
    report.Line("| CPU time used up to then, lockbridged against lockbridge, "
                "ms (median of 7) | " +
                Fixed(t.DaemonStart.CpuMs, 1) + " | " +
                Fixed(t.Start.CpuMs, 1) + " | " +
                Fixed(Ratio(t.DaemonStart.CpuMs, t.Start.CpuMs), 2) + " |");
  auto memoryRow = [&](const std::string& name, long l, long r) {
    if (l > 0 || r > 0)
      report.Line("| " + name + " | " + Mb(l) + " | " + Mb(r) + " | " +
                  Fixed(Ratio(l, r), 2) + " |");
  };
  memoryRow("VmRSS idle, MB", t.LbIdle.RssKb, t.RefIdle.RssKb);
  memoryRow("VmHWM after the ReadCard runs (peak under load), MB",
            t.LbLoaded.HwmKb, t.RefLoaded.HwmKb);
  memoryRow("VmRSS holding the idle connections, MB", t.IdleLb.WithIdle.RssKb,
            t.IdleRef.WithIdle.RssKb);
  memoryRow("VmHWM after 8 clients beside them, MB", t.IdleLb.After.HwmKb,
            t.IdleRef.After.HwmKb);
  memoryRow("VmRSS lockbridged against lockbridge, idle, MB",
            t.IdleDaemon.Before.RssKb, t.IdleLb.Before.RssKb);
  memoryRow("VmRSS lockbridged against lockbridge, holding the idle "
            "connections, MB",
            t.IdleDaemon.WithIdle.RssKb, t.IdleLb.WithIdle.RssKb);
  memoryRow("VmRSS holding them, reference with a 512-byte read buffer "
            "(for information), MB",
            t.IdleLb.WithIdle.RssKb, t.IdleRefSmall.WithIdle.RssKb);
  auto perConnection = [](const TIdleFigures& f) {
    return f.Held > 0 ? (f.WithIdle.RssKb - f.Before.RssKb) * 1024 / f.Held
                      : 0;
  };
  if (t.IdleRan)
    report.Line("| VmRSS per idle connection, bytes (reference 4096 / 512 "
                "read buffer) | " +
                std::to_string(perConnection(t.IdleLb)) + " | " +
                std::to_string(perConnection(t.IdleRef)) + " / " +
                std::to_string(perConnection(t.IdleRefSmall)) + " | |");
  if (t.IdleRan) {
    report.Line("| Idle connections held (server threads) | " +
                std::to_string(t.IdleLb.Held) + " (" +
                std::to_string(t.IdleLb.WithIdle.Threads) + ") | " +
                std::to_string(t.IdleRef.Held) + " (" +
                std::to_string(t.IdleRef.WithIdle.Threads) + ") | |");
    report.Line("| Idle connections the server closed | " +
                std::to_string(t.IdleLb.ClosedByServer) + " | " +
                std::to_string(t.IdleRef.ClosedByServer) + " | |");
  }

  report.Line("");
  report.Line("Targets:");
  if (t.ReadAt8.first > 0) {
    report.Line("- ReadCard in process at 8 clients >= 1.00 of the "
                "reference: " + Fixed(t.ReadAt8.first, 2) + ", " +
                Verdict(t.ReadAt8.first >= 1.0));
    report.Line("- p99 in process at 8 clients <= 1.25x the reference's: " +
                Fixed(t.ReadAt8.second, 2) + ", " +
                Verdict(t.ReadAt8.second <= 1.25));
  }
  if (t.IdleRan) {
    const TLoadResult& l = t.IdlePair.Lockbridge;
    const bool served = t.IdleLb.Held == options.Idle && l.Failed == 0 &&
                        l.Answered > 0 && t.IdleLb.ClosedByServer == 0;
    report.Line("- " + std::to_string(options.Idle) +
                " idle held, every request of the 8 clients answered: " +
                std::to_string(l.Answered) + " answered, " +
                std::to_string(l.Failed) + " failed, " + Verdict(served));
    const double rss =
        Ratio(t.IdleLb.WithIdle.RssKb, t.IdleRef.WithIdle.RssKb);
    report.Line("- RSS holding them <= the reference's: " + Fixed(rss, 2) +
                ", " + Verdict(rss <= 1.0));
  }
  if (t.Host.Ran) {
    report.Line("- The encoder host adds <= 50 us per ReadCard at p50 (1 "
                "client): " + Fixed(t.Host.AddedP50Us, 0) + " us, " +
                Verdict(t.Host.AddedP50Us <= 50));
    report.Line("- ReadCard through the host at 8 clients >= 0.80 of in "
                "process: " + Fixed(t.Host.RatioAt8, 2) + ", " +
                Verdict(t.Host.RatioAt8 >= 0.8));
  }
  if (t.Start.WallMs >= 0)
    report.Line("- Start to listening < 50 ms: " + Fixed(t.Start.WallMs, 1) +
                " ms (CPU " + Fixed(t.Start.CpuMs, 1) + " ms), " +
                Verdict(t.Start.WallMs < 50));
}

}  // namespace

int main(int argc, char** argv) try {
  const TOptions options = ParseOptions(argc, argv);
  // The idle scenario needs a descriptor per connection here and in the
  // server, which inherits the raised limit.
  const long openFiles = RaiseOpenFileLimit();
  TReport report;
  report.Line("Run: " + MachineLine());
  report.Line("Open-file limit for the generator and both servers: " +
              std::to_string(openFiles) + "; reference thread stack: " +
              (options.StackKb ? std::to_string(options.StackKb) + " KiB"
                               : std::string("C library default")) +
              "; " + Fixed(options.Seconds, 1) + " s per server and row in " +
              std::to_string(options.Rounds) + " turns");
  report.Line("");
  TTargets targets;
  if (options.Wants("start")) StartupScenario(options, targets);
  report.LoadHeader();
  if (options.Wants("read")) ReadCardScenario(options, report, targets);
  if (options.Wants("standin")) StandInScenario(options, report);
  if (options.Wants("issue")) IssueCardScenario(options, report);
  if (options.Wants("idle")) IdleScenarioPair(options, report, targets);
  FiguresAndTargets(options, report, targets);
  return 0;
} catch (const std::exception& error) {
  std::fprintf(stderr, "lb-bench: %s\n", error.what());
  return 1;
}
