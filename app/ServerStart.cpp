#include "app/ServerStart.h"

#include <stdlib.h>

#include <cerrno>
#include <csignal>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "app/ServerProcess.h"
#include "app/StartupReport.h"
#include "base/AppPaths.h"
#include "base/Errors.h"
#include "base/InterfaceKind.h"
#include "net/MessageHandler.h"
#include "net/SignalPipe.h"
#include "base/SysOption.h"
#include "doorlock/DoorlockMessageHandler.h"
#include "doorlock/Option.h"
#include "doorlock/IcDoorlock.h"
#include "encoderhost/EncoderHostOptions.h"
#include "encoderhost/EncoderHosting.h"
#include "metrics/MetricsEndpoint.h"
#include "metrics/ServerMetrics.h"

namespace {

// What a run keeps until it ends, freed before the process-wide objects.
struct TRunUpkeep {
  std::unique_ptr<TLogRetention> Retention;
  std::unique_ptr<TMetricsEndpoint> Metrics;  // none: not asked for
};

// The process-wide objects, the face, the site upkeep and the metrics
// endpoint. A wrong site setting is reported, what was brought up is
// released, and false returned.
bool BringUp(int kind, TServerFace& face, TRunUpkeep& upkeep) {
  const TAppFolders folders = AppFolders();
  CreateServerObjects(folders);
  face.Open();
  try {
    upkeep.Retention = StartSiteUpkeep(folders, kind);
    RegisterServerMetrics();
    upkeep.Metrics = ServeProcessMetrics("[SysOption] MetricsAddress",
                                         SysOption->MetricsAddress,
                                         SysOption->AllowedPeers);
  } catch (const EConfigError& wrong) {
    upkeep = TRunUpkeep();
    face.ReportFatal(kind, wrong.what());
    face.Close();
    ReleaseServerObjects();
    return false;
  }
  return true;
}

}  // namespace

void PrepareServerProcess() {
  InstallShutdownSignalPipe();
  RaiseOpenFileLimit();
  // A supervisor that closed our standard output must not end the server
  // with the next memo line; the write just fails.
  std::signal(SIGPIPE, SIG_IGN);
}

int RunDoorlockServer(TServerFace& face) {
  // The stand-in encoder library keeps its cards in $ICDLL_SIM_DIR, else
  // beside itself: where an installed package's state lives, not in the
  // read-only program folder. (A vendor's library ignores the variable.)
  const std::string stateDir = StateDir();
  if (stateDir != ExeDir())
    setenv("ICDLL_SIM_DIR", (stateDir + "encoder-state").c_str(), 0);

  std::string error;
  // The encoder library is a program file: beside the executable (or where
  // EncoderLibrary says, never in a folder the service writes). It runs in
  // lockbridge-encoder-host, or for a Windows DLL in its Windows twin under
  // Wine, so that a call that hangs or crashes costs one request, not the
  // server; a missing library or function stops the start as before.
  const TEncoderHostOptions encoderOptions =
      ReadEncoderHostOptions(ConfigDir() + "Option.ini", ExeDir());
  auto encoderHosting = std::make_unique<TEncoderHosting>();
  if (!encoderHosting->Start(encoderOptions, error)) {
    encoderHosting.reset();
    face.ReportFatal(kDoorlockInterface, error);
    face.Close();
    return 1;
  }

  TRunUpkeep upkeep;
  if (!BringUp(kDoorlockInterface, face, upkeep)) return 1;

  RegisterHandlerClass(kDoorlockInterface, [](TInfoMemo* memo) {
    return std::make_unique<TDoorlockMessageHandler>(memo);
  });

  auto driver = std::make_unique<TIcDoorlock>();
  int exitCode = 0;
  try {
    // Logs its outcome; the server runs either way, and says so below.
    const bool portOpened = driver->OpenPort();
    ReportStartup(program_invocation_short_name, kDoorlockInterface,
                  TEncoderStartup{Option->PortName, portOpened,
                                  encoderHosting->Description()});
    exitCode = face.Serve(driver.get(), kDoorlockInterface);
    if (!face.StopCause().empty())
      ReportStop(program_invocation_short_name, kDoorlockInterface,
                 face.StopCause());
    // A call still with the host after the stop's wait is ended now.
    encoderHosting->Stop();
    {
      // A connection left over from a stop that ran out of time may still be
      // in the middle of a card operation.
      TMutexLock lock(DoorlockOperationLock);
      driver->ClosePort();
    }
  } catch (const std::exception& failure) {
    face.ReportFatal(kDoorlockInterface, failure.what());
    exitCode = 1;
  }

  {
    // A connection thread left over from a timed-out stop must not reach a
    // freed driver: it finds none.
    TMutexLock lock(DoorlockOperationLock);
    Doorlock = nullptr;
  }
  driver.reset();
  encoderHosting.reset();
  face.Close();
  upkeep = TRunUpkeep();
  ReleaseServerObjects();
  return exitCode;
}

int RunRoleServer(int kind, TServerFace& face,
                  const std::function<void(bool)>& install) {
  TRunUpkeep upkeep;
  if (!BringUp(kind, face, upkeep)) return 1;
  install(true);
  ReportStartup(program_invocation_short_name, kind, std::nullopt);

  int exitCode = 0;
  try {
    exitCode = face.Serve(nullptr, kind);
    if (!face.StopCause().empty())
      ReportStop(program_invocation_short_name, kind, face.StopCause());
  } catch (const std::exception& failure) {
    face.ReportFatal(kind, failure.what());
    exitCode = 1;
  }

  // A connection left over from a stop that ran out of time finds no
  // provider or device rather than one its owner is about to free.
  install(false);
  face.Close();
  upkeep = TRunUpkeep();
  ReleaseServerObjects();
  return exitCode;
}
