#include "tests/support/ChildProcess.h"

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <stdexcept>
#include <thread>

#include "tests/support/TempDir.h"

extern char** environ;

namespace {

int ExitCodeFromStatus(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

bool IsUnset(const char* entry, const std::vector<std::string>& unset) {
  for (const std::string& name : unset)
    if (std::strncmp(entry, name.c_str(), name.size()) == 0 &&
        entry[name.size()] == '=')
      return true;
  return false;
}

}  // namespace

TChildProcess::~TChildProcess() {
  if (Running()) {
    Signal(SIGKILL);
    WaitForExit(10);
  }
}

void TChildProcess::Start(const std::string& program,
                          const std::vector<std::string>& args,
                          const std::vector<std::string>& unset,
                          const std::string& stdoutFile,
                          const std::string& stderrFile) {
  // Everything the child needs is prepared before fork: between fork and
  // exec only async-signal-safe calls are allowed (the test may have threads).
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (char** e = environ; *e; ++e)
    if (!IsUnset(*e, unset)) envp.push_back(*e);
  envp.push_back(nullptr);

  int out = open(stdoutFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC,
                 0644);
  int err = open(stderrFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC,
                 0644);
  if (out < 0 || err < 0) throw std::runtime_error("cannot create output files");

  const rlimit openFiles{FOpenFileLimit.Soft, FOpenFileLimit.Hard};
  const auto runAs = FRunAs;
  sigset_t noSignals;
  sigemptyset(&noSignals);

  FExitCode.reset();
  FPid = fork();
  if (FPid == 0) {
    if (openFiles.rlim_max != 0) setrlimit(RLIMIT_NOFILE, &openFiles);
    // Groups first: once the user is changed there is no right to drop them.
    if (runAs.Set && (setgroups(0, nullptr) != 0 || setgid(runAs.Gid) != 0 ||
                      setuid(runAs.Uid) != 0))
      _exit(126);
    if (!FFolder.empty() && chdir(FFolder.c_str()) != 0) _exit(126);
    // The test may block signals (the shutdown signal thread does); the
    // program starts as a service would, with none blocked.
    sigprocmask(SIG_SETMASK, &noSignals, nullptr);
    dup2(out, STDOUT_FILENO);
    dup2(err, STDERR_FILENO);
    int devnull = open("/dev/null", O_RDONLY);
    if (devnull >= 0) dup2(devnull, STDIN_FILENO);
    execve(program.c_str(), argv.data(), envp.data());
    _exit(127);
  }
  close(out);
  close(err);
  if (FPid < 0) throw std::runtime_error("fork failed");
}

bool TChildProcess::Running() {
  if (FPid <= 0 || FExitCode) return false;
  int status = 0;
  if (waitpid(FPid, &status, WNOHANG) == FPid) {
    FExitCode = ExitCodeFromStatus(status);
    return false;
  }
  return true;
}

std::optional<int> TChildProcess::WaitForExit(double timeoutSeconds) {
  auto deadline = std::chrono::steady_clock::now() +
                  std::chrono::duration<double>(timeoutSeconds);
  // Short programs end within milliseconds: look often at first, then less.
  auto pause = std::chrono::milliseconds(1);
  while (Running()) {
    if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
    std::this_thread::sleep_for(pause);
    pause = std::min(pause * 2, std::chrono::milliseconds(20));
  }
  return FExitCode;
}

void TChildProcess::Signal(int signal) {
  if (Running()) kill(FPid, signal);
}

TProgramRun RunProgram(const std::string& program,
                       const std::vector<std::string>& args,
                       double timeoutSeconds) {
  TTempDir scratch;
  TProgramRun run;
  {
    TChildProcess child;
    std::vector<std::string> argv{program};
    argv.insert(argv.end(), args.begin(), args.end());
    child.Start(program, argv, {}, scratch.File("out"), scratch.File("err"));
    run.ExitCode = child.WaitForExit(timeoutSeconds).value_or(-1);
  }  // a child that ran out of time is killed here
  run.Out = ReadWholeFile(scratch.File("out"));
  run.Err = ReadWholeFile(scratch.File("err"));
  return run;
}
