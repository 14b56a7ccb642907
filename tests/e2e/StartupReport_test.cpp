// What a server says at start-up, on standard error (the journal) and in the
// log: the set-up mistakes in Option.ini, and whether it starts at all.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <utility>
#include <vector>

#include "base/DateTime.h"
#include "base/LogFile.h"

#include "tests/support/LogText.h"
#include "tests/support/ServerUnderTest.h"

namespace {

// The three text fields are fed into a TServerSetup, and Says is searched for as a substring, so a
// row may give just the telling part of a message. Starts chooses between a server that must come
// up and one that must end by itself. Rows that leave it out keep true, which makes the mistake a
// warning only.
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
      {"a bound outside its range", "RequestTimeoutSeconds=0\n", "", "",
       "line 3: RequestTimeoutSeconds=0 is outside 1 to 86400 (a second to a "
       "day); the default 30 applies"},
      {"a line without =", "", "EncoderTimeoutSeconds 10\n", "",
       "\"EncoderTimeoutSeconds 10\" has no \"=\"; the line is ignored"},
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
    // A server that should run is started and then stopped, and a clean stop gives status 0. One
    // that refuses its settings never becomes ready, so it is only launched and its own exit with
    // status 1 is awaited.
    if (c.Starts) {
      ASSERT_TRUE(server.Start());
      EXPECT_EQ(server.Stop(), 0);
    } else {
      server.Launch();
      EXPECT_EQ(server.WaitForExit(), 1);
    }
    // Both texts are read after the process has ended, so no line can still be on its way. The
    // same words must stand in both places.
    EXPECT_NE(server.Stderr().find(c.Says), std::string::npos)
        << server.Stderr();
    EXPECT_NE(server.Log().find(c.Says), std::string::npos) << server.Log();
  }
}

TEST(StartupReport, AListeningPortOutsideTheRangeStopsStartUpNamingTheKey) {
  // 0 would let the system pick any port when bound. 70000 and 113237 do not fit in 16 bits: cut
  // down they would be 4464 and 47701, both usable ports, so the range has to be checked before
  // the number is narrowed.
  for (const int port : {0, 70000, 113237}) {
    SCOPED_TRACE(port);
    TServerSetup setup;
    setup.PortKey = "ScanPortNo";  // the free port goes to an unused key
    setup.SysOptionLines = "DoorlockPortNo=" + std::to_string(port) + "\n";
    TServerUnderTest server(setup);
    server.Launch();
    EXPECT_EQ(server.WaitForExit(), 1);
    // The message must show the number as it was configured, 70000 and not 4464, so that the
    // reader can find it in the settings.
    EXPECT_NE(server.Stderr().find("DoorlockPortNo=" + std::to_string(port) +
                                   " is not a port from 1 to 65535"),
              std::string::npos)
        << server.Stderr();
  }
}

}  // namespace

namespace {

// The match is exact and case-sensitive. An empty piece is found in any text, so an expected
// string must not be empty.
bool Has(const std::string& text, const std::string& piece) {
  return text.find(piece) != std::string::npos;
}

}  // namespace

TEST(StartupReport, TheSummaryNamesVersionPortSimulatedEncoderStoreAndLog) {
  TServerSetup setup;
  setup.CopyClientDb = true;
  // The port is picked before the server exists because it goes both into the settings and into
  // the metrics line expected below.
  const int metricsPort = FreePort();
  setup.SysOptionLines =
      "MetricsAddress=127.0.0.1:" + std::to_string(metricsPort) + "\n";
  TServerUnderTest server(setup);
  ASSERT_TRUE(server.Start());
  // The stop comes before the texts are read, since the last expected line is written only when
  // the server ends.
  EXPECT_EQ(server.Stop(), 0);
  const std::string dir = server.Dir().Dir();
  const std::string program = DoorlockServerProgram();
  // These are pieces of lines, not whole lines. Dir() ends in a slash, so file names are appended
  // to it directly. In the first entry the adjacent literals join before the + is applied, which
  // puts the version between a blank and a comma.
  const std::string expected[] = {
      program + " " LOCKBRIDGE_VERSION ", ",
      "PMS port " + std::to_string(server.Port()) + " (DoorlockPortNo)",
      "encoder library: " + dir + "libICDLL.so (SIMULATED ENCODER",
      "encoder port COM1: opened",
      "store: Client.db " + dir + "Client.db: writable",
      "log: " + server.LogPath() + ": writable",
      "metrics: http://127.0.0.1:" + std::to_string(metricsPort) + "/metrics",
      // And the stop, beside them.
      "stopped by SIGTERM, PMS port " + std::to_string(server.Port()) +
          " (DoorlockPortNo)",
  };
  for (const std::string& line : expected) {
    // On standard error every expected piece must follow the program's name and a colon. In the
    // log only the piece itself is looked for.
    EXPECT_TRUE(Has(server.Stderr(), program + ": " + line)) << server.Stderr();
    EXPECT_TRUE(Has(server.Log(), line)) << line;
  }
  // The listener's own stop line comes first, in the log as in the memo.
  EXPECT_TRUE(ContainsInOrder(server.Log(), {"接口监听服务器已经停止。",
                                             "stopped by SIGTERM"}));
}

// Root writes through permissions, so "cannot be written" is a file marked
// read-only here, which the log and the settings honour even for root.
TEST(StartupReport, AnUnwritableLogAndClientDbAreToldAndTheServerStillRuns) {
  TServerSetup setup;
  setup.CopyClientDb = true;
  TServerUnderTest server(setup);
  const std::string logPath =
      LogFileNameFor(server.Dir().Dir(), Now());
  // The file has to exist before it can be marked read-only, and both marks have to be set before
  // Start, because start-up is when the server reports on them.
  WriteWholeFile(logPath, "");
  ASSERT_EQ(chmod(logPath.c_str(), 0444), 0);
  ASSERT_EQ(chmod(server.ClientDbPath().c_str(), 0444), 0);
  ASSERT_TRUE(server.Start());
  // The request ends in a zero byte. It is added as a separate character because a string built
  // from a literal stops at the first zero and would lose it.
  EXPECT_TRUE(server.Send(std::string("<DoorRequest type=\"ReadCard\"/>") + '\0')
                  .Connected);
  EXPECT_EQ(server.Stop(), 0);
  EXPECT_TRUE(Has(server.Stderr(), "log: " + logPath + ": NOT WRITABLE, " +
                                       logPath + " is marked read-only"))
      << server.Stderr();
  EXPECT_TRUE(Has(server.Stderr(), "Client.db: NOT WRITABLE, " +
                                       server.ClientDbPath() +
                                       " is marked read-only"))
      << server.Stderr();
}

// As a service account finds a program folder it does not own: the folder
// is root's and the server runs as "nobody", who may read it but not write
// it. No log can be made and Client.db opens for reading only; the server
// says so and runs.
TEST(StartupReport, AFolderTheServiceAccountCannotWriteIsToldAndTheServerRuns) {
  TServerSetup setup;
  setup.CopyClientDb = true;
  setup.RunAsUser = "nobody";
  TServerUnderTest server(setup);
  // File("") gives the folder with its closing slash. The messages name it without one, so the
  // last character is dropped: "/tmp/a/" becomes "/tmp/a".
  const std::string folder = server.Dir().File("");
  const std::string folderName = folder.substr(0, folder.size() - 1);
  // With 0755 the other accounts may enter the folder and read in it, but only its owner may
  // create files there.
  ASSERT_EQ(chmod(folderName.c_str(), 0755), 0);
  ASSERT_TRUE(server.Start());
  // A result code in the reply shows that the request was handled to its end, not merely that the
  // connection was accepted.
  EXPECT_NE(server.Send(std::string("<DoorRequest type=\"ReadCard\"/>") + '\0')
                .Bytes.find("<ResultCode>"),
            std::string::npos);
  EXPECT_EQ(server.Stop(), 0);
  // Both reports share this middle part. What follows it differs, as each names what is lost: the
  // log entries, or the room times and records.
  const std::string cannot =
      ": NOT WRITABLE, the folder " + folderName +
      " is not writable: Permission denied; ";
  EXPECT_TRUE(Has(server.Stderr(), "log: " + server.LogPath() + cannot +
                                       "nothing is logged"))
      << server.Stderr();
  EXPECT_TRUE(Has(server.Stderr(), "store: Client.db " +
                                       server.ClientDbPath() + cannot +
                                       "room times and records cannot be "
                                       "stored"))
      << server.Stderr();
  // The server must not have managed to create the log after saying that it could not.
  EXPECT_FALSE(std::filesystem::exists(server.LogPath()));
}

TEST(StartupReport, APoliceBuildReportsNoEncoder) {
  TServerSetup setup;
  setup.Program = "tests/police-test-server";
  setup.PortKey = "PolicePortNo";
  setup.SysOptionLines = "AllowedPeers=127.0.0.1\n";
  TServerUnderTest server(setup);
  ASSERT_TRUE(server.Start());
  EXPECT_EQ(server.Stop(), 0);
  EXPECT_TRUE(Has(server.Stderr(), "police-test-server: PMS port " +
                                       std::to_string(server.Port()) +
                                       " (PolicePortNo)"))
      << server.Stderr();
  // The word may not occur anywhere on standard error, so a summary line that merely said there is
  // no encoder would fail here too.
  EXPECT_FALSE(Has(server.Stderr(), "encoder")) << server.Stderr();
}

// A FIFO in the log's place would hang the open that every entry makes; a
// link would drop every entry. Either way start-up goes on, and the log's
// line says what will happen, because it is that same open.
TEST(StartupReport, AFifoOrALinkAsTheLogIsToldAndNeverHangsStartUp) {
  // Plant puts the obstacle at the log's path before the server starts. It is given the link's
  // target in both cases, though only the link uses it. Kind is the end of the expected message.
  struct TCase {
    const char* Name;
    std::function<void(const std::string& logPath, const std::string& target)> Plant;
    std::string Kind;
  };
  const TCase cases[] = {
      {"FIFO",
       [](const std::string& logPath, const std::string&) {
         ASSERT_EQ(mkfifo(logPath.c_str(), 0600), 0);
       },
       "a FIFO"},
      {"link",
       [](const std::string& logPath, const std::string& target) {
         std::filesystem::create_symlink(target, logPath);
       },
       "a symbolic link, which is never followed"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TTempDir outside;
    // The target is only named, never created, so the link dangles. If the server wrote through
    // it, the file would appear, and the last check of the loop looks for that.
    const std::string target = outside.File("elsewhere.LOG");
    TServerUnderTest server;
    const std::string logPath = LogFileNameFor(server.Dir().Dir(), Now());
    c.Plant(logPath, target);
    ASSERT_TRUE(server.Start());
    // The closing tag shows that a whole reply came back, so handling the request did not block on
    // the FIFO either.
    EXPECT_NE(server.Send(std::string("<DoorRequest type=\"ReadCard\"/>") + '\0')
                  .Bytes.find("</DoorResponse>"),
              std::string::npos);
    EXPECT_EQ(server.Stop(), 0);
    EXPECT_TRUE(Has(server.Stderr(), "log: " + logPath + ": NOT WRITABLE, " +
                                         logPath + " is not a regular file but " +
                                         c.Kind))
        << server.Stderr();
    EXPECT_FALSE(std::filesystem::exists(target));
  }
}

TEST(StartupReport, AFifoOrALinkAsOptionIniStopsStartUpNamingIt) {
  TTempDir outside;
  const std::string target = outside.File("other.ini");
  // The target holds usable settings. The refusal must therefore come from the link itself and not
  // from what it leads to.
  WriteWholeFile(target, "[SysOption]\nAllowedPeers=127.0.0.1\n");
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"a FIFO", ""}, {"a symbolic link, which is never followed", target}};
  for (const auto& [kind, linkTarget] : cases) {
    SCOPED_TRACE(kind);
    TServerSetup setup;
    // The setup must leave Option.ini unwritten: mkfifo and create_symlink both fail when the name
    // is already taken.
    setup.WriteOptionIni = false;
    TServerUnderTest server(setup);
    const std::string optionIni = server.ConfigDir() + "Option.ini";
    // An empty target marks the FIFO case, as a FIFO leads nowhere.
    if (linkTarget.empty())
      ASSERT_EQ(mkfifo(optionIni.c_str(), 0600), 0);
    else
      std::filesystem::create_symlink(linkTarget, optionIni);
    server.Launch();
    EXPECT_EQ(server.WaitForExit(), 1);
    EXPECT_TRUE(Has(server.Stderr(), optionIni + " is not a regular file but " +
                                         kind + "; it is left alone; the "
                                         "settings cannot be read"))
        << server.Stderr();
  }
}
