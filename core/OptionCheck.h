// Option.ini checked against the sections and keys this system knows, so a
// misspelled name, a value that does not parse or a second copy of a section
// is told to the operator instead of silently giving a default. The reads
// themselves (TSysOption, TOption, the store choice) keep their own rules;
// this only says where the file and those rules disagree, and holds the
// bounds that some settings are kept within (BoundedOptionValue).
//
// Free functions on a constant table: callable from any thread.
#pragma once

#include <string>
#include <vector>

struct TOptionFinding {
  // True for what must stop start-up: a listening port outside 1-65535 (it
  // would wrap to another port), a section given twice (the reads take only
  // the first, so an AllowedPeers in the second would be ignored).
  bool StopsStartUp = false;
  std::string Text;  // "Option.ini line 3: ...", naming section and key
};

// The integer setting as the server uses it: value when the key has no
// bounds or value lies within them, else the key's default (what
// CheckOptionFile warns of). Unknown keys give value.
int BoundedOptionValue(const std::string& section, const std::string& key,
                       int value);

// The findings for the file, in the order of its lines; none for a missing
// file. listenPortKey is the [SysOption] port the calling server listens on
// (DoorlockPortNo, PolicePortNo, MemberPortNo): outside 1-65535 it stops
// start-up; another port outside the range is only a warning.
std::vector<TOptionFinding> CheckOptionFile(const std::string& fileName,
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

// Every key of every section the check knows, in the order of its table.
// The [Fias] keys are not among them: lockbridge-fias reads and checks its
// own (fias/FiasSettings.h).
std::vector<TKnownOption> KnownOptions();
