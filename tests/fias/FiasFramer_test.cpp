/*
 * Feeds bytes to TFiasFramer in chosen cuts and checks the two lists it fills: the records,
 * without their STX and ETX, and the drops, with kind, byte count and id. The framer keeps an
 * unfinished record from one Feed to the next, so the reads of a test form one stream until Reset.
 */
#include "fias/FiasFramer.h"

#include <gtest/gtest.h>

#include "fias/FiasRecord.h"

namespace {

using TStrings = std::vector<std::string>;

TFramerOutput FeedAll(TFiasFramer& framer, const TStrings& reads) {
  TFramerOutput out;
  // All reads share one output, so Feed must add to it and not clear it.
  for (const auto& bytes : reads) framer.Feed(bytes.data(), bytes.size(), out);
  return out;
}

TEST(FiasFramer, FindsRecordsHoweverTheReadsCutThem) {
  const std::string two = "\x02LS|DA1|\x03\x02KR|RN1|\x03";
  const struct {
    const char* Name;
    TStrings Reads;
  } kCases[] = {
      {"joined", {two}},
      {"split", {"\x02LS|D", "A1|\x03\x02", "KR|RN1|", "\x03"}},
      {"byte by byte", [&] {
         TStrings bytes;
         for (char c : two) bytes.emplace_back(1, c);
         return bytes;
       }()},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.Name);
    TFiasFramer framer;
    const TFramerOutput out = FeedAll(framer, c.Reads);
    EXPECT_EQ(out.Records, (TStrings{"LS|DA1|", "KR|RN1|"}));
    EXPECT_TRUE(out.Drops.empty());
  }
}

TEST(FiasFramer, SkipsUnframedBytesAndSaysSo) {
  TFiasFramer framer;
  const TFramerOutput out = FeedAll(framer, {"junk\r\n\x03\x02LA|\x03"});
  EXPECT_EQ(out.Records, TStrings{"LA|"});
  ASSERT_EQ(out.Drops.size(), 1u);
  EXPECT_EQ(out.Drops[0].Kind, TFramerDropKind::Outside);
  // Four bytes of "junk", CR, LF and the stray ETX make 7.
  EXPECT_EQ(out.Drops[0].Bytes, 7u);
}

TEST(FiasFramer, DropsAnUnfinishedRecordAtTheNextStx) {
  TFiasFramer framer;
  const TFramerOutput out = FeedAll(framer, {"\x02KR|RN1", "\x02LA|\x03"});
  EXPECT_EQ(out.Records, TStrings{"LA|"});
  ASSERT_EQ(out.Drops.size(), 1u);
  EXPECT_EQ(out.Drops[0].Kind, TFramerDropKind::Unfinished);
  // "KR|RN1" is 6 bytes: the STX is not counted.
  EXPECT_EQ(out.Drops[0].Bytes, 6u);
  EXPECT_EQ(out.Drops[0].Id, "KR");
}

TEST(FiasFramer, DropsARecordOverTheLimitWholeAndGoesOn) {
  TFiasFramer framer(16);
  const std::string big = "\x02KR|" + std::string(40, 'A') + "|\x03";
  const TFramerOutput out =
      FeedAll(framer, {big.substr(0, 10), big.substr(10), "\x02LA|\x03"});
  EXPECT_EQ(out.Records, TStrings{"LA|"});
  ASSERT_EQ(out.Drops.size(), 1u);
  EXPECT_EQ(out.Drops[0].Kind, TFramerDropKind::Oversized);
  EXPECT_EQ(out.Drops[0].Bytes, 44u);  // all between STX and ETX
  EXPECT_EQ(out.Drops[0].Id, "KR");
  // Exactly the limit still passes.
  TFiasFramer exact(4);
  // "LA|DA" is 5 bytes, one over the limit of 4.
  EXPECT_EQ(FeedAll(exact, {"\x02LA|DA\x03"}).Records.size(), 0u);
  EXPECT_EQ(FeedAll(exact, {"\x02LA|D\x03"}).Records, TStrings{"LA|D"});
}

TEST(FiasFramer, ReportsEndlessJunkWithoutWaitingForAnStx) {
  TFiasFramer framer(8);
  const TFramerOutput out = FeedAll(framer, {std::string(20, 'x')});
  // Twenty bytes hold the limit of 8 twice, so junk is reported in portions.
  EXPECT_EQ(out.Drops.size(), 2u);
}

TEST(FiasFramer, TheIdOfADroppedRecordIsItsFirstTwoPrintableBytes) {
  const struct {
    const char* Body;
    const char* Id;
  } kCases[] = {{"ZZ|AB", "ZZ"}, {"Z", ""}, {"\x1b[", ""}, {"|K", "|K"}};
  // One byte is too short for an id and ESC is not printable, but "|" is, so "|K" counts.
  for (const auto& c : kCases) EXPECT_EQ(FiasRecordIdOf(c.Body), c.Id) << c.Body;
}

TEST(FiasFramer, ResetForgetsARecordInProgress) {
  TFiasFramer framer;
  FeedAll(framer, {"\x02KR|RN1"});
  framer.Reset();
  // Without the Reset this tail would complete "KR|RN1|".
  EXPECT_TRUE(FeedAll(framer, {"|\x03"}).Records.empty());
}

}  // namespace
