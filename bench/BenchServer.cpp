/*
 * Sets up a scratch directory for one server, runs the server as a child process and measures it
 * from outside, through /proc and its log files. The constructors lay out what the server needs
 * and fill FProgram and FArgs; Start launches it. The port is chosen at construction and handed
 * over in Option.ini or on the command line, so that Start knows where to knock. Status and CpuMs
 * look the process up by its pid and so belong between Start and Stop.
 */
#include "bench/BenchServer.h"

#include <signal.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "tests/support/WireClient.h"

namespace fs = std::filesystem;

namespace {

// The newline in the search ties the name to the start of a line. In "\nVmRSS:\t 5120 kB" the
// match is at 0, and 5 + 2 more characters skip the newline, the name and the colon; atol passes
// the blanks and stops before "kB", giving 5120. A missing field gives 0.
long StatusField(const std::string& text, const std::string& name) {
  const std::string::size_type at = text.find("\n" + name + ":");
  if (at == std::string::npos) return 0;
  return std::atol(text.c_str() + at + name.size() + 2);
}

}  // namespace

TProcessStatus ReadProcessStatus(int pid) {
  // The leading newline lets StatusField find a field on the first line as well.
  const std::string text =
      "\n" + ReadWholeFile("/proc/" + std::to_string(pid) + "/status");
  TProcessStatus status;
  status.RssKb = StatusField(text, "VmRSS");
  status.HwmKb = StatusField(text, "VmHWM");
  status.Threads = StatusField(text, "Threads");
  return status;
}

std::string TBenchServer::BuildDir() { return LOCKBRIDGE_BUILD_DIR; }

TBenchServer::TBenchServer(const TLockbridgeSetup& setup)
    : FName(setup.Program), FPort(FreePort()) {
  const std::string build = setup.BuildDir.empty() ? BuildDir() : setup.BuildDir;
  fs::copy_file(build + "/" + setup.Program, FDir.File(setup.Program));
  fs::copy_file(build + "/lockbridge-encoder-host",
                FDir.File("lockbridge-encoder-host"));
  // Either library gets the same file name beside the program, so only the copied file differs
  // between the two choices.
  fs::copy_file(setup.Encoder == TEncoderLibrary::Instant
                    ? build + "/bench/instant/libICDLL.so"
                    : build + "/libICDLL.so",
                FDir.File("libICDLL.so"));
  fs::copy_file(build + "/Client.db", FDir.File("Client.db"));
  const char* on = setup.StoreOptionsOn ? "1" : "0";
  // A benchmark's load comes from one address, so both caps are raised together. At 0 the keys are
  // left out and the server's own defaults apply.
  const std::string caps =
      setup.MaxConnections > 0
          ? "MaxConnectionsPerPeer=" + std::to_string(setup.MaxConnections) +
                "\nMaxConnections=" + std::to_string(setup.MaxConnections) + "\n"
          : "";
  // caps must stay ahead of [DoorlockOption], since its keys are read from [SysOption]. It brings
  // its own line end, so an empty one leaves no gap.
  WriteWholeFile(FDir.File("Option.ini"),
                 "[SysOption]\nDoorlockPortNo=" + std::to_string(FPort) +
                     "\n" + caps + "[DoorlockOption]\nSaveDoorlockRecord=" + on +
                     "\nUseNativeDoorlockDb=" + on + "\nEncoderInProcess=" +
                     (setup.EncoderInProcess ? "1" : "0") + "\n");
  if (setup.Encoder == TEncoderLibrary::StandIn) {
    // A guest card on the simulated encoder, so that reads succeed.
    const TProgramRun put = RunProgram(
        build + "/encoder-sim",
        {"--dir", FDir.File("encoder-state"), "put",
         "00100200326121514002612171200"});
    if (put.ExitCode != 0)
      throw std::runtime_error("encoder-sim put failed: " + put.Err);
  }
  FProgram = FDir.File(setup.Program);
  // The first argument is the program's own path, as argv[0] is by convention.
  FArgs = {FProgram};
}

TBenchServer::TBenchServer(const TReferenceSetup& setup)
    : FName("reference"), FPort(FreePort()) {
  FProgram = BuildDir() + "/bench/lb-refserver";
  FArgs = {FProgram, "--port", std::to_string(FPort), "--log-writes",
           std::to_string(setup.LogWrites), "--log", FDir.File("reference.LOG"),
           "--stack-kb", std::to_string(setup.StackKb), "--read-buffer",
           std::to_string(setup.ReadBufferBytes), "--graceful-close",
           setup.GracefulClose ? "1" : "0"};
}

TBenchServer::~TBenchServer() { Stop(); }

double TBenchServer::Start() {
  using Clock = std::chrono::steady_clock;
  // Taken before the launch, so that the result includes creating the process and loading the
  // program.
  const Clock::time_point began = Clock::now();
  // Headless, and the stand-in encoder keeps its state beside the copy.
  FProcess.Start(FProgram, FArgs, {"DISPLAY", "WAYLAND_DISPLAY", "ICDLL_SIM_DIR"},
                 FDir.File("stdout.txt"), FDir.File("stderr.txt"));
  while (Clock::now() - began < std::chrono::seconds(10)) {
    if (PortAccepts(FPort))
      return std::chrono::duration<double, std::milli>(Clock::now() - began)
          .count();
    // A server that has died is reported at once with its error output, not after the full 10 s.
    // The port is tried first on each pass.
    if (!FProcess.Running())
      throw std::runtime_error(FName + " ended at start-up: " + Stderr());
    // This pause limits how finely the start-up time is resolved.
    std::this_thread::sleep_for(std::chrono::microseconds(250));
  }
  throw std::runtime_error(FName + " did not listen within 10 s");
}

void TBenchServer::Stop() {
  // Makes the destructor's call do nothing after an explicit Stop.
  if (!FProcess.Running()) return;
  FProcess.Signal(SIGTERM);
  if (!FProcess.WaitForExit(10)) {
    // SIGKILL cannot be caught or ignored; the second wait lets the child's end be noticed. Stop
    // can thus take up to about 20 s.
    FProcess.Signal(SIGKILL);
    FProcess.WaitForExit(10);
  }
}

double TBenchServer::CpuMs() const {
  // The first field of each thread's schedstat: nanoseconds on a CPU.
  double ns = 0;
  const std::string tasks = "/proc/" + std::to_string(Pid()) + "/task";
  std::error_code error;
  // With the error code, a task folder that cannot be opened yields no entries instead of an
  // exception, and the result is 0. atof stops at the first blank, so just the first field counts:
  // 12500000 adds 12.5 ms.
  for (const fs::directory_entry& task : fs::directory_iterator(tasks, error))
    ns += std::atof(ReadWholeFile(task.path().string() + "/schedstat").c_str());
  return ns / 1e6;
}

long TBenchServer::LogEntries() const {
  // Compiled once, on the first call. A line that continues an entry has no stamp and is not
  // counted.
  static const std::regex stamp(R"(^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d )");
  long entries = 0;
  // Entries are summed over every .LOG file in the folder, so the log's name does not matter.
  for (const fs::directory_entry& file : fs::directory_iterator(FDir.Dir())) {
    if (file.path().extension() != ".LOG") continue;
    std::ifstream in(file.path());
    for (std::string line; std::getline(in, line);)
      if (std::regex_search(line, stamp)) ++entries;
  }
  return entries;
}

std::string TBenchServer::Stderr() const {
  return ReadWholeFile(FDir.File("stderr.txt"));
}
