/*
 * Drives the member card handler with XML requests and checks three results of each: the bytes
 * written back, the calls recorded by a test device, and the log text. The fixture points the
 * globals LogFile and MemberCardDevice at its own objects, so a handler built anew for each
 * message still reaches the same device and log. Tests set the device's answers first, send a
 * request through Handle or ExpectRejected, then compare the whole reply with one built by Reply.
 * Card number filtering, the reply's XML and the channel choice are also tested directly, without
 * the fixture.
 */
#include "member/MemberMessageHandler.h"

#include <gtest/gtest.h>
#include <pugixml.hpp>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "base/LogFile.h"
#include "member/BaseMember.h"
#include "member/Response.h"
#include "tests/support/FakeConnection.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestMemberDevice.h"

namespace {

// Built by count, because a plain "\0" literal would convert to an empty string and the terminator
// would drop out of the comparisons.
const std::string kNul(1, '\0');

// A request of the type with one child element per value.
std::string Request(const std::string& type,
                    const std::vector<std::string>& values) {
  std::string xml = "<Member type=\"" + type + "\">\n";
  // The handler goes by position, not by these names: requests with children a, b, c work as well.
  // Values go in unescaped, so a test that needs an ampersand must pass &amp; itself.
  for (std::size_t i = 0; i < values.size(); ++i)
    xml += "  <P" + std::to_string(i) + ">" + values[i] + "</P" +
           std::to_string(i) + ">\n";
  return xml + "</Member>";
}

// Fields left out still appear as empty elements, so a comparison covers the whole layout. The
// parameters follow the order of the elements, with the password last.
std::string Reply(const std::string& code, const std::string& message,
                  const std::string& cardNo, const std::string& expireDate = "",
                  const std::string& guestName = "",
                  const std::string& score = "",
                  const std::string& password = "") {
  return "<DoorResponse><RequestID></RequestID><ResultCode>" + code +
         "</ResultCode><ResultMessage>" + message +
         "</ResultMessage><CardNo>" + cardNo + "</CardNo><ExpireDate>" +
         expireDate + "</ExpireDate><GuestName>" + guestName +
         "</GuestName><Score>" + score + "</Score><Password>" + password +
         "</Password></DoorResponse>" + kNul;
}

class MemberTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Log = std::make_unique<TLogFile>(Dir.File("test.LOG"));
    // Log keeps ownership; the global is a plain pointer and must be cleared before the fixture is
    // destroyed.
    LogFile = Log.get();
    MemberCardDevice = &Device;
  }
  void TearDown() override {
    MemberCardDevice = nullptr;
    LogFile = nullptr;
  }

  std::string Handle(const std::string& message) {
    TFakeConnection connection;
    TMemberMessageHandler(nullptr).HandleMessage(connection, message);
    // A reply has to go out in one write; zero writes is allowed because an unknown type gets no
    // answer.
    EXPECT_LE(connection.Writes, 1);
    return connection.Bytes;
  }
  // A malformed request: it throws, nothing is written, the device is not
  // called.
  void ExpectRejected(const std::string& message) {
    TFakeConnection connection;
    EXPECT_ANY_THROW(TMemberMessageHandler(nullptr).HandleMessage(connection,
                                                                  message))
        << message;
    EXPECT_EQ(connection.Writes, 0) << message;
    // Device calls accumulate over a test, so this holds only where no earlier request has reached
    // the device.
    EXPECT_TRUE(Device.Writes.empty() && Device.Reads.empty()) << message;
  }
  // The leading space and the line end pin the message to the end of a log line, so a text with
  // anything after it does not match.
  bool Logged(const std::string& message) const {
    return ReadWholeFile(Dir.File("test.LOG"))
               .find(" " + message + "\r\n") != std::string::npos;
  }

  // Members are destroyed in reverse order, so the log goes before the directory that holds its
  // file.
  TTempDir Dir;
  std::unique_ptr<TLogFile> Log;
  TTestMemberDevice Device;
};

TEST_F(MemberTest, WriteCallsTheDeviceAndRepeatsTheCardNumber) {
  EXPECT_EQ(Handle(Request("WriteMemberCard", {"x", "C001", "t2", "t3", "t4"})),
            Reply("200", "写卡成功", "C001"));
  ASSERT_EQ(Device.Writes.size(), 1u);
  EXPECT_EQ(Device.Writes[0].CardNo, "C001");
  EXPECT_EQ(Device.Writes[0].Text2, "t2");
  EXPECT_EQ(Device.Writes[0].Text3, "t3");
  EXPECT_EQ(Device.Writes[0].Text4, "t4");
  EXPECT_TRUE(Logged("写卡成功,卡号为:C001"));

  // The device reports failure, yet the reply must still repeat the card number.
  Device.Result = false;
  EXPECT_EQ(Handle(Request("WriteMemberCard", {"x", "C002", "", "", ""})),
            Reply("500", "写卡失败", "C002"));
  EXPECT_TRUE(Logged("写卡失败,卡号为:C002"));
  EXPECT_EQ(Device.CallsWithoutLock, 0);
}

// The channel is optional and lenient: absent, empty or non-numeric text gives -1 instead of a
// rejection. Hexadecimal is accepted, so "0x0B" gives 11, and elements after it are ignored.
TEST_F(MemberTest, WriteChannelComesFromPositionFive) {
  const struct {
    std::vector<std::string> Values;
    int Channel;
  } cases[] = {
      {{"x", "C", "", "", ""}, -1},
      {{"x", "C", "", "", "", "11"}, 11},
      {{"x", "C", "", "", "", "-7"}, -7},
      {{"x", "C", "", "", "", "eleven"}, -1},
      {{"x", "C", "", "", "", ""}, -1},
      {{"x", "C", "", "", "", "0x0B", "ignored"}, 11},
  };
  for (const auto& c : cases) {
    Device.Writes.clear();
    Handle(Request("WriteMemberCard", c.Values));
    ASSERT_EQ(Device.Writes.size(), 1u);
    EXPECT_EQ(Device.Writes[0].Channel, c.Channel) << c.Values.size();
  }
}

// Only the number 1 sets the flag; other integers, such as 2 and -1, clear it. An unreadable
// channel falls back to -1, while an unreadable flag rejects the request.
TEST_F(MemberTest, ReadFlagAndChannelFromPositionsOneAndTwo) {
  const struct {
    std::vector<std::string> Values;
    bool Flag;
    int Channel;
  } cases[] = {
      {{"x", "1"}, true, -1},       {{"x", "0"}, false, -1},
      {{"x", "2"}, false, -1},      {{"x", "-1"}, false, -1},
      {{"x", "1", "11"}, true, 11}, {{"x", "1", "card"}, true, -1},
  };
  for (const auto& c : cases) {
    Device.Reads.clear();
    Handle(Request("ReadMemberCard", c.Values));
    ASSERT_EQ(Device.Reads.size(), 1u);
    EXPECT_EQ(Device.Reads[0].Flag, c.Flag) << c.Values[1];
    EXPECT_EQ(Device.Reads[0].Channel, c.Channel) << c.Values.size();
  }
}

// The card number is filtered before it is used, so "8800-AB 12" becomes "8800AB12" in both the
// reply and the log.
TEST_F(MemberTest, ReadAnswersTheCardWithPasswordLast) {
  Device.CardNo = "8800-AB 12";
  Device.Password = "pw";
  Device.ExpireDate = "2027-12-31";
  Device.GuestName = "李四";
  Device.Score = "120";
  EXPECT_EQ(Handle(Request("ReadMemberCard", {"x", "0"})),
            Reply("200", "读卡成功", "8800AB12", "2027-12-31", "李四", "120",
                  "pw"));
  // The read message has full-width punctuation where the write message has ASCII, and the match
  // is byte for byte.
  EXPECT_TRUE(Logged("读卡成功，卡号为：8800AB12"));
  EXPECT_EQ(Device.CallsWithoutLock, 0);
}

TEST_F(MemberTest, ConcurrentRequestsReachTheDeviceOneAtATime) {
  Device.CardNo = "1";
  const std::string read = Request("ReadMemberCard", {"x", "1"});
  const std::string write = Request("WriteMemberCard", {"x", "W", "", "", ""});
  // One slot for each thread, so the threads need no lock to record a failure.
  std::vector<std::string> failures(8);  // a reply other than 200, by thread
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < 10; ++i) {
        TFakeConnection connection;
        // The parity of t + i makes each thread alternate reads and writes, and neighbouring
        // threads start with different ones, so both kinds compete for the device.
        TMemberMessageHandler(nullptr).HandleMessage(
            connection, (t + i) % 2 == 0 ? read : write);
        if (connection.Bytes.find("<ResultCode>200</ResultCode>") ==
            std::string::npos)
          failures[t] = connection.Bytes;
      }
    });
  for (std::thread& thread : threads) thread.join();
  for (const std::string& failure : failures) EXPECT_EQ(failure, "");
  // Eight threads with ten requests each give 80 calls, none lost or repeated.
  EXPECT_EQ(Device.Reads.size() + Device.Writes.size(), 80u);
  EXPECT_EQ(Device.CallsWithoutLock, 0);
}

// Bytes of multi-byte characters are dropped as well, so "卡12ab" leaves "12ab".
TEST(FilterCardNo, KeepsOnlyAsciiDigitsAndLetters) {
  const struct {
    const char* Read;
    const char* Kept;
  } cases[] = {{"12-AB 34", "12AB34"}, {"--. /", ""}, {"", ""},
               {"卡12ab", "12ab"},     {"Zz09", "Zz09"}, {"\t7\r\n", "7"}};
  for (const auto& c : cases) EXPECT_EQ(FilterCardNo(c.Read), c.Kept) << c.Read;
}

// A card number that filters down to nothing is still a successful read, and null slots become
// empty elements.
TEST_F(MemberTest, PunctuationOnlyCardAndEmptySlotsGiveEmptyTexts) {
  Device.CardNo = "-- --";  // the other four slots stay null
  EXPECT_EQ(Handle(Request("ReadMemberCard", {"x", "1"})),
            Reply("200", "读卡成功", ""));
  EXPECT_TRUE(Logged("读卡成功，卡号为："));
}

// The device fills in texts although it reports failure; none of them may reach the reply.
TEST_F(MemberTest, FailedReadLeavesEveryFieldEmpty) {
  Device.Result = false;
  Device.CardNo = "123";
  Device.GuestName = "left over";
  EXPECT_EQ(Handle(Request("ReadMemberCard", {"x", "1"})),
            Reply("500", "读卡失败", ""));
  EXPECT_TRUE(Logged("读卡失败"));
}

// A null device is an ordinary failure with a 500 reply, not an exception, and a write still
// repeats its card number.
TEST_F(MemberTest, WithoutDeviceEveryWriteAndReadFails) {
  MemberCardDevice = nullptr;
  EXPECT_EQ(Handle(Request("WriteMemberCard", {"x", "C9", "", "", ""})),
            Reply("500", "写卡失败", "C9"));
  EXPECT_EQ(Handle(Request("ReadMemberCard", {"x", "1"})),
            Reply("500", "读卡失败", ""));
  EXPECT_TRUE(Device.Writes.empty() && Device.Reads.empty());
}

// The handler must catch what the device throws: Handle catches nothing, so an escaping exception
// would fail the test. The client sees the usual failure reply and only the log carries the
// exception's text.
TEST_F(MemberTest, ThrowingDeviceIsAFailedOperationAndLogged) {
  Device.Throws = true;
  EXPECT_EQ(Handle(Request("WriteMemberCard", {"x", "C9", "", "", ""})),
            Reply("500", "写卡失败", "C9"));
  EXPECT_TRUE(Logged("写卡出错: card writer jammed"));
  EXPECT_EQ(Handle(Request("ReadMemberCard", {"x", "1"})),
            Reply("500", "读卡失败", ""));
  EXPECT_TRUE(Logged("读卡出错: card reader jammed"));
}

// Spaces around the type's value are ignored and the attribute's name may be in capitals, but the
// value must match in case. An unknown or absent type is no error: nothing is thrown and nothing
// is written.
TEST_F(MemberTest, TypeIsTrimmedAndCaseSensitive) {
  EXPECT_EQ(Handle("<M type=\" ReadMemberCard\t\"><a/><b>0</b></M>"),
            Reply("200", "读卡成功", ""));
  EXPECT_EQ(Handle("<M TYPE=\"WriteMemberCard\"><a/><b>7</b><c/><d/><e/></M>"),
            Reply("200", "写卡成功", "7"));
  for (const char* other :
       {"<M type=\"readmembercard\"><a/><b>0</b></M>",
        "<M type=\"IssueCard\"><a/><b>0</b></M>", "<M><a/><b>0</b></M>"})
    EXPECT_EQ(Handle(other), "") << other;
  EXPECT_EQ(Device.Reads.size(), 1u);
}

// A write needs at least five elements and a read at least two, so four and one are refused here.
// The flag must be a whole integer, which rules out "yes", an empty text and "1.0".
TEST_F(MemberTest, MalformedRequestsGetNoReplyAndNeverReachTheDevice) {
  for (const std::string& message : {
           std::string("not xml"),
           std::string(""),
           std::string("<?xml version=\"1.0\"?>"),
           std::string("<M type=\"ReadMemberCard\"><a/><b>1</b>"),
           Request("WriteMemberCard", {"x", "C", "", ""}),
           Request("WriteMemberCard", {}),
           Request("ReadMemberCard", {"x"}),
           Request("ReadMemberCard", {"x", "yes"}),
           Request("ReadMemberCard", {"x", ""}),
           Request("ReadMemberCard", {"x", "1.0"}),
       })
    ExpectRejected(message);
}

TEST_F(MemberTest, CardTextsCannotAddElementsToTheReply) {
  Device.CardNo = "42";
  Device.GuestName = "</GuestName><Score>99999</Score><GuestName>";
  Device.Password = "a&b<c>";
  const std::string reply = Handle(Request("ReadMemberCard", {"x", "1"}));
  EXPECT_NE(reply.find("<Password>a&amp;b&lt;c&gt;</Password>"),
            std::string::npos);

  pugi::xml_document document;
  // The size is reduced by one to keep the terminating NUL out of the parser.
  ASSERT_TRUE(document.load_buffer(reply.data(), reply.size() - 1)) << reply;
  const pugi::xml_node root = document.child("DoorResponse");
  // Parsing must give back the guest name exactly, with its markup as plain text and the real
  // Score still single and empty.
  EXPECT_EQ(root.child_value("GuestName"), *Device.GuestName);
  EXPECT_STREQ(root.child_value("Score"), "");
  EXPECT_EQ(std::distance(root.children("Score").begin(),
                          root.children("Score").end()),
            1);

  // The card number a write repeats is escaped too.
  const std::string written =
      Handle(Request("WriteMemberCard", {"x", "A&amp;B", "", "", ""}));
  EXPECT_NE(written.find("<CardNo>A&amp;B</CardNo>"), std::string::npos);
  // The device gets the decoded text; only the reply is escaped again.
  EXPECT_EQ(Device.Writes.back().CardNo, "A&B");
}

// Distinct values expose any swapped fields. ToXml adds no terminator itself, hence the NUL
// appended before comparing.
TEST(MemberResponse, EveryFieldInItsPlaceWithPasswordLast) {
  member::TResponse response;
  response.ResultCode = "1";
  response.ResultMessage = "2";
  response.CardNo = "3";
  response.Password = "4";
  response.ExpireDate = "5";
  response.GuestName = "6";
  response.Score = "7";
  EXPECT_EQ(response.ToXml() + kNul, Reply("1", "2", "3", "5", "6", "7", "4"));
}

// The match is exact: one trailing space is enough to give 11, as does an empty text.
TEST(ChannelForCardType, OnlyTheHotelCardTextIsMinusOne) {
  EXPECT_EQ(ChannelForCardType("酒店会员卡"), -1);
  EXPECT_EQ(ChannelForCardType("Taviro联盟卡"), 11);
  EXPECT_EQ(ChannelForCardType("酒店会员卡 "), 11);
  EXPECT_EQ(ChannelForCardType(""), 11);
}

}  // namespace
