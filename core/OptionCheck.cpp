#include "core/OptionCheck.h"

#include <climits>
#include <filesystem>
#include <map>

#include "core/IniFile.h"
#include "core/Text.h"

namespace {

enum class TValueKind { Text, Integer, Bool, Port };

struct TKnownKey {
  const char* Name;
  TValueKind Kind;
  const char* Default;  // as the reader falls back to it, for the warning
  // What an Integer may be; outside, the default applies instead.
  int Low = INT_MIN;
  int High = INT_MAX;
  const char* Bounds = "";  // the range in words, for the warning
};

// A card's times move by the minute settings: a week either way is more
// than any hotel means, and keeps the times far from the ends of the
// calendar and of the numbers they are counted in.
constexpr int kWeekOfMinutes = 7 * 24 * 60;
const char kWeekEitherWay[] = "a week either way";

struct TKnownSection {
  const char* Name;
  std::vector<TKnownKey> Keys;
  // A section read by another program sharing the file (lockbridge-fias):
  // its keys are that program's to check.
  bool KeysCheckedElsewhere = false;
};

// Every section and key of Option.ini, one list per section. A new setting
// is added here as well as where it is read.
const std::vector<TKnownSection>& KnownSections() {
  static const std::vector<TKnownSection> sections = {
      {"SysOption",
       {{"Password", TValueKind::Text, ""},
        {"DoorlockPortNo", TValueKind::Port, "8886"},
        {"PolicePortNo", TValueKind::Port, "8885"},
        {"MemberPortNo", TValueKind::Port, "8883"},
        {"ScanPortNo", TValueKind::Port, "8881"},
        {"AllowedPeers", TValueKind::Text, ""},
        {"LogRetentionDays", TValueKind::Integer, "0"},
        {"LogFilePerDay", TValueKind::Bool, "0"},
        {"RequestTimeoutSeconds", TValueKind::Integer, "30"},
        {"MaxConnectionsPerPeer", TValueKind::Integer, "256"},
        {"MaxConnections", TValueKind::Integer, "2048"},
        {"MetricsAddress", TValueKind::Text, ""}}},
      {"DoorlockOption",
       {{"DelayMinutes", TValueKind::Integer, "0", -kWeekOfMinutes,
         kWeekOfMinutes, kWeekEitherWay},
        {"DelayMinutes2", TValueKind::Integer, "0", -kWeekOfMinutes,
         kWeekOfMinutes, kWeekEitherWay},
        {"UseNativeDoorlockDb", TValueKind::Bool, "0"},
        {"SaveDoorlockRecord", TValueKind::Bool, "0"},
        {"PortName", TValueKind::Text, "COM1"},
        {"DoorlockType", TValueKind::Text, "RF"},
        {"EncoderTimeoutSeconds", TValueKind::Integer, "5"},
        {"EncoderInProcess", TValueKind::Bool, "0"}}},
      {"Store", {{"ConnectionString", TValueKind::Text, ""}}},
      {"Fias", {}, true},
  };
  return sections;
}

const TKnownSection* FindSection(const std::string& name) {
  for (const TKnownSection& section : KnownSections())
    if (SameTextIgnoringAsciiCase(name, section.Name)) return &section;
  return nullptr;
}

const TKnownKey* FindKey(const TKnownSection& section,
                         const std::string& name) {
  for (const TKnownKey& key : section.Keys)
    if (SameTextIgnoringAsciiCase(name, key.Name)) return &key;
  return nullptr;
}

std::string Lower(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text;
}

// The finding for a value of a known key, or empty when it is fine.
std::string ValueProblem(const TKnownKey& key, const std::string& value,
                         bool& stopsStartUp, const std::string& listenPortKey) {
  if (key.Kind == TValueKind::Text) return "";
  // An empty value reads as the default too, but is plainly meant so.
  if (value.empty()) return "";
  int number = 0;
  if (!TryParseIniInteger(value, number))
    return std::string(key.Name) + "=" + value + " is not a whole number; " +
           "the default " + key.Default + " applies";
  if (key.Kind == TValueKind::Integer && (number < key.Low || number > key.High))
    return std::string(key.Name) + "=" + value + " is outside " +
           std::to_string(key.Low) + " to " + std::to_string(key.High) + " (" +
           key.Bounds + "); the default " + key.Default + " applies";
  if (key.Kind == TValueKind::Port && (number < 1 || number > 65535)) {
    stopsStartUp = SameTextIgnoringAsciiCase(key.Name, listenPortKey);
    return std::string(key.Name) + "=" + value +
           " is not a port from 1 to 65535" +
           (stopsStartUp ? "; the server does not start" : "");
  }
  return "";
}

}  // namespace

int BoundedOptionValue(const std::string& section, const std::string& key,
                       int value) {
  const TKnownSection* known = FindSection(section);
  const TKnownKey* found = known ? FindKey(*known, key) : nullptr;
  if (!found || (value >= found->Low && value <= found->High)) return value;
  int fallback = 0;
  TryParseIniInteger(found->Default, fallback);
  return fallback;
}

std::vector<TOptionFinding> CheckOptionFile(const std::string& fileName,
                                            const std::string& listenPortKey) {
  std::vector<TOptionFinding> findings;
  const std::string where =
      std::filesystem::path(fileName).filename().string() + " line ";
  auto add = [&](const TIniEntry& entry, const std::string& text,
                 bool stops = false) {
    findings.push_back({stops, where + std::to_string(entry.Line) + ": " + text});
  };

  std::map<std::string, int> sectionLines;  // lower-case name -> first line
  std::map<std::string, int> keyLines;      // "section\nkey" -> first line
  bool duplicateSection = false;            // keys of a refused copy
  const TKnownSection* section = nullptr;
  for (const TIniEntry& entry : TIniFile(fileName).Entries()) {
    if (entry.Key.empty()) {
      section = FindSection(entry.Section);
      const auto [first, isNew] =
          sectionLines.emplace(Lower(entry.Section), entry.Line);
      duplicateSection = !isNew;
      if (!isNew)
        add(entry,
            "section [" + entry.Section + "] is given a second time (first "
            "on line " + std::to_string(first->second) +
            "); only the first would be read: merge the two",
            true);
      else if (!section)
        add(entry, "unknown section [" + entry.Section +
                       "]; its settings are ignored");
      continue;
    }
    // Comments are not settings.
    if (entry.Key[0] == ';' || entry.Key[0] == '#') continue;
    if (entry.Section.empty()) {
      add(entry, entry.Key + " is outside any section; it is ignored");
      continue;
    }
    if (!section || section->KeysCheckedElsewhere || duplicateSection)
      continue;
    const TKnownKey* key = FindKey(*section, entry.Key);
    if (!key) {
      add(entry, "unknown key " + entry.Key + " in [" + section->Name +
                     "]; it is ignored");
      continue;
    }
    const auto [first, isNew] = keyLines.emplace(
        Lower(section->Name) + "\n" + Lower(entry.Key), entry.Line);
    if (!isNew) {
      add(entry, key->Name + std::string(" is given a second time in [") +
                     section->Name + "] (first on line " +
                     std::to_string(first->second) +
                     "); the first one applies");
      continue;
    }
    bool stops = false;
    const std::string problem =
        ValueProblem(*key, entry.Value, stops, listenPortKey);
    if (!problem.empty()) add(entry, problem, stops);
  }
  return findings;
}

std::vector<TKnownOption> KnownOptions() {
  std::vector<TKnownOption> options;
  for (const TKnownSection& section : KnownSections())
    for (const TKnownKey& key : section.Keys)
      options.push_back({section.Name, key.Name, key.Default});
  return options;
}
