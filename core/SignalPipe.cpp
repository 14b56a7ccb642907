#include "core/SignalPipe.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <stdexcept>
#include <string>
#include <unistd.h>

namespace {

// Written once under InstallOnce, then only read (also by the handler).
int PipeEnds[2] = {-1, -1};
std::once_flag InstallOnce;

void OnShutdownSignal(int) {
  const int savedErrno = errno;
  const char byte = 1;
  // Nonblocking: a full pipe already says "shut down", so a lost byte is fine.
  ssize_t ignored = write(PipeEnds[1], &byte, 1);
  (void)ignored;
  errno = savedErrno;
}

void Install() {
  if (pipe2(PipeEnds, O_CLOEXEC) != 0)
    throw std::runtime_error(std::string("Cannot create signal pipe: ") +
                             std::strerror(errno));
  fcntl(PipeEnds[1], F_SETFL, fcntl(PipeEnds[1], F_GETFL) | O_NONBLOCK);
  struct sigaction action {};
  action.sa_handler = OnShutdownSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  sigaction(SIGTERM, &action, nullptr);
  sigaction(SIGINT, &action, nullptr);
}

}  // namespace

int InstallShutdownSignalPipe() {
  std::call_once(InstallOnce, Install);
  return PipeEnds[0];
}

void WaitForShutdownSignal() {
  const int fd = InstallShutdownSignalPipe();
  char byte;
  while (read(fd, &byte, 1) < 0 && errno == EINTR) {
  }
}
