/*
 * Moves settings between an ini file and the fields of TSysOption. The constructor only keeps the
 * file name, so Load must run before the fields reflect the file. Load replaces some unusable
 * numbers by defaults, and Save writes back part of the fields.
 */
#include "core/SysOption.h"

#include "core/IniFile.h"
#include "core/OptionCheck.h"

TSysOption* SysOption = nullptr;

namespace {
const char kSysSection[] = "SysOption";
const char kDoorlockSection[] = "DoorlockOption";

// A bound of 0 or less would refuse every connection or close it at once.
int PositiveOr(int value, int fallback) { return value > 0 ? value : fallback; }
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
  LogRetentionDays = ini.ReadInteger(kSysSection, "LogRetentionDays", 0);
  LogFilePerDay = ini.ReadBool(kSysSection, "LogFilePerDay", false);
  // The inner 30 covers a missing key, the outer one a value of 0 or less: -5 is read as 30, while
  // 10 stays 10.
  RequestTimeoutSeconds =
      PositiveOr(ini.ReadInteger(kSysSection, "RequestTimeoutSeconds", 30), 30);
  MaxConnectionsPerPeer =
      PositiveOr(ini.ReadInteger(kSysSection, "MaxConnectionsPerPeer", 256), 256);
  MaxConnections =
      PositiveOr(ini.ReadInteger(kSysSection, "MaxConnections", 2048), 2048);
  MetricsAddress = ini.ReadString(kSysSection, "MetricsAddress", "");
  // Outside their bounds the default applies, as start-up warns.
  const auto bounded = [&](const char* key) {
    // A week either way is 10080 minutes: 10080 is kept, 10081 gives the key's default of 0. A
    // missing key reads as 0, which lies within the bounds.
    return BoundedOptionValue(kDoorlockSection, key,
                              ini.ReadInteger(kDoorlockSection, key, 0));
  };
  DelayMinutes = bounded("DelayMinutes");
  DelayMinutes2 = bounded("DelayMinutes2");
  UseNativeDoorlockDb =
      ini.ReadBool(kDoorlockSection, "UseNativeDoorlockDb", false);
  SaveDoorlockRecord =
      ini.ReadBool(kDoorlockSection, "SaveDoorlockRecord", false);
}

// Writes the values as held, so a DelayMinutes that Load replaced by its default is written as 0.
// The allowed peers, log, timeout, connection cap and metrics settings are read by Load but not
// written here.
void TSysOption::Save() {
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
