// lockbridge-fias: the FIAS key services gateway. It connects to the PMS's
// interface program as a key system (interface family DL), turns key
// requests into requests to the lockbridge of each key coder and answers
// the PMS. Headless; SIGTERM or SIGINT ends the link (LE) and the program.
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/AppPaths.h"
#include "base/DateTime.h"
#include "base/Errors.h"
#include "base/IniFile.h"
#include "base/LogFile.h"
#include "base/LogRetention.h"
#include "base/ProgramInfo.h"
#include "net/SignalPipe.h"
#include "fias/CodePage.h"
#include "fias/FiasSettings.h"
#include "fias/KeyDispatcher.h"
#include "fias/KeyRecordHandler.h"
#include "fias/PmsLink.h"
#include "fias/RoomKeyCarryOver.h"
#include "fias/RoomMap.h"
#include "metrics/GatewayMetrics.h"
#include "metrics/MetricsEndpoint.h"
#include "store/StoreChoice.h"

namespace {

// Returned both for a [Fias] setting and for a room rule that cannot be used; the help text names
// the same 2, so the two change together.
constexpr int kExitBadSetting = 2;

// The floor range 1 to 999, the default 99 and the exit statuses repeat what the code below does,
// so a change there belongs here too.
std::string Usage() {
  return "usage: lockbridge-fias\n"
         "       lockbridge-fias --carry-room-keys [--highest-floor N]\n"
         "       lockbridge-fias --help | --version\n"
         "The FIAS key services gateway: connects to the PMS interface named in\n"
         "the [Fias] section of Option.ini and cuts keys through lockbridge.\n"
         "It reads Option.ini from the Config folder and logs to\n"
         "yyyymmdd-fias.LOG in the Logs folder (a file a day, trimmed to\n"
         "[SysOption] LogRetentionDays as lockbridge's own):\n" +
         FoldersHelp(AppFolders(), false) +
         "user: the service lockbridge-fias runs it as the system user\n"
         "  lockbridge; it needs no privilege, only write access to the Logs\n"
         "  folder.\n"
         "SIGTERM or SIGINT ends the link (LE) and the program.\n"
         "--carry-room-keys: once, on each machine whose store a gateway from\n"
         "  before the fixed-width room keys wrote to, gives the rooms' stored\n"
         "  check-in times their new room keys ([Fias] room rule and table of\n"
         "  Option.ini, the store it names) and lists the keys two rooms\n"
         "  shared. The rule's rooms are taken on floors up to N (1 to 999,\n"
         "  default 99): the hotel's highest floor tells more old keys apart.\n"
         "exit status: 0 stopped by SIGTERM or SIGINT; 1 could not start; 2 a\n"
         "  [Fias] setting that cannot be used (named on standard error and in\n"
         "  the log), or a wrong argument. With --carry-room-keys: 0 done, 1\n"
         "  the store could not be read or written, 2 no usable room rule.\n";
}

const char kCarryRoomKeys[] = "--carry-room-keys";

// A log of its own beside lockbridge's yyyymmdd.LOG, so the two never mix:
// a file a day, "yyyymmdd-fias.LOG", that the gateway trims itself.
const char kLogFamily[] = "-fias";

// Warnings to the log and standard error; what must stop start-up throws.
void CheckOptions(const std::string& iniPath) {
  // Gathers every stopping finding before throwing, so one start names them all: two findings A
  // and B are thrown as A, a newline, then B.
  std::string stopping;
  for (const TOptionFinding& finding : CheckFiasOptionFile(iniPath)) {
    WriteLog(finding.Text);
    if (finding.StopsStartUp)
      stopping += (stopping.empty() ? "" : "\n") + finding.Text;
    else
      std::cerr << "lockbridge-fias: warning: " << finding.Text << std::endl;
  }
  if (!stopping.empty()) throw EConfigError(stopping);
}

// The one-time carry-over: 0 done (shared keys are only reported), 1 the
// store could not be read or a write failed, 2 no usable room rule.
int CarryRoomKeys(const TAppFolders& folders, int highestFloor) {
  // Declared outside the try because the carry-over further down still needs it.
  std::optional<TRoomMap> rooms;
  try {
    rooms = LoadFiasRoomMap(folders.Config + "Option.ini", folders.Config);
  } catch (const EConfigError& e) {
    std::cerr << "lockbridge-fias: " << e.what() << "\n";
    return kExitBadSetting;
  }
  // An empty result is a missing section, told apart from a rule that is present but unusable,
  // which throws; both end with status 2.
  if (!rooms) {
    std::cerr << "lockbridge-fias: " << folders.Config
              << "Option.ini has no [Fias] section: no room rule to carry "
                 "rooms over by\n";
    return kExitBadSetting;
  }
  try {
    const auto reader = OpenIssueRecordReader(folders);
    const auto store = OpenDoorlockStore(folders);
    const TCarryOverCount count =
        CarryRoomKeysOver(*reader, *store, *rooms, highestFloor, std::cout);
    std::cout << count.Carried << " room(s) carried over, " << count.Kept
              << " kept, " << count.Ambiguous << " shared key(s) reported, "
              << count.Failed << " not written\n";
    WriteLog("FIAS: room keys carried over: " + std::to_string(count.Carried) +
             ", shared and reported: " + std::to_string(count.Ambiguous));
    // One failed write is enough for 1, even when other rooms were carried over; 40 carried, 2
    // shared and 0 failed still gives 0.
    return count.Failed == 0 ? 0 : 1;
  } catch (const EIssueRecordError& e) {
    std::cerr << "lockbridge-fias: " << e.what() << "\n";
    return 1;
  }
}

// Builds the parts, ties link and dispatcher to each other and blocks in Run until the gateway is
// to stop. The order of the locals matters: they are destroyed in reverse, so the dispatcher goes
// before the handler and the link it was given.
int Serve(const TFiasSettings& settings, int stopFd) {
  // Throws EConfigError for a code page iconv does not know, before any link exists; main turns
  // that into status 2.
  const TCodePage codePage(settings.CodePage);
  const TRoomMap rooms = LoadRoomMap(settings);
  const TKeyRecordHandler handler(settings, rooms);

  // Registered before the endpoint is opened. The endpoint is only held, not used, so that it
  // lives until Serve returns.
  RegisterGatewayMetrics();
  const std::unique_ptr<TMetricsEndpoint> metrics = ServeProcessMetrics(
      "[Fias] MetricsAddress", settings.MetricsAddress,
      settings.MetricsAllowedPeers);

  TPmsLink link(settings, codePage);
  TKeyDispatcher dispatcher(settings, handler,
                            [&link](const TFiasRecord& answer) {
                              link.Send(answer);
                            });
  // Link and dispatcher need each other, so this half of the tie is made once both exist, and
  // before Run, which brings in the first records.
  link.SetDispatch(
      [&dispatcher](const TFiasRecord& record) { dispatcher.Dispatch(record); });
  WriteLog("FIAS gateway started: PMS " + settings.PmsHost + ":" +
           std::to_string(settings.PmsPort) + ", code page " +
           codePage.Name());
  std::cout << "lockbridge-fias: running, PMS " << settings.PmsHost << ":"
            << settings.PmsPort << std::endl;
  link.Run(stopFd);
  WriteLog("FIAS gateway stopping");
  // Must come before End: the answers still owed go out through link.Send, which needs the link
  // up.
  dispatcher.Stop();  // every waiting key record still gets its answer
  link.End();
  WriteLog("FIAS gateway stopped");
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // Before anything else: a wrong argument starts nothing.
  const std::vector<std::string> args = ProgramArguments(argc, argv);
  // This mode returns from its own block, before the signal pipe and the option check: it runs
  // once and opens no PMS link.
  if (!args.empty() && args[0] == kCarryRoomKeys) {
    int highestFloor = 99;
    // Accepts the option alone, which leaves the floor at 99, or exactly three arguments. With
    // "--highest-floor 12" the floor is 12; 0, 1000 or a missing number is a usage error. The size
    // test comes first, so args[1] and args[2] are read only when they exist.
    if (args.size() != 1 &&
        (args.size() != 3 || args[1] != "--highest-floor" ||
         !TryParseIniInteger(args[2], highestFloor) || highestFloor < 1 ||
         highestFloor > 999))
      return ReportUsageError("lockbridge-fias", Usage(),
                              "--carry-room-keys takes only --highest-floor "
                              "and a floor from 1 to 999");
    const TAppFolders folders = AppFolders();
    TLogFile log(TLogFile::TPerDay{folders.Logs, kLogFamily});
    LogFile = &log;
    const int code = CarryRoomKeys(folders, highestFloor);
    // LogFile points at the local log, so it is cleared before log is destroyed on return.
    LogFile = nullptr;
    return code;
  }
  // A value means the program is already done and is its exit status; no log or signal pipe has
  // been opened by then.
  if (const std::optional<int> done =
          CheckNoArguments(argc, argv, "lockbridge-fias", Usage()))
    return *done;
  int stopFd = -1;
  try {
    // Comes before the log is opened, so a failure here shows only on standard error, with status
    // 1.
    stopFd = InstallShutdownSignalPipe();
  } catch (const std::exception& e) {
    std::cerr << "lockbridge-fias: " << e.what() << "\n";
    return 1;
  }
  const TAppFolders folders = AppFolders();
  TLogFile log(TLogFile::TPerDay{folders.Logs, kLogFamily});
  LogFile = &log;
  int code = 0;
  try {
    // Needs LogFile set above, since each finding is also written to the log.
    CheckOptions(folders.Config + "Option.ini");
    const TFiasSettings settings =
        LoadFiasSettings(folders.Config + "Option.ini", folders.Config);
    // A gateway runs for months: its days go as lockbridge's do.
    const TLogRetention retention(folders.Logs, settings.LogRetentionDays,
                                  log.FileName(), kLogFamily);
    // retention belongs to this try block, so it lives as long as Serve runs and is gone before
    // LogFile is cleared.
    code = Serve(settings, stopFd);
  } catch (const EConfigError& e) {
    // Reached from the option check, from loading the settings and from the set-up inside Serve
    // alike.
    WriteLog(std::string("FIAS gateway not started: ") + e.what());
    std::cerr << "lockbridge-fias: " << e.what() << "\n";
    code = kExitBadSetting;
  }
  LogFile = nullptr;
  return code;
}
