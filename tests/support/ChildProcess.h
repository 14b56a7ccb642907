// A program run by the end-to-end tests as a child process: started with
// fork/exec and an environment of the test's choosing, its output sent to
// files, waited for with a bound so that a hung program fails the test
// instead of hanging it.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

class TChildProcess {
 public:
  TChildProcess() = default;
  ~TChildProcess();  // kills and reaps a child that still runs
  TChildProcess(const TChildProcess&) = delete;
  TChildProcess& operator=(const TChildProcess&) = delete;

  // Starts program with args (argv[0] is the program's path). The variables
  // named in unset are removed from the test's environment for the child.
  // stdout and stderr go to the given files (created or truncated).
  void Start(const std::string& program, const std::vector<std::string>& args,
             const std::vector<std::string>& unset,
             const std::string& stdoutFile, const std::string& stderrFile);

  // The next Start gives the child this limit of open files (soft, hard).
  void LimitOpenFiles(unsigned long soft, unsigned long hard) {
    FOpenFileLimit = {soft, hard};
  }

  // The next Start runs the child as this user and group (the test runs as
  // root, which writes through permissions; a service account does not).
  void RunAs(uid_t uid, gid_t gid) { FRunAs = {true, uid, gid}; }

  // The next Start runs the child in this folder; empty: the test's own.
  void RunIn(const std::string& folder) { FFolder = folder; }

  bool Running();
  // The exit code (128 + signal for a killed child) once it has ended;
  // nothing when it is still running after timeoutSeconds.
  std::optional<int> WaitForExit(double timeoutSeconds);
  void Signal(int signal);
  pid_t Pid() const { return FPid; }

 private:
  pid_t FPid = -1;
  std::optional<int> FExitCode;
  std::string FFolder;
  struct {
    unsigned long Soft = 0, Hard = 0;  // 0: inherit the test's
  } FOpenFileLimit;
  struct {
    bool Set = false;
    uid_t Uid = 0;
    gid_t Gid = 0;
  } FRunAs;
};

struct TProgramRun {
  int ExitCode = -1;  // -1: killed after running out of time
  std::string Out;
  std::string Err;
};

// Runs a program to its end (at most timeoutSeconds) with the test's
// environment and collects its output.
TProgramRun RunProgram(const std::string& program,
                       const std::vector<std::string>& args,
                       double timeoutSeconds = 30);
