// lockbridge-fias: the FIAS key services gateway. It connects to the PMS's
// interface program as a key system (interface family DL), turns key
// requests into requests to the lockbridge of each key coder and answers
// the PMS. Headless; SIGTERM or SIGINT ends the link (LE) and the program.
#include <iostream>
#include <memory>
#include <optional>
#include <string>

#include "core/AppPaths.h"
#include "core/DateTime.h"
#include "core/Errors.h"
#include "core/LogFile.h"
#include "core/ProgramInfo.h"
#include "core/SignalPipe.h"
#include "fias/CodePage.h"
#include "fias/FiasSettings.h"
#include "fias/KeyDispatcher.h"
#include "fias/KeyRecordHandler.h"
#include "fias/PmsLink.h"
#include "fias/RoomMap.h"
#include "metrics/GatewayMetrics.h"
#include "metrics/MetricsEndpoint.h"

namespace {

constexpr int kExitBadSetting = 2;

std::string Usage() {
  return "usage: lockbridge-fias\n"
         "       lockbridge-fias --help | --version\n"
         "The FIAS key services gateway: connects to the PMS interface named in\n"
         "the [Fias] section of Option.ini and cuts keys through lockbridge.\n"
         "It reads Option.ini from the Config folder and logs to\n"
         "yyyymmdd-fias.LOG in the Logs folder:\n" +
         FoldersHelp(AppFolders(), false) +
         "user: the service lockbridge-fias runs it as the system user\n"
         "  lockbridge; it needs no privilege, only write access to the Logs\n"
         "  folder.\n"
         "SIGTERM or SIGINT ends the link (LE) and the program.\n"
         "exit status: 0 stopped by SIGTERM or SIGINT; 1 could not start; 2 a\n"
         "  [Fias] setting that cannot be used (named on standard error and in\n"
         "  the log), or a wrong argument.\n";
}

// A log of its own beside lockbridge's yyyymmdd.LOG, so the two never mix
// and lockbridge's log retention leaves it alone.
std::string FiasLogFileName(const std::string& logDir, TDateTime when) {
  return logDir + FormatDateTime("yyyymmdd", when) + "-fias.LOG";
}

int Serve(const TFiasSettings& settings, int stopFd) {
  const TCodePage codePage(settings.CodePage);
  TRoomMap rooms(settings.Building, settings.RoomDigits);
  if (!settings.RoomTable.empty()) rooms.LoadTable(settings.RoomTable);
  const TKeyRecordHandler handler(settings, rooms, codePage);

  RegisterGatewayMetrics();
  const std::unique_ptr<TMetricsEndpoint> metrics = ServeProcessMetrics(
      "[Fias] MetricsAddress", settings.MetricsAddress,
      settings.MetricsAllowedPeers);

  TPmsLink link(settings, codePage);
  TKeyDispatcher dispatcher(settings, handler,
                            [&link](const TFiasRecord& answer) {
                              link.Send(answer);
                            });
  link.SetDispatch(
      [&dispatcher](const TFiasRecord& record) { dispatcher.Dispatch(record); });
  WriteLog("FIAS gateway started: PMS " + settings.PmsHost + ":" +
           std::to_string(settings.PmsPort) + ", code page " +
           codePage.Name());
  std::cout << "lockbridge-fias: running, PMS " << settings.PmsHost << ":"
            << settings.PmsPort << std::endl;
  link.Run(stopFd);
  WriteLog("FIAS gateway stopping");
  dispatcher.Stop();  // every waiting key record still gets its answer
  link.End();
  WriteLog("FIAS gateway stopped");
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // Before anything else: a wrong argument starts nothing.
  if (const std::optional<int> done =
          CheckNoArguments(argc, argv, "lockbridge-fias", Usage()))
    return *done;
  int stopFd = -1;
  try {
    stopFd = InstallShutdownSignalPipe();
  } catch (const std::exception& e) {
    std::cerr << "lockbridge-fias: " << e.what() << "\n";
    return 1;
  }
  const TAppFolders folders = AppFolders();
  TLogFile log(FiasLogFileName(folders.Logs, Now()));
  LogFile = &log;
  int code = 0;
  try {
    const TFiasSettings settings =
        LoadFiasSettings(folders.Config + "Option.ini", folders.Config);
    code = Serve(settings, stopFd);
  } catch (const EConfigError& e) {
    WriteLog(std::string("FIAS gateway not started: ") + e.what());
    std::cerr << "lockbridge-fias: " << e.what() << "\n";
    code = kExitBadSetting;
  }
  LogFile = nullptr;
  return code;
}
