// The server's own settings in Option.ini: listening ports, the
// administrator password and the settings that shape how cards are issued.
#pragma once

#include <string>

class TSysOption {
 public:
  explicit TSysOption(std::string fileName);

  // Reads the nine keys and the site keys below; a missing file, section or
  // key gives the default.
  void Load();
  // Writes the nine keys, each on its own; the first key that cannot be
  // written throws EIniFileException and the ones after it stay unwritten.
  // The site keys are only ever edited by hand and are left as they are.
  void Save();

  int DoorlockPortNo = 0;
  bool UseNativeDoorlockDb = false;
  bool SaveDoorlockRecord = false;
  int PolicePortNo = 0;
  int MemberPortNo = 0;
  int ScanPortNo = 0;
  std::string FileName;
  std::string Password;  // stored form: an Argon2id string, or a plain password
  int DelayMinutes = 0;
  int DelayMinutes2 = 0;

  // Site keys of [SysOption] for running at a hotel:
  // the peers that may connect (see TPeerAllowList); empty: everyone.
  std::string AllowedPeers;
  // Days of daily logs to keep; 0 or less: keep them all.
  int LogRetentionDays = 0;
  // The log follows each entry's date instead of the start date (for a
  // service that runs for months); off for the desk program.
  bool LogFilePerDay = false;
  // Bounds on what peers may hold open (see TTcpServerLimits); a value
  // below 1 gives the default.
  int RequestTimeoutSeconds = 30;
  int MaxConnectionsPerPeer = 256;
  int MaxConnections = 2048;
  // Where the metrics for the monitoring are served ("127.0.0.1:9808",
  // "[::1]:9808"); empty, the default: not served.
  std::string MetricsAddress;
};

// The process-wide system options; set at start-up, never freed.
extern TSysOption* SysOption;

// The password that applies while Option.ini holds none (a build setting).
std::string InitialAdminPassword();
