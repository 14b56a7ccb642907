/*
 * Drives the handler of door lock requests with XML messages and checks the reply bytes, the
 * driver calls, the database rows and the log. A message is mostly built from eleven fields known
 * by position, then given to a new handler together with a fake connection. The tests set Options,
 * Store and Driver before handling, since these decide which steps run and what they answer. The
 * clock stands at 2020-05-05 10:00, which is where the expected times of that day come from.
 * ParseCopyFlag and the response's XML are also tested directly.
 */
#include "doorlock/DoorlockMessageHandler.h"

#include <array>
#include <limits>

#include "doorlock/Response.h"
#include "tests/support/DoorlockTestSupport.h"

namespace {

using TFields = std::array<std::string, 11>;

// Building 00, floor 01, room 01: room key 000101. 14:00 to 12:00 two days
// later, not a copy.
TFields DefaultFields() {
  // Positions 1 to 10 are register id, building, floor, room, guest, start date and time, end date
  // and time, and the copy flag. Tests replace a value by its position, for example fields[10] for
  // the copy flag.
  return {"0",          "REG-7",    "00",         "01",       "01", "张三",
          "2009-03-01", "14:00:00", "2009-03-03", "12:00:00", "0"};
}

// The first count fields as elements, one per line.
std::string IssueRequest(const TFields& fields, int count = 11) {
  // The handler goes by position, so the names F0 to F10 mean nothing to it, and the line breaks
  // and indents between the elements must not count as values.
  std::string xml = "<Request type=\"IssueCard\">\n";
  for (int i = 0; i < count; ++i)
    xml += "  <F" + std::to_string(i) + ">" + fields[i] + "</F" +
           std::to_string(i) + ">\n";
  return xml + "</Request>";
}

// The reply ends with a NUL byte that belongs to the bytes sent. It is added as a string of length
// one because the literal "\0" would append nothing.
std::string Reply(const std::string& code, const std::string& message,
                  const std::string& cardNo) {
  return "<DoorResponse><RequestID></RequestID><ResultCode>" + code +
         "</ResultCode><ResultMessage>" + message +
         "</ResultMessage><CardNo>" + cardNo + "</CardNo></DoorResponse>" +
         std::string(1, '\0');
}

class DoorlockMessageHandlerTest : public DoorlockTest {
 protected:
  // Returns what Connection holds, not just the reply to this message, so a test that expects
  // several replies starts each with a new TFakeConnection.
  std::string Handle(const std::string& message) {
    TDoorlockMessageHandler handler(nullptr);
    handler.HandleMessage(Connection, message);
    return Connection.Bytes;
  }
  // A request that must fail without a reply.
  void ExpectRejected(const std::string& message) {
    // Needs a Connection to which nothing has been written yet, as Writes must still be 0
    // afterwards. The kind of exception is left open; what counts is that it leaves HandleMessage
    // before the reply and the closing log line.
    TDoorlockMessageHandler handler(nullptr);
    EXPECT_ANY_THROW(handler.HandleMessage(Connection, message));
    EXPECT_EQ(Connection.Writes, 0);
    EXPECT_FALSE(Logged("完成一次操作"));
  }
  // Nothing reached the driver, T_Room or T_IssueCardRecord.
  void ExpectNothingTouched() {
    // Usable only while the test itself has added no room, since T_Room must be empty.
    EXPECT_TRUE(Driver.IssueCalls.empty());
    EXPECT_TRUE(QueryRows(DbPath(), "select * from T_Room").empty());
    EXPECT_TRUE(QueryRows(DbPath(), "select * from T_IssueCardRecord").empty());
  }
  // The two delays differ, so that swapping them would show in the expected times. The first flag
  // turns on the room store (T_Room), the second the record of issued cards (T_IssueCardRecord).
  void UseStore(bool useNativeDb, bool saveRecord) {
    Options->DelayMinutes = 10;
    Options->DelayMinutes2 = 30;
    Options->UseNativeDoorlockDb = useNativeDb;
    Options->SaveDoorlockRecord = saveRecord;
  }
  std::vector<std::vector<std::string>> Rooms() {
    return QueryRows(DbPath(), "select RoomNo, LastCheckInTime from T_Room");
  }

  TFakeConnection Connection;
};

TEST_F(DoorlockMessageHandlerTest, ReadCardAnswersWithTheExactDocument) {
  Driver.CardNoToGive = 1234;
  // Spelled out in full instead of built by Reply, so a mistake in that helper cannot hide here.
  EXPECT_EQ(Handle("<Request type=\"ReadCard\"/>"),
            std::string("<DoorResponse><RequestID></RequestID>"
                        "<ResultCode>200</ResultCode>"
                        "<ResultMessage>读卡成功</ResultMessage>"
                        "<CardNo>1234</CardNo></DoorResponse>") +
                '\0');
  EXPECT_EQ(Connection.Writes, 1);
  EXPECT_EQ(LogMessages(),
            (std::vector<std::string>{"收到消息: \r\n<Request type=\"ReadCard\"/>",
                                      "执行操作->", "读卡成功，卡号为：1234",
                                      "完成一次操作"}));
}

TEST_F(DoorlockMessageHandlerTest, EachOutcomeGivesItsReplyAndLogLine) {
  // An issue is logged with the bare room code 01, not with the key 000101. The replies to
  // EraseCard end their message with a blank that the log line does not have. After a failure the
  // card number is 0 although the driver was given 987.
  struct TCase {
    std::string Type;
    bool Result;
    std::string ExpectedReply, ExpectedLog;
  } cases[] = {
      {"IssueCard", true, Reply("200", "发卡成功", "987"), "房间(01)发卡成功"},
      {"IssueCard", false, Reply("500", "发卡失败", "0"), "房间(01)发卡失败"},
      {"ReadCard", false, Reply("500", "读卡失败", "0"), "读卡失败"},
      {"EraseCard", true, Reply("200", "注销卡成功 ", "0"), "注销卡成功"},
      {"EraseCard", false, Reply("500", "注销卡失败 ", "0"), "注销卡失败"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Type + (c.Result ? " ok" : " failed"));
    Connection = TFakeConnection();
    Driver.Result = c.Result;
    Driver.CardNoToGive = 987;
    const std::string request = c.Type == "IssueCard"
                              ? IssueRequest(DefaultFields())
                              : "<R type=\"" + c.Type + "\"><x>1</x></R>";
    EXPECT_EQ(Handle(request), c.ExpectedReply);
    const std::vector<std::string> log = LogMessages();
    // Guards the index below: with fewer than two lines size() - 2 would wrap around. The log
    // grows from case to case, so the lines are counted from the end.
    ASSERT_GE(log.size(), 3u);
    EXPECT_EQ(log[log.size() - 2], c.ExpectedLog);
    EXPECT_EQ(log.back(), "完成一次操作");
  }
}

TEST_F(DoorlockMessageHandlerTest, FailedIssueRepliesWithWhatTheDriverLeft) {
  Driver.Result = false;
  // Here the driver sets the number although it fails, and the handler passes that number on
  // instead of resetting it to 0.
  Driver.SetsCardNoOnFailure = true;
  Driver.CardNoToGive = -42;
  EXPECT_EQ(Handle(IssueRequest(DefaultFields())),
            Reply("500", "发卡失败", "-42"));
}

TEST_F(DoorlockMessageHandlerTest, TypeIsTrimmedAndItsNameFoundInAnyCase) {
  // The tab and the line feed are written as character references because an XML parser turns
  // literal ones in an attribute into blanks. The last request shows that other attributes and
  // children do not matter.
  const char* handled[] = {
      "<R type=\" ReadCard \"/>", "<R type=\"&#9;ReadCard&#10;\"/>",
      "<R Type=\"ReadCard\"/>", "<R TYPE=\"ReadCard\"/>",
      "<R other=\"x\" tYpE=\"ReadCard\"><a/><b>c</b></R>"};
  for (const char* request : handled) {
    SCOPED_TRACE(request);
    Connection = TFakeConnection();
    EXPECT_EQ(Handle(request), Reply("200", "读卡成功", "0"));
  }
  EXPECT_EQ(Driver.ReadCalls, 5);
}

TEST_F(DoorlockMessageHandlerTest, UnknownTypeGetsNoReplyButIsLogged) {
  // The value, unlike the attribute's name, must match in case, and a blank inside it is not
  // removed. A child element called type is no substitute for the attribute.
  const char* unknown[] = {"<R type=\"readcard\"/>", "<R type=\"Read Card\"/>",
                           "<R type=\"\"/>", "<R/>", "<R typ=\"ReadCard\"/>",
                           "<R><type>ReadCard</type></R>"};
  for (const char* request : unknown) {
    SCOPED_TRACE(request);
    // Without this the lines of the earlier requests would still be in the log and the exact
    // comparison below would fail.
    std::filesystem::remove(Dir.File("test.LOG"));
    EXPECT_EQ(Handle(request), "");
    EXPECT_EQ(LogMessages(),
              (std::vector<std::string>{std::string("收到消息: \r\n") + request,
                                        "执行操作->", "完成一次操作"}));
  }
  EXPECT_EQ(Driver.ReadCalls + Driver.EraseCalls, 0);
  EXPECT_TRUE(Driver.IssueCalls.empty());
}

TEST_F(DoorlockMessageHandlerTest, MalformedOrRootlessMessageStopsBeforeWork) {
  // The last two have nothing wrong in them but lack a root element, which is refused in the same
  // way.
  const char* malformed[] = {"", "not xml", "<R type=\"ReadCard\">",
                             "<R type=\"ReadCard\"></S>",
                             "<?xml version=\"1.0\"?>", "<!-- just a note -->"};
  for (const char* request : malformed) {
    SCOPED_TRACE(request);
    std::filesystem::remove(Dir.File("test.LOG"));
    ExpectRejected(request);
    // The message is logged before it is parsed, so even an unreadable one leaves its text; the
    // line that announces the operation must not follow.
    EXPECT_EQ(LogMessages(),
              std::vector<std::string>{std::string("收到消息: \r\n") + request});
  }
  EXPECT_EQ(Driver.ReadCalls + Driver.EraseCalls, 0);
}

TEST_F(DoorlockMessageHandlerTest, MissingChildAtAnyPositionTouchesNothing) {
  UseStore(true, true);
  TFields fields = DefaultFields();
  fields[10] = "1";  // a copy would add the room row first
  // The number is also the count of fields sent: 1 sends just position 0, and 10 leaves out
  // nothing but the copy flag. The values must therefore all be read before the first write to the
  // store.
  for (int missing = 1; missing <= 10; ++missing) {
    SCOPED_TRACE(missing);
    ExpectRejected(IssueRequest(fields, missing));
    ExpectNothingTouched();
  }
}

TEST_F(DoorlockMessageHandlerTest, BadDatesAreRejectedBeforeTheStore) {
  UseStore(true, true);
  // Some values have the right shape but name no real time, such as February 30 or minute 60;
  // others are empty or in another format. Both halves of the start and of the end are covered.
  struct TCase {
    int Position;
    std::string Value;
  } cases[] = {{6, "2009-02-30"}, {6, "01.03.2009"}, {6, ""},
               {7, "25:00:00"},   {7, "14h"},        {8, "tomorrow"},
               {9, "12:60"},      {9, ""}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.Position) + " '" + c.Value + "'");
    TFields fields = DefaultFields();
    fields[10] = "1";
    fields[c.Position] = c.Value;
    ExpectRejected(IssueRequest(fields));
    ExpectNothingTouched();
  }
}

// A reference to a character the server's text cannot hold would otherwise
// reach the store and the log as bytes that are not UTF-8.
TEST_F(DoorlockMessageHandlerTest, ReferenceToAnUnholdableCharacterIsMalformed) {
  UseStore(true, true);
  // Surrogates in hexadecimal and decimal (55296 is 0xD800), a real character beyond U+FFFF, one
  // past U+10FFFF, and 2^31 - 1, where adding up the digits comes to the edge of an int.
  const char* references[] = {"&#xD800;", "&#55296;", "&#xdfff;",
                              "&#x1F600;", "&#x110000;", "&#x7FFFFFFF;"};
  for (const char* reference : references) {
    for (int position : {4, 5}) {  // the room code is also logged on its own
      SCOPED_TRACE(std::string(reference) + " at " + std::to_string(position));
      std::filesystem::remove(Dir.File("test.LOG"));
      TFields fields = DefaultFields();
      fields[10] = "1";
      fields[position] = std::string("A") + reference;
      ExpectRejected(IssueRequest(fields));
      ExpectNothingTouched();
      EXPECT_EQ(LogMessages().size(), 1u);  // only the request as received
    }
  }
  // In the type attribute too; a character of the plane is fine anywhere.
  ExpectRejected("<R type=\"ReadCard&#xD800;\"/>");
  EXPECT_EQ(Driver.ReadCalls, 0);
  TFields fields = DefaultFields();
  // U+5F20 and U+4E09 are the two characters of the default guest name; U+FFFD lies close to the
  // end of the plane and becomes the bytes EF BF BD.
  fields[5] = "&#x5F20;&#x4E09;&#xFFFD;";
  EXPECT_EQ(Handle(IssueRequest(fields)), Reply("200", "发卡成功", "0"));
  ASSERT_EQ(Driver.IssueCalls.size(), 1u);
  EXPECT_EQ(Driver.IssueCalls[0].GuestName, "张三\xEF\xBF\xBD");
}

// Requests queued on the card lock when the stop began: dropped unanswered
// and logged, before the driver or the store sees them.
TEST_F(DoorlockMessageHandlerTest, RequestReachingTheLockAfterStopBeganIsDropped) {
  UseStore(true, true);
  // Stands for a server that is already stopping when the handler gets its turn.
  Connection.Stopping = true;
  TFields copy = DefaultFields();
  copy[10] = "1";  // a copy would add the room row before issuing
  for (const std::string& request :
       {IssueRequest(copy), std::string("<R type=\"ReadCard\"/>"),
        std::string("<R type=\"EraseCard\"/>")}) {
    SCOPED_TRACE(request);
    std::filesystem::remove(Dir.File("test.LOG"));
    TDoorlockMessageHandler handler(nullptr);
    // The exact type matters here, as it tells a dropped request from one that failed.
    EXPECT_THROW(handler.HandleMessage(Connection, request), ERequestDropped);
    EXPECT_EQ(Connection.Writes, 0);
    ExpectNothingTouched();
    // The line about the stop takes the place of the one that announces the operation, so the
    // check comes after the message is logged and before anything is carried out.
    EXPECT_EQ(LogMessages(),
              (std::vector<std::string>{"收到消息: \r\n" + request,
                                        "服务器正在停止，请求未执行"}));
  }
  EXPECT_EQ(Driver.ReadCalls + Driver.EraseCalls, 0);
}

TEST_F(DoorlockMessageHandlerTest, DriverErrorLeavesNoReplyStoreOrRecord) {
  UseStore(true, true);
  // An exception differs from a result of false: a failed issue is still answered with 500 and may
  // be recorded, while an exception leaves neither reply nor record.
  Driver.ThrowOnIssue = true;
  ExpectRejected(IssueRequest(DefaultFields()));
  EXPECT_EQ(Driver.IssueCalls.size(), 1u);
  EXPECT_TRUE(Rooms().empty());
  EXPECT_TRUE(QueryRows(DbPath(), "select * from T_IssueCardRecord").empty());
}

TEST_F(DoorlockMessageHandlerTest, StartMovesEarlierAndEndLaterByTheDelays) {
  // With the room store off the start comes from the request, not from the clock: 14:00 less 10
  // minutes is 13:50, and 12:00 plus 30 minutes is 12:30.
  UseStore(false, true);
  Driver.CardNoToGive = 5550001;
  EXPECT_EQ(Handle(IssueRequest(DefaultFields())),
            Reply("200", "发卡成功", "5550001"));
  ASSERT_EQ(Driver.IssueCalls.size(), 1u);
  const TFakeDoorlock::TIssueCall& call = Driver.IssueCalls[0];
  EXPECT_EQ(Text(call.StartTime), "2009-03-01 13:50:00.000");
  EXPECT_EQ(Text(call.EndTime), "2009-03-03 12:30:00.000");
  // The driver takes a second pair of times, which must equal the first.
  EXPECT_EQ(call.StartTime2, call.StartTime);
  EXPECT_EQ(call.EndTime2, call.EndTime);
  EXPECT_EQ(call.RegisterId, "REG-7");
  EXPECT_EQ(call.BuildingCode + "|" + call.FloorCode + "|" + call.RoomCode,
            "00|01|01");
  EXPECT_EQ(call.GuestName, "张三");
  EXPECT_FALSE(call.IsCopy);
  // The card lock must be held during the driver call, so that two requests cannot work the driver
  // at once.
  EXPECT_TRUE(call.OperationLockHeld);
  // With no room store both LastCheckInTime and CheckInTime hold the adjusted start, and the
  // operating time is the test clock's.
  EXPECT_EQ(QueryRows(DbPath(),
                      "select RegisterId, CardNo, RoomNo, CardType, "
                      "LastCheckInTime, CheckInTime, CheckOutTime, IsCopy, "
                      "GuestName, OpratingTime from T_IssueCardRecord"),
            (std::vector<std::vector<std::string>>{
                {"REG-7", "5550001", "000101", "1", "2009-03-01 13:50:00.000",
                 "2009-03-01 13:50:00.000", "2009-03-03 12:30:00.000", "0",
                 "张三", "2020-05-05 10:00:00.000"}}));
  EXPECT_TRUE(Rooms().empty());  // the room store is off
}

// Option.ini may hold any 32-bit minute count. The most negative one moves
// the start 2^31 minutes later; negated as an int it would wrap and send the
// start 4083 years into the past, before the year 0.
TEST_F(DoorlockMessageHandlerTest, MostNegativeDelayMovesTheStartLater) {
  Options->DelayMinutes = std::numeric_limits<int>::min();
  Handle(IssueRequest(DefaultFields()));
  ASSERT_EQ(Driver.IssueCalls.size(), 1u);
  // 2147483648 minutes are 1491308 days and 128 minutes, which is why the time of day moves from
  // 14:00 to 16:08.
  EXPECT_EQ(Text(Driver.IssueCalls[0].StartTime), "6092-03-23 16:08:00.000");
}

TEST_F(DoorlockMessageHandlerTest, NewCardWithRoomStoreStartsNowAndIsStored) {
  UseStore(true, false);
  Handle(IssueRequest(DefaultFields()));
  ASSERT_EQ(Driver.IssueCalls.size(), 1u);
  // With the room store on, a new card starts at the present time less the delay, 10:00 - 10
  // minutes, and the start in the request is passed over. The same value is stored, so that later
  // copies can start at it.
  EXPECT_EQ(Text(Driver.IssueCalls[0].StartTime), "2020-05-05 09:50:00.000");
  EXPECT_EQ(Rooms(), (std::vector<std::vector<std::string>>{
                         {"000101", "2020-05-05 09:50:00.000"}}));
  EXPECT_TRUE(Logged("新建房间000101"));
  EXPECT_TRUE(QueryRows(DbPath(), "select * from T_IssueCardRecord").empty());
}

TEST_F(DoorlockMessageHandlerTest, FailedNewCardLeavesTheRoomStoreAlone) {
  UseStore(true, false);
  // For a new card the room row is written only after the driver succeeds; a copy without a stored
  // time does it the other way round.
  Driver.Result = false;
  Handle(IssueRequest(DefaultFields()));
  EXPECT_TRUE(Rooms().empty());
}

TEST_F(DoorlockMessageHandlerTest, CopyCardStartsAtTheStoredTimeUnchanged) {
  UseStore(true, false);
  // The delay was already taken off when a time was stored, so a copy uses it as it is, down to
  // the 250 milliseconds, and leaves the row unchanged.
  Store->AddRoom("000101", At(2020, 5, 1, 8, 15, 30, 250));
  TFields fields = DefaultFields();
  fields[10] = "1";
  Handle(IssueRequest(fields));
  ASSERT_EQ(Driver.IssueCalls.size(), 1u);
  EXPECT_EQ(Text(Driver.IssueCalls[0].StartTime), "2020-05-01 08:15:30.250");
  EXPECT_TRUE(Driver.IssueCalls[0].IsCopy);
  EXPECT_EQ(Rooms(), (std::vector<std::vector<std::string>>{
                         {"000101", "2020-05-01 08:15:30.250"}}));
}

TEST_F(DoorlockMessageHandlerTest, CopyCardWithoutStoredTimeAddsRoomFirst) {
  UseStore(true, true);
  // The room row is added before the driver is called, so it remains even though the issue fails.
  Driver.Result = false;
  TFields fields = DefaultFields();
  fields[10] = "true";
  EXPECT_EQ(Handle(IssueRequest(fields)), Reply("500", "发卡失败", "0"));
  // No stored time is found, so the start is worked out as for a new card: 10:00 less 10 minutes.
  // In the record below this is LastCheckInTime, while CheckInTime keeps the request's own start,
  // 14:00 less 10 minutes.
  EXPECT_EQ(Text(Driver.IssueCalls.at(0).StartTime), "2020-05-05 09:50:00.000");
  EXPECT_EQ(Rooms(), (std::vector<std::vector<std::string>>{
                         {"000101", "2020-05-05 09:50:00.000"}}));
  // Recorded although not issued, with no card number.
  EXPECT_EQ(QueryRows(DbPath(),
                      "select CardNo, LastCheckInTime, CheckInTime, IsCopy "
                      "from T_IssueCardRecord"),
            (std::vector<std::vector<std::string>>{
                {"0", "2020-05-05 09:50:00.000", "2009-03-01 13:50:00.000",
                 "1"}}));
}

TEST_F(DoorlockMessageHandlerTest, StoredZeroCountsAsNoStoredTime) {
  UseStore(true, false);
  // The row exists, but a time of 0 means that none is known.
  Store->AddRoom("000101", 0);
  TFields fields = DefaultFields();
  fields[10] = "1";
  Handle(IssueRequest(fields));
  EXPECT_EQ(Text(Driver.IssueCalls.at(0).StartTime), "2020-05-05 09:50:00.000");
  // The new time goes into a second row for the same room; the row with 0 is not updated.
  EXPECT_EQ(Rooms().size(), 2u);
}

TEST_F(DoorlockMessageHandlerTest, WithoutStoreTheRequestGoesOnAndLogs) {
  UseStore(true, true);
  // A missing store must not keep a guest from getting a card: the failed steps are logged, and
  // the copy starts as if no time had been stored.
  DoorlockRecordManager = nullptr;
  TFields fields = DefaultFields();
  fields[10] = "1";
  EXPECT_EQ(Handle(IssueRequest(fields)), Reply("200", "发卡成功", "0"));
  EXPECT_EQ(Text(Driver.IssueCalls.at(0).StartTime), "2020-05-05 09:50:00.000");
  int storeLines = 0;
  for (const std::string& m : LogMessages())
    storeLines += m == "Client.db store is not set up";
  EXPECT_EQ(storeLines, 3);  // the read, the room row and the record
}

TEST_F(DoorlockMessageHandlerTest, WithoutDriverEveryOperationAnswers500) {
  // A missing driver counts as a failed operation with card number 0, so the client still gets an
  // answer instead of an error that ends the request.
  Doorlock = nullptr;
  EXPECT_EQ(Handle(IssueRequest(DefaultFields())),
            Reply("500", "发卡失败", "0"));
  Connection = TFakeConnection();
  EXPECT_EQ(Handle("<R type=\"ReadCard\"/>"), Reply("500", "读卡失败", "0"));
  Connection = TFakeConnection();
  EXPECT_EQ(Handle("<R type=\"EraseCard\"/>"),
            Reply("500", "注销卡失败 ", "0"));
  EXPECT_TRUE(Driver.IssueCalls.empty());
  EXPECT_EQ(Driver.ReadCalls + Driver.EraseCalls, 0);
}

TEST_F(DoorlockMessageHandlerTest, ValuesAreTextContentUntrimmed) {
  // Entities resolved, CDATA taken as text, blanks kept, nested text joined,
  // a value of blanks alone kept, names of the elements never looked at.
  const std::string request =
      "<x type='IssueCard'><a/><b>&#x52;EG&amp;1</b><c><![CDATA[ 0]]></c>"
      "<d>1</d><e>0<i>2</i></e><f>   </f><g>2009-03-01</g><h>14:00</h>"
      "<i>2009-03-03</i><j>12:00</j><k>-1</k><ignored/></x>";
  // Element a fills position 0 although it is empty. In b the reference 52 is the letter R, e
  // joins 0 and 2 to the room code 02, and -1 in k is a number other than zero, hence a copy. What
  // follows position 10 is ignored.
  Handle(request);
  ASSERT_EQ(Driver.IssueCalls.size(), 1u);
  const TFakeDoorlock::TIssueCall& call = Driver.IssueCalls[0];
  EXPECT_EQ(call.RegisterId, "REG&1");
  EXPECT_EQ(call.BuildingCode, " 0");
  EXPECT_EQ(call.RoomCode, "02");
  EXPECT_EQ(call.GuestName, "   ");
  EXPECT_TRUE(call.IsCopy);
  EXPECT_TRUE(Logged("房间(02)发卡成功"));
}

TEST_F(DoorlockMessageHandlerTest, TextBetweenChildrenCountsButCommentsDoNot) {
  // Position 0 is plain text here; the comment and blank runs take none.
  const std::string request =
      "<x type='IssueCard'>\n  zero\n  <!-- note --><a>R</a>\n<b>1</b><c>2</c>"
      "<d>3</d><e>N</e><f>2009-03-01</f><g>14:00</g><h>2009-03-03</h>"
      "<i>12:00</i><j>0</j></x>";
  // The word zero takes position 0, so R is the register id and 3, at position 4, the room. Had
  // the comment or a line break taken a position, these values would have moved along by one.
  Handle(request);
  ASSERT_EQ(Driver.IssueCalls.size(), 1u);
  EXPECT_EQ(Driver.IssueCalls[0].RegisterId, "R");
  EXPECT_EQ(Driver.IssueCalls[0].RoomCode, "3");
}

TEST(ParseCopyFlag, NumbersAndTheTwoWords) {
  // A number means true unless its value is zero, whatever its form: sign, hexadecimal with 0x or
  // $, fraction or exponent. It need not fit an integer, as the row of twenty nines shows. Text
  // that is only partly a number, such as 1a or 1e, gives false, and so do inf and nan, which
  // strtod would accept.
  struct TCase {
    const char* Text;
    bool Expected;
  } cases[] = {{"1", true},       {"-1", true},     {"+2", true},
               {"true", true},    {"TRUE", true},   {"True", true},
               {"0x10", true},    {"$1", true},     {"99999999999999999999", true},
               {"0", false},      {"-0", false},    {"000", false},
               {"false", false},  {"FALSE", false}, {"yes", false},
               {"", false},       {" true", false}, {"true ", false},
               {"-", false},      {"1a", false},    {"0x0", false},
               // Fractions and exponents are numbers too; blanks around a
               // number do not stop it being one (unlike around "true").
               {"1.5", true},     {"0.0", false},   {"2e3", true},
               {"-.5", true},     {"3.", true},     {"0e5", false},
               {"1E-9", true},    {" 1", true},     {"1 ", true},
               {" 0 ", false},    {"1e", false},    {".", false},
               {"1.2.3", false},  {"inf", false},   {"nan", false},
               {"1 2", false}};
  // The quotes in the failure message make blanks around a value visible.
  for (const TCase& c : cases)
    EXPECT_EQ(ParseCopyFlag(c.Text), c.Expected) << "'" << c.Text << "'";
}

TEST(Response, NegativeCardNumberAndEmptyRequestId) {
  // RequestId is left unset and must still appear as an empty pair of tags. ToXml gives no closing
  // NUL; that byte is found only in what goes out over the connection.
  doorlock::TResponse response;
  response.ResultCode = "500";
  response.ResultMessage = "发卡失败";
  response.CardNo = -9001;
  EXPECT_EQ(response.ToXml(),
            "<DoorResponse><RequestID></RequestID><ResultCode>500</ResultCode>"
            "<ResultMessage>发卡失败</ResultMessage><CardNo>-9001</CardNo>"
            "</DoorResponse>");
}

}  // namespace
