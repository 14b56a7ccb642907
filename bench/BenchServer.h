// A server under benchmark, run as a child process in a scratch directory
// of its own: either a copy of the built lockbridge beside the encoder
// library of the benchmark's choice, or the reference server.
//
// Thread contract: each object belongs to the thread that made it.
#pragma once

#include <string>

#include "tests/support/ChildProcess.h"
#include "tests/support/TempDir.h"

// What /proc/<pid>/status says of a process's memory and threads.
struct TProcessStatus {
  long RssKb = 0;  // VmRSS
  long HwmKb = 0;  // VmHWM: the peak of VmRSS so far
  long Threads = 0;
};
TProcessStatus ReadProcessStatus(int pid);

enum class TEncoderLibrary { Instant, StandIn };

struct TLockbridgeSetup {
  TEncoderLibrary Encoder = TEncoderLibrary::Instant;
  bool StoreOptionsOn = false;  // SaveDoorlockRecord and UseNativeDoorlockDb
  std::string Program = "lockbridge";  // or lockbridged, the same server without Qt
  // EncoderInProcess=1: the library in lockbridge itself, not in the host.
  bool EncoderInProcess = false;
  // Connections one address and all may hold; 0 keeps lockbridge's
  // defaults (256 and 2048), which a load from one address can exceed.
  int MaxConnections = 0;
  // The build folder the server comes from; empty: this one. Another build
  // (an earlier commit's) runs as a baseline in the same turns.
  std::string BuildDir;
};

struct TReferenceSetup {
  int LogWrites = 0;
  int StackKb = 0;  // 0: the C library's default
  int ReadBufferBytes = 4096;
  bool GracefulClose = true;  // ends connections as lockbridge does
};

class TBenchServer {
 public:
  static std::string BuildDir();

  explicit TBenchServer(const TLockbridgeSetup& setup);
  explicit TBenchServer(const TReferenceSetup& setup);
  ~TBenchServer();  // stops a server that still runs

  // Starts it and waits until its port accepts a connection. Returns the
  // milliseconds from fork to that first accepted connect; throws when the
  // server ends first or does not listen within 10 s.
  double Start();
  // CPU time the process has used so far, all threads, in milliseconds:
  // right after Start, what start-up cost, whatever else runs meanwhile.
  double CpuMs() const;
  // SIGTERM, and SIGKILL when it has not ended after 10 s.
  void Stop();

  const std::string& Name() const { return FName; }
  int Port() const { return FPort; }
  int Pid() const { return FProcess.Pid(); }
  TProcessStatus Status() const { return ReadProcessStatus(Pid()); }
  // Entries of its log file so far (lines that begin with a time stamp).
  long LogEntries() const;
  std::string Stderr() const;

 private:
  std::string FName;
  TTempDir FDir;
  int FPort = 0;
  std::string FProgram;
  std::vector<std::string> FArgs;
  TChildProcess FProcess;
};
