/*
 * Writes small Option.ini texts into a scratch directory and reads them in two ways.
 * LoadFiasSettings gives the settings or throws EConfigError, while CheckFiasOptionFile gives a
 * list of findings with their line numbers. The fixture's helpers rewrite the same file on each
 * call, so one test can load several texts in turn. The tests of findings compare the whole list,
 * so an extra or misplaced finding fails them just as a missing one does.
 */
#include "fias/FiasSettings.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/Errors.h"
#include "tests/support/TempDir.h"

namespace {

class FiasSettingsFile : public ::testing::Test {
 protected:
  TFiasSettings Load(const std::string& lines) {
    WriteWholeFile(Dir.File("Option.ini"), lines);
    // The directory goes in beside the file because a relative RoomTable comes back joined to it.
    return LoadFiasSettings(Dir.File("Option.ini"), Dir.Dir());
  }
  // The message of the setting error, empty when there is none.
  std::string ErrorOf(const std::string& lines) {
    // Only EConfigError is caught; another exception leaves the helper and fails the test. A text
    // that loads gives "", in which no key name can be found, so a bad value that is accepted
    // shows up as a failure.
    try {
      Load(lines);
      return "";
    } catch (const EConfigError& e) {
      return e.what();
    }
  }
  TTempDir Dir;
};

// The least [Fias] section that loads: leaving out either key is an error. It ends inside the
// section and with a line break, so lines appended to it are read as [Fias] keys.
const std::string kLink = "[Fias]\nPmsHost=10.1.1.1\nPmsPort=5010\n";

TEST_F(FiasSettingsFile, DefaultsSendEveryCoderToTheLocalLockbridge) {
  const TFiasSettings s = Load("[SysOption]\nDoorlockPortNo=9000\n" + kLink);
  EXPECT_EQ(s.PmsHost, "10.1.1.1");
  EXPECT_EQ(s.PmsPort, 5010);
  EXPECT_EQ(s.CodePage, "UTF-8");
  EXPECT_EQ(s.CheckOutHour, 12);
  EXPECT_EQ(s.CheckOutMinute, 0);
  EXPECT_EQ(s.Building, "1");
  EXPECT_EQ(s.RoomDigits, 2);
  EXPECT_EQ(s.RoomTable, "");
  EXPECT_FALSE(s.EraseOnCheckOut);
  TCoderEndpoint endpoint;
  ASSERT_TRUE(s.EndpointOf("7", endpoint));
  EXPECT_EQ(endpoint.Text(), "127.0.0.1:9000");
}

TEST_F(FiasSettingsFile, ReadsEveryKey) {
  // The KeyCoders line has blanks around its first "=" and its first comma, and a bracketed IPv6
  // address whose own colons must not be taken for the one before the port.
  const TFiasSettings s = Load(
      kLink +
      "KeyCoders = 1=127.0.0.1:8886, 2=[::1]:8887 ,3=localhost:8888\n"
      "CodePage=GBK\nCheckOutTime=11:30\nBuilding=2\nRoomDigits=3\n"
      "RoomTable=rooms.csv\nEraseOnCheckOut=1\nMetricsAddress=[::1]:9809\n");
  TCoderEndpoint endpoint;
  ASSERT_TRUE(s.EndpointOf("2", endpoint));
  EXPECT_EQ(endpoint.Text(), "[::1]:8887");
  ASSERT_TRUE(s.EndpointOf("3", endpoint));
  EXPECT_EQ(endpoint.Text(), "127.0.0.1:8888");
  EXPECT_FALSE(s.EndpointOf("4", endpoint)) << "a map names every coder";
  EXPECT_EQ(s.CodePage, "GBK");
  EXPECT_EQ(s.CheckOutHour, 11);
  EXPECT_EQ(s.CheckOutMinute, 30);
  EXPECT_EQ(s.Building, "2");
  EXPECT_EQ(s.RoomDigits, 3);
  EXPECT_EQ(s.RoomTable, Dir.File("rooms.csv"));
  EXPECT_TRUE(s.EraseOnCheckOut);
  EXPECT_EQ(s.MetricsAddress, "[::1]:9809");
}

TEST_F(FiasSettingsFile, AMalformedSettingIsNamed) {
  const struct {
    const char* Lines;
    const char* Named;
  } kCases[] = {
      {"[Fias]\nPmsPort=5010\n", "[Fias] PmsHost"},
      {"[Fias]\nPmsHost=pms\n", "[Fias] PmsPort"},
      {"[Fias]\nPmsHost=pms\nPmsPort=70000\n", "[Fias] PmsPort"},
      {"[Fias]\nPmsHost=pms\nPmsPort=50x\n", "[Fias] PmsPort"},
      {"KeyCoders=1=pmshost:8886\n", "[Fias] KeyCoders"},
      {"KeyCoders=1=127.0.0.1\n", "[Fias] KeyCoders"},
      {"KeyCoders=1=127.0.0.1:0\n", "[Fias] KeyCoders"},
      {"KeyCoders=1=127.0.0.1:1,1=127.0.0.1:2\n", "[Fias] KeyCoders"},
      {"KeyCoders=127.0.0.1:1\n", "[Fias] KeyCoders"},
      {"KeyCoders=1=127.0.0.1:1,,\n", "[Fias] KeyCoders"},
      {"CheckOutTime=12\n", "[Fias] CheckOutTime"},
      {"CheckOutTime=24:00\n", "[Fias] CheckOutTime"},
      {"RoomDigits=4\n", "[Fias] RoomDigits"},
      {"EraseOnCheckOut=yes\n", "[Fias] EraseOnCheckOut"},
      {"MetricsAddress=9809\n", "[Fias] MetricsAddress"},
      {"MetricsAddress=monitor.local:9809\n", "[Fias] MetricsAddress"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.Lines);
    // A case that opens with "[" is a whole file of its own, needed to leave out or spoil the link
    // keys. The others follow a valid link, so the line under test is the one thing wrong.
    const std::string lines =
        c.Lines[0] == '[' ? std::string(c.Lines) : kLink + c.Lines;
    EXPECT_NE(ErrorOf(lines).find(c.Named), std::string::npos)
        << ErrorOf(lines);
  }
}

TEST_F(FiasSettingsFile, UnknownKeysAndSectionsAreToldWithTheirLine) {
  WriteWholeFile(Dir.File("Option.ini"),
                 "[SysOption]\nDoorlockPortNo=8886\nNoSuchLockbridgeKey=1\n" +
                     kLink +
                     "RoomDigit=3\nRoomDigits=2\nroomdigits=3\n[Fiass]\n");
  std::vector<std::string> texts;
  for (const TOptionFinding& finding :
       CheckFiasOptionFile(Dir.File("Option.ini")))
    texts.push_back(finding.Text);
  const std::vector<std::string> expected = {
      "Option.ini line 7: unknown key RoomDigit in [Fias]; it is ignored",
      "Option.ini line 9: RoomDigits is given a second time in [Fias] (first "
      "on line 8); the first one applies",
      "Option.ini line 10: unknown section [Fiass]; its settings are ignored",
  };
  EXPECT_EQ(texts, expected) << "lockbridge's own keys are lockbridge's to check";
}

}  // namespace

namespace {

// The gateway's bounded keys are checked from the same options table as
// lockbridge's, with their line: a value it cannot use stops its start-up.
TEST_F(FiasSettingsFile, BoundedValuesOutOfRangeStopStartUpWithTheirLine) {
  WriteWholeFile(Dir.File("Option.ini"),
                 "[SysOption]\nRequestTimeoutSeconds=0\n[Fias]\nPmsHost=pms\n"
                 "PmsPort=0\nRoomDigits=4\nEraseOnCheckOut=2\n");
  std::vector<std::string> texts;
  for (const TOptionFinding& finding :
       CheckFiasOptionFile(Dir.File("Option.ini"))) {
    texts.push_back(finding.Text);
    EXPECT_TRUE(finding.StopsStartUp) << finding.Text;
  }
  const std::vector<std::string> expected = {
      "Option.ini line 5: PmsPort=0 is not a port from 1 to 65535; "
      "lockbridge-fias does not start",
      "Option.ini line 6: RoomDigits=4 is outside 0 to 3 (digits of the room "
      "number); lockbridge-fias does not start",
      "Option.ini line 7: EraseOnCheckOut=2 is neither 0 nor 1; "
      "lockbridge-fias does not start",
  };
  EXPECT_EQ(texts, expected) << "lockbridge's own keys are lockbridge's to check";
}

}  // namespace
