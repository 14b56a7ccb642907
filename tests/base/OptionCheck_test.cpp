// Option.ini against the known sections and keys: each set-up mistake and
// what start-up says about it, and the files that must pass in silence.
#include "base/OptionCheck.h"

#include <gtest/gtest.h>

#include "tests/support/TempDir.h"

namespace {

// One Option.ini and the findings it must produce. The texts are compared whole, so a change of
// wording, line number or default in the checker has to be made here too.
struct TMistake {
  const char* Name;
  std::string File;
  // The findings' texts, in order; an empty list: the file passes.
  std::vector<std::string> Says;
  // Off unless a case says otherwise, so a finding that stops start-up by mistake fails the cases
  // that expect a mere warning.
  bool StopsStartUp = false;
};

// Lines are counted from 1, with section headers, comments and blank lines included. A repeated
// key is reported as repeated and its value is not judged: DelayMinutes=10081 is one minute past
// the week of 7 * 24 * 60 = 10080, yet its only finding is the repetition, since the first value
// is the one in force.
std::vector<TMistake> Mistakes() {
  // Few mistakes stop start-up: a number out of range for the port listened on, and a section
  // given twice, whose later keys would be lost. A port that is no number at all, such as 88a6,
  // falls back to 8886 and only warns. Hex is accepted as in TIniFile, so 0x1E passes as 30 days.
  // In [Fias] neither keys, values nor lines without an equals sign are judged, which is why
  // PmsHost passes while the same slip in [DoorlockOption] is named.
  return {
      {"known keys in any case and spacing",
       "[sysoption]\nDoorlockPortNo = 8886\nallowedpeers=10.0.0.0/8\n"
       "LogRetentionDays=0x1E\n[DoorlockOption]\nDelayMinutes=-5\n"
       "SaveDoorlockRecord=1\nPortName=COM2\n[Store]\nConnectionString=\n",
       {}},
      {"another program's section", "[Fias]\nHost=10.0.0.5\nAnything=x\n", {}},
      {"comments and empty values",
       "; settings\n[DoorlockOption]\n;DelayMinutes=abc\nDelayMinutes=\n", {}},
      {"misspelled section",
       "[SysOptions]\nAllowedPeers=127.0.0.1\n",
       {"Option.ini line 1: unknown section [SysOptions]; its settings are "
        "ignored"}},
      {"misspelled key",
       "[DoorlockOption]\nDelayMinute=5\n",
       {"Option.ini line 2: unknown key DelayMinute in [DoorlockOption]; it is "
        "ignored"}},
      {"unparsable number",
       "[DoorlockOption]\nDelayMinutes=abc\n",
       {"Option.ini line 2: DelayMinutes=abc is not a whole number; the "
        "default 0 applies"}},
      {"minutes beyond a week either way",
       "[DoorlockOption]\nDelayMinutes=2147483647\nDelayMinutes2=-2147483648\n"
       "DelayMinutes=10081\n",
       {"Option.ini line 2: DelayMinutes=2147483647 is outside -10080 to 10080 "
        "(a week either way); the default 0 applies",
        "Option.ini line 3: DelayMinutes2=-2147483648 is outside -10080 to "
        "10080 (a week either way); the default 0 applies",
        "Option.ini line 4: DelayMinutes is given a second time in "
        "[DoorlockOption] (first on line 2); the first one applies"}},
      {"minutes at the bounds",
       "[DoorlockOption]\nDelayMinutes=10080\nDelayMinutes2=-10080\n", {}},
      {"unparsable switch",
       "[DoorlockOption]\nSaveDoorlockRecord=yes\n",
       {"Option.ini line 2: SaveDoorlockRecord=yes is not a whole number; the "
        "default 0 applies"}},
      {"unparsable port",
       "[SysOption]\nDoorlockPortNo=88a6\n",
       {"Option.ini line 2: DoorlockPortNo=88a6 is not a whole number; the "
        "default 8886 applies"}},
      {"port 0",
       "[SysOption]\nDoorlockPortNo=0\n",
       {"Option.ini line 2: DoorlockPortNo=0 is not a port from 1 to 65535; "
        "the server does not start"},
       true},
      {"port 70000",
       "[SysOption]\nDoorlockPortNo=70000\n",
       {"Option.ini line 2: DoorlockPortNo=70000 is not a port from 1 to "
        "65535; the server does not start"},
       true},
      {"a port this server does not listen on",
       "[SysOption]\nPolicePortNo=113237\n",
       {"Option.ini line 2: PolicePortNo=113237 is not a port from 1 to "
        "65535"}},
      {"section given twice",
       "[SysOption]\nDoorlockPortNo=8886\n[DoorlockOption]\n[SysOption]\n"
       "AllowedPeers=127.0.0.1\n",
       {"Option.ini line 4: section [SysOption] is given a second time (first "
        "on line 1); only the first would be read: merge the two"},
       true},
      {"key given twice",
       "[SysOption]\nAllowedPeers=127.0.0.1\nAllowedPeers=10.0.0.1\n",
       {"Option.ini line 3: AllowedPeers is given a second time in [SysOption] "
        "(first on line 2); the first one applies"}},
      {"bounded keys out of range",
       "[SysOption]\nRequestTimeoutSeconds=0\nMaxConnections=-5\n"
       "LogFilePerDay=2\n[DoorlockOption]\nEncoderTimeoutSeconds=99\n"
       "UseNativeDoorlockDb=2\nEncoderInProcess=-1\n",
       {"Option.ini line 2: RequestTimeoutSeconds=0 is outside 1 to 86400 (a "
        "second to a day); the default 30 applies",
        "Option.ini line 3: MaxConnections=-5 is below 1; the default 2048 "
        "applies",
        "Option.ini line 4: LogFilePerDay=2 is neither 0 nor 1; it is read as "
        "1 (on)",
        "Option.ini line 6: EncoderTimeoutSeconds=99 is outside 1 to 60 (a "
        "second to a minute); the default 5 applies",
        "Option.ini line 7: UseNativeDoorlockDb=2 is neither 0 nor 1; it is "
        "read as 1 (on)",
        "Option.ini line 8: EncoderInProcess=-1 is neither 0 nor 1; it is read "
        "as 1 (on)"}},
      {"bounded keys at their bounds",
       "[SysOption]\nRequestTimeoutSeconds=86400\nMaxConnections=1\n"
       "LogFilePerDay=1\n[DoorlockOption]\nEncoderTimeoutSeconds=60\n"
       "EncoderTimeoutSeconds=1\n",
       {"Option.ini line 7: EncoderTimeoutSeconds is given a second time in "
        "[DoorlockOption] (first on line 6); the first one applies"}},
      {"a line without =",
       "[DoorlockOption]\nDelayMinutes 30\n# a comment\n; another\n[Fias]\n"
       "PmsHost\n",
       {"Option.ini line 2: \"DelayMinutes 30\" has no \"=\"; the line is "
        "ignored"}},
      {"another program's values are its own to check",
       "[Fias]\nRoomDigits=9\nEraseOnCheckOut=2\n", {}},
      {"key outside any section",
       "DelayMinutes=5\n[DoorlockOption]\n",
       {"Option.ini line 1: DelayMinutes is outside any section; it is "
        "ignored"}},
  };
}

TEST(OptionCheck, EachMistakeIsNamedWithItsLine) {
  for (const TMistake& mistake : Mistakes()) {
    SCOPED_TRACE(mistake.Name);
    TTempDir dir;
    const std::string file = dir.File("Option.ini");
    WriteWholeFile(file, mistake.File);
    // The second argument names the port key this server listens on. That is why
    // DoorlockPortNo=70000 stops start-up while PolicePortNo=113237, just as impossible, is only
    // reported.
    const std::vector<TOptionFinding> findings =
        CheckOptionFile(file, "DoorlockPortNo");
    std::vector<std::string> texts;
    bool stops = false;
    for (const TOptionFinding& finding : findings) {
      texts.push_back(finding.Text);
      // One stopping finding is enough, wherever it stands in the list.
      stops = stops || finding.StopsStartUp;
    }
    // Order counts: the findings come in the order of the file's lines. For a file that passes,
    // both lists are empty.
    EXPECT_EQ(texts, mistake.Says);
    // Checked apart from the texts, because the flag and not the wording is what a caller can act
    // on.
    EXPECT_EQ(stops, mistake.StopsStartUp);
  }
}

TEST(OptionCheck, AMissingFileHasNothingToSay) {
  TTempDir dir;
  // A missing file is no mistake, as TIniFile then gives the defaults. The folder is new and
  // empty, so the file cannot exist.
  EXPECT_TRUE(CheckOptionFile(dir.File("Option.ini"), "DoorlockPortNo").empty());
}

}  // namespace
