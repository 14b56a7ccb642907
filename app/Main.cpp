// The program entry of lockbridge: binds the encoder library, brings up the
// process-wide objects, opens the encoder's port around the life of the main
// window (or of the headless runner), and releases everything in reverse.
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include <QApplication>

#include "core/AppPaths.h"
#include "app/HeadlessRunner.h"
#include "core/InterfaceKind.h"
#include "app/MainForm.h"
#include "shell/Display.h"
#include "shell/MessageBoxes.h"
#include "core/MessageHandler.h"
#include "app/ServerEntry.h"
#include "app/ServerProcess.h"
#include "doorlock/DoorlockMessageHandler.h"
#include "doorlock/IcDoorlock.h"
#include "encoder/IcDll.h"
#include "core/ProgramInfo.h"

namespace {

const char kUsage[] =
    "usage: lockbridge [--help | --version]\n"
    "The door lock interface server: the PMS connects over TCP ([SysOption]\n"
    "DoorlockPortNo, default 8886) and lockbridge drives the card encoder\n"
    "through libICDLL.so. Settings are read from Option.ini beside this\n"
    "program, the log is written beside it; with a display it opens its\n"
    "window, without one it runs headless until SIGTERM or SIGINT.\n";

}  // namespace

int main(int argc, char** argv) {
  // Before anything starts: a mistyped option must never start a server.
  if (const std::optional<int> done =
          CheckNoArguments(argc, argv, "lockbridge", kUsage))
    return *done;
  const std::string exeDir = ExeDir();
  // First, before any thread exists, so that every thread blocks the
  // signals and a signal during start-up still ends the run cleanly.
  PrepareServerProcess();

  std::string error;
  if (!LoadIcDll(exeDir, error)) {
    if (HasDisplay()) {
      QApplication application(argc, argv);
      SetApplicationTitle(
          QString::fromStdString(InterfaceTitle(kDoorlockInterface)));
      ReportFatal(&application, error);
    } else {
      ReportFatal(nullptr, error);
    }
    return 1;
  }

  std::unique_ptr<QApplication> application;
  std::unique_ptr<TLogRetention> retention;
  if (!BringUpServer(exeDir, kDoorlockInterface, argc, argv, application,
                     retention))
    return 1;

  RegisterHandlerClass(kDoorlockInterface, [](TInfoMemo* memo) {
    return std::make_unique<TDoorlockMessageHandler>(memo);
  });

  auto driver = std::make_unique<TIcDoorlock>();
  int exitCode = 0;
  try {
    driver->OpenPort();  // logs its outcome; the server runs either way
    exitCode = application ? RunMainForm(*application, driver.get())
                           : RunHeadless(driver.get());
    {
      // A connection left over from a stop that ran out of time may still be
      // in the middle of a card operation.
      std::lock_guard<std::mutex> lock(DoorlockOperationLock);
      driver->ClosePort();
    }
  } catch (const std::exception& failure) {
    ReportFatal(application.get(), failure.what());
    exitCode = 1;
  }

  {
    // A connection thread left over from a timed-out stop must not reach a
    // freed driver: it finds none.
    std::lock_guard<std::mutex> lock(DoorlockOperationLock);
    Doorlock = nullptr;
  }
  driver.reset();
  application.reset();
  retention.reset();
  ReleaseServerObjects();
  return exitCode;
}
