#include "fias/KeyRecordHandler.h"

#include <gtest/gtest.h>

#include "fias/CodePage.h"
#include "fias/RoomMap.h"

namespace {

TFiasRecord Record(const std::string& body) {
  return *ParseFiasRecord(body, false);
}

class KeyRecords : public ::testing::Test {
 protected:
  KeyRecords() : Rooms("1", 2), CodePage("UTF-8") {
    Settings.CheckOutHour = 12;
    Settings.DefaultCoder = TCoderEndpoint{"127.0.0.1", 8886};
  }
  TKeyRecordHandler Handler() const {
    return TKeyRecordHandler(Settings, Rooms, CodePage);
  }
  TExchangeResult Reply(const std::string& code, const std::string& message,
                        long long cardNo = 0) const {
    TExchangeResult result;
    result.Ok = true;
    result.Reply = "<DoorResponse><RequestID></RequestID><ResultCode>" + code +
                   "</ResultCode><ResultMessage>" + message +
                   "</ResultMessage><CardNo>" + std::to_string(cardNo) +
                   "</CardNo></DoorResponse>";
    return result;
  }

  TFiasSettings Settings;
  TRoomMap Rooms;
  TCodePage CodePage;
  const TDateTime Now = EncodeDateTime({2026, 12, 15, 9, 30, 0, 0});
};

TEST_F(KeyRecords, ANewKeyIsAnIssueCardUntilDepartureAtTheGivenTime) {
  const TKeyPlan plan = Handler().Plan(
      Record("KR|WS3|KC1|RN2781|KTN|GD261217|DT11:00|G#11122|GNLi <Lei>|"
             "DA261215|TI140005|"),
      Now);
  ASSERT_TRUE(plan.Job);
  EXPECT_EQ(plan.Job->DoorRequest,
            "<DoorRequest type=\"IssueCard\"><RequestID></RequestID>"
            "<RegisterId>11122</RegisterId><BuildingCode>1</BuildingCode>"
            "<FloorCode>27</FloorCode><RoomCode>81</RoomCode>"
            "<GuestName>Li &lt;Lei&gt;</GuestName>"
            "<StartDate>2026-12-15</StartDate><StartTime>14:00:05</StartTime>"
            "<EndDate>2026-12-17</EndDate><EndTime>11:00:00</EndTime>"
            "<IsCopy>0</IsCopy></DoorRequest>");
  EXPECT_EQ(plan.Job->Endpoint.Text(), "127.0.0.1:8886");
}

TEST_F(KeyRecords, ACopyWithoutTimesStartsNowAndEndsAtTheCheckOutTime) {
  Settings.CheckOutHour = 10;
  Settings.CheckOutMinute = 15;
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
  Settings.KeyCoders["1"] = TCoderEndpoint{"127.0.0.1", 8886};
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
      {"KR|KC1|RN203|KTN|GD301231|DT25:00|", "Departure time DT is not HH:MM"},
      {"KR|KC1|RN203|KTN|GD261215|DT09:00|",
       "Departure is not after the key's start"},
      {"KM|KC1|RN203|RO204|", "Room move not supported: make new keys"},
      {"KD|KC1|RN2|", "Unknown room 2"},
      {"KZ|KC3|", "Unknown key coder 3"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.Body);
    const TKeyPlan plan = Handler().Plan(Record(c.Body), Now);
    ASSERT_TRUE(plan.Answer);
    EXPECT_FALSE(plan.Job);
    EXPECT_EQ(plan.Answer->Get("AS"), "UR");
    EXPECT_EQ(plan.Answer->Get("CT"), c.ClearText);
  }
  for (const char* count : {"", "1", "01", "0"}) {
    SCOPED_TRACE(count);
    EXPECT_TRUE(Handler()
                    .Plan(Record(std::string("KR|KC1|RN203|KTN|GD301231|K#") +
                                 count + "|"),
                          Now)
                    .Job);
  }
}

TEST_F(KeyRecords, EveryAnswerEchoesCoderWorkstationAndReservation) {
  const TFiasRecord request = Record("KR|WS 07|KC01|RN203|KTN|GD301231|G#00|");
  const TKeyPlan plan = Handler().Plan(request, Now);
  ASSERT_TRUE(plan.Job);
  const TFiasRecord answer = Handler().Answer(*plan.Job, Reply("200", "发卡成功"), Now);
  EXPECT_EQ(answer.Id, "KA");
  EXPECT_EQ(answer.Get("KC"), "01");
  EXPECT_EQ(answer.Get("WS"), " 07");
  EXPECT_EQ(answer.Get("G#"), "00");
  EXPECT_EQ(answer.Get("DA"), "261215");
  EXPECT_EQ(answer.Get("TI"), "093000");
  const TFiasRecord refused =
      Handler().Plan(Record("KM|WS9|KC2|G#5|"), Now).Answer.value();
  EXPECT_EQ(refused.Get("WS"), "9");
  EXPECT_EQ(refused.Get("KC"), "2");
  EXPECT_EQ(refused.Get("G#"), "5");
}

TEST_F(KeyRecords, LockbridgesOutcomeBecomesTheAnswerStatus) {
  const TKeyJob issue =
      *Handler().Plan(Record("KR|KC1|RN203|KTN|GD301231|"), Now).Job;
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
      {"not issued", Reply("500", "发卡失败"), "RY", "Key not made (发卡失败)"},
      {"unreachable", unreachable, "RY", "Key coder 1 unreachable"},
      {"silent", silent, "RY", "No answer from coder 1: check key"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.Name);
    const TFiasRecord answer = Handler().Answer(issue, c.Result, Now);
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
  EXPECT_EQ(found.Get("RN"), "2781");
  EXPECT_EQ(found.Get("WS"), "FO");
  const TFiasRecord unknown =
      Handler().Answer(read, Reply("200", "读卡成功", 5'500'2612151400LL), Now);
  EXPECT_EQ(unknown.Get("AS"), "NG");
  EXPECT_FALSE(unknown.Has("RN"));
  const TFiasRecord failed = Handler().Answer(read, Reply("500", "读卡失败"), Now);
  EXPECT_EQ(failed.Get("AS"), "RY");
  EXPECT_EQ(failed.Get("CT"), "No key read (读卡失败)");
}

TEST_F(KeyRecords, ACheckOutNeedsNoCardUnlessErasingIsSetUp) {
  const TFiasRecord checkOut = Record("KD|KC1|WS2|RN203|G#9|");
  const TKeyJob plain = *Handler().Plan(checkOut, Now).Job;
  EXPECT_EQ(plain.DoorRequest, "");
  EXPECT_EQ(Handler().Answer(plain, TExchangeResult{}, Now).Get("AS"), "OK");
  Settings.EraseOnCheckOut = true;
  const TKeyJob erase = *Handler().Plan(checkOut, Now).Job;
  EXPECT_EQ(erase.DoorRequest, "<DoorRequest type=\"EraseCard\"/>");
  EXPECT_EQ(Handler().Answer(erase, Reply("200", "注销卡成功 "), Now).Get("AS"),
            "OK");
  EXPECT_EQ(Handler().Answer(erase, Reply("500", "注销卡失败 "), Now).Get("AS"),
            "RY");
}

TEST_F(KeyRecords, TheClearTextIsCutTo40BytesOfTheCodePage) {
  const TCodePage gbk("GBK");
  const TKeyRecordHandler handler(Settings, Rooms, gbk);
  const TKeyJob issue =
      *handler.Plan(Record("KR|KC1|RN203|KTN|GD301231|"), Now).Job;
  const std::string longMessage(30, 'x');
  const TFiasRecord answer =
      handler.Answer(issue, Reply("500", "发卡失败" + longMessage), Now);
  const std::string ct = answer.Get("CT");
  EXPECT_LE(ct.size(), 40u);
  // "Key not made (" is 14 bytes, each GBK character 2: 13 characters fit.
  EXPECT_EQ(ct, "Key not made (" + gbk.FromUtf8("发卡失败") +
                    std::string(18, 'x'));
  const std::string cutHalf =
      handler.Answer(issue, Reply("500", "x发卡失败发卡失败发卡失败发"), Now)
          .Get("CT");
  EXPECT_EQ(cutHalf.size(), 39u) << "a character is never cut in two";
}

}  // namespace
