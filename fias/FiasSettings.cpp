/*
 * Turns the [Fias] section of the option file, with a few [SysOption] values, into a checked
 * TFiasSettings, and builds the room map from it. The small readers each take a key as text and
 * end in Malformed, an EConfigError naming the key, when the text cannot be used, so the first bad
 * key ends the load. LoadFiasSettings runs them all; LoadFiasRoomMap needs the room keys alone and
 * so works without PmsHost or PmsPort. Once the settings are filled, EndpointOf picks a coder's
 * lockbridge from them.
 */
#include "fias/FiasSettings.h"

#include <sstream>

#include "base/Errors.h"
#include "base/HostPort.h"
#include "base/IniFile.h"
#include "base/SysOption.h"
#include "base/Text.h"

namespace {

const char kSection[] = "Fias";

// Does not return, so a caller may end on it without a value, as ReadFlag does.
[[noreturn]] void Malformed(const std::string& key, const std::string& why) {
  throw EConfigError("[Fias] " + key + ": " + why);
}

// An absent or empty key gives defaultValue, which is not held against min and max. For RoomDigits
// (0 to 3) the text "3" gives 3 and "4" throws.
int ReadNumber(const TIniFile& ini, const std::string& key, int defaultValue,
               int min, int max) {
  const std::string text = ini.ReadString(kSection, key, "");
  if (text.empty()) return defaultValue;
  int value = 0;
  if (!TryParseIniInteger(text, value) || value < min || value > max)
    Malformed(key, "\"" + text + "\" is not a number from " +
                       std::to_string(min) + " to " + std::to_string(max));
  return value;
}

bool ReadFlag(const TIniFile& ini, const std::string& key) {
  const std::string text = ini.ReadString(kSection, key, "0");
  if (text == "0") return false;
  if (text == "1") return true;
  Malformed(key, "\"" + text + "\" is neither 0 nor 1");
}

void ReadCheckOutTime(const TIniFile& ini, TFiasSettings& settings) {
  const std::string text = ini.ReadString(kSection, "CheckOutTime", "12:00");
  int hour = -1, minute = -1;
  char colon = 0;
  std::istringstream in(text);
  if (text.size() != 5 || !(in >> hour >> colon >> minute) || colon != ':' ||
      hour < 0 || hour > 23 || minute < 0 || minute > 59)
    Malformed("CheckOutTime", "\"" + text + "\" is not a time HH:MM");
  settings.CheckOutHour = hour;
  settings.CheckOutMinute = minute;
}

void ReadKeyCoders(const TIniFile& ini, TFiasSettings& settings) {
  const std::string text = ini.ReadString(kSection, "KeyCoders", "");
  if (text.empty()) return;
  std::istringstream entries(text);
  // "1=localhost:8886, 2=localhost:8887" gives two entries, the blank after the comma trimmed. A
  // comma at the very end adds no entry, but two in a row give an empty one, which has no "=" and
  // throws.
  for (std::string entry; std::getline(entries, entry, ',');) {
    entry = TrimBlanksAndControls(entry);
    const size_t equals = entry.find('=');
    if (equals == std::string::npos)
      Malformed("KeyCoders", "\"" + entry + "\" is not coder=host:port");
    const std::string coder = TrimBlanksAndControls(entry.substr(0, equals));
    // A "|" ends a field on the wire, so an id containing one could not arrive whole in KC.
    if (coder.empty() || coder.size() > 16 ||
        coder.find_first_of("|=") != std::string::npos)
      Malformed("KeyCoders", "\"" + coder + "\" is no key coder id");
    TCoderEndpoint endpoint;
    // The parser knows only the address text; catching its error here adds the key and the coder
    // to the message.
    try {
      endpoint = ParseCoderEndpoint(
          TrimBlanksAndControls(entry.substr(equals + 1)));
    } catch (const EConfigError& e) {
      Malformed("KeyCoders", "coder " + coder + ": " + e.what());
    }
    // emplace keeps the first entry and reports false for a repeated id. Two different ids may
    // name the same endpoint.
    if (!settings.KeyCoders.emplace(coder, endpoint).second)
      Malformed("KeyCoders", "coder " + coder + " is listed twice");
  }
}

// The room keys of LoadFiasSettings, also read on their own.
void ReadRoomRule(const TIniFile& ini, const std::string& exeDir,
                  TFiasSettings& settings) {
  settings.Building = ini.ReadString(kSection, "Building", "1");
  settings.RoomDigits = ReadNumber(ini, "RoomDigits", 2, 0, 3);
  settings.RoomTable = ini.ReadString(kSection, "RoomTable", "");
  // Plain concatenation: exeDir must end with its "/".
  if (!settings.RoomTable.empty() && settings.RoomTable[0] != '/')
    settings.RoomTable = exeDir + settings.RoomTable;
}

}  // namespace

TRoomMap LoadRoomMap(const TFiasSettings& settings) {
  TRoomMap rooms(settings.Building, settings.RoomDigits);
  if (!settings.RoomTable.empty()) rooms.LoadTable(settings.RoomTable);
  return rooms;
}

std::optional<TRoomMap> LoadFiasRoomMap(const std::string& iniPath,
                                        const std::string& exeDir) {
  const TIniFile ini(iniPath);
  bool hasSection = false;
  // What counts is an entry with an empty key under this section name, in any ASCII case. Without
  // one the caller gets nothing rather than a map made of defaults.
  for (const TIniEntry& entry : ini.Entries())
    hasSection = hasSection || (entry.Key.empty() &&
                                SameTextIgnoringAsciiCase(entry.Section, kSection));
  if (!hasSection) return std::nullopt;
  TFiasSettings settings;
  ReadRoomRule(ini, exeDir, settings);
  return LoadRoomMap(settings);
}

std::vector<TOptionFinding> CheckFiasOptionFile(const std::string& iniPath) {
  // The options table's [Fias] keys and bounds, checked here, not lockbridge's.
  std::vector<TOptionSection> sections = LockbridgeOptionSections();
  // Inverts the table's marks: [Fias] keys are checked in this run, those of the other sections
  // are left to their own checker.
  for (TOptionSection& section : sections)
    section.KeysCheckedElsewhere = !SameTextIgnoringAsciiCase(section.Name, kSection);
  return CheckOptionSections(iniPath, sections, "");
}

std::string TCoderEndpoint::Text() const {
  return THostPort{Host, Port}.Text();
}

bool TFiasSettings::EndpointOf(const std::string& coder,
                               TCoderEndpoint& endpoint) const {
  // Without a map the id is not looked at, so a record lacking KC is served too. With a map an
  // unlisted id gives false and leaves endpoint untouched; there is no fallback to DefaultCoder.
  if (KeyCoders.empty()) {
    endpoint = DefaultCoder;
    return true;
  }
  auto found = KeyCoders.find(coder);
  if (found == KeyCoders.end()) return false;
  endpoint = found->second;
  return true;
}

TCoderEndpoint ParseCoderEndpoint(const std::string& text) {
  const THostPort parsed = ParseHostPort(text);
  return TCoderEndpoint{parsed.Host, parsed.Port};
}

TFiasSettings LoadFiasSettings(const std::string& iniPath,
                               const std::string& exeDir) {
  const TIniFile ini(iniPath);
  TFiasSettings settings;
  settings.PmsHost = ini.ReadString(kSection, "PmsHost", "");
  if (settings.PmsHost.empty())
    Malformed("PmsHost", "missing: the address of the PMS interface");
  if (ini.ReadString(kSection, "PmsPort", "").empty())
    Malformed("PmsPort", "missing: the port of the PMS interface");
  // An empty value was refused just above, so the default 0, itself outside the range, is not
  // returned here.
  settings.PmsPort = ReadNumber(ini, "PmsPort", 0, 1, 65535);
  ReadKeyCoders(ini, settings);

  // Reads the same file again for its [SysOption] values; Load has to come before the fields are
  // copied below.
  TSysOption sysOption(iniPath);
  sysOption.Load();
  settings.DefaultCoder = TCoderEndpoint{"127.0.0.1", sysOption.DoorlockPortNo};
  settings.MetricsAllowedPeers = sysOption.AllowedPeers;
  settings.LogRetentionDays = sysOption.LogRetentionDays;
  settings.MetricsAddress = ini.ReadString(kSection, "MetricsAddress", "");
  if (!settings.MetricsAddress.empty()) {
    try {
      // Called for its exception only: the parsed result is dropped and the setting stays text.
      ParseHostPort(settings.MetricsAddress);
    } catch (const EConfigError& e) {
      Malformed("MetricsAddress", e.what());
    }
  }

  settings.CodePage = ini.ReadString(kSection, "CodePage", "UTF-8");
  ReadCheckOutTime(ini, settings);
  ReadRoomRule(ini, exeDir, settings);
  settings.EraseOnCheckOut = ReadFlag(ini, "EraseOnCheckOut");
  return settings;
}
