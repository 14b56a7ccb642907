#include "encoderhost/HostLauncher.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "net/SocketIo.h"

extern char** environ;

namespace {

constexpr int kChildChannelFd = 3;
// Where the child parks its descriptors before placing them.
constexpr int kAboveChildFds = 10;

// The environment of the child: ours, with command's settings in place of
// the variables of the same name.
std::vector<std::string> ChildEnvironment(const std::vector<std::string>& set) {
  std::vector<std::string> result;
  for (char** entry = environ; *entry; ++entry) {
    const std::string variable = *entry;
    const std::string name = variable.substr(0, variable.find('=') + 1);
    bool replaced = false;
    for (const std::string& setting : set)
      replaced = replaced || setting.compare(0, name.size(), name) == 0;
    if (!replaced) result.push_back(variable);
  }
  result.insert(result.end(), set.begin(), set.end());
  return result;
}

std::vector<char*> Pointers(std::vector<std::string>& strings) {
  std::vector<char*> pointers;
  for (std::string& text : strings) pointers.push_back(text.data());
  pointers.push_back(nullptr);
  return pointers;
}

// In the forked child: only calls that are safe after a fork of a process
// with threads. Reports a failure's errno on report and ends.
[[noreturn]] void BecomeChild(const THostCommand& command, int channelFd,
                              int nullFd, pid_t parent, int report,
                              long openMax, char* const argv[],
                              char* const envp[]) {
  prctl(PR_SET_PDEATHSIG, command.ParentDeathSignal);
  // A parent gone before the line above would never send the signal.
  if (getppid() != parent) _exit(127);
  if (chdir(command.WorkingDirectory.c_str()) != 0) {
    const int failure = errno;
    (void)!write(report, &failure, sizeof failure);
    _exit(127);
  }
  setpgid(0, 0);
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  for (int number : {SIGTERM, SIGINT, SIGHUP, SIGQUIT, SIGPIPE, SIGCHLD})
    signal(number, SIG_DFL);

  // Everything moves above the numbers it is placed on first, so that no
  // dup2 lands on its own source (which would keep close-on-exec set).
  report = fcntl(report, F_DUPFD_CLOEXEC, kAboveChildFds);
  nullFd = fcntl(nullFd, F_DUPFD_CLOEXEC, kAboveChildFds);
  if (channelFd >= 0) channelFd = fcntl(channelFd, F_DUPFD_CLOEXEC, kAboveChildFds);
  using TAt = THostCommand::TChannelAt;
  const bool onStdio = command.ChannelAt == TAt::StandardIo;
  bool placed = report >= 0 && nullFd >= 0 &&
                (command.ChannelAt == TAt::None || channelFd >= 0) &&
                dup2(onStdio ? channelFd : nullFd, 0) == 0 &&
                dup2(onStdio ? channelFd : nullFd, 1) == 1 &&
                (!command.QuietStderr || dup2(nullFd, 2) == 2);
  if (placed && command.ChannelAt == TAt::Descriptor3)
    placed = dup2(channelFd, kChildChannelFd) == kChildChannelFd;
  if (placed) {
    // Whatever a library opened without close-on-exec stays out of the
    // child too (a listening socket held by a host would outlive
    // lockbridge); the report pipe stays open until the exec.
    const unsigned first =
        command.ChannelAt == TAt::Descriptor3 ? kChildChannelFd + 1 : 3;
    if (close_range(first, ~0U, CLOSE_RANGE_CLOEXEC) != 0)
      for (long fd = first; fd < openMax; ++fd)
        fcntl(static_cast<int>(fd), F_SETFD, FD_CLOEXEC);
    execve(command.Program.c_str(), argv, envp);
  }
  const int failure = errno;
  (void)!write(report, &failure, sizeof failure);
  _exit(127);
}

int SpawnNow(const THostCommand& command, int channelFd, pid_t& pid) {
  std::vector<std::string> args = {command.Program};
  args.insert(args.end(), command.Arguments.begin(), command.Arguments.end());
  std::vector<std::string> env = ChildEnvironment(command.Environment);
  const std::vector<char*> argv = Pointers(args);
  const std::vector<char*> envp = Pointers(env);

  const int nullFd = open("/dev/null", O_RDWR | O_CLOEXEC);
  if (nullFd < 0) return errno;
  int report[2];
  if (pipe2(report, O_CLOEXEC) != 0) {
    const int failure = errno;
    close(nullFd);
    return failure;
  }
  const pid_t parent = getpid();
  const long openMax = sysconf(_SC_OPEN_MAX);
  pid = fork();
  if (pid == 0)
    BecomeChild(command, channelFd, nullFd, parent, report[1], openMax,
                argv.data(), envp.data());
  int failure = pid < 0 ? errno : 0;
  close(report[1]);
  close(nullFd);
  if (pid > 0) {
    // Closed at a successful exec; an errno when the exec failed.
    std::string word;
    ReadUntil(report[0], word, kUntilClosed, sizeof(int), kNoDeadline);
    if (word.size() == sizeof(int)) {
      std::memcpy(&failure, word.data(), sizeof(int));
      while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
      }
      pid = -1;
    }
  }
  close(report[0]);
  return failure;
}

}  // namespace

THostLauncher::THostLauncher() : FThread([this] { Run(); }) {}

THostLauncher::~THostLauncher() {
  {
    TMutexLock guard(FLock);
    FQuit = true;
  }
  FWake.notify_all();
  FThread.join();
}

int THostLauncher::Spawn(const THostCommand& command, int channelFd,
                         pid_t& pid) {
  int failure = 0;
  TMutexLock lock(FLock);
  // One start at a time: wait until the launcher is free.
  while (FJob) FWake.wait(FLock);
  FDone = false;
  FJob = [&] { failure = SpawnNow(command, channelFd, pid); };
  FWake.notify_all();
  while (!FDone) FWake.wait(FLock);
  FJob = nullptr;
  FWake.notify_all();
  return failure;
}

void THostLauncher::Run() {
  TMutexLock lock(FLock);
  while (true) {
    while (!FQuit && !(FJob && !FDone)) FWake.wait(FLock);
    if (FQuit) return;
    FJob();
    FDone = true;
    FWake.notify_all();
  }
}
