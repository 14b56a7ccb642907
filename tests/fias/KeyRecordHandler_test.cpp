/*
 * Checks the two halves of key handling without sockets or threads. Plan turns a FIAS record into
 * either a job, with a door request and an endpoint, or a finished answer that refuses it. Answer
 * turns that job and lockbridge's reply into the record for the PMS. Replies are built as text and
 * the clock is passed in, so whole requests and answers can be compared exactly.
 */
#include "fias/KeyRecordHandler.h"

#include <gtest/gtest.h>

#include <vector>

#include "base/Utf8.h"
#include "fias/RoomMap.h"

namespace {

// The body must open with a two-byte record id and "|", as the result is dereferenced unchecked.
// Read byte by byte, UTF-8 text passes unharmed, since no byte of its longer characters equals
// "|".
TFiasRecord Record(const std::string& body) {
  return *ParseFiasRecord(body, false);
}

class KeyRecords : public ::testing::Test {
 protected:
  // Building 1 with two digits for the room: RN 2781 is floor 27, room 81, and goes out as the
  // three-digit codes 001, 027 and 081.
  KeyRecords() : Rooms("1", 2) {
    Settings.CheckOutHour = 12;
    Settings.DefaultCoder = TCoderEndpoint{"127.0.0.1", 8886};
  }
  // Built anew on each call, so a test can change Settings between two calls and the next handler
  // works with the change.
  TKeyRecordHandler Handler() const {
    return TKeyRecordHandler(Settings, Rooms);
  }
  TExchangeResult Reply(const std::string& code, const std::string& message,
                        long long cardNo = 0) const {
    TExchangeResult result;
    // Ok says that a reply came, not that the card was made; the result code inside the text tells
    // that. A 500 reply therefore has Ok set too.
    result.Ok = true;
    result.Reply = "<DoorResponse><RequestID></RequestID><ResultCode>" + code +
                   "</ResultCode><ResultMessage>" + message +
                   "</ResultMessage><CardNo>" + std::to_string(cardNo) +
                   "</CardNo></DoorResponse>";
    return result;
  }

  TFiasSettings Settings;
  TRoomMap Rooms;
  // A fixed clock, 15 December 2026 at 09:30:00, which FIAS writes as DA261215 and TI093000. The
  // expected start dates and answer stamps depend on it.
  const TDateTime Now = EncodeDateTime({2026, 12, 15, 9, 30, 0, 0});
};

TEST_F(KeyRecords, ANewKeyIsAnIssueCardUntilDepartureAtTheGivenTime) {
  // DA and TI are present, so the key starts at 14:00:05 and not at the clock's 09:30. DT gives
  // the end time on the day in GD. The angle brackets in the guest's name must be escaped, or they
  // would break the XML.
  const TKeyPlan plan = Handler().Plan(
      Record("KR|WS3|KC1|RN2781|KTN|GD261217|DT11:00|G#11122|GNLi <Lei>|"
             "DA261215|TI140005|"),
      Now);
  ASSERT_TRUE(plan.Job);
  EXPECT_EQ(plan.Job->DoorRequest,
            "<DoorRequest type=\"IssueCard\"><RequestID></RequestID>"
            "<RegisterId>11122</RegisterId><BuildingCode>001</BuildingCode>"
            "<FloorCode>027</FloorCode><RoomCode>081</RoomCode>"
            "<GuestName>Li &lt;Lei&gt;</GuestName>"
            "<StartDate>2026-12-15</StartDate><StartTime>14:00:05</StartTime>"
            "<EndDate>2026-12-17</EndDate><EndTime>11:00:00</EndTime>"
            "<IsCopy>0</IsCopy></DoorRequest>");
  // Settings has no KeyCoders entry here, so KC1 goes to the default coder.
  EXPECT_EQ(plan.Job->Endpoint.Text(), "127.0.0.1:8886");
}

TEST_F(KeyRecords, ACopyWithoutTimesStartsNowAndEndsAtTheCheckOutTime) {
  Settings.CheckOutHour = 10;
  Settings.CheckOutMinute = 15;
  // Without DA and TI the start is taken from Now, and without DT the end falls at the configured
  // 10:15 on the day in GD. KT D is what sets IsCopy to 1.
  const TKeyPlan plan =
      Handler().Plan(Record("KR|KC1|RN203|KTD|GD261216|K#1|"), Now);
  ASSERT_TRUE(plan.Job);
  const std::string& request = plan.Job->DoorRequest;
  EXPECT_NE(request.find("<StartDate>2026-12-15</StartDate>"
                         "<StartTime>09:30:00</StartTime>"
                         "<EndDate>2026-12-16</EndDate>"
                         "<EndTime>10:15:00</EndTime><IsCopy>1</IsCopy>"),
            std::string::npos)
      << request;
}

TEST_F(KeyRecords, WhatCannotBeDoneIsAnsweredUrAtOnce) {
  // With one coder mapped the default no longer applies; otherwise the cases for coders 2 and 3
  // would not be refused.
  Settings.KeyCoders["1"] = TCoderEndpoint{"127.0.0.1", 8886};
  // Some cases fail for reasons easy to miss. GD300230 is 30 February. RN20 leaves no digit for
  // the floor once two are taken for the room. GD261215 with DT09:00 ends half an hour before the
  // start, which is Now at 09:30. DT1:00 lacks the leading zero. The room with a Chinese character
  // shows that the clear text is reduced to ASCII.
  const struct {
    const char* Body;
    const char* ClearText;
  } kCases[] = {
      {"KR|KC1|RN203|KTO|GD301231|", "One-shot keys (KT O) not supported"},
      {"KR|KC1|RN203|KTX|GD301231|", "Unknown key type \"X\""},
      {"KR|KC1|RN203|GD301231|", "Unknown key type \"\""},
      {"KR|KC1|RN203|KTN|K#2|GD301231|", "One key per KR: K# must be 1"},
      {"KR|KC1|RN203|KTN|K#10|GD301231|", "One key per KR: K# must be 1"},
      {"KR|KC1|RN203|KTN|K#x|GD301231|", "Key count K# is no number"},
      {"KR|KC1|RN20|KTN|GD301231|", "Unknown room 20"},
      {"KR|KC2|RN203|KTN|GD301231|", "Unknown key coder 2"},
      {"KR|KC1|RN203|KTN|", "Departure date GD missing or invalid"},
      {"KR|KC1|RN203|KTN|GD300230|", "Departure date GD missing or invalid"},
      {"KR|KC1|RN203|KTN|GD301231|DT25:00|",
       "Departure time DT: use HH:MM or HHMMSS"},
      {"KR|KC1|RN203|KTN|GD301231|DT1:00|",
       "Departure time DT: use HH:MM or HHMMSS"},
      {"KR|KC1|RN203|KTN|GD301231|DT11.00|",
       "Departure time DT: use HH:MM or HHMMSS"},
      {"KR|KC1|RN203|KTN|GD261215|DT09:00|",
       "Departure is not after the key's start"},
      {"KM|KC1|RN203|RO204|", "Room moves not served: make new keys"},
      {"KR|KC1|RN20张|KTN|GD301231|", "Unknown room 20?"},
      {"KD|KC1|RN2|", "Unknown room 2"},
      {"KZ|KC3|", "Unknown key coder 3"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.Body);
    const TKeyPlan plan = Handler().Plan(Record(c.Body), Now);
    // A refusal carries an answer and no job, so there is nothing to send to a coder.
    ASSERT_TRUE(plan.Answer);
    EXPECT_FALSE(plan.Job);
    EXPECT_EQ(plan.Answer->Get("AS"), "UR");
    EXPECT_EQ(plan.Answer->Get("CT"), c.ClearText);
  }
  // K# is read as a number, so 01 equals 1. An empty count and 0 are accepted as well and still
  // give a job.
  for (const char* count : {"", "1", "01", "0"}) {
    SCOPED_TRACE(count);
    EXPECT_TRUE(Handler()
                    .Plan(Record(std::string("KR|KC1|RN203|KTN|GD301231|K#") +
                                 count + "|"),
                          Now)
                    .Job);
  }
}

TEST_F(KeyRecords, TheDepartureTimeComesInEveryFormIfcsSend) {
  // Four or six digits, with or without colons, all mean eleven o'clock.
  for (const char* time : {"11:00", "1100", "11:00:00", "110000"}) {
    SCOPED_TRACE(time);
    const TKeyPlan plan = Handler().Plan(
        Record(std::string("KR|KC1|RN203|KTN|GD261217|DT") + time + "|"), Now);
    ASSERT_TRUE(plan.Job);
    EXPECT_NE(plan.Job->DoorRequest.find("<EndDate>2026-12-17</EndDate>"
                                         "<EndTime>11:00:00</EndTime>"),
              std::string::npos);
  }
  // Seconds are kept as given: 235930 must not become 23:59:00.
  const TKeyPlan seconds =
      Handler().Plan(Record("KR|KC1|RN203|KTN|GD261217|DT235930|"), Now);
  ASSERT_TRUE(seconds.Job);
  EXPECT_NE(seconds.Job->DoorRequest.find("<EndTime>23:59:30</EndTime>"),
            std::string::npos);
}

TEST_F(KeyRecords, ANameLockbridgeCannotCarryGoesWithAStandInAndMakesTheKey) {
  // One U+FFFD (EF BF BD) replaces each character that takes four bytes in UTF-8, not one per
  // byte. The three-byte character after it in the second case stays as it was, and plain ASCII is
  // unchanged.
  const struct {
    const char* Name;
    const char* Sent;
  } kCases[] = {
      {"Jane \xF0\x9F\x98\x80 Doe", "Jane \xEF\xBF\xBD Doe"},  // emoji
      {"\xF0\xA0\x80\x80\xE5\xBC\xA0", "\xEF\xBF\xBD\xE5\xBC\xA0"},  // 𠀀张
      {"Jane Doe", "Jane Doe"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.Name);
    const TKeyPlan plan = Handler().Plan(
        Record(std::string("KR|KC1|RN203|KTN|GD301231|G#7\xF0\x9F\x98\x80|GN") +
               c.Name + "|"),
        Now);
    ASSERT_TRUE(plan.Job);
    // Checked on the whole request, so a character lockbridge cannot carry is caught in whichever
    // field it is left.
    EXPECT_TRUE(IsServerText(plan.Job->DoorRequest));
    EXPECT_NE(plan.Job->DoorRequest.find(std::string("<GuestName>") + c.Sent +
                                         "</GuestName>"),
              std::string::npos)
        << plan.Job->DoorRequest;
    // The reservation number from G# had the same emoji added and gets the same replacement as the
    // name.
    EXPECT_NE(plan.Job->DoorRequest.find(
                  "<RegisterId>7\xEF\xBF\xBD</RegisterId>"),
              std::string::npos);
  }
}

TEST_F(KeyRecords, AnAnswerEchoesOnlyTheFieldsTheRequestCarried) {
  // A field counts as carried even when it is empty: "G#|" in the second case must be echoed,
  // while the first case has no G# and must not gain one.
  const struct {
    const char* Body;
    std::vector<std::string> Echoed, NotEchoed;
  } kCases[] = {
      {"KR|KC1|RN203|KTN|GD301231|", {"KC"}, {"WS", "G#"}},
      {"KR|WS2|RN203|KTN|GD301231|G#|", {"WS", "G#"}, {"KC"}},
      {"KM|", {}, {"KC", "WS", "G#"}},
      {"KZ|KC1|WSFO|", {"KC", "WS"}, {"G#"}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.Body);
    const TKeyPlan plan = Handler().Plan(Record(c.Body), Now);
    // The cases take both ways to an answer. KM is refused by Plan itself; the others become jobs
    // and are answered from a 500 reply. The echo must hold for both.
    const TFiasRecord answer =
        plan.Answer ? *plan.Answer
                    : Handler().Answer(*plan.Job, Reply("500", "x"), Now);
    for (const std::string& field : c.Echoed) EXPECT_TRUE(answer.Has(field));
    for (const std::string& field : c.NotEchoed)
      EXPECT_FALSE(answer.Has(field)) << field;
  }
}

TEST_F(KeyRecords, EveryAnswerEchoesCoderWorkstationAndReservation) {
  // The values are chosen to show harm: the blank in " 07" and the leading zeros in 01 and 00
  // would be lost if they were trimmed or read as numbers.
  const TFiasRecord request = Record("KR|WS 07|KC01|RN203|KTN|GD301231|G#00|");
  const TKeyPlan plan = Handler().Plan(request, Now);
  ASSERT_TRUE(plan.Job);
  const TFiasRecord answer = Handler().Answer(*plan.Job, Reply("200", "发卡成功"), Now);
  EXPECT_EQ(answer.Id, "KA");
  EXPECT_EQ(answer.Get("KC"), "01");
  EXPECT_EQ(answer.Get("WS"), " 07");
  EXPECT_EQ(answer.Get("G#"), "00");
  // DA and TI are the time passed to Answer, in the forms YYMMDD and HHMMSS.
  EXPECT_EQ(answer.Get("DA"), "261215");
  EXPECT_EQ(answer.Get("TI"), "093000");
  // A refusal made in Plan has to echo the same three fields.
  const TFiasRecord refused =
      Handler().Plan(Record("KM|WS9|KC2|G#5|"), Now).Answer.value();
  EXPECT_EQ(refused.Get("WS"), "9");
  EXPECT_EQ(refused.Get("KC"), "2");
  EXPECT_EQ(refused.Get("G#"), "5");
}

TEST_F(KeyRecords, LockbridgesOutcomeBecomesTheAnswerStatus) {
  // One job serves all the cases, so the differences between the answers come from the exchange
  // result alone.
  const TKeyJob issue =
      *Handler().Plan(Record("KR|KC1|RN203|KTN|GD301231|"), Now).Job;
  // Ok is left alone here; Failure tells the two apart. An unreachable coder can simply be tried
  // again, but after silence the card may have been written, so the clear text asks the desk to
  // check the key.
  TExchangeResult unreachable, silent;
  unreachable.Failure = TExchangeFailure::Unreachable;
  silent.Failure = TExchangeFailure::NoReply;
  const struct {
    const char* Name;
    TExchangeResult Result;
    const char* Status;
    const char* ClearText;
  } kCases[] = {
      {"issued", Reply("200", "发卡成功", 2081261215), "OK", "Key made"},
      {"not issued", Reply("500", "发卡失败"), "RY",
       "Key not made: check card on coder 1"},
      {"unreachable", unreachable, "RY", "Key coder 1 unreachable: try again"},
      {"silent", silent, "RY", "No answer from coder 1: check key"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.Name);
    const TFiasRecord answer = Handler().Answer(issue, c.Result, Now);
    // The three failures share the status RY, so the clear text has to be compared as well.
    EXPECT_EQ(answer.Get("AS"), c.Status);
    EXPECT_EQ(answer.Get("CT"), c.ClearText);
  }
}

TEST_F(KeyRecords, AKeyReadNamesTheRoomOfTheCardNumber) {
  const TKeyJob read = *Handler().Plan(Record("KZ|KC1|WSFO|DA261215|"), Now).Job;
  EXPECT_EQ(read.DoorRequest, "<DoorRequest type=\"ReadCard\"/>");
  // floor 027, room 081, start 2612151400.
  const TFiasRecord found =
      Handler().Answer(read, Reply("200", "读卡成功", 27081'2612151400LL), Now);
  EXPECT_EQ(found.Id, "KZ");
  EXPECT_EQ(found.Get("AS"), "OK");
  // Worked from the right of the card number: ten digits of start time, three of room, the rest
  // floor. So 27081 before 2612151400 is floor 27, room 081, which the two-digit rule writes as
  // 2781.
  EXPECT_EQ(found.Get("RN"), "2781");
  EXPECT_EQ(found.Get("WS"), "FO");
  const TFiasRecord unknown =
      Handler().Answer(read, Reply("200", "读卡成功", 5'500'2612151400LL), Now);
  // Floor 5, room 500 cannot be written with two room digits. The card was read, but no room
  // number fits it, so the answer is NG without RN.
  EXPECT_EQ(unknown.Get("AS"), "NG");
  EXPECT_FALSE(unknown.Has("RN"));
  const TFiasRecord failed = Handler().Answer(read, Reply("500", "读卡失败"), Now);
  // A read that failed is RY, unlike the NG of a card that was read but has no known room.
  EXPECT_EQ(failed.Get("AS"), "RY");
  EXPECT_EQ(failed.Get("CT"), "No key read: check card on coder 1");
}

TEST_F(KeyRecords, ACheckOutNeedsNoCardUnlessErasingIsSetUp) {
  const TFiasRecord checkOut = Record("KD|KC1|WS2|RN203|G#9|");
  const TKeyJob plain = *Handler().Plan(checkOut, Now).Job;
  // An empty request means that the coder has nothing to do. Answer then gives OK even for a
  // result that was never filled in.
  EXPECT_EQ(plain.DoorRequest, "");
  EXPECT_EQ(Handler().Answer(plain, TExchangeResult{}, Now).Get("AS"), "OK");
  // From here a check-out does need a card, and its answer follows lockbridge's result code again.
  Settings.EraseOnCheckOut = true;
  const TKeyJob erase = *Handler().Plan(checkOut, Now).Job;
  EXPECT_EQ(erase.DoorRequest, "<DoorRequest type=\"EraseCard\"/>");
  EXPECT_EQ(Handler().Answer(erase, Reply("200", "注销卡成功 "), Now).Get("AS"),
            "OK");
  EXPECT_EQ(Handler().Answer(erase, Reply("500", "注销卡失败 "), Now).Get("AS"),
            "RY");
}

TEST_F(KeyRecords, AKeyReadGivesTheRoomNumberAsThePmsWroteIt) {
  // Gives floor 1, room 12 of building 1 the number A12, where the digit rule would make 112.
  Rooms.AddEntry("A12", "1", "1", "12");
  // One handler is kept for the whole test, since the last check depends on what an earlier Answer
  // took in.
  const TKeyRecordHandler handler(Settings, Rooms);
  const TKeyJob read =
      *handler.Plan(Record("KZ|KC1|WSFO|DA261215|"), Now).Job;
  const auto roomOfCard = [&](long long cardNo) {
    return handler.Answer(read, Reply("200", "读卡成功", cardNo), Now).Get("RN");
  };
  // Card 1'001 is floor 1, room 001, and no key has been made for it yet, so the digit rule gives
  // 101. This has to run before the key for 0101 is made.
  EXPECT_EQ(roomOfCard(1'001'2612151400LL), "101") << "the rule's number";
  EXPECT_EQ(roomOfCard(1'012'2612151400LL), "A12") << "the table's";
  // A key made for RN 0101 reads back as 0101.
  const TKeyJob made =
      *handler.Plan(Record("KR|KC1|RN0101|KTN|GD301231|"), Now).Job;
  // The answer is discarded, but the call is needed: it hands over the successful reply with the
  // card number. After it the same card that read as 101 above reads as 0101, the number the PMS
  // used.
  handler.Answer(made, Reply("200", "发卡成功", 1'001'2612151400LL), Now);
  EXPECT_EQ(roomOfCard(1'001'2612151400LL), "0101");
}

TEST(DeskText, TheClearTextIsAsciiOfAtMost40Characters) {
  EXPECT_EQ(DeskText("Unknown room 20张"), "Unknown room 20?");
  // The tab becomes a blank, and the four bytes of the emoji become a single "?".
  EXPECT_EQ(DeskText("a\tb\xF0\x9F\x98\x80" "c"), "a b?c");
  EXPECT_EQ(DeskText(std::string(50, 'x')), std::string(40, 'x'));
  // The text before the coder number takes 34 of the 40 characters, so six digits of 123456789
  // remain.
  EXPECT_EQ(DeskText("Key not made: check card on coder 123456789"),
            "Key not made: check card on coder 123456");
}

}  // namespace
