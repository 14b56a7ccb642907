// The shared text rules.
#include "base/Text.h"

#include <gtest/gtest.h>

// Blanks inside the text stay. The bytes E3 80 80 are negative in a signed char and must not pass
// for control characters.
TEST(Text, TrimRemovesBlanksAndControlCharacters) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"  mirtel  ", "mirtel"},
      {"\t\r\nmirtel\x01\x1F", "mirtel"},
      {"mi rtel", "mi rtel"},
      {"   ", ""},
      {"", ""},
      {"\xE3\x80\x80pw", "\xE3\x80\x80pw"},  // a full-width blank is a character
  };
  for (const Case& c : cases) EXPECT_EQ(c.out, TrimBlanksAndControls(c.in));
}

// The last two bytes differ by 0x20, just as A and a do, so folding must be limited to ASCII
// letters.
TEST(Text, SameTextIgnoresOnlyTheCaseOfAsciiLetters) {
  EXPECT_TRUE(SameTextIgnoringAsciiCase("Type", "TYPE"));
  EXPECT_TRUE(SameTextIgnoringAsciiCase("", ""));
  EXPECT_FALSE(SameTextIgnoringAsciiCase("type", "types"));
  EXPECT_FALSE(SameTextIgnoringAsciiCase("type ", "type"));
  EXPECT_FALSE(SameTextIgnoringAsciiCase("\xC3\x89", "\xC3\xA9"));  // É, é
}
