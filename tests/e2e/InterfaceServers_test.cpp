// The police and member card roles as another build plays them: a program
// that installs its provider or device and calls RunServer, run headless
// with the real listener, spoken to over TCP.
#include <gtest/gtest.h>

#include "tests/support/LogText.h"
#include "tests/support/ServerUnderTest.h"

namespace {

const std::string kNul(1, '\0');

TServerSetup SetupFor(const char* program, const char* portKey) {
  TServerSetup setup;
  setup.Program = program;
  setup.PortKey = portKey;
  setup.CopyEncoderLibrary = false;  // these roles drive no encoder
  return setup;
}

TEST(InterfaceServers, PoliceBuildWithoutAllowedPeersRefusesToStart) {
  TServerUnderTest server(SetupFor("tests/police-test-server", "PolicePortNo"));
  server.Launch();
  EXPECT_EQ(server.WaitForExit(), 1);
  const std::string error = server.Stderr();
  EXPECT_NE(error.find("AllowedPeers is not set"), std::string::npos) << error;
  EXPECT_NE(error.find("section Security"), std::string::npos) << error;
  EXPECT_NE(server.Log().find("AllowedPeers is not set"), std::string::npos);
}

TEST(InterfaceServers, PoliceBuildAnswersEveryAllowedConnectionWithItsGuest) {
  TServerSetup setup = SetupFor("tests/police-test-server", "PolicePortNo");
  setup.SysOptionLines = "AllowedPeers=127.0.0.1\n";
  TServerUnderTest server(setup);
  ASSERT_TRUE(server.Start());
  EXPECT_NE(server.Stdout().find("公安接口监听服务器已经启动..."),
            std::string::npos);

  const std::string expected =
      "<PoliceResponse><Guest><RoomNo>0808</RoomNo><EnterTime>"
      "2026-12-15 14:00:00</EnterTime><IdCardTypeID>11</IdCardTypeID>"
      "<IdCardNo>110101199001011234</IdCardNo><Name>A&amp;B &lt;C&gt;</Name>"
      "<Nationality>CHN</Nationality><GenderID>1</GenderID><SalutationID>2"
      "</SalutationID><CountryCode>156</CountryCode><ProvinceCode>11"
      "</ProvinceCode><Address>北京市</Address><Birthday>1990-01-01"
      "</Birthday></Guest></PoliceResponse>" + kNul;
  for (const std::string& request : {std::string("<Query/>"), std::string()})
    EXPECT_EQ(server.Send(request + kNul).Bytes, expected) << request;

  EXPECT_EQ(server.Stop(), 0);
  EXPECT_TRUE(ContainsInOrder(server.Log(),
                              {"收到消息: \r\n<Query/>", "返回结果: \r\n"}));
}

TEST(InterfaceServers, MemberBuildWritesAndReadsCards) {
  TServerUnderTest server(SetupFor("tests/member-test-server", "MemberPortNo"));
  ASSERT_TRUE(server.Start());
  EXPECT_NE(server.Stdout().find("会员卡接口监听服务器已经启动..."),
            std::string::npos);

  EXPECT_EQ(server
                .Send("<R type=\"WriteMemberCard\"><a/><b>C-7</b><c/><d/><e/>"
                      "<f>11</f></R>" + kNul)
                .Bytes,
            "<DoorResponse><RequestID></RequestID><ResultCode>200</ResultCode>"
            "<ResultMessage>写卡成功</ResultMessage><CardNo>C-7</CardNo>"
            "<ExpireDate></ExpireDate><GuestName></GuestName><Score></Score>"
            "<Password></Password></DoorResponse>" + kNul);
  EXPECT_EQ(server.Send("<R type=\"ReadMemberCard\"><a/><b>1</b></R>" + kNul)
                .Bytes,
            "<DoorResponse><RequestID></RequestID><ResultCode>200</ResultCode>"
            "<ResultMessage>读卡成功</ResultMessage><CardNo>8800AB12</CardNo>"
            "<ExpireDate>2027-12-31</ExpireDate><GuestName>李四 &amp; 王五"
            "</GuestName><Score>120</Score><Password>pw</Password>"
            "</DoorResponse>" + kNul);
  // A malformed request gets no reply, and the server goes on serving.
  const TWireReply malformed =
      server.Send("<R type=\"ReadMemberCard\"><a/><b>one</b></R>" + kNul);
  EXPECT_TRUE(malformed.Connected);
  EXPECT_EQ(malformed.Bytes, "");
  EXPECT_FALSE(malformed.TimedOut);
  EXPECT_NE(server.Send("<R type=\"ReadMemberCard\"><a/><b>0</b></R>" + kNul)
                .Bytes.find("<ResultCode>200</ResultCode>"),
            std::string::npos);

  EXPECT_EQ(server.Stop(), 0);
  EXPECT_TRUE(ContainsInOrder(server.Log(), {"写卡成功,卡号为:C-7",
                                             "读卡成功，卡号为：8800AB12"}));
}

}  // namespace
