#include "app/ServerStartup.h"

#include <csignal>
#include <iostream>

#include <QApplication>

#include "app/ServerProcess.h"
#include "app/ShutdownSignalWatch.h"
#include "core/Errors.h"
#include "core/InterfaceKind.h"
#include "core/LogRetention.h"
#include "core/SignalPipe.h"
#include "shell/Display.h"
#include "shell/MessageBoxes.h"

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
