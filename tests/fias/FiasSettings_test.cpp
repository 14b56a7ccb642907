#include "fias/FiasSettings.h"

#include <gtest/gtest.h>

#include "core/Errors.h"
#include "tests/support/TempDir.h"

namespace {

class FiasSettingsFile : public ::testing::Test {
 protected:
  TFiasSettings Load(const std::string& lines) {
    WriteWholeFile(Dir.File("Option.ini"), lines);
    return LoadFiasSettings(Dir.File("Option.ini"), Dir.Dir());
  }
  // The message of the setting error, empty when there is none.
  std::string ErrorOf(const std::string& lines) {
    try {
      Load(lines);
      return "";
    } catch (const EConfigError& e) {
      return e.what();
    }
  }
  TTempDir Dir;
};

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
    const std::string lines =
        c.Lines[0] == '[' ? std::string(c.Lines) : kLink + c.Lines;
    EXPECT_NE(ErrorOf(lines).find(c.Named), std::string::npos)
        << ErrorOf(lines);
  }
}

}  // namespace
