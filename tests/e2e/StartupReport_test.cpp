// What a server says at start-up, on standard error (the journal) and in the
// log: the set-up mistakes in Option.ini, and whether it starts at all.
#include <gtest/gtest.h>

#include "tests/e2e/LogText.h"
#include "tests/e2e/ServerUnderTest.h"

namespace {

struct TStartCase {
  const char* Name;
  std::string SysOptionLines, DoorlockOptionLines, MoreSections;
  std::string Says;  // on stderr and in the log
  bool Starts = true;
};

TEST(StartupReport, OptionMistakesAreToldAndAWrongPortStopsStartUp) {
  const TStartCase cases[] = {
      {"misspelled section", "", "", "[DoorlockOptions]\nDelayMinutes=5\n",
       "unknown section [DoorlockOptions]; its settings are ignored"},
      {"misspelled key", "", "DelayMinute=5\n", "",
       "unknown key DelayMinute in [DoorlockOption]; it is ignored"},
      {"unparsable value", "", "DelayMinutes=abc\n", "",
       "DelayMinutes=abc is not a whole number; the default 0 applies"},
      {"allow-list in a second [SysOption]", "", "",
       "[SysOption]\nAllowedPeers=127.0.0.1\n",
       "section [SysOption] is given a second time (first on line 1); only "
       "the first would be read: merge the two",
       false},
  };
  for (const TStartCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TServerSetup setup;
    setup.SysOptionLines = c.SysOptionLines;
    setup.DoorlockOptionLines = c.DoorlockOptionLines;
    setup.MoreSections = c.MoreSections;
    TServerUnderTest server(setup);
    if (c.Starts) {
      ASSERT_TRUE(server.Start());
      EXPECT_EQ(server.Stop(), 0);
    } else {
      server.Launch();
      EXPECT_EQ(server.WaitForExit(), 1);
    }
    EXPECT_NE(server.Stderr().find(c.Says), std::string::npos)
        << server.Stderr();
    EXPECT_NE(server.Log().find(c.Says), std::string::npos) << server.Log();
  }
}

TEST(StartupReport, AListeningPortOutsideTheRangeStopsStartUpNamingTheKey) {
  for (const int port : {0, 70000, 113237}) {
    SCOPED_TRACE(port);
    TServerSetup setup;
    setup.PortKey = "ScanPortNo";  // the free port goes to an unused key
    setup.SysOptionLines = "DoorlockPortNo=" + std::to_string(port) + "\n";
    TServerUnderTest server(setup);
    server.Launch();
    EXPECT_EQ(server.WaitForExit(), 1);
    EXPECT_NE(server.Stderr().find("DoorlockPortNo=" + std::to_string(port) +
                                   " is not a port from 1 to 65535"),
              std::string::npos)
        << server.Stderr();
  }
}

}  // namespace
