#include "app/ServerProcess.h"

#include <errno.h>  // program_invocation_short_name
#include <sys/resource.h>

#include <fstream>
#include <iostream>

#include "admin/PasswordGate.h"
#include "base/DateTime.h"
#include "base/Errors.h"
#include "base/InterfaceKind.h"
#include "base/LogFile.h"
#include "base/OptionCheck.h"
#include "net/PeerAdmission.h"
#include "base/SysOption.h"
#include "doorlock/BaseDoorlock.h"
#include "store/DoorlockRecordManager.h"
#include "store/StoreChoice.h"
#include "doorlock/Option.h"

void RaiseOpenFileLimit() {
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return;
  rlim_t wanted = limit.rlim_max;
  if (wanted == RLIM_INFINITY) {
    // The kernel refuses more than its per-process ceiling.
    std::ifstream ceiling("/proc/sys/fs/nr_open");
    unsigned long long nrOpen = 0;
    if (!(ceiling >> nrOpen)) return;
    wanted = static_cast<rlim_t>(nrOpen);
  }
  if (limit.rlim_cur >= wanted) return;
  limit.rlim_cur = wanted;
  setrlimit(RLIMIT_NOFILE, &limit);
}

void CreateServerObjects(const TAppFolders& folders) {
  const std::string optionFile = folders.Config + "Option.ini";

  Option = new TOption(optionFile);
  Option->Load();

  SysOption = new TSysOption(optionFile);
  SysOption->Load();

  // The desk program's log is named now for the whole run, also past
  // midnight; a service's follows the date of each entry.
  LogFile = SysOption->LogFilePerDay
                ? new TLogFile(TLogFile::TPerDay{folders.Logs})
                : new TLogFile(LogFileNameFor(folders.Logs, Now()));

  DoorlockRecordManager = OpenDoorlockStore(folders).release();
}

namespace {

// Every finding is told where an operator looks (the journal, the log);
// the ones that stop start-up are thrown together.
void CheckOptionIni(const std::string& configDir, int kind) {
  std::string stopping;
  for (const TOptionFinding& finding :
       CheckOptionFile(configDir + "Option.ini", ListenerPortKeyFor(kind))) {
    WriteLog(finding.Text);
    if (finding.StopsStartUp) {
      stopping += (stopping.empty() ? "" : "\n") + finding.Text;
    } else {
      std::cerr << program_invocation_short_name << ": warning: " << finding.Text << std::endl;
    }
  }
  if (!stopping.empty()) throw EConfigError(stopping);
}

}  // namespace

std::unique_ptr<TLogRetention> StartSiteUpkeep(const TAppFolders& folders,
                                               int kind) {
  CheckOptionIni(folders.Config, kind);
  try {
    // Never fall back to allowing everyone on a list that does not parse.
    const TAdmission admission = AdmissionOf(kind, SysOption->AllowedPeers);
    WriteLog(admission.Line);
    if (admission.Warning)
      std::cerr << program_invocation_short_name << ": warning: "
                << admission.Line << std::endl;
  } catch (const EConfigError& wrong) {
    WriteLog(wrong.what());
    throw;
  }
  // A password no entry can pass, or a blank one, is told but not fatal:
  // the server serves without it.
  const std::string passwordProblem = StoredPasswordProblem(SysOption->Password);
  if (!passwordProblem.empty()) WriteLog(passwordProblem);
  return std::make_unique<TLogRetention>(folders.Logs, SysOption->LogRetentionDays,
                                         LogFile->FileName());
}

void ReleaseServerObjects() {
  // Every request holds this lock while it uses the driver, the store and
  // the log, so once we have it none is in the middle of using them.
  TMutexLock lock(DoorlockOperationLock);

  delete DoorlockRecordManager;
  DoorlockRecordManager = nullptr;

  TLogFile* log = LogFile;
  LogFile = nullptr;
  delete log;
}
