// The card issuer's work without its window: the card text it writes, what
// a read puts into the fields, and its settings from info.ini in the working
// directory.
#include "issuertest/CardIssuer.h"

#include <filesystem>

#include "base/Errors.h"
#include "tests/issuertest/IssuerTestSupport.h"

namespace {

TIssuerFields StartValues() {
  TIssuerFields fields;
  fields.Start = StrToDateTime("2024-05-01 14:35");
  fields.End = StrToDateTime("2024-05-02 14:35");
  return fields;
}

TEST(CardIssuer, CardTextFromTheStartValues) {
  EXPECT_EQ(TCardIssuer::CardTextFor(StartValues()),
            "008001001"
            "2405011435"
            "2405021435");
}

TEST(CardIssuer, CodesArePaddedToThreeDigits) {
  TIssuerFields fields = StartValues();
  fields.Building = "999";
  fields.Floor = "7";
  fields.Room = "0012";
  EXPECT_EQ(TCardIssuer::CardTextFor(fields).substr(0, 9), "999007012");
}

// Cut to three digits, building 1000 would become 100: a card for another
// building. Refused like a code that is not a number.
TEST(CardIssuer, CodeOverThreeDigitsIsAConversionError) {
  std::string TIssuerFields::*const boxes[] = {
      &TIssuerFields::Building, &TIssuerFields::Floor, &TIssuerFields::Room};
  for (const char* big : {"1000", "1201", "01000"}) {
    for (auto box : boxes) {
      TIssuerFields fields = StartValues();
      fields.*box = big;
      EXPECT_THROW(TCardIssuer::CardTextFor(fields), EConvertError) << big;
    }
  }
}

// A sign, blank or letter would put a character on the card that is not a
// digit.
TEST(CardIssuer, CodeThatIsNotADecimalIntegerIsAConversionError) {
  for (const char* bad : {"", "abc", "-1", " 8", "8 ", "0x8", "1e3"}) {
    SCOPED_TRACE(bad);
    TIssuerFields fields = StartValues();
    fields.Room = bad;
    EXPECT_THROW(TCardIssuer::CardTextFor(fields), EConvertError);
  }
}

TEST(CardIssuer, ReadCardFillsTheFieldsInOrderUntilATimeDoesNotConvert) {
  const TIssuerFields before = StartValues();

  TCardRead read{0, 4242, "01203404524050114352405021200"};
  TIssuerFields fields = before;
  TCardIssuer::ShowCardIn(read, fields);
  EXPECT_EQ(fields.Building, "012");
  EXPECT_EQ(fields.Floor, "034");
  EXPECT_EQ(fields.Room, "045");
  EXPECT_EQ(fields.CardNo, "4242");  // the library's number, not the text's
  EXPECT_EQ(DateTimeToStr(fields.Start), "2024-05-01 14:35:00");
  EXPECT_EQ(DateTimeToStr(fields.End), "2024-05-02 12:00:00");

  // 31 April in the end time: everything before it is filled.
  read.Text = "01203404524050114352404311200";
  fields = before;
  EXPECT_THROW(TCardIssuer::ShowCardIn(read, fields), EConvertError);
  EXPECT_EQ(fields.Room, "045");
  EXPECT_EQ(DateTimeToStr(fields.Start), "2024-05-01 14:35:00");
  EXPECT_EQ(fields.End, before.End);

  // A short card: the codes as far as they go, then the start fails.
  read.Text = "0120";
  fields = before;
  EXPECT_THROW(TCardIssuer::ShowCardIn(read, fields), EConvertError);
  EXPECT_EQ(fields.Building, "012");
  EXPECT_EQ(fields.Floor, "0");
  EXPECT_EQ(fields.Room, "");
  EXPECT_EQ(fields.Start, before.Start);

  // A new card gives its number only; any other failure gives nothing.
  fields = before;
  TCardIssuer::ShowCardIn({7, 99, ""}, fields);
  EXPECT_EQ(fields.CardNo, "99");
  EXPECT_EQ(fields.Building, before.Building);
  TCardIssuer::ShowCardIn({1, 55, ""}, fields);
  EXPECT_EQ(fields.CardNo, "99");
}

class CardIssuerSettings : public IssuerTest {};

TEST_F(CardIssuerSettings, DefaultsWithoutInfoIni) {
  TCardIssuer issuer;
  EXPECT_EQ(issuer.Caption(), "AmbrinDelto发卡机接口");
  EXPECT_EQ(issuer.Port(), 1);
  EXPECT_FALSE(std::filesystem::exists(Scratch.File("info.ini")));
}

TEST_F(CardIssuerSettings, ReadFromInfoIniInTheWorkingDirectoryNeverWritten) {
  WriteInfoIni("caption=前台发卡\nport=3\n");
  TCardIssuer issuer;
  EXPECT_EQ(issuer.Caption(), "前台发卡");
  EXPECT_EQ(issuer.Port(), 3);
  // The port is read again at each use.
  WriteInfoIni("port=5\n");
  EXPECT_EQ(issuer.Port(), 5);
  EXPECT_EQ(issuer.Caption(), "AmbrinDelto发卡机接口");
  issuer.OpenPort();
  issuer.ClosePort();
  EXPECT_EQ(ReadWholeFile(Scratch.File("info.ini")), "[sys]\nport=5\n");
}

}  // namespace
