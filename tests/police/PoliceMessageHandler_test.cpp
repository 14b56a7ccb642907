/*
 * Checks the XML built for a guest and the handler that sends it. GuestToXml is called directly,
 * while the fixture passes messages through the handler to a fake connection and reads back the
 * bytes and the log. The handler reaches its provider and log through global pointers, so SetUp
 * aims them at the fixture's objects and TearDown clears them before those objects go.
 */
#include "police/PoliceMessageHandler.h"

#include <gtest/gtest.h>
#include <pugixml.hpp>

#include <memory>
#include <string>

#include "base/Errors.h"
#include "base/LogFile.h"
#include "police/BasePolice.h"
#include "police/Guest.h"
#include "tests/support/FakeConnection.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestPoliceProvider.h"

namespace {

// Built by count, because a string made from the literal "\0" would stop at the NUL and be empty.
const std::string kNul(1, '\0');

class PoliceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Log = std::make_unique<TLogFile>(Dir.File("test.LOG"));
    LogFile = Log.get();
    PoliceProvider = &Provider;
  }
  void TearDown() override {
    PoliceProvider = nullptr;
    LogFile = nullptr;
  }

  // The bytes written in answer to message.
  std::string Handle(const std::string& message) {
    TFakeConnection connection;
    TPoliceMessageHandler(nullptr).HandleMessage(connection, message);
    // A reply and its closing NUL must leave in one write; a request that fails makes none.
    EXPECT_LE(connection.Writes, 1);
    return connection.Bytes;
  }
  std::string LogText() const { return ReadWholeFile(Dir.File("test.LOG")); }

  TTempDir Dir;
  std::unique_ptr<TLogFile> Log;
  TTestPoliceProvider Provider;
};

TEST(GuestToXml, WritesTheFieldsInTheirOrderWithTheFixedCardType) {
  EXPECT_EQ(GuestToXml(SampleGuest()), SampleGuestXml());
}

TEST(GuestToXml, SalutationIsOneMoreThanTheGender) {
  const struct {
    const char* Gender;
    const char* Salutation;
  } cases[] = {{"1", "2"}, {"2", "3"}, {"0", "1"}, {"-1", "0"},
               // The largest gender still gets its successor, not a wrap.
               {"2147483647", "2147483648"}};
  for (const auto& c : cases) {
    TGuest guest = SampleGuest();
    guest.GenderID = c.Gender;
    const std::string xml = GuestToXml(guest);
    // The searched text spans both elements, so SalutationID must also follow GenderID directly.
    EXPECT_NE(xml.find(std::string("<GenderID>") + c.Gender +
                       "</GenderID><SalutationID>" + c.Salutation +
                       "</SalutationID>"),
              std::string::npos)
        << c.Gender << ": " << xml;
  }
}

TEST(GuestToXml, GenderThatIsNoIntegerIsAConversionError) {
  // The whole text has to be the number, so a blank on either side fails. The last case is all
  // digits but lies beyond the 32-bit range.
  for (const char* gender : {"", "M", "1.5", " 1", "1 ", "99999999999"}) {
    TGuest guest = SampleGuest();
    guest.GenderID = gender;
    EXPECT_THROW(GuestToXml(guest), EConvertError) << "'" << gender << "'";
  }
}

TEST(GuestToXml, TheTwoUnreadFieldsChangeNothing) {
  TGuest other = SampleGuest();
  other.Extra1 = "something else";
  other.Extra2 = "<&>";
  EXPECT_EQ(GuestToXml(other), GuestToXml(SampleGuest()));
}

TEST(GuestToXml, EscapesMarkupInEveryValueSoTheTextStaysXml) {
  TGuest guest = SampleGuest();
  guest.Name = "A&B <C>";
  // Unescaped, this would still be well-formed XML with two more elements, 14 instead of 12. A
  // successful parse therefore proves nothing here; the lookup of Injected and the count do.
  guest.Address = "</Address><Injected>1</Injected><Address>";
  guest.RoomNo = "R&D";
  const std::string xml = GuestToXml(guest);
  EXPECT_NE(xml.find("<Name>A&amp;B &lt;C&gt;</Name>"), std::string::npos);

  pugi::xml_document document;
  ASSERT_TRUE(document.load_string(xml.c_str())) << xml;
  const pugi::xml_node root = document.child("Guest");
  EXPECT_STREQ(root.child_value("Name"), "A&B <C>");
  EXPECT_STREQ(root.child_value("Address"), guest.Address.c_str());
  EXPECT_STREQ(root.child_value("RoomNo"), "R&D");
  EXPECT_FALSE(root.child("Injected"));
  // Twelve elements under Guest, as always: nothing injected.
  EXPECT_EQ(std::distance(root.children().begin(), root.children().end()), 12);
}

TEST_F(PoliceTest, AnswersEveryRequestWithTheCurrentGuest) {
  Provider.Guest = SampleGuest();
  const std::string expected =
      std::string("<PoliceResponse>") + SampleGuestXml() + "</PoliceResponse>";
  // The request's content is never looked at.
  for (const char* request : {"<Query/>", "", "not xml at all"})
    EXPECT_EQ(Handle(request), expected + kNul) << request;
  EXPECT_EQ(Provider.CallsWithoutLock, 0);

  const std::string log = LogText();
  EXPECT_NE(log.find(" 收到消息: \r\nnot xml at all\r\n"), std::string::npos);
  // The logged reply leaves out the closing NUL. The file is read while the log is still open, so
  // entries must have reached it by the time the handler returns.
  EXPECT_NE(log.find(" 返回结果: \r\n" + expected + "\r\n"), std::string::npos);
}

TEST_F(PoliceTest, NoGuestOrNoProviderGivesTheEmptyResponse) {
  EXPECT_EQ(Handle("<Query/>"), "<PoliceResponse></PoliceResponse>" + kNul);
  // CurrentGuestXml tells this case from a missing guest, but the bytes sent are the same.
  PoliceProvider = nullptr;
  EXPECT_EQ(Handle("<Query/>"), "<PoliceResponse></PoliceResponse>" + kNul);
  EXPECT_NE(LogText().find(" 返回结果: \r\n<PoliceResponse></PoliceResponse>"),
            std::string::npos);
}

TEST_F(PoliceTest, ReplyHasGuestValuesEscaped) {
  Provider.Guest = SampleGuest();
  Provider.Guest->Name = "</Name><GenderID>9</GenderID><Name>";
  const std::string reply = Handle("<Query/>");
  // With an empty reply, size() - 1 below would wrap around to a huge length. The byte taken off
  // is the closing NUL.
  ASSERT_FALSE(reply.empty());
  pugi::xml_document document;
  ASSERT_TRUE(document.load_buffer(reply.data(), reply.size() - 1)) << reply;
  const pugi::xml_node guest = document.child("PoliceResponse").child("Guest");
  EXPECT_EQ(guest.child_value("Name"), Provider.Guest->Name);
  EXPECT_STREQ(guest.child_value("GenderID"), "1");
}

TEST_F(PoliceTest, BadGenderOrFailingProviderGetsNoReplyAndIsLogged) {
  Provider.Guest = SampleGuest();
  Provider.Guest->GenderID = "M";
  EXPECT_EQ(Handle("<Query/>"), "");
  EXPECT_NE(LogText().find("取客人信息失败: 'M' is not a valid integer value"),
            std::string::npos);

  // The gender is still "M", so the new message shows that the provider's own error is the one
  // reported.
  Provider.Throws = true;
  EXPECT_EQ(Handle("<Query/>"), "");
  EXPECT_NE(LogText().find("取客人信息失败: guest register unreachable"),
            std::string::npos);
  // The log holds both failed requests by now, so neither was logged as answered.
  EXPECT_EQ(LogText().find("返回结果"), std::string::npos);
}

TEST_F(PoliceTest, CurrentGuestXmlTellsNoProviderFromNoGuest) {
  // This also proves that a value is present, since an empty optional never equals a string.
  EXPECT_EQ(CurrentGuestXml(), std::string());
  Provider.Guest = SampleGuest();
  EXPECT_EQ(CurrentGuestXml(), std::string(SampleGuestXml()));
  PoliceProvider = nullptr;
  EXPECT_EQ(CurrentGuestXml(), std::nullopt);
}

}  // namespace
