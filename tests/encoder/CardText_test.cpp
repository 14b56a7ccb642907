#include "encoder/CardText.h"

#include <gtest/gtest.h>

#include "base/Errors.h"
#include "tests/support/TimeAt.h"

namespace {

TEST(CardText, ZeroPadPadsOrCutsToWidth) {
  const struct {
    int Width;
    int64_t Value;
    const char* Expected;
  } cases[] = {
      {3, 8, "008"},      {3, 123, "123"},  {3, 1234, "123"},
      {3, 0, "000"},      {5, 42, "00042"}, {3, 9999999999LL, "999"},
      {0, 5, ""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(ZeroPad(c.Width, c.Value), c.Expected)
        << "width " << c.Width << ", value " << c.Value;
}

TEST(CardText, ParseRoomCodeTakesPlainDigitsOnly) {
  EXPECT_EQ(ParseRoomCode("8"), 8);
  EXPECT_EQ(ParseRoomCode("008"), 8);
  EXPECT_EQ(ParseRoomCode("0808"), 808);
  EXPECT_EQ(ParseRoomCode("0"), 0);
  EXPECT_EQ(ParseRoomCode("999"), 999);
  EXPECT_EQ(ParseRoomCode("0000000000000000000000999"), 999);

  // Signs, blanks and other digit forms would put a character that is not a
  // digit on the card, or a negative number through ZeroPad.
  for (const char* bad : {"", " 8", "8 ", "+8", "-8", "abc", "1a", "0x10",
                          "9223372036854775808", "\xEF\xBC\x98" /* full-width 8 */}) {
    try {
      ParseRoomCode(bad);
      ADD_FAILURE() << "accepted '" << bad << "'";
    } catch (const EConvertError& error) {
      EXPECT_EQ(std::string(error.what()),
                std::string("'") + bad + "' is not a valid integer value");
    }
  }

  // More than three digits of value would be cut on the card into a key
  // for another room.
  for (const char* big : {"1000", "1201", "01000", "9223372036854775807"}) {
    try {
      ParseRoomCode(big);
      ADD_FAILURE() << "accepted '" << big << "'";
    } catch (const EConvertError& error) {
      EXPECT_EQ(std::string(error.what()),
                std::string("'") + big + "' does not fit in three digits (at most 999)");
    }
  }
}

TEST(CardText, BuildsTheTwentyNineDigitText) {
  const std::string text =
      BuildCardText(8, 1, 1, At(2024, 5, 1, 12, 0), At(2024, 5, 2, 12, 0));
  EXPECT_EQ(text, "008001001" "2405011200" "2405021200");
  EXPECT_EQ(CardNoFromText(text), 10012405011200);

  // Codes longer than three digits are cut; hours are 24-hour.
  EXPECT_EQ(BuildCardText(1000, 12, 1234, At(2031, 12, 9, 23, 59),
                          At(2032, 1, 1, 0, 5)),
            "100012123" "3112092359" "3201010005");

  // The first and last minutes whose two-digit year reads back as written.
  EXPECT_EQ(BuildCardText(1, 1, 1, At(2000, 1, 1, 0, 0), At(2099, 12, 31, 23, 59)),
            "001001001" "0001010000" "9912312359");
}

// A reader takes the two-digit year as 2000 plus the two: any other year
// would be a card for another time (2126 one valid now, 1999 one valid
// until 2099), so it is refused like a code that does not fit, whether
// start or end, and so is a moment before the year 0, which has no digits.
TEST(CardText, YearsOutsideTwoThousandToTwentyNinetyNineAreRefused) {
  const TDateTime now = At(2026, 12, 17, 12, 0);
  const struct {
    const char* Name;
    TDateTime Start, End;
    const char* Says;
  } cases[] = {
      {"end in 2100", now, At(2100, 1, 1, 0, 0), "'2100-01-01 00:00:00'"},
      {"end in 2126", now, At(2126, 12, 17, 12, 0), "'2126-12-17 12:00:00'"},
      {"start in 2126", At(2126, 12, 17, 12, 0), At(2127, 1, 1, 0, 0),
       "'2126-12-17 12:00:00'"},
      {"start in 1999", At(1999, 12, 31, 23, 59), now, "'1999-12-31 23:59:00'"},
      {"end in 1926", now, At(1926, 12, 17, 12, 0), "'1926-12-17 12:00:00'"},
      {"start before the year 0", IncMinutes(now, -2147483647), now,
       "cannot be written"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    try {
      BuildCardText(1, 1, 1, c.Start, c.End);
      ADD_FAILURE() << "written";
    } catch (const EConvertError& error) {
      const std::string text = error.what();
      EXPECT_NE(text.find(c.Says), std::string::npos) << text;
      EXPECT_NE(text.find("from 2000 to 2099"), std::string::npos) << text;
    }
  }
}

TEST(CardText, CardNoReadsPositionsFourToNineteen) {
  const struct {
    const char* Text;
    int64_t Expected;
  } cases[] = {
      {"00800100124050112002405021200", 10012405011200},
      {"0080010012405011200", 10012405011200},  // exactly 19 characters
      {"00899999999999999999", 9999999999999999},  // position 20 is not read
      {"008001001240", 1001240},                 // shorter: what stands there
      {"008", 0},
      {"", 0},
      {"12", 0},
      {"008abc", 0},
      {"008   42x", 42},  // leading blanks skipped, stops at a non-digit
      {"008-12", -12},
      {"008+7", 7},
      {"008-", 0},
      {"008 - 5", 0},
  };
  for (const auto& c : cases)
    EXPECT_EQ(CardNoFromText(c.Text), c.Expected) << "'" << c.Text << "'";
}

TEST(CardBuffer, HoldsALengthPrefixedText) {
  TCardBuffer buffer;
  for (int i = 0; i < kCardBufferSize; ++i) ASSERT_EQ(buffer.Data()[i], 0) << i;
  EXPECT_EQ(buffer.Text(), "");

  buffer.SetText("00800100124050112002405021200");
  EXPECT_EQ(buffer.Data()[0], 29);
  EXPECT_EQ(buffer.Text(), "00800100124050112002405021200");

  buffer.SetText(std::string(300, 'x'));
  EXPECT_EQ(buffer.Data()[0], 255);
  EXPECT_EQ(buffer.Text(), std::string(255, 'x'));

  // A shorter text after a longer one leaves nothing of the old behind.
  buffer.SetText("ab");
  EXPECT_EQ(buffer.Data()[3], 0);
}

TEST(CardBuffer, LengthByteBeyondTheDataStaysInsideTheBuffer) {
  TCardBuffer buffer;
  buffer.SetText("abc");
  buffer.Data()[0] = 10;  // as a library might announce more than it wrote
  EXPECT_EQ(buffer.Text(), std::string("abc") + std::string(7, '\0'));

  buffer.Data()[0] = 255;
  buffer.Data()[255] = 'z';
  const std::string text = buffer.Text();
  ASSERT_EQ(text.size(), 255u);
  EXPECT_EQ(text.back(), 'z');
}

}  // namespace
