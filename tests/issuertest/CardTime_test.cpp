// Card times read back from a card: clamped fields, impossible dates and
// fields that are not numbers.
#include "issuertest/CardTime.h"

#include <gtest/gtest.h>

#include "base/Errors.h"

namespace {

TEST(ParseCardTime, ClampsFieldsOutOfRangeAndRejectsWhatIsNoDate) {
  const struct {
    const char* text;
    const char* expected;  // nullptr: a conversion error
  } cases[] = {
      {"2405011435", "2024-05-01 14:35:00"},
      {"2413001200", "2024-01-01 12:00:00"},  // month 13, day 00
      {"2400321200", "2024-01-01 12:00:00"},  // month 00, day 32
      {"2413002561", "2024-01-01 00:00:00"},  // month 13, day 00, hour 25, min 61
      {"2405012400", "2024-05-01 00:00:00"},  // hour 24
      {"2405012360", "2024-05-01 23:00:00"},  // minute 60
      {"2405012359", "2024-05-01 23:59:00"},
      {"24-1-1-1-1", "2024-01-01 00:00:00"},  // negatives count as too large
      {"-105011435", "1999-05-01 14:35:00"},  // the year is not clamped
      {"99123123", nullptr},                  // the minute field is missing
      {"2404311200", nullptr},                // 31 April
      {"2402291200", "2024-02-29 12:00:00"},  // leap year
      {"2302291200", nullptr},                // not a leap year
      {"0002291200", "2000-02-29 12:00:00"},  // 2000 is a leap year
      {"24050114a5", nullptr},                // a non-digit field
      {"24 5011435", nullptr},                // a blank in a field
      {"24-5011435", "2024-01-01 14:35:00"},  // "-5" is a number, too large
      {"", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    if (c.expected) {
      EXPECT_EQ(DateTimeToStr(ParseCardTime(c.text)), c.expected);
    } else {
      EXPECT_THROW(ParseCardTime(c.text), EConvertError);
    }
  }
}

}  // namespace
