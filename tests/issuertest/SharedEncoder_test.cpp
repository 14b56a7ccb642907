// issuertest and a running lockbridge on the same simulated encoder: a card
// written by issuertest's code is read by the server over TCP, and a card
// the server erases reads as a new card in issuertest.
#include <gtest/gtest.h>

#include <cstdlib>

#include "base/DateTime.h"
#include "encoder/IcDll.h"
#include "issuertest/CardIssuer.h"
#include "tests/support/ServerUnderTest.h"
#include "tests/support/TempDir.h"

namespace {

TEST(SharedEncoder, CardWrittenByIssuertestIsReadByTheServer) {
  TServerUnderTest server;  // opens COM1, the encoder's port 0
  ASSERT_EQ(server.EncoderSim({"put"}).ExitCode, 0);
  ASSERT_TRUE(server.Start());

  // This process is issuertest on the same encoder: the server's state
  // directory, and port 0 from info.ini.
  const std::string stateDir = server.Dir().File("encoder-state") + "/";
  setenv("ICDLL_SIM_DIR", stateDir.c_str(), 1);
  std::string error;
  ASSERT_TRUE(LoadIcDll(LOCKBRIDGE_BUILD_DIR "/", error)) << error;
  TTempDir work;
  WriteWholeFile(work.File("info.ini"), "[sys]\nport=0\n");
  TCardIssuer issuer(work.File("info.ini"));
  ASSERT_EQ(issuer.OpenPort(), "");

  TIssuerFields fields;
  fields.Building = "3";
  fields.Floor = "12";
  fields.Room = "7";
  fields.Start = StrToDateTime("2026-12-15 14:35");
  fields.End = StrToDateTime("2026-12-17 12:00");
  EXPECT_EQ(issuer.WriteCard(fields), "写卡成功");

  // Floor, room and start: positions 4 to 19 of 003012007 2612151435 ...
  EXPECT_EQ(server.Send(std::string("<DoorRequest type=\"ReadCard\"/>") + '\0')
                .Bytes,
            DoorReply("200", "读卡成功", "120072612151435") + '\0');
  EXPECT_EQ(server.Send(std::string("<DoorRequest type=\"EraseCard\"/>") + '\0')
                .Bytes,
            DoorReply("200", "注销卡成功 ", "0") + '\0');

  const TCardRead read = issuer.ReadCard();
  EXPECT_EQ(read.Code, 7);
  EXPECT_EQ(TCardIssuer::ReadCardMessage(read.Code), "是新卡");

  issuer.ClosePort();
  unsetenv("ICDLL_SIM_DIR");
  EXPECT_EQ(server.Stop(), 0);
}

}  // namespace
