// lockbridge-fias end to end: a stand-in of the PMS's interface program
// (TIfcStandIn) plays scripted records to the real gateway, which cuts keys
// through real lockbridges on the stand-in encoder.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <thread>

#include "base/DateTime.h"
#include "tests/support/ClientDbRows.h"
#include "tests/support/MetricsScrape.h"
#include "tests/support/PrometheusUnderTest.h"
#include "tests/support/ServerUnderTest.h"
#include "tests/fias/GatewayUnderTest.h"
#include "tests/fias/IfcStandIn.h"

namespace {

// A desk: lockbridge with the room store and issue records on, a blank
// card on its encoder.
std::unique_ptr<TServerUnderTest> StartDesk() {
  TServerSetup setup;
  setup.CopyClientDb = true;
  setup.DoorlockOptionLines = "UseNativeDoorlockDb=1\nSaveDoorlockRecord=1\n";
  auto desk = std::make_unique<TServerUnderTest>(setup);
  // EXPECT and not ASSERT: a fatal assertion returns without a value, which a function that
  // returns the desk cannot do.
  EXPECT_TRUE(desk->Start());
  EXPECT_EQ(desk->EncoderSim({"put"}).ExitCode, 0);
  return desk;
}

std::string Describe(const std::optional<TFiasRecord>& record) {
  if (!record) return "(no record)";
  return FormatFiasRecord(*record, false);
}

class FiasGateway : public ::testing::Test {
 protected:
  // One desk, the gateway connected and the link started.
  // "@DESK@" in fiasLines stands for the desk's port.
  void StartAll(std::string fiasLines = "") {
    // The desk comes first, because its port goes into the gateway's settings, both as the main
    // lockbridge and wherever "@DESK@" stands.
    Desk = StartDesk();
    // Replaces every "@DESK@" (6 characters). The loop ends because a port is digits only and
    // never brings the mark back.
    for (size_t at; (at = fiasLines.find("@DESK@")) != std::string::npos;)
      fiasLines.replace(at, 6, std::to_string(Desk->Port()));
    Gateway = std::make_unique<TGatewayUnderTest>(Ifc.Port(), Desk->Port(),
                                                  fiasLines);
    Gateway->Launch();
    ASSERT_TRUE(Ifc.WaitForConnections(1)) << Gateway->Stderr();
    ASSERT_TRUE(Ifc.StartLink());
  }

  void TearDown() override {
    // Null when a test has stopped and released the gateway itself, or never started it. Otherwise
    // every test of this fixture also checks that the gateway exits with 0.
    if (Gateway) {
      EXPECT_EQ(Gateway->Stop(), 0) << Gateway->Stderr();
    }
  }

  // Sends a key record and takes the answer of the given id.
  std::optional<TFiasRecord> Ask(const std::string& body,
                                 const std::string& answerId = "KA") {
    // The answer is picked by record id: key requests and check-outs are answered with KA, but a
    // key read (KZ) with another KZ, so its caller has to name that.
    Ifc.Send(body);
    return Ifc.Next(answerId);
  }

  TIfcStandIn Ifc;
  std::unique_ptr<TServerUnderTest> Desk;
  std::unique_ptr<TGatewayUnderTest> Gateway;
};

TEST_F(FiasGateway, StartsTheLinkAgainWhenThePmsRestarts) {
  StartAll();
  // The PMS asks again on the same connection (an alive check).
  ASSERT_TRUE(Ifc.StartLink());
  // The PMS restarts: the connection drops, the gateway comes back and
  // answers the new link start.
  Ifc.Drop();
  // The count includes the dropped connection, so 2 means that the gateway has connected once
  // more.
  ASSERT_TRUE(Ifc.WaitForConnections(2));
  ASSERT_TRUE(Ifc.StartLink());
  // A room that is refused is enough here: the UR proves that records are answered again on the
  // new connection, without cutting a key.
  const auto answer = Ask("KR|KC1|WS1|RN999999|KTN|GD301231|");
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->Get("AS"), "UR");
}

TEST_F(FiasGateway, NewKeyCopyKeyReadAndCheckOutOfOneRoom) {
  StartAll();
  // KTN asks for a new key and KTD, below, for a copy. The answer repeats the request's KC, WS and
  // G#, by which the PMS can match it to what it asked.
  const auto made = Ask(
      "KR|WS3|KC1|RN203|KTN|GA261215|GD261217|DT11:00|G#1001|GNAlice|"
      "K#1|DA261215|TI140000|");
  ASSERT_TRUE(made);
  EXPECT_EQ(made->Get("AS"), "OK") << Describe(made);
  EXPECT_EQ(made->Get("KC"), "1");
  EXPECT_EQ(made->Get("WS"), "3");
  EXPECT_EQ(made->Get("G#"), "1001");

  // Puts a blank card on the encoder, so that the copy is not written over the key just made.
  ASSERT_EQ(Desk->EncoderSim({"put"}).ExitCode, 0);
  const auto copy = Ask(
      "KR|WS4|KC1|RN203|KTD|GD261217|G#1001|GNAlice|DA261215|TI150000|");
  ASSERT_TRUE(copy);
  EXPECT_EQ(copy->Get("AS"), "OK") << Describe(copy);
  EXPECT_EQ(copy->Get("WS"), "4");

  // The copy on the encoder opens room 203 (floor 2, room 3).
  const auto read = Ask("KZ|DA261215|TI150100|KC1|WSFO-PC1|", "KZ");
  // WS comes back as the text it was sent as, "FO-PC1", so it must not be handled as a number.
  ASSERT_TRUE(read);
  EXPECT_EQ(read->Get("AS"), "OK") << Describe(read);
  EXPECT_EQ(read->Get("RN"), "203");
  EXPECT_EQ(read->Get("WS"), "FO-PC1");

  const auto out = Ask("KD|WS9|KC1|RN203|G#1001|");
  ASSERT_TRUE(out);
  EXPECT_EQ(out->Get("AS"), "OK") << Describe(out);
  EXPECT_EQ(out->Get("G#"), "1001");
  EXPECT_NE(Gateway->Log().find("FIAS: check-out of room 203: OK Checked out"),
            std::string::npos)
      << Gateway->Log();
  EXPECT_EQ(Desk->EncoderSim({"show"}).Out.find("blank"), std::string::npos)
      << "a check-out without EraseOnCheckOut leaves the card alone";

  // The desk is stopped before its database is opened, so the rows are read when nothing writes
  // them any more.
  ASSERT_EQ(Desk->Stop(), 0);
  // The copy starts when the new card did, and ends at DT on GD.
  const auto rows = ClientDbRows(
      Desk->ClientDbPath(),
      "SELECT RoomNo, IsCopy, LastCheckInTime, CheckOutTime, RegisterId, "
      "GuestName FROM T_IssueCardRecord ORDER BY rowid");
  ASSERT_EQ(rows.size(), 2u);
  // Room 203 is stored in groups of three digits, ending in floor 002 and room 003.
  EXPECT_EQ(rows[0][0], "001002003");
  EXPECT_EQ(rows[0][1], "0");
  EXPECT_EQ(rows[1][1], "1");
  // Holds although the copy's own record gave a later time, TI150000 against TI140000.
  EXPECT_EQ(rows[1][2], rows[0][2]);
  // GD261217 with DT11:00 gives 2026-12-17 11:00; the first 16 characters leave out the seconds.
  EXPECT_EQ(rows[0][3].substr(0, 16), "2026-12-17 11:00");
  EXPECT_EQ(rows[0][4], "1001");
  EXPECT_EQ(rows[0][5], "Alice");
}

TEST_F(FiasGateway, TwoRoomsOfTheSameDigitsKeepTheirOwnTimes) {
  // Floor 11 room 1 and floor 1 room 11: once the same room key "1111".
  StartAll();
  // The rule splits off the last two digits as the room: 1101 is floor 11 room 01, and 111 is
  // floor 1 room 11. Joined without padding, both would read "1111".
  const auto first = Ask(
      "KR|WS1|KC1|RN1101|KTN|GD261220|DT120000|G#1|DA261215|TI100000|");
  ASSERT_TRUE(first);
  ASSERT_EQ(first->Get("AS"), "OK") << Describe(first);
  // More than a second between the new keys, so that their start times differ even when kept to
  // the whole second. Without it the checks for unequal times at the end could not tell the rooms
  // apart.
  std::this_thread::sleep_for(std::chrono::milliseconds(1100));
  ASSERT_EQ(Desk->EncoderSim({"put"}).ExitCode, 0);
  // DT has no seconds here, had them in the request before, and is written 11:00 elsewhere: all
  // three forms are accepted.
  const auto second =
      Ask("KR|WS1|KC1|RN111|KTN|GD261220|DT1200|G#2|DA261215|TI110000|");
  ASSERT_TRUE(second);
  ASSERT_EQ(second->Get("AS"), "OK") << Describe(second);
  // A later new key for 1101 must not move 111's copy either.
  std::this_thread::sleep_for(std::chrono::milliseconds(1100));
  ASSERT_EQ(Desk->EncoderSim({"put"}).ExitCode, 0);
  ASSERT_EQ(Ask("KR|WS1|KC1|RN1101|KTN|GD261220|G#3|")->Get("AS"), "OK");
  ASSERT_EQ(Desk->EncoderSim({"put"}).ExitCode, 0);
  const auto copy = Ask("KR|WS1|KC1|RN111|KTD|GD261220|G#2|");
  ASSERT_TRUE(copy);
  ASSERT_EQ(copy->Get("AS"), "OK") << Describe(copy);

  ASSERT_EQ(Desk->Stop(), 0);
  const auto rows = ClientDbRows(
      Desk->ClientDbPath(),
      "SELECT RoomNo, IsCopy, LastCheckInTime FROM T_IssueCardRecord "
      "ORDER BY rowid");
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_EQ(rows[0][0], "001011001");
  EXPECT_EQ(rows[1][0], "001001011");
  EXPECT_EQ(rows[2][0], "001011001");
  EXPECT_EQ(rows[3][0], "001001011");
  EXPECT_EQ(rows[3][1], "1");
  // Row 3 is the copy, row 1 the new key of 111, and rows 0 and 2 the new keys of 1101. A start
  // kept under a key that both rooms share would give row 2's time instead.
  EXPECT_EQ(rows[3][2], rows[1][2]) << "the copy starts at 111's new key";
  EXPECT_NE(rows[3][2], rows[2][2]);
  EXPECT_NE(rows[3][2], rows[0][2]);
}

TEST_F(FiasGateway, DeclaresOnlyTheRecordsAndFieldsItServes) {
  StartAll();
  std::map<std::string, std::string> declared;
  // The gateway declares what it serves in LR records when the link starts, one for each record
  // type: RI names the type and FL lists its fields. They are gathered here by type.
  for (const std::string& body : Ifc.Received()) {
    const auto record = ParseFiasRecord(body, false);
    if (record && record->Id == "LR")
      declared[record->Get("RI")] = record->Get("FL");
  }
  EXPECT_EQ(declared.count("KM"), 0u) << "room moves are refused";
  ASSERT_EQ(declared.count("KR"), 1u);
  // FL is a run of two-character field ids without separators, so it is read in steps of two; a
  // plain search for "K#" could match the end of one id and the start of the next.
  for (size_t at = 0; at + 1 < declared["KR"].size(); at += 2)
    EXPECT_NE(declared["KR"].substr(at, 2), "K#");
  EXPECT_EQ(declared.count("KA"), 1u);
  EXPECT_EQ(declared.count("KZ"), 1u);
  EXPECT_EQ(declared.count("KD"), 1u);
}

TEST_F(FiasGateway, ANameBeyondTheBasicPlaneStillMakesTheKey) {
  StartAll();
  const auto made = Ask(
      "KR|KC1|WS1|RN203|KTN|GD301231|GNJane \xF0\x9F\x98\x80 Doe|");
  ASSERT_TRUE(made);
  EXPECT_EQ(made->Get("AS"), "OK") << Describe(made);
  // G# is repeated only when the request had one; an empty G# is not made up.
  EXPECT_FALSE(made->Has("G#")) << "the request carried none";
  EXPECT_EQ(made->Get("CT"), "Key made");
  ASSERT_EQ(Desk->EncoderSim({"put"}).ExitCode, 0);
  EXPECT_EQ(Ask("KR|KC1|WS1|RN204|KTN|GD301231|GN\xF0\xA0\x80\x80\xE5\xBC\xA0|")
                ->Get("AS"),
            "OK");
  // A character outside the basic plane does not fail the request: it is replaced, the key is
  // made, and the log tells of it.
  EXPECT_NE(Gateway->Log().find("sent as U+FFFD"), std::string::npos);
  ASSERT_EQ(Desk->Stop(), 0);
  const auto rows = ClientDbRows(Desk->ClientDbPath(),
                                 "SELECT GuestName FROM T_IssueCardRecord "
                                 "ORDER BY rowid");
  ASSERT_EQ(rows.size(), 2u);
  // The four bytes become one U+FFFD, not one for each byte, and the text around them is kept.
  EXPECT_EQ(rows[0][0], "Jane \xEF\xBF\xBD Doe");
  EXPECT_EQ(rows[1][0], "\xEF\xBF\xBD张");
}

TEST_F(FiasGateway, CheckOutErasesTheKeyWhenSetTo) {
  StartAll("EraseOnCheckOut=1\n");
  // Written on the blank card that StartDesk put on the encoder. The same card is still there at
  // the check-out, which is what gets erased.
  ASSERT_EQ(Ask("KR|WS1|KC1|RN305|KTN|GD301231|G#7|")->Get("AS"), "OK");
  const auto out = Ask("KD|WS1|KC1|RN305|G#7|");
  ASSERT_TRUE(out);
  EXPECT_EQ(out->Get("AS"), "OK") << Describe(out);
  EXPECT_NE(Desk->EncoderSim({"show"}).Out.find("blank"), std::string::npos);
}

TEST_F(FiasGateway, AnswersWhatItCannotDoWithUrBeforeAnyEncoderWork) {
  // Only coder 1 is mapped to a desk, which makes KC9 below a coder without a lockbridge.
  StartAll("KeyCoders=1=127.0.0.1:@DESK@\n");
  const struct {
    const char* Why;
    const char* Record;
  } kCases[] = {
      {"one-shot key", "KR|KC1|WS1|G#1|RN203|KTO|GD301231|"},
      {"room move", "KM|KC1|WS1|G#1|RN203|RO204|GD301231|"},
      {"two keys in one record", "KR|KC1|WS1|G#1|RN203|KTN|K#2|GD301231|"},
      {"no key type", "KR|KC1|WS1|G#1|RN203|GD301231|"},
      {"room the rule does not know", "KR|KC1|WS1|G#1|RN12|KTN|GD301231|"},
      {"room of letters", "KD|KC1|WS1|G#1|RNA12|"},
      {"coder without a lockbridge", "KR|KC9|WS1|G#1|RN203|KTN|GD301231|"},
      {"no such departure date", "KR|KC1|WS1|G#1|RN203|KTN|GD301399|"},
      {"departure before the start",
       "KR|KC1|WS1|G#1|RN203|KTN|GD261214|DA261215|TI120000|"},
  };
  // Each refusal still has to be a full answer: a reason in CT of 1 to 40 bytes, and the request's
  // WS, G# and KC, so that the PMS can tell which request failed.
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.Why);
    const auto answer = Ask(c.Record);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->Get("AS"), "UR");
    EXPECT_FALSE(answer->Get("CT").empty());
    EXPECT_LE(answer->Get("CT").size(), 40u);
    EXPECT_EQ(answer->Get("WS"), "1");
    EXPECT_EQ(answer->Get("G#"), "1");
    EXPECT_TRUE(answer->Has("KC"));
  }
  EXPECT_EQ(Desk->Log().find("IssueCard"), std::string::npos)
      << "no request may reach lockbridge";
  // The card from StartDesk is still blank, so no case got as far as the encoder.
  EXPECT_NE(Desk->EncoderSim({"show"}).Out.find("blank"), std::string::npos);
}

TEST_F(FiasGateway, AStoppedLockbridgeHoldsUpOnlyItsOwnCoder) {
  // Started before StartAll, because its port has to be in the settings that the gateway reads at
  // its start.
  auto slow = StartDesk();
  StartAll("KeyCoders=1=127.0.0.1:@DESK@,2=127.0.0.1:" +
           std::to_string(slow->Port()) + "\n");
  // A stopped process keeps its listening socket, so the system still accepts connections for it
  // and nothing is refused. The request just gets no reply, and only a time limit in the gateway
  // can end the wait.
  slow->Signal(SIGSTOP);
  const auto sent = std::chrono::steady_clock::now();
  // The stopped desk's request goes first: a gateway that worked through all requests in one queue
  // would answer coder 2 before coder 1.
  Ifc.Send("KR|KC2|WS2|G#2|RN204|KTN|GD301231|");
  Ifc.Send("KR|KC1|WS1|G#1|RN203|KTN|GD301231|");
  const auto first = Ifc.Next("KA");
  ASSERT_TRUE(first);
  EXPECT_EQ(first->Get("KC"), "1") << "the other desk's key is not held up";
  EXPECT_EQ(first->Get("AS"), "OK") << Describe(first);
  // The stopped desk's answer still comes within the 20 s the PMS allows.
  const auto second = Ifc.Next("KA", 22);
  // Resumed before the assertion, which may return early, so that the desk is not left stopped
  // when the test ends.
  slow->Signal(SIGCONT);
  ASSERT_TRUE(second) << "no answer within 22 s";
  // The wait of 22 s is longer than the 20 s allowed, so an answer that is only late fails here,
  // and one that never comes fails above.
  EXPECT_LE(std::chrono::steady_clock::now() - sent, std::chrono::seconds(20));
  EXPECT_EQ(second->Get("KC"), "2");
  EXPECT_TRUE(second->Get("AS") == "BY" || second->Get("AS") == "RY")
      << Describe(second);
}

TEST_F(FiasGateway, AGbkGuestNameReachesClientDbIntact) {
  StartAll("CodePage=GBK\n");
  // 张三亅 in GBK; the last character's second byte is "|".
  const std::string gbkName = "\xD5\xC5\xC8\xFD\x81\x7C";
  // Fields must be split by characters, not bytes: a split at each "|" byte would end the name in
  // the middle of its last character.
  const auto made =
      Ask("KR|KC1|WS1|G#5|RN808|KTN|GD301231|GN" + gbkName + "|");
  ASSERT_TRUE(made);
  EXPECT_EQ(made->Get("AS"), "OK") << Describe(made);
  ASSERT_EQ(Desk->Stop(), 0);
  const auto rows = ClientDbRows(Desk->ClientDbPath(),
                                 "SELECT GuestName FROM T_IssueCardRecord");
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0][0], "张三亅");
}

TEST_F(FiasGateway, BadInputNeverEndsTheLink) {
  StartAll();
  // RN12 is a room the rule does not know, so every answer in this test is a quick refusal and
  // needs no encoder.
  const std::string record = "KR|KC1|WS1|G#1|RN12|KTN|GD301231|";
  const std::string framed = FrameFiasRecord(record);
  // Split over three writes.
  Ifc.SendRaw(framed.substr(0, 5));
  // The pauses let each part reach the gateway as a read of its own; written at once, they could
  // arrive joined.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  Ifc.SendRaw(framed.substr(5, 10));
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  Ifc.SendRaw(framed.substr(15));
  ASSERT_TRUE(Ifc.Next("KA"));
  // Two joined in one write, with bytes outside any frame around them.
  Ifc.SendRaw("noise\r\n" + FrameFiasRecord("KR|KC1|WS7|RN12|KTN|") +
              "\x03junk" + FrameFiasRecord("KR|KC1|WS8|RN12|KTN|"));
  // The answers come in the order of the records, 7 before 8, and the junk between the two frames
  // costs neither of them.
  EXPECT_EQ(Ifc.Next("KA")->Get("WS"), "7");
  EXPECT_EQ(Ifc.Next("KA")->Get("WS"), "8");
  // Oversized, without a record id, unknown: dropped or ignored.
  Ifc.SendRaw(FrameFiasRecord("KR|" + std::string(9000, 'A') + "|"));
  Ifc.Send("|KC1|");
  Ifc.Send("XY|AB1|");
  // An unknown field in a known record is passed over and the record is answered. This answer also
  // shows that the three bad records before it have been read, so the log can be checked.
  Ifc.Send("KR|KC1|WS9|ZZunknown|RN12|KTN|");
  EXPECT_EQ(Ifc.Next("KA")->Get("WS"), "9");
  EXPECT_EQ(Ifc.Connections(), 1) << "the link stayed up";
  const std::string log = Gateway->Log();
  // "KR|", 9000 letters and "|" make 9004 bytes. The first drop of a kind is logged at once, so it
  // is found here while the gateway still runs.
  EXPECT_NE(log.find("dropped records of more than 8192 bytes of type KR: 1 "
                     "time(s), 9004 byte(s)"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("ignored unknown records of type XY: 1 time(s), 7 byte(s)"),
            std::string::npos);
  EXPECT_NE(log.find("ignored records without a record id: 1 time(s)"),
            std::string::npos);
}

TEST_F(FiasGateway, SigtermEndsTheLinkWithLe) {
  StartAll();
  EXPECT_EQ(Gateway->Stop(), 0);
  Gateway.reset();
  EXPECT_TRUE(Ifc.Next("LE", 10));
}

// How many drops the log's summary lines of this kind add up to.
size_t SummedDrops(const std::string& log, const std::string& kind) {
  // The count has to follow the given text directly, so kind must run up to the number. Lines with
  // "ZZ: 1 time(s)" and "ZZ: 447 time(s)" add up to 448.
  size_t sum = 0;
  for (size_t at = log.find(kind); at != std::string::npos;
       at = log.find(kind, at + 1))
    sum += std::stoul(log.substr(at + kind.size()));
  return sum;
}

// A hostile PMS floods the link with what the gateway does not serve:
// unknown records of 8 KB, records over the limit, bytes outside frames.
// The log grows by a few summary lines (type, length, count), not by what
// was sent, and the link stays up.
TEST(FiasGatewayFlood, UnknownAndOversizedRecordsCostTheLogAFewLines) {
  // No desk is started: none of these records leads to a request to one.
  TIfcStandIn ifc;
  TGatewayUnderTest gateway(ifc.Port(), 8886);
  gateway.Launch();
  ASSERT_TRUE(ifc.WaitForConnections(1)) << gateway.Stderr();
  ASSERT_TRUE(ifc.StartLink());
  const size_t before = gateway.Log().size();

  std::string batch = "junk outside any frame";
  // "ZZ|AB" and 8180 letters make 8185 bytes, just under the limit of 8192, so these count as
  // unknown and not as oversized.
  for (int i = 0; i < 7; ++i)
    batch += FrameFiasRecord("ZZ|AB" + std::string(8180, 'x'));
  // With 20005 bytes this one is over the limit and is dropped by the framer, before its type is
  // looked up as a record.
  batch += FrameFiasRecord("XY|AB" + std::string(20000, 'y'));
  constexpr int kBatches = 64;  // 5 MB in all
  for (int i = 0; i < kBatches; ++i) ifc.SendRaw(batch);
  // Its answer shows that the gateway has read everything sent before.
  ifc.Send("LS|DA261215|TI120002|");
  ASSERT_TRUE(ifc.Next("LD"));
  const size_t during = gateway.Log().size() - before;
  // Measured while the gateway runs, since a summary written only at the stop could hide a log
  // that grows with the flood.
  EXPECT_LT(during, 16u * 1024) << "sent " << batch.size() * kBatches;

  EXPECT_EQ(gateway.Stop(), 0);
  EXPECT_EQ(ifc.Connections(), 1) << "the link stayed up";
  // What was held back is told when the gateway stops: every drop counted.
  const std::string log = gateway.Log();
  EXPECT_LT(log.size() - before, 16u * 1024);
  // Seven ZZ records in each of 64 batches make 448; none may be lost between the lines logged at
  // once and the summary at the stop.
  EXPECT_EQ(SummedDrops(log, "ignored unknown records of type ZZ: "),
            7u * kBatches)
      << log.substr(before);
  EXPECT_EQ(SummedDrops(log, "more than 8192 bytes of type XY: "),
            size_t{kBatches});
  // The junk at the head of a batch is one unbroken run, so it counts as one drop per batch, not
  // one per byte.
  EXPECT_EQ(SummedDrops(log, "skipped bytes outside STX/ETX: "),
            size_t{kBatches});
  EXPECT_NE(log.find("type ZZ: 1 time(s), 8185 byte(s), the longest 8185"),
            std::string::npos);
  EXPECT_EQ(log.find("xxxxxxxx"), std::string::npos) << "no record as it came";
}

// The gateway's days go as lockbridge's: [SysOption] LogRetentionDays of
// its Option.ini. lockbridge's own logs in the same folder are left to it.
TEST(FiasGatewayStart, OldGatewayLogsGoByLogRetentionDays) {
  TIfcStandIn ifc;
  TGatewayUnderTest gateway(ifc.Port(), 8886, "", "LogRetentionDays=3\n");
  // Worked out from today, because it has to stay within the 3 days kept whenever the test runs.
  const std::string yesterday =
      FormatDateTime("yyyymmdd", Now() - 1) + "-fias.LOG";
  // Only the first name is both old and a gateway log. The others are too young, lack "-fias", or
  // go on after ".LOG", and must all stay.
  for (const std::string& name :
       {std::string("20000101-fias.LOG"), yesterday,
        std::string("20000101.LOG"), std::string("20000101-fias.LOG.1")})
    WriteWholeFile(gateway.Dir().File(name), "x");
  gateway.Launch();
  ASSERT_TRUE(ifc.WaitForConnections(1)) << gateway.Stderr();
  EXPECT_EQ(gateway.Stop(), 0);
  EXPECT_FALSE(std::filesystem::exists(gateway.Dir().File("20000101-fias.LOG")));
  for (const std::string& kept :
       {yesterday, std::string("20000101.LOG"),
        std::string("20000101-fias.LOG.1")})
    EXPECT_TRUE(std::filesystem::exists(gateway.Dir().File(kept))) << kept;
  EXPECT_NE(gateway.Log().find("删除过期日志 20000101-fias.LOG"),
            std::string::npos)
      << gateway.Log();
}

TEST(FiasGatewayStart, AMisspelledKeyIsToldWithItsLine) {
  TIfcStandIn ifc;
  TGatewayUnderTest gateway(ifc.Port(), 8886, "RoomDigit=3\n");
  gateway.Launch();
  ASSERT_TRUE(ifc.WaitForConnections(1));
  // An unknown key is only a warning: the gateway connects and ends with 0, unlike with the
  // malformed value in the next test.
  EXPECT_EQ(gateway.Stop(), 0);
  EXPECT_NE(gateway.Stderr().find("warning: Option.ini line "),
            std::string::npos)
      << gateway.Stderr();
  EXPECT_NE(gateway.Stderr().find("unknown key RoomDigit in [Fias]"),
            std::string::npos);
}

TEST(FiasGatewayStart, AMalformedSettingStopsStartUpNamingIt) {
  TIfcStandIn ifc;
  TGatewayUnderTest gateway(ifc.Port(), 8886, "CheckOutTime=25:00\n");
  gateway.Launch();
  EXPECT_EQ(gateway.WaitForExit(), 2);
  EXPECT_NE(gateway.Stderr().find("[Fias] CheckOutTime"), std::string::npos)
      << gateway.Stderr();
  // The settings are checked before the link is opened, so the PMS never sees a gateway that
  // cannot run.
  EXPECT_EQ(ifc.Connections(), 0);
}

// The gateway's metrics: the link, the key records by type and answer
// status, the time to answer; a page promtool accepts.
TEST_F(FiasGateway, MetricsShowTheLinkAndTheAnsweredKeyRecords) {
  const int metricsPort = FreePort();
  StartAll("MetricsAddress=127.0.0.1:" + std::to_string(metricsPort) + "\n");
  const auto made = Ask("KR|WS3|KC1|RN203|KTN|GD301231|DT11:00|G#1001|");
  ASSERT_TRUE(made);
  EXPECT_EQ(made->Get("AS"), "OK") << Describe(made);
  const auto unknownRoom = Ask("KR|KC1|WS1|RN999999|KTN|GD301231|");
  ASSERT_TRUE(unknownRoom);
  EXPECT_EQ(unknownRoom->Get("AS"), "UR") << Describe(unknownRoom);

  const THttpReply reply = ScrapeMetrics(metricsPort);
  ASSERT_EQ(reply.Status, 200) << Gateway->Stderr();
  const std::string& page = reply.Body;
  EXPECT_EQ(SampleValue(page, "lockbridge_fias_link_up"), 1) << page;
  // One request was made and one refused, so each status stands at exactly 1.
  for (const char* status : {"OK", "UR"})
    EXPECT_EQ(SampleValue(page, std::string("lockbridge_fias_key_records_total{"
                                            "type=\"KR\",status=\"") +
                                    status + "\"}"),
              1)
        << page;
  // Refused requests are timed as well: the OK and the UR together make 2.
  EXPECT_EQ(SampleValue(page, "lockbridge_fias_answer_duration_seconds_count{"
                              "type=\"KR\"}"),
            2)
      << page;
  EXPECT_GE(SampleValue(page, "lockbridge_build_info{version=\"" LOCKBRIDGE_VERSION
                              "\"}"),
            1);
  const TProgramRun check = PromtoolCheck(Gateway->Dir(), page);
  EXPECT_EQ(check.ExitCode, 0) << check.Out;
  // promtool may also print remarks about a page it accepts, so its output has to be empty too.
  EXPECT_EQ(check.Out, "");
  TPrometheusUnderTest prometheus("lockbridge-fias", metricsPort);
  std::string why;
  EXPECT_TRUE(prometheus.WaitUntilUp(why)) << why;

  Ifc.Drop();  // the PMS goes away: the link is down until it is back
  // Polled, because the gateway notices the dropped connection a moment later. The metrics page
  // has to go on answering while the link is down.
  EXPECT_TRUE(WaitUntil([&] {
    return SampleValue(ScrapeMetrics(metricsPort).Body,
                       "lockbridge_fias_link_up") == 0;
  }));
}

}  // namespace
