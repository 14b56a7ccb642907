#include "app/HeadlessRunner.h"

#include <exception>
#include <iostream>

#include "core/InterfaceKind.h"
#include "core/ListenerControl.h"
#include "core/SignalPipe.h"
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
  std::cerr << "lockbridge: " << error.what() << std::endl;
}

}  // namespace

int RunHeadless(TBaseDoorlock* driver, int kind) {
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
    WaitForShutdownSignal();
  } catch (const std::exception& error) {
    // No window to open without a listener: end, cleanly.
    ReportError(error);
    exitCode = 1;
  }
  try {
    listener.StopListener();
  } catch (const std::exception& error) {
    ReportError(error);
  }
  return exitCode;
}
