#include "app/HeadlessRunner.h"

#include <errno.h>  // program_invocation_short_name
#include <chrono>
#include <exception>
#include <iostream>
#include <vector>

#include "base/InterfaceKind.h"
#include "net/ListenerControl.h"
#include "net/ServiceNotify.h"
#include "net/ServiceWatchdog.h"
#include "net/SignalPipe.h"
#include "doorlock/BaseDoorlock.h"

namespace {

// The memo of a server without a window: its lines go to standard output,
// flushed at once so a supervisor (or a test) sees them as they happen.
class TStdoutMemo : public TInfoMemo {
 public:
  void AddLine(const std::string& line) override {
    std::cout << line << std::endl;
  }
};

void ReportError(const std::exception& error) {
  std::cerr << program_invocation_short_name << ": " << error.what() << std::endl;
}

// The accept loop comes round every second; five without one is stuck.
constexpr std::chrono::milliseconds kAcceptLoopStuckAfter{5000};


// The parts whose getting stuck for good must stop the watchdog's
// heartbeat: the accept loop, and the card path when there is an encoder.
std::vector<TServiceWatchdog::TProbe> LivenessProbes(
    const TTcpServer& server, bool cardPath,
    std::chrono::microseconds interval) {
  // Each probe may take a quarter of the interval: the heartbeat goes out
  // at half of it.
  const auto within =
      std::chrono::duration_cast<std::chrono::milliseconds>(interval / 4);
  std::vector<TServiceWatchdog::TProbe> probes;
  probes.push_back([&server] {
    return server.AcceptLoopAliveWithin(kAcceptLoopStuckAfter);
  });
  if (cardPath) probes.push_back(LockFreeWithin(DoorlockOperationLock, within));
  return probes;
}

}  // namespace

int RunHeadless(TBaseDoorlock* driver, int kind, std::string* stopCause) {
  InterfaceKind = kind;
  if (driver) {
    TMutexLock lock(DoorlockOperationLock);
    Doorlock = driver;
  }

  TStdoutMemo memo;
  TListenerControl listener(&memo);
  int exitCode = 0;
  try {
    listener.StartListener();
    NotifyServiceManager("READY=1");
    {
      const auto interval = ServiceWatchdogInterval();
      TServiceWatchdog watchdog(
          interval,
          LivenessProbes(listener.Server(), driver != nullptr, interval));
      const int signal = WaitForShutdownSignal();
      if (stopCause) *stopCause = ShutdownSignalName(signal);
    }
    NotifyServiceManager("STOPPING=1");
  } catch (const std::exception& error) {
    // No window to open without a listener: end, cleanly.
    ReportError(error);
    // The error's text is the one the window's box shows; the port and
    // the key that set it follow on a line of their own.
    if (!listener.StartFailureLine().empty())
      std::cerr << program_invocation_short_name << ": "
                << listener.StartFailureLine() << std::endl;
    exitCode = 1;
  }
  try {
    listener.StopListener();
  } catch (const std::exception& error) {
    ReportError(error);
  }
  return exitCode;
}
