/*
 * Checks how settings are read from an ini file, replaced by defaults where they are missing or
 * out of range, and written back, and how the kinds of interface map to titles, log lines and
 * ports. The tests that read a file build a TSysOption on a path in a fresh folder and then call
 * Load, because the constructor alone reads nothing. The fields are plain data that a test may
 * change before Save writes them to the same path.
 */
#include "base/SysOption.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "admin/AdminPassword.h"
#include "base/Errors.h"
#include "base/IniFile.h"
#include "base/InterfaceKind.h"
#include "tests/support/TempDir.h"

namespace fs = std::filesystem;

TEST(SysOption, MissingFileGivesDefaultsAndIsNotCreated) {
  TTempDir dir;
  TSysOption options(dir.File("Option.ini"));
  EXPECT_EQ(0, options.DoorlockPortNo);  // nothing before Load
  options.Load();
  // Without a file Password holds the initial password itself, not a hash of it.
  EXPECT_EQ("mirtel", InitialAdminPassword());
  EXPECT_EQ(InitialAdminPassword(), options.Password);
  EXPECT_EQ(8886, options.DoorlockPortNo);
  EXPECT_EQ(8885, options.PolicePortNo);
  EXPECT_EQ(8883, options.MemberPortNo);
  EXPECT_EQ(8881, options.ScanPortNo);
  EXPECT_EQ(0, options.DelayMinutes);
  EXPECT_EQ(0, options.DelayMinutes2);
  EXPECT_FALSE(options.UseNativeDoorlockDb);
  EXPECT_FALSE(options.SaveDoorlockRecord);
  EXPECT_FALSE(fs::exists(dir.File("Option.ini")));
}

// A port that is not a number falls back to 8886, but a number is kept even when no port can have
// it, as -1 shows. The flag is read as a number too: 2 counts as true, while the word "true" is no
// number and leaves the default, false.
TEST(SysOption, LoadReadsValuesByTheIniRules) {
  struct Case {
    const char* file;
    int doorlockPort;
    bool useNativeDb;
  } cases[] = {
      {"[SysOption]\nDoorlockPortNo=0x22B6\n", 8886, false},
      {"[SysOption]\nDoorlockPortNo=abc\n", 8886, false},
      {"[SysOption]\nDoorlockPortNo=-1\n", -1, false},  // used as read
      {"[DoorlockOption]\nUseNativeDoorlockDb=2\n", 8886, true},
      {"[DoorlockOption]\nUseNativeDoorlockDb=true\n", 8886, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    TTempDir dir;
    WriteWholeFile(dir.File("Option.ini"), c.file);
    TSysOption options(dir.File("Option.ini"));
    options.Load();
    EXPECT_EQ(c.doorlockPort, options.DoorlockPortNo);
    EXPECT_EQ(c.useNativeDb, options.UseNativeDoorlockDb);
  }
}

// Beyond a week either way a card's times would leave the calendar (or the
// numbers they are counted in): the default applies, as start-up warns.
TEST(SysOption, MinuteSettingsOutsideAWeekEitherWayGiveTheDefault) {
  // A week is 7 * 24 * 60 = 10080 minutes, and the bound itself is still accepted on both sides:
  // 10080 stays, 10081 becomes 0. The 32-bit extremes are here because -2147483648 has no positive
  // counterpart in an int, so a range check must not negate it first.
  struct Case {
    const char* value;
    int minutes;
  } cases[] = {
      {"10080", 10080},     {"-10080", -10080}, {"10081", 0},
      {"-10081", 0},        {"2147483647", 0},  {"-2147483648", 0},
      {"0x7fffffff", 0},    {"30", 30},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    TTempDir dir;
    WriteWholeFile(dir.File("Option.ini"),
                   std::string("[DoorlockOption]\nDelayMinutes=") + c.value +
                       "\nDelayMinutes2=" + c.value + "\n");
    TSysOption options(dir.File("Option.ini"));
    options.Load();
    EXPECT_EQ(c.minutes, options.DelayMinutes);
    EXPECT_EQ(c.minutes, options.DelayMinutes2);
  }
}

// The listener's bounds outside their range: the default applies, the one
// start-up's warning names (a deadline beyond a day would not fit in its
// milliseconds; 0 would refuse every connection or close it at once).
TEST(SysOption, ListenerBoundsOutsideTheirRangeGiveTheDefault) {
  // Both ends of the timeout's range are tried: 86400 seconds, one day, is kept, while 86401 and 0
  // give 30.
  struct Case {
    const char* lines;
    int timeout, perPeer, total;
  } cases[] = {
      {"RequestTimeoutSeconds=0\nMaxConnectionsPerPeer=0\nMaxConnections=-1\n",
       30, 256, 2048},
      {"RequestTimeoutSeconds=86401\n", 30, 256, 2048},
      {"RequestTimeoutSeconds=86400\nMaxConnectionsPerPeer=1\n"
       "MaxConnections=100000\n",
       86400, 1, 100000},
      {"RequestTimeoutSeconds=x\n", 30, 256, 2048},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lines);
    TTempDir dir;
    // A row holds just the lines below the section header; a key it leaves out is absent from the
    // file, so its expected value is the default as well.
    WriteWholeFile(dir.File("Option.ini"), std::string("[SysOption]\n") + c.lines);
    TSysOption options(dir.File("Option.ini"));
    options.Load();
    EXPECT_EQ(c.timeout, options.RequestTimeoutSeconds);
    EXPECT_EQ(c.perPeer, options.MaxConnectionsPerPeer);
    EXPECT_EQ(c.total, options.MaxConnections);
  }
}

TEST(SysOption, SaveWritesAllNineKeysAndKeepsTheDoorlockOnes) {
  TTempDir dir;
  const std::string path = dir.File("Option.ini");
  // PortName and DoorlockType are no fields of TSysOption, yet Save must keep them, their order
  // and the CRLF line ends.
  WriteWholeFile(path, "[DoorlockOption]\r\nPortName=COM3\r\nDoorlockType=IC\r\n");
  TSysOption options(path);
  options.Load();
  options.Password = HashAdminPassword("new");
  options.DelayMinutes2 = 15;
  options.SaveDoorlockRecord = true;
  options.Save();

  // Missing keys are added at the end of the section already there, and the new section follows
  // after a blank line. Flags are written as 0 and 1, the form Load reads back. The timeout and
  // the two connection bounds are not among the keys written.
  EXPECT_EQ("[DoorlockOption]\r\n"
            "PortName=COM3\r\n"
            "DoorlockType=IC\r\n"
            "DelayMinutes=0\r\n"
            "DelayMinutes2=15\r\n"
            "UseNativeDoorlockDb=0\r\n"
            "SaveDoorlockRecord=1\r\n"
            "\r\n"
            "[SysOption]\r\n"
            "Password=" + options.Password + "\r\n"
            "DoorlockPortNo=8886\r\n"
            "PolicePortNo=8885\r\n"
            "MemberPortNo=8883\r\n"
            "ScanPortNo=8881\r\n",
            ReadWholeFile(path));
  // A second object is used so that the values can only have come from the file.
  TSysOption reloaded(path);
  reloaded.Load();
  EXPECT_TRUE(VerifyAdminPassword(reloaded.Password, "new"));
  EXPECT_EQ(15, reloaded.DelayMinutes2);
  EXPECT_TRUE(reloaded.SaveDoorlockRecord);
}

TEST(SysOption, SaveIntoReadOnlyFileThrowsAndChangesNothing) {
  TTempDir dir;
  const std::string path = dir.File("Option.ini");
  const std::string original = "[SysOption]\nPassword=old\n";
  WriteWholeFile(path, original);
  // The folder stays writable, so replacing the file by a rename would still succeed; Save has to
  // respect the file's own mode.
  ASSERT_EQ(0, chmod(path.c_str(), 0444));
  TSysOption options(path);
  options.Load();
  options.Password = "new";
  try {
    options.Save();
    FAIL() << "no error";
  } catch (const EIniFileException& e) {
    EXPECT_EQ("Unable to write to " + path, e.what());
  }
  EXPECT_EQ(original, ReadWholeFile(path));
}

TEST(InterfaceKind, TitlesLinesAndPortsPerKind) {
  // No file is read here: the ports are set by hand to three different numbers, so that a mix-up
  // of kinds shows. An unknown kind gives an empty title or port 0, not an error.
  TSysOption options("unused");
  options.DoorlockPortNo = 1, options.PolicePortNo = 2, options.MemberPortNo = 3;
  EXPECT_EQ("TaviroQuenta门锁接口", InterfaceTitle(kDoorlockInterface));
  EXPECT_EQ("TaviroQuenta公安接口", InterfaceTitle(kPoliceInterface));
  EXPECT_EQ("TaviroQuenta会员卡接口", InterfaceTitle(kMemberInterface));
  EXPECT_EQ("", InterfaceTitle(0));
  EXPECT_EQ("门锁接口监听服务器已经启动...", ListenerStartedLine(1));
  EXPECT_EQ("公安接口监听服务器已经启动...", ListenerStartedLine(2));
  EXPECT_EQ("会员卡接口监听服务器已经启动...", ListenerStartedLine(3));
  EXPECT_EQ("接口监听服务器已经停止。", ListenerStoppedLine());
  EXPECT_EQ(1, ListenerPortFor(options, kDoorlockInterface));
  EXPECT_EQ(2, ListenerPortFor(options, kPoliceInterface));
  EXPECT_EQ(3, ListenerPortFor(options, kMemberInterface));
  EXPECT_EQ(0, ListenerPortFor(options, 4));
}
