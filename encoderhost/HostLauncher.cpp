#include "encoderhost/HostLauncher.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <unistd.h>

#include <cerrno>

extern char** environ;

namespace {

constexpr int kChildChannelFd = 3;

int SpawnNow(const std::string& program, int channelFd, pid_t& pid) {
  // dup2 onto the same number would keep close-on-exec set: make sure the
  // channel sits above the child's number first.
  int source = channelFd;
  if (source <= kChildChannelFd) {
    source = fcntl(channelFd, F_DUPFD_CLOEXEC, kChildChannelFd + 1);
    if (source < 0) return errno;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, source, kChildChannelFd);
  // Whatever a library opened without close-on-exec stays out of the host
  // too (a listening socket held by a host would outlive lockbridge).
  posix_spawn_file_actions_addclosefrom_np(&actions, kChildChannelFd + 1);

  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigmask(&attributes, &none);
  sigset_t defaults;
  sigemptyset(&defaults);
  for (int number : {SIGTERM, SIGINT, SIGHUP, SIGQUIT, SIGPIPE, SIGCHLD})
    sigaddset(&defaults, number);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setpgroup(&attributes, 0);
  posix_spawnattr_setflags(&attributes,
                           POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF |
                               POSIX_SPAWN_SETPGROUP);

  std::string channelOption = "--channel", channelNumber = "3";
  std::string path = program;
  char* argv[] = {path.data(), channelOption.data(), channelNumber.data(),
                  nullptr};
  const int failure =
      posix_spawn(&pid, path.c_str(), &actions, &attributes, argv, environ);
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  if (source != channelFd) close(source);
  return failure;
}

}  // namespace

THostLauncher::THostLauncher() : FThread([this] { Run(); }) {}

THostLauncher::~THostLauncher() {
  {
    std::lock_guard<std::mutex> guard(FLock);
    FQuit = true;
  }
  FWake.notify_all();
  FThread.join();
}

int THostLauncher::Spawn(const std::string& program, int channelFd,
                         pid_t& pid) {
  int failure = 0;
  std::unique_lock<std::mutex> lock(FLock);
  // One start at a time: wait until the launcher is free.
  FWake.wait(lock, [this] { return !FJob; });
  FDone = false;
  FJob = [&] { failure = SpawnNow(program, channelFd, pid); };
  FWake.notify_all();
  FWake.wait(lock, [this] { return FDone; });
  FJob = nullptr;
  FWake.notify_all();
  return failure;
}

void THostLauncher::Run() {
  std::unique_lock<std::mutex> lock(FLock);
  while (true) {
    FWake.wait(lock, [this] { return FQuit || (FJob && !FDone); });
    if (FQuit) return;
    FJob();
    FDone = true;
    FWake.notify_all();
  }
}
