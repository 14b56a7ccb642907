#include "fias/FiasRecord.h"

#include <gtest/gtest.h>

#include "fias/CodePage.h"

namespace {

TEST(FiasRecord, ParsesRecordIdAndFieldsInAnyOrder) {
  const auto record =
      ParseFiasRecord("KR|WS3|KC1|RN2781|KTN|KO1 2 1|G#11122|RN9|", false);
  ASSERT_TRUE(record);
  EXPECT_EQ(record->Id, "KR");
  EXPECT_EQ(record->Get("WS"), "3");
  EXPECT_EQ(record->Get("KO"), "1 2 1");
  EXPECT_EQ(record->Get("RN"), "2781") << "the first of a repeated field";
  EXPECT_EQ(record->Get("GN"), "");
  EXPECT_FALSE(record->Has("GN"));
}

TEST(FiasRecord, KeepsValuesAsTheyCame) {
  const struct {
    const char* Body;
    const char* Field;
    const char* Value;
    bool Has;
  } kCases[] = {
      {"KR|RN0101|", "RN", "0101", true},     // leading zeros are data
      {"KR|GN  Li |", "GN", "  Li ", true},   // so are blanks
      {"KR|GN|", "GN", "", true},             // an empty value is legal
      {"KR|RN101", "RN", "101", true},        // no closing "|" at the end
      {"KR|R|RN5|", "RN", "5", true},         // a one-byte field is skipped
      {"KR||RN5||", "RN", "5", true},         // empty fields too
      {"LS", "DA", "", false},                // no fields at all
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.Body);
    const auto record = ParseFiasRecord(c.Body, false);
    ASSERT_TRUE(record);
    EXPECT_EQ(record->Get(c.Field), c.Value);
    EXPECT_EQ(record->Has(c.Field), c.Has);
  }
}

TEST(FiasRecord, RefusesBodiesWithoutARecordId) {
  for (const char* body : {"", "K", "|KC1|", "KRX|", "K|C1|", " R|", "\x01R|"}) {
    SCOPED_TRACE(body);
    EXPECT_FALSE(ParseFiasRecord(body, false));
  }
}

TEST(FiasRecord, ASecondByteOfVerticalBarStaysInsideADoubleByteCharacter) {
  // GBK 亅 is 0x81 0x7C.
  const std::string body = "KR|GN\xD5\xC5\x81\x7C|RN1|";
  const auto gbk = ParseFiasRecord(body, true);
  ASSERT_TRUE(gbk);
  EXPECT_EQ(gbk->Get("GN"), "\xD5\xC5\x81\x7C");
  EXPECT_EQ(gbk->Get("RN"), "1");
  // Read byte by byte the same bytes end the field early.
  EXPECT_EQ(ParseFiasRecord(body, false)->Get("GN"), "\xD5\xC5\x81");
}

TEST(FiasRecord, ANameCutAfterALeadByteDoesNotSwallowTheNextField) {
  // The PMS cut the name after the first byte of a GBK character: the "|"
  // that follows ends the name, and the one RN is the room.
  const auto cut = ParseFiasRecord("KR|GNLi\xD5|RN101|KTN|RN999|", true);
  ASSERT_TRUE(cut);
  EXPECT_EQ(cut->Get("GN"), "Li\xD5");
  EXPECT_EQ(cut->Get("RN"), "101");
  EXPECT_EQ(cut->Get("KT"), "N");
  const auto last = ParseFiasRecord("KR|RN101|GNLi\xD5|", true);
  ASSERT_TRUE(last);
  EXPECT_EQ(last->Get("GN"), "Li\xD5");
  EXPECT_EQ(last->Fields.size(), 2u);
  // 亅 (0x81 0x7C) before the field's own "|" stays one character.
  const auto whole = ParseFiasRecord("KR|GN\x81\x7C|RN101|", true);
  ASSERT_TRUE(whole);
  EXPECT_EQ(whole->Get("GN"), "\x81\x7C");
  EXPECT_EQ(whole->Get("RN"), "101");
}

TEST(FiasRecord, DecodesEachFieldOnceAndEncodesItOnce) {
  const TCodePage gbk("GBK");
  const auto record =
      DecodeFiasRecord("KR|GN\xD5\xC5\xC8\xFD\x81\x7C|RN101|WS\xD5|", gbk);
  ASSERT_TRUE(record);
  EXPECT_EQ(record->Get("GN"), "张三亅");
  EXPECT_EQ(record->Get("RN"), "101");
  EXPECT_EQ(record->Get("WS"), "?") << "a lone lead byte is no character";
  TFiasRecord answer("KA");
  answer.Add("CT", "Key made").Add("GN", "张三亅");
  EXPECT_EQ(EncodeFiasRecord(answer, gbk),
            "KA|CTKey made|GN\xD5\xC5\xC8\xFD\x81\x7C|");
}

TEST(FiasRecord, FormatsAndBlanksWhatWouldBreakTheFraming) {
  TFiasRecord answer("KA");
  answer.Add("AS", "OK").Add("CT", "a|b\x03" "c\nd").Add("KC", "1");
  EXPECT_EQ(FormatFiasRecord(answer, false), "KA|ASOK|CTa b c d|KC1|");
  TFiasRecord gbk("KA");
  gbk.Add("CT", "\x81\x7C|").Add("GN", "A\x81");
  // A lead byte without its second byte would swallow the "|" after it.
  EXPECT_EQ(FormatFiasRecord(gbk, true), "KA|CT\x81\x7C |GNA |");
  EXPECT_EQ(FrameFiasRecord("LA|"), "\x02LA|\x03");
}

TEST(FiasRecord, FormattedRecordsParseBack) {
  TFiasRecord record("KZ");
  record.Add("RN", "0101").Add("AS", "OK").Add("CT", "").Add("G#", "7");
  const auto back = ParseFiasRecord(FormatFiasRecord(record, false), false);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->Id, "KZ");
  EXPECT_EQ(back->Fields, record.Fields);
}

}  // namespace
