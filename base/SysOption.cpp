/*
 * Carries the server's settings between the INI file and the public fields of TSysOption. Load
 * fills the fields and Save writes a subset of them back, each through a TIniFile of its own. Load
 * belongs before Save: the fields start as zero, false or empty, and Save writes whatever they
 * hold.
 */
#include "base/SysOption.h"

#include "base/IniFile.h"
#include "base/OptionCheck.h"

TSysOption* SysOption = nullptr;

namespace {
// Load and Save share these names, so that a key is written to the section it is read from.
const char kSysSection[] = "SysOption";
const char kDoorlockSection[] = "DoorlockOption";

// Outside its bounds the default applies, as start-up warns: the options
// table (base/OptionCheck) holds both.
int Bounded(const TIniFile& ini, const char* section, const char* key,
            int defaultValue) {
  // defaultValue is only what ReadInteger falls back on. A default changed in Load must also
  // change in the options table, or a missing key and an out-of-bounds one would give different
  // values.
  return BoundedOptionValue(section, key,
                            ini.ReadInteger(section, key, defaultValue));
}
}  // namespace

TSysOption::TSysOption(std::string fileName) : FileName(std::move(fileName)) {}

void TSysOption::Load() {
  const TIniFile ini(FileName);
  Password = ini.ReadString(kSysSection, "Password", InitialAdminPassword());
  DoorlockPortNo = ini.ReadInteger(kSysSection, "DoorlockPortNo", 8886);
  PolicePortNo = ini.ReadInteger(kSysSection, "PolicePortNo", 8885);
  MemberPortNo = ini.ReadInteger(kSysSection, "MemberPortNo", 8883);
  ScanPortNo = ini.ReadInteger(kSysSection, "ScanPortNo", 8881);
  AllowedPeers = ini.ReadString(kSysSection, "AllowedPeers", "");
  // Needs no bounds: zero and negative values already mean that all logs are kept.
  LogRetentionDays = ini.ReadInteger(kSysSection, "LogRetentionDays", 0);
  LogFilePerDay = ini.ReadBool(kSysSection, "LogFilePerDay", false);
  // A bound of 0 or less would refuse every connection or close it at once.
  RequestTimeoutSeconds = Bounded(ini, kSysSection, "RequestTimeoutSeconds", 30);
  MaxConnectionsPerPeer = Bounded(ini, kSysSection, "MaxConnectionsPerPeer", 256);
  MaxConnections = Bounded(ini, kSysSection, "MaxConnections", 2048);
  MetricsAddress = ini.ReadString(kSysSection, "MetricsAddress", "");
  DelayMinutes = Bounded(ini, kDoorlockSection, "DelayMinutes", 0);
  DelayMinutes2 = Bounded(ini, kDoorlockSection, "DelayMinutes2", 0);
  UseNativeDoorlockDb =
      ini.ReadBool(kDoorlockSection, "UseNativeDoorlockDb", false);
  SaveDoorlockRecord =
      ini.ReadBool(kDoorlockSection, "SaveDoorlockRecord", false);
}

void TSysOption::Save() {
  // Defaults taken by Load are written out too: if the file had no ScanPortNo, Load followed by
  // Save leaves ScanPortNo=8881 in it.
  TIniFile ini(FileName);
  ini.WriteString(kSysSection, "Password", Password);
  ini.WriteInteger(kSysSection, "DoorlockPortNo", DoorlockPortNo);
  ini.WriteInteger(kSysSection, "PolicePortNo", PolicePortNo);
  ini.WriteInteger(kSysSection, "MemberPortNo", MemberPortNo);
  ini.WriteInteger(kSysSection, "ScanPortNo", ScanPortNo);
  ini.WriteInteger(kDoorlockSection, "DelayMinutes", DelayMinutes);
  ini.WriteInteger(kDoorlockSection, "DelayMinutes2", DelayMinutes2);
  ini.WriteBool(kDoorlockSection, "UseNativeDoorlockDb", UseNativeDoorlockDb);
  ini.WriteBool(kDoorlockSection, "SaveDoorlockRecord", SaveDoorlockRecord);
}

std::string InitialAdminPassword() { return LOCKBRIDGE_INITIAL_PASSWORD; }
