// Cards issued, read and erased through the whole server: the wire, the
// handler, the IC driver on the stand-in encoder, the log and Client.db.
#include <gtest/gtest.h>

#include <filesystem>

#include "tests/support/ClientDbRows.h"
#include "tests/support/LogText.h"
#include "tests/support/ServerUnderTest.h"

namespace {

// With both on, a successful issue leaves the room's check-in time in T_Room and a row in
// T_IssueCardRecord.
const char kBothStoreOptions[] = "UseNativeDoorlockDb=1\nSaveDoorlockRecord=1\n";

// The server's card number: positions 4 to 19 of the card text.
std::string CardNoOf(const std::string& cardText) {
  // The card text is nine digits of room codes, then start and end at ten digits each. The slice
  // begins at the floor code, and the trip through an integer drops leading zeros: 001 002 003
  // 2405011200 gives 0020032405011200, hence 20032405011200. Text that is not a number, such as
  // "blank", makes stoll throw.
  return std::to_string(std::stoll(cardText.substr(3, 16)));
}

// "YYYY-MM-DD HH:MM:SS.sss" as the card writes it: "yymmddhhnn".
std::string CardMinutesOf(const std::string& dbTime) {
  // Picks digits by fixed position, so seconds are cut off and not rounded: "2030-05-03
  // 11:00:00.000" becomes "3005031100".
  return dbTime.substr(2, 2) + dbTime.substr(5, 2) + dbTime.substr(8, 2) +
         dbTime.substr(11, 2) + dbTime.substr(14, 2);
}

// Returns a value, so it can only use EXPECT: after a failed run the caller still gets whatever
// text was printed.
std::string CardOnEncoder(const TServerUnderTest& server) {
  TProgramRun show = server.EncoderSim({"show"});
  EXPECT_EQ(show.ExitCode, 0) << show.Err;
  std::string text = show.Out;
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
    text.pop_back();
  return text;
}

// A fatal assertion leaves only this helper; the calling test is marked as failed but runs on. On
// a blank card the erase that precedes each write fails with code 2, which does not stop the
// write.
void PutBlankCard(const TServerUnderTest& server) {
  TProgramRun put = server.EncoderSim({"put"});
  ASSERT_EQ(put.ExitCode, 0) << put.Err;
}

// Building 01, floor 02, room 03: the room key keeps the codes as sent.
std::string IssueRoom010203(bool copy) {
  // Line breaks and indentation count here, because the log is expected to hold the document
  // exactly as sent.
  return "<DoorRequest type=\"IssueCard\">\r\n"
         "  <RequestID></RequestID>\r\n"
         "  <RegisterId>R-1</RegisterId>\r\n"
         "  <BuildingCode>01</BuildingCode>\r\n"
         "  <FloorCode>02</FloorCode>\r\n"
         "  <RoomCode>03</RoomCode>\r\n"
         "  <GuestName>张三</GuestName>\r\n"
         "  <StartDate>2024-05-01</StartDate>\r\n"
         "  <StartTime>12:00:00</StartTime>\r\n"
         "  <EndDate>2030-05-03</EndDate>\r\n"
         "  <EndTime>11:00:00</EndTime>\r\n"
         "  <IsCopy>" + std::string(copy ? "1" : "0") + "</IsCopy>\r\n"
         "</DoorRequest>";
}

TEST(DoorlockFlow, NewCardThenCopyCardThenReadAndErase) {
  TServerSetup setup;
  setup.CopyClientDb = true;
  setup.DoorlockOptionLines = kBothStoreOptions;
  TServerUnderTest server(setup);
  PutBlankCard(server);
  ASSERT_TRUE(server.Start());

  // A new card starts now (the stored-time rule), ends as requested.
  TWireReply issued = server.Send(IssueRoom010203(false) + '\0');
  std::string card = CardOnEncoder(server);
  // Nine digits for the room and ten for each time make 29. This must be fatal, since the substr
  // calls below throw on a text that is too short.
  ASSERT_EQ(card.size(), 29u) << card;
  // The card pads each code to three digits, while the room key in the database stays 010203.
  EXPECT_EQ(card.substr(0, 9), "001002003");
  // Only the end can be compared with a literal. The start depends on when the test runs and is
  // checked further down against the stored check-in time.
  EXPECT_EQ(card.substr(19), "3005031100");
  const std::string cardNo = CardNoOf(card);
  EXPECT_EQ(issued.Bytes, DoorReply("200", "发卡成功", cardNo) + '\0');

  EXPECT_EQ(server.Send(kReadCard).Bytes,
            DoorReply("200", "读卡成功", cardNo) + '\0');

  // The copy card takes the room's stored check-in time as its start.
  EXPECT_EQ(server.Send(IssueRoom010203(true) + '\0').Bytes,
            DoorReply("200", "发卡成功", cardNo) + '\0');
  // Equal text shows that the copy kept the first card's start, even if the minute has changed
  // since then.
  EXPECT_EQ(CardOnEncoder(server), card);

  EXPECT_EQ(server.Send(kEraseCard).Bytes,
            DoorReply("200", "注销卡成功 ", "0") + '\0');
  EXPECT_EQ(CardOnEncoder(server), "blank");

  EXPECT_EQ(server.Stop(), 0);
  // The listed pieces must follow one another, but other lines may stand between them; the copy's
  // part, for one, leaves out the driver's lines. Read and erase each log success twice, once from
  // the driver and once from the handler. The two read lines differ in their punctuation, the two
  // erase lines are the same.
  EXPECT_TRUE(ContainsInOrder(
      server.Log(),
      {" 收到消息: \r\n" + IssueRoom010203(false) + "\r\n", " 执行操作->\r\n",
       " 注销卡失败: 2\r\n", " 发卡成功,卡号为:" + cardNo + "\r\n",
       " 新建房间010203\r\n", " 房间(03)发卡成功\r\n", " 完成一次操作\r\n",
       " 收到消息: \r\n" + std::string("<DoorRequest type=\"ReadCard\"/>\r\n"),
       " 执行操作->\r\n", " 读卡成功,卡号为:" + cardNo + "\r\n",
       " 读卡成功，卡号为：" + cardNo + "\r\n", " 完成一次操作\r\n",
       " 收到消息: \r\n" + IssueRoom010203(true) + "\r\n",
       " 房间(03)发卡成功\r\n", " 完成一次操作\r\n",
       " 收到消息: \r\n" + std::string("<DoorRequest type=\"EraseCard\"/>\r\n"),
       " 执行操作->\r\n", " 注销卡成功\r\n", " 注销卡成功\r\n",
       " 完成一次操作\r\n"}));

  std::vector<TDbRow> rooms =
      ClientDbRows(server.ClientDbPath(), "select RoomNo, LastCheckInTime from T_Room");
  // Two issues for one room leave a single row: the copy reuses it.
  ASSERT_EQ(rooms.size(), 1u);
  EXPECT_EQ(rooms[0][0], "010203");
  const std::string checkIn = rooms[0][1];
  // Ties the store to the card: the ten digits after the room codes are the stored check-in time,
  // to the minute.
  EXPECT_EQ(CardMinutesOf(checkIn), card.substr(9, 10)) << checkIn;

  // OpratingTime depends on the run, so only its presence is tested. Ordering by rowid puts the
  // new card before its copy.
  std::vector<TDbRow> records = ClientDbRows(
      server.ClientDbPath(),
      "select RegisterId, CardNo, RoomNo, CardType, LastCheckInTime, "
      "CheckInTime, CheckOutTime, IsCopy, GuestName, OpratingTime is not null "
      "from T_IssueCardRecord order by rowid");
  // CheckInTime keeps the start as requested in 2024, while LastCheckInTime is the start that went
  // onto the card.
  const TDbRow firstRecord{"R-1",     cardNo,    "010203",
                           "1",       checkIn,   "2024-05-01 12:00:00.000",
                           "2030-05-03 11:00:00.000", "0", "张三", "1"};
  // Column 7 is IsCopy, the one value in which the two rows may differ.
  TDbRow copyRecord = firstRecord;
  copyRecord[7] = "1";
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0], firstRecord);
  EXPECT_EQ(records[1], copyRecord);
}

TEST(DoorlockFlow, LockctlIssuesReadsAndErases) {
  TServerUnderTest server;
  PutBlankCard(server);
  ASSERT_TRUE(server.Start());
  auto lockctl = [&](std::vector<std::string> args) {
    // The connection options go in front of the subcommand. The list is taken by value, so the
    // insertion works on a copy.
    args.insert(args.begin(), {"--port", std::to_string(server.Port()),
                               "--timeout", "15"});
    return RunProgram(BuiltProgram("lockctl"), args);
  };

  // The angle brackets and the ampersand would break the request's XML if lockctl did not escape
  // them.
  TProgramRun issue =
      lockctl({"issue", "--building", "1", "--floor", "2", "--room", "3",
               "--start", "2024-05-01 12:00:00", "--end",
               "2024-05-02 12:00:00", "--guest", "李 <四>",
               "--register-id", "R&2"});
  EXPECT_EQ(issue.ExitCode, 0) << issue.Err;
  EXPECT_EQ(issue.Out, DoorReply("200", "发卡成功", "20032405011200") + "\n");
  // No store options are set here, so the start is the requested one and the whole text can be a
  // literal, unlike in the test above.
  EXPECT_EQ(CardOnEncoder(server), "0010020032405011200" "2405021200");

  TProgramRun read = lockctl({"read"});
  EXPECT_EQ(read.ExitCode, 0);
  EXPECT_EQ(read.Out, DoorReply("200", "读卡成功", "20032405011200") + "\n");

  TProgramRun erase = lockctl({"erase"});
  EXPECT_EQ(erase.ExitCode, 0);
  EXPECT_EQ(erase.Out, DoorReply("200", "注销卡成功 ", "0") + "\n");

  TProgramRun readBlank = lockctl({"read"});
  // The exit code follows the reply: 0 for result 200, 1 for this 500.
  EXPECT_EQ(readBlank.ExitCode, 1);
  EXPECT_EQ(readBlank.Out, DoorReply("500", "读卡失败", "0") + "\n");
  EXPECT_EQ(server.Stop(), 0);
}

TEST(DoorlockFlow, NoCardOnEncoderAnswers500AndRecordsTheAttempt) {
  TServerSetup setup;
  setup.CopyClientDb = true;
  setup.DoorlockOptionLines = "SaveDoorlockRecord=1\n";
  TServerUnderTest server(setup);
  // No card has been put on the encoder, which the driver reports as code 1.
  ASSERT_TRUE(server.Start());

  EXPECT_EQ(server.Send(IssueRoom010203(false) + '\0').Bytes,
            DoorReply("500", "发卡失败", "0") + '\0');
  EXPECT_EQ(server.Stop(), 0);
  EXPECT_TRUE(ContainsInOrder(server.Log(),
                              {" 发卡失败1\r\n", " 房间(03)发卡失败\r\n",
                               " 完成一次操作\r\n"}));
  EXPECT_TRUE(ClientDbRows(server.ClientDbPath(), "select * from T_Room").empty());
  std::vector<TDbRow> records = ClientDbRows(
      server.ClientDbPath(), "select CardNo, RoomNo from T_IssueCardRecord");
  // The failed attempt is recorded too, with card number 0; T_Room gets no row for it.
  EXPECT_EQ(records, (std::vector<TDbRow>{{"0", "010203"}}));
}

// Cut to the card's three digits, room code 1201 would be room 120: a key
// for a room nobody asked for. Such a code is refused like one that is not
// a number: no reply, no card text, nothing in Client.db, the reason logged;
// the server goes on serving.
TEST(DoorlockFlow, CodeOverThreeDigitsWritesNoCardAndTouchesNoStore) {
  TServerSetup setup;
  setup.CopyClientDb = true;
  setup.DoorlockOptionLines = kBothStoreOptions;
  TServerUnderTest server(setup);
  ASSERT_TRUE(server.Start());

  const struct {
    const char *Building, *Floor, *Room, *Refused;
  } cases[] = {
      {"1", "8", "1201", "1201"},
      {"1000", "8", "01", "1000"},
      {"1", "A8", "01", "A8"},  // not a number: the same treatment
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Refused);
    // Each round needs a written card again. Otherwise the blank one left by the round before
    // would pass the check below without any erase.
    ASSERT_EQ(server.EncoderSim({"put", "an old guest card"}).ExitCode, 0);
    const std::string request =
        std::string("<DoorRequest type=\"IssueCard\"><RequestID/>"
                    "<RegisterId>R-9</RegisterId><BuildingCode>") +
        c.Building + "</BuildingCode><FloorCode>" + c.Floor +
        "</FloorCode><RoomCode>" + c.Room +
        "</RoomCode><GuestName>张三</GuestName>"
        "<StartDate>2024-05-01</StartDate><StartTime>12:00:00</StartTime>"
        "<EndDate>2030-05-03</EndDate><EndTime>11:00:00</EndTime>"
        "<IsCopy>0</IsCopy></DoorRequest>";
    TWireReply reply = server.Send(request + '\0');
    // Connected, not timed out and no bytes together mean that the server closed the connection
    // itself instead of leaving the client waiting.
    EXPECT_TRUE(reply.Connected);
    EXPECT_FALSE(reply.TimedOut);
    EXPECT_EQ(reply.Bytes, "");
    EXPECT_EQ(CardOnEncoder(server), "blank");  // erased, nothing written
  }
  // Still serving.
  EXPECT_EQ(server.Send(kEraseCard).Bytes,
            DoorReply("500", "注销卡失败 ", "0") + '\0');
  EXPECT_EQ(server.Stop(), 0);

  const std::string log = server.Log();
  EXPECT_TRUE(ContainsInOrder(
      log, {" 发卡失败: '1201' does not fit in three digits (at most 999)\r\n",
            " 发卡失败: '1000' does not fit in three digits (at most 999)\r\n",
            " 发卡失败: 'A8' is not a valid integer value\r\n"}));
  // This line marks a request carried through, not a successful one: the erase was answered with
  // 500 and still logs it.
  EXPECT_EQ(CountMessages(log, "完成一次操作"), 1);  // the erase only
  EXPECT_TRUE(ClientDbRows(server.ClientDbPath(), "select * from T_Room").empty());
  EXPECT_TRUE(ClientDbRows(server.ClientDbPath(),
                           "select * from T_IssueCardRecord").empty());
}

TEST(DoorlockFlow, MalformedRequestsAreClosedWithoutReplyAndServingGoesOn) {
  TServerUnderTest server;
  ASSERT_TRUE(server.Start());
  // Each entry fails at a later stage: no XML, an unclosed element, too few values, and last a
  // full set of eleven values whose start date has month 13.
  const std::string malformed[] = {
      "not xml at all",
      "<DoorRequest type=\"ReadCard\">",  // never closed
      "<DoorRequest type=\"IssueCard\"><RequestID/><RegisterId/></DoorRequest>",
      "<DoorRequest type=\"IssueCard\"><a/><b/><c>1</c><d>1</d><e>1</e><f/>"
      "<g>2024-13-01</g><h>12:00:00</h><i>2024-05-02</i><j>12:00:00</j>"
      "<k>0</k></DoorRequest>",
  };
  for (const std::string& request : malformed) {
    TWireReply reply = server.Send(request + '\0');
    EXPECT_TRUE(reply.Connected) << request;
    EXPECT_FALSE(reply.TimedOut) << request;
    EXPECT_EQ(reply.Bytes, "") << request;
  }
  // The 500 comes from the empty encoder; what matters is that a well-formed request still gets
  // its reply.
  EXPECT_EQ(server.Send(kReadCard).Bytes, DoorReply("500", "读卡失败", "0") + '\0');
  EXPECT_EQ(server.Stop(), 0);
}

TEST(DoorlockFlow, MissingClientDbStillAnswersAndLogsTheStoreErrors) {
  // CopyClientDb stays unset, so both store options refer to a database that is not there.
  TServerSetup setup;
  setup.DoorlockOptionLines = kBothStoreOptions;
  TServerUnderTest server(setup);
  PutBlankCard(server);
  ASSERT_TRUE(server.Start());

  TWireReply issued = server.Send(IssueRoom010203(false) + '\0');
  EXPECT_EQ(issued.Bytes,
            DoorReply("200", "发卡成功", CardNoOf(CardOnEncoder(server))) + '\0');
  EXPECT_EQ(server.Stop(), 0);
  // Neither start-up nor the issue may create the missing database.
  EXPECT_FALSE(std::filesystem::exists(server.ClientDbPath()));

  // Start-up logs the open error, then whom the listener admits, then the
  // encoder's port line; the issue logs one error for the stored time and
  // one for the record, between the driver's line and the handler's.
  std::vector<std::string> messages = LogMessages(server.Log());
  // Fatal, because the next checks index the first three messages.
  ASSERT_GE(messages.size(), 3u);
  // Only the presence of the error is checked, not its wording.
  EXPECT_FALSE(messages[0].empty());
  EXPECT_EQ(messages[1],
            "AllowedPeers 未设置：接受任何地址的连接，在设置之前任何主机都能发卡");
  EXPECT_EQ(messages[2], "串口打开成功: COM1");
  // Zero also stands for "not found". That is unambiguous, as the first message is the open error
  // and neither search can match there.
  size_t issuedAt = 0, roomAt = 0;
  for (size_t i = 0; i < messages.size(); ++i) {
    if (messages[i].rfind("发卡成功,卡号为:", 0) == 0) issuedAt = i;
    if (messages[i] == "房间(03)发卡成功") roomAt = i;
  }
  ASSERT_GT(issuedAt, 0u);
  // Exactly two lines lie between the driver's and the handler's, so each store fails once and
  // neither failure stops the other or the reply.
  EXPECT_EQ(roomAt, issuedAt + 3) << server.Log();
  EXPECT_FALSE(messages[issuedAt + 1].empty());
  EXPECT_FALSE(messages[issuedAt + 2].empty());
}

}  // namespace
