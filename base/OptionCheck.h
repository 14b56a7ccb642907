// Option.ini checked against the sections and keys this system knows, so a
// misspelled name, a value that does not parse or a second copy of a section
// is told to the operator instead of silently giving a default. The reads
// themselves (TSysOption, TOption, the store choice) keep their own rules;
// this only says where the file and those rules disagree.
//
// Free functions on a constant table: callable from any thread.
#pragma once

#include <climits>
#include <string>
#include <vector>

struct TOptionFinding {
  // True for what must stop start-up: a listening port outside 1-65535 (it
  // would wrap to another port), a section given twice (the reads take only
  // the first, so an AllowedPeers in the second would be ignored), a value
  // outside its bounds in a section whose program refuses such values.
  bool StopsStartUp = false;
  std::string Text;  // "Option.ini line 3: ...", naming section and key
};

// Text: the program reading it checks the value. Integer: a whole number
// within Low and High. Bool: 0 or 1 (read as a number, non-zero is on).
// Port: 1-65535.
enum class TOptionValueKind { Text, Integer, Bool, Port };

struct TOptionKey {
  const char* Name;
  TOptionValueKind Kind;
  const char* Default;    // as the reader falls back to it, for the warning
  // What an Integer may be; outside, the default applies instead.
  int Low = INT_MIN;
  int High = INT_MAX;
  const char* Bounds = "";  // the range in words, for the warning
};

struct TOptionSection {
  const char* Name;
  std::vector<TOptionKey> Keys;
  // A section read by another program sharing the file: known, but its
  // keys are that program's to check.
  bool KeysCheckedElsewhere = false;
  // The program that refuses to start on a value outside its bounds
  // ("lockbridge-fias"); none: the default applies, with a warning.
  const char* RefusedBy = nullptr;
};

// The integer setting as the server uses it: value when the key has no
// bounds or value lies within them, else the key's default (what
// CheckOptionFile warns of). Unknown keys give value.
int BoundedOptionValue(const std::string& section, const std::string& key,
                       int value);

// Every section of Option.ini with its keys and their bounds: the one table
// both lockbridge and lockbridge-fias check the file against. [Fias]
// belongs to lockbridge-fias, which checks its keys (see
// CheckFiasOptionFile); lockbridge leaves them alone.
const std::vector<TOptionSection>& LockbridgeOptionSections();

// The findings for the file, in the order of its lines; none for a missing
// file. listenPortKey is the [SysOption] port the calling server listens on
// (DoorlockPortNo, PolicePortNo, MemberPortNo): outside 1-65535 it stops
// start-up; another port outside the range is only a warning.
std::vector<TOptionFinding> CheckOptionFile(const std::string& fileName,
                                            const std::string& listenPortKey);
// The same against the given sections: unknown sections, keys outside a
// section, sections given twice, lines without "=", and in the sections
// whose keys are not checked elsewhere unknown keys, keys given twice and
// values that do not parse or lie outside their bounds (each naming the
// value that applies instead).
std::vector<TOptionFinding> CheckOptionSections(
    const std::string& fileName, const std::vector<TOptionSection>& sections,
    const std::string& listenPortKey);

// A key lockbridge reads from Option.ini, with the default its reader falls
// back to ("" when none), as the check above knows it: the tests hold the
// options table of the operator's guide (and so lockbridge-options(5)) to
// this list.
struct TKnownOption {
  std::string Section;
  std::string Key;
  std::string Default;
};

// Every key of every section lockbridge checks, in the order of its table.
// The [Fias] keys are not among them: lockbridge-fias reads them
// (fias/FiasSettings.h).
std::vector<TKnownOption> KnownOptions();
