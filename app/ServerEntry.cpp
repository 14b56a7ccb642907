#include "app/ServerEntry.h"

#include <csignal>
#include <exception>
#include <functional>
#include <iostream>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include <QApplication>

#include "app/HeadlessRunner.h"
#include "app/MainForm.h"
#include "app/ServerProcess.h"
#include "app/ShutdownSignalWatch.h"
#include "core/AppPaths.h"
#include "core/Errors.h"
#include "core/InterfaceKind.h"
#include "core/MessageHandler.h"
#include "core/ProgramInfo.h"
#include "core/SignalPipe.h"
#include "member/BaseMember.h"
#include "member/MemberMessageHandler.h"
#include "police/BasePolice.h"
#include "police/PoliceMessageHandler.h"
#include "shell/Display.h"
#include "shell/MessageBoxes.h"

namespace {

// install(true) puts the object in its reference, install(false) takes it
// out again; both under the reference's lock.
// The program's name as it was called, for --help, --version and errors.
std::string ProgramName(int argc, char** argv) {
  const std::string path = argc > 0 && argv[0] ? argv[0] : "lockbridge";
  const std::string::size_type slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

int RunInterface(int argc, char** argv, int kind,
                 const std::function<void(bool)>& install) {
  const std::string program = ProgramName(argc, argv);
  const std::string usage =
      "usage: " + program + " [--help | --version]\n"
      "The " + std::string(kind == kPoliceInterface ? "police" : "member card") +
      " interface server: settings from Option.ini beside this program\n"
      "([SysOption] " + (kind == kPoliceInterface ? "PolicePortNo" : "MemberPortNo") +
      "), the log beside it; runs until SIGTERM or SIGINT.\n";
  if (const std::optional<int> done =
          CheckNoArguments(argc, argv, program, usage))
    return *done;
  const std::string exeDir = ExeDir();
  PrepareServerProcess();

  // The same start-up as lockbridge's, but no encoder: these roles never
  // drive one.
  std::unique_ptr<QApplication> application;
  std::unique_ptr<TLogRetention> retention;
  if (!BringUpServer(exeDir, kind, argc, argv, application, retention))
    return 1;

  if (kind == kPoliceInterface)
    RegisterHandlerClass(kind, [](TInfoMemo* memo) {
      return std::make_unique<TPoliceMessageHandler>(memo);
    });
  else
    RegisterHandlerClass(kind, [](TInfoMemo* memo) {
      return std::make_unique<TMemberMessageHandler>(memo);
    });
  install(true);

  int exitCode = 0;
  try {
    exitCode = application ? RunMainForm(*application, nullptr, kind)
                           : RunHeadless(nullptr, kind);
  } catch (const std::exception& failure) {
    ReportFatal(application.get(), failure.what());
    exitCode = 1;
  }

  // A connection left over from a stop that ran out of time finds no
  // provider or device rather than one its owner is about to free.
  install(false);
  application.reset();
  retention.reset();
  ReleaseServerObjects();
  return exitCode;
}

}  // namespace

int RunServer(int argc, char** argv, TBasePolice& provider) {
  return RunInterface(argc, argv, kPoliceInterface, [&provider](bool on) {
    std::lock_guard<std::mutex> lock(PoliceProviderLock);
    PoliceProvider = on ? &provider : nullptr;
  });
}

int RunServer(int argc, char** argv, TBaseMember& device) {
  return RunInterface(argc, argv, kMemberInterface, [&device](bool on) {
    std::lock_guard<std::mutex> lock(MemberCardDeviceLock);
    MemberCardDevice = on ? &device : nullptr;
  });
}

void PrepareServerProcess() {
  InstallShutdownSignalPipe();
  RaiseOpenFileLimit();
  // A supervisor that closed our standard output must not end the server
  // with the next memo line; the write just fails.
  std::signal(SIGPIPE, SIG_IGN);
}

bool BringUpServer(const std::string& exeDir, int kind, int& argc,
                   char** argv, std::unique_ptr<QApplication>& application,
                   std::unique_ptr<TLogRetention>& retention) {
  CreateServerObjects(exeDir);
  if (HasDisplay()) application = std::make_unique<QApplication>(argc, argv);
  try {
    retention = StartSiteUpkeep(exeDir, kind);
  } catch (const EConfigError& wrong) {
    if (application)
      SetApplicationTitle(QString::fromStdString(InterfaceTitle(kind)));
    ReportFatal(application.get(), wrong.what());
    application.reset();
    ReleaseServerObjects();
    return false;
  }
  return true;
}

void ReportFatal(QApplication* application, const std::string& text) {
  std::cerr << "lockbridge: " << text << std::endl;
  if (!application) return;
  // A shutdown signal ends the box; the program is ending anyway.
  TShutdownSignalWatch shutdownSignal(CloseModalDialogs);
  ShowErrorBox(nullptr, QString::fromStdString(text));
}
