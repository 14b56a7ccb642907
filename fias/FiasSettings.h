// The gateway's settings: the [Fias] section of the Option.ini beside the
// program (one file may serve lockbridge and the gateway), read once at
// start-up. A setting that cannot be used as written stops start-up with
// an EConfigError naming it.
// Thread contract: filled at start-up, then only read (any thread).
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "base/OptionCheck.h"
#include "fias/RoomMap.h"

// Where a lockbridge listens. Numeric addresses only (or "localhost"), so
// that reaching it never waits for a name server.
struct TCoderEndpoint {
  std::string Host;
  int Port = 0;
  std::string Text() const;  // "127.0.0.1:8886", "[::1]:8886"
  bool operator<(const TCoderEndpoint& other) const {
    return Host != other.Host ? Host < other.Host : Port < other.Port;
  }
  bool operator==(const TCoderEndpoint& other) const {
    return Host == other.Host && Port == other.Port;
  }
};

struct TFiasSettings {
  std::string PmsHost;  // the PMS interface program (a name or an address)
  int PmsPort = 0;
  // Key coder id (KC) to its lockbridge; empty: every coder goes to
  // DefaultCoder.
  std::map<std::string, TCoderEndpoint> KeyCoders;
  TCoderEndpoint DefaultCoder;  // 127.0.0.1 at [SysOption] DoorlockPortNo
  std::string CodePage = "UTF-8";
  int CheckOutHour = 12, CheckOutMinute = 0;  // when KR has no DT
  std::string Building = "1";
  int RoomDigits = 2;
  std::string RoomTable;  // full path; empty: none
  bool EraseOnCheckOut = false;
  std::string LinkVersion = "1.0";  // V# of the link description
  // Where the gateway's metrics are served (as [SysOption] MetricsAddress
  // is for lockbridge); empty: not served. Its peers: [SysOption]
  // AllowedPeers of the same file, as for lockbridge's own.
  std::string MetricsAddress;
  std::string MetricsAllowedPeers;
  // Days of the gateway's daily logs to keep: [SysOption] LogRetentionDays
  // of the same file, as lockbridge keeps its own; 0 or less: all.
  int LogRetentionDays = 0;

  // The lockbridge of a coder id; false when a map is set and lacks it.
  bool EndpointOf(const std::string& coder, TCoderEndpoint& endpoint) const;
};

// Reads [Fias] (and [SysOption] DoorlockPortNo) from the file; a relative
// RoomTable is taken from exeDir.
TFiasSettings LoadFiasSettings(const std::string& iniPath,
                               const std::string& exeDir);

// The room rule and table the settings name, the table read. Throws
// EConfigError as TRoomMap does.
TRoomMap LoadRoomMap(const TFiasSettings& settings);
// The same from the file's [Fias] section alone (Building, RoomDigits,
// RoomTable), for the programs that show the PMS's room numbers; nothing
// when the file has no [Fias] section.
std::optional<TRoomMap> LoadFiasRoomMap(const std::string& iniPath,
                                        const std::string& exeDir);

// The file checked as lockbridge checks its own sections, with the keys of
// [Fias] checked here (the gateway owns that section): a misspelled key is
// told with its line rather than silently ignored. The values are checked
// as LoadFiasSettings reads them.
std::vector<TOptionFinding> CheckFiasOptionFile(const std::string& iniPath);

// "host:port" or "[v6]:port" with a numeric address (or localhost) and a
// port from 1 to 65535; throws EConfigError naming what is wrong.
TCoderEndpoint ParseCoderEndpoint(const std::string& text);
