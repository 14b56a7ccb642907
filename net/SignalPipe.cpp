#include "net/SignalPipe.h"

#include <pthread.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <stdexcept>
#include <string>

#include "net/SocketIo.h"

namespace {

// Written once under InstallOnce, then only read.
int PipeEnds[2] = {-1, -1};
sigset_t ShutdownSignals;
std::once_flag InstallOnce;

// The byte is the signal's number, for the stop's line in the log.
void NotifyShutdown(int signal) {
  const char byte = static_cast<char>(signal);
  // Nonblocking: a full pipe already says "shut down", so a lost byte is fine.
  ssize_t ignored = write(PipeEnds[1], &byte, 1);
  (void)ignored;
}

// Reached only on a thread that was running before the install and so does
// not block the signals; in the server there is none, in a test there may be.
void OnShutdownSignal(int signal) {
  const int savedErrno = errno;
  NotifyShutdown(signal);
  errno = savedErrno;
}

void* TakeShutdownSignals(void*) {
  for (;;) {
    int received = 0;
    if (sigwait(&ShutdownSignals, &received) == 0) NotifyShutdown(received);
  }
  return nullptr;
}

[[noreturn]] void Fail(const char* what, int error) {
  throw std::runtime_error(std::string(what) + ": " + std::strerror(error));
}

void Install() {
  if (pipe2(PipeEnds, O_CLOEXEC) != 0)
    Fail("Cannot create signal pipe", errno);
  fcntl(PipeEnds[1], F_SETFL, fcntl(PipeEnds[1], F_GETFL) | O_NONBLOCK);

  sigemptyset(&ShutdownSignals);
  sigaddset(&ShutdownSignals, SIGTERM);
  sigaddset(&ShutdownSignals, SIGINT);
  pthread_sigmask(SIG_BLOCK, &ShutdownSignals, nullptr);

  struct sigaction action {};
  action.sa_handler = OnShutdownSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  sigaction(SIGTERM, &action, nullptr);
  sigaction(SIGINT, &action, nullptr);

  // Detached from birth and never joined: it waits for the process's end.
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
  pthread_t waiter;
  const int started =
      pthread_create(&waiter, &attributes, TakeShutdownSignals, nullptr);
  pthread_attr_destroy(&attributes);
  if (started != 0) Fail("Cannot start the signal thread", started);
}

}  // namespace

int InstallShutdownSignalPipe() {
  std::call_once(InstallOnce, Install);
  return PipeEnds[0];
}

int WaitForShutdownSignal() {
  // One byte, whenever it comes: the signal's number, which the signal
  // thread writes.
  std::string byte;
  ReadUntil(InstallShutdownSignalPipe(), byte, kUntilClosed, 1, kNoDeadline);
  return byte.empty() ? 0 : static_cast<unsigned char>(byte[0]);
}

std::string ShutdownSignalName(int signal) {
  if (signal == SIGTERM) return "SIGTERM";
  if (signal == SIGINT) return "SIGINT";
  return "a shutdown signal";
}
