#include "base/OptionCheck.h"

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <map>

#include "base/IniFile.h"
#include "base/RegularFile.h"
#include "base/Text.h"

namespace {

// A card's times move by the minute settings: a week either way is more
// than any hotel means, and keeps the times far from the ends of the
// calendar and of the numbers they are counted in.
constexpr int kWeekOfMinutes = 7 * 24 * 60;
const char kWeekEitherWay[] = "a week either way";
// A request's deadline counted in milliseconds must fit in an int.
constexpr int kDayOfSeconds = 24 * 3600;
// A card call that takes longer is a hung encoder, not a slow one.
constexpr int kLongestEncoderCallSeconds = 60;

}  // namespace

// Every section and key of Option.ini, one list per section. A new setting
// is added here as well as where it is read; a bounded one is read through
// BoundedOptionValue, so that the bounds and the default here are the ones
// that apply.
const std::vector<TOptionSection>& LockbridgeOptionSections() {
  using K = TOptionValueKind;
  static const std::vector<TOptionSection> sections = {
      {"SysOption",
       {{"Password", K::Text, ""},
        {"DoorlockPortNo", K::Port, "8886"},
        {"PolicePortNo", K::Port, "8885"},
        {"MemberPortNo", K::Port, "8883"},
        {"ScanPortNo", K::Port, "8881"},
        {"AllowedPeers", K::Text, ""},
        {"LogRetentionDays", K::Integer, "0"},
        {"LogFilePerDay", K::Bool, "0"},
        {"RequestTimeoutSeconds", K::Integer, "30", 1, kDayOfSeconds,
         "a second to a day"},
        {"MaxConnectionsPerPeer", K::Integer, "256", 1},
        {"MaxConnections", K::Integer, "2048", 1},
        {"MetricsAddress", K::Text, ""}}},
      {"DoorlockOption",
       {{"DelayMinutes", K::Integer, "0", -kWeekOfMinutes, kWeekOfMinutes,
         kWeekEitherWay},
        {"DelayMinutes2", K::Integer, "0", -kWeekOfMinutes, kWeekOfMinutes,
         kWeekEitherWay},
        {"UseNativeDoorlockDb", K::Bool, "0"},
        {"SaveDoorlockRecord", K::Bool, "0"},
        {"PortName", K::Text, "COM1"},
        {"DoorlockType", K::Text, "RF"},
        {"EncoderTimeoutSeconds", K::Integer, "5", 1,
         kLongestEncoderCallSeconds, "a second to a minute"},
        {"EncoderInProcess", K::Bool, "0"},
        {"EncoderLibrary", K::Text, ""},
        {"SerialDevice", K::Text, ""}}},
      {"Store", {{"ConnectionString", K::Text, ""}}},
      // The gateway's: it refuses to start on a value it cannot use. The
      // Text keys' values are checked as it reads them.
      {"Fias",
       {{"PmsHost", K::Text, ""},
        {"PmsPort", K::Port, ""},
        {"KeyCoders", K::Text, ""},
        {"CodePage", K::Text, "UTF-8"},
        {"CheckOutTime", K::Text, "12:00"},
        {"Building", K::Text, "1"},
        {"RoomDigits", K::Integer, "2", 0, 3, "digits of the room number"},
        {"RoomTable", K::Text, ""},
        {"EraseOnCheckOut", K::Bool, "0"},
        {"MetricsAddress", K::Text, ""}},
       true,
       "lockbridge-fias"},
  };
  return sections;
}

namespace {

const TOptionSection* FindSection(const std::vector<TOptionSection>& sections,
                                  const std::string& name) {
  for (const TOptionSection& section : sections)
    if (SameTextIgnoringAsciiCase(name, section.Name)) return &section;
  return nullptr;
}

const TOptionKey* FindKey(const TOptionSection& section,
                         const std::string& name) {
  for (const TOptionKey& key : section.Keys)
    if (SameTextIgnoringAsciiCase(name, key.Name)) return &key;
  return nullptr;
}

std::string Lower(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text;
}

bool WithinBounds(const TOptionKey& key, int number) {
  return number >= key.Low && number <= key.High;
}

std::string BoundsText(const TOptionKey& key) {
  if (key.High == INT_MAX) return "below " + std::to_string(key.Low);
  return "outside " + std::to_string(key.Low) + " to " +
         std::to_string(key.High) + " (" + key.Bounds + ")";
}

// The finding for a value of a known key, or empty when it is fine. Each
// says what applies instead: the default, what the reader makes of it, or
// that the program does not start.
std::string ValueProblem(const TOptionSection& section, const TOptionKey& key,
                         const std::string& value, bool& stopsStartUp,
                         const std::string& listenPortKey) {
  if (key.Kind == TOptionValueKind::Text) return "";
  // An empty value reads as the default too, but is plainly meant so.
  if (value.empty()) return "";
  int number = 0;
  std::string problem;
  std::string instead = "; the default " + std::string(key.Default) + " applies";
  if (!TryParseIniInteger(value, number)) {
    problem = "is not a whole number";
  } else if (key.Kind == TOptionValueKind::Integer && !WithinBounds(key, number)) {
    problem = "is " + BoundsText(key);
  } else if (key.Kind == TOptionValueKind::Bool && number != 0 && number != 1) {
    problem = "is neither 0 nor 1";
    instead = "; it is read as 1 (on)";
  } else if (key.Kind == TOptionValueKind::Port && (number < 1 || number > 65535)) {
    problem = "is not a port from 1 to 65535";
    // Another port of the file is only told: this server does not use it.
    stopsStartUp = SameTextIgnoringAsciiCase(key.Name, listenPortKey);
    instead = stopsStartUp ? "; the server does not start" : "";
  } else {
    return "";
  }
  if (section.RefusedBy) {
    stopsStartUp = true;
    instead = std::string("; ") + section.RefusedBy + " does not start";
  }
  return std::string(key.Name) + "=" + value + " " + problem + instead;
}

}  // namespace

int BoundedOptionValue(const std::string& section, const std::string& key,
                       int value) {
  const TOptionSection* known =
      FindSection(LockbridgeOptionSections(), section);
  const TOptionKey* found = known ? FindKey(*known, key) : nullptr;
  if (!found || WithinBounds(*found, value)) return value;
  int fallback = 0;
  TryParseIniInteger(found->Default, fallback);
  return fallback;
}

std::vector<TOptionFinding> CheckOptionFile(const std::string& fileName,
                                            const std::string& listenPortKey) {
  return CheckOptionSections(fileName, LockbridgeOptionSections(),
                             listenPortKey);
}

std::vector<TOptionFinding> CheckOptionSections(
    const std::string& fileName, const std::vector<TOptionSection>& sections,
    const std::string& listenPortKey) {
  std::vector<TOptionFinding> findings;
  // A link or a FIFO in the settings' place would read as no settings at
  // all (the defaults, with no allow-list): start-up stops and names it.
  const TOpenedFile opened = OpenRegularFile(fileName, O_RDONLY);
  if (opened.Fd >= 0) close(opened.Fd);
  if (opened.WrongKind) {
    findings.push_back({true, opened.Problem + "; the settings cannot be read"});
    return findings;
  }
  const std::string where =
      std::filesystem::path(fileName).filename().string() + " line ";
  auto add = [&](const TIniEntry& entry, const std::string& text,
                 bool stops = false) {
    findings.push_back({stops, where + std::to_string(entry.Line) + ": " + text});
  };

  std::map<std::string, int> sectionLines;  // lower-case name -> first line
  std::map<std::string, int> keyLines;      // "section\nkey" -> first line
  bool duplicateSection = false;            // keys of a refused copy
  const TOptionSection* section = nullptr;
  for (const TIniEntry& entry : TIniFile(fileName).Entries()) {
    if (entry.Key.empty()) {
      section = FindSection(sections, entry.Section);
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
    // A line without "=" in another program's section is that program's.
    if (entry.Stray) {
      if (entry.Section.empty() ||
          (section && !section->KeysCheckedElsewhere && !duplicateSection))
        add(entry, "\"" + entry.Key + "\" has no \"=\"; the line is ignored");
      continue;
    }
    if (entry.Section.empty()) {
      add(entry, entry.Key + " is outside any section; it is ignored");
      continue;
    }
    if (!section || section->KeysCheckedElsewhere || duplicateSection)
      continue;
    const TOptionKey* key = FindKey(*section, entry.Key);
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
        ValueProblem(*section, *key, entry.Value, stops, listenPortKey);
    if (!problem.empty()) add(entry, problem, stops);
  }
  return findings;
}

std::vector<TKnownOption> KnownOptions() {
  std::vector<TKnownOption> options;
  for (const TOptionSection& section : LockbridgeOptionSections())
    if (!section.KeysCheckedElsewhere)
      for (const TOptionKey& key : section.Keys)
        options.push_back({section.Name, key.Name, key.Default});
  return options;
}
