#include "base/Utf8.h"

#include <gtest/gtest.h>

TEST(Utf8, DecodeAcceptsWellFormedBmpText) {
  const std::string good[] = {
      "",
      "plain ASCII <a type=\"x\"/>",
      "\xC2\x80",                  // U+0080, smallest two-byte
      "\xDF\xBF",                  // U+07FF
      "\xE0\xA0\x80",              // U+0800, smallest three-byte
      "\xED\x9F\xBF",              // U+D7FF, just below the surrogates
      "\xEE\x80\x80",              // U+E000, just above them
      "\xEF\xBF\xBF",              // U+FFFF
      "门锁接口 101",
      std::string("a\0b", 3),      // NUL is a character like any other
  };
  for (const std::string& s : good) {
    SCOPED_TRACE(s);
    EXPECT_EQ(s, DecodeRequestText(s));
    EXPECT_EQ(s, EncodeReplyText(s));
  }
}

TEST(Utf8, IllFormedInputDecodesToNothingAndEncodesWithQuestionMarks) {
  struct Case {
    std::string bytes;
    std::string reply;
  } cases[] = {
      {"a\x80z", "a?z"},                      // stray continuation byte
      {"\xC0\xAF", "??"},                     // overlong "/"
      {"\xC1\xBF", "??"},
      {"\xE0\x80\xAF", "???"},                // overlong three-byte
      {"\xED\xA0\x80", "???"},                // surrogate U+D800
      {"\xED\xBF\xBF", "???"},                // surrogate U+DFFF
      {"\xE9\x97", "??"},                     // truncated at the end
      {"\xE9\x97Z", "??Z"},                   // truncated before ASCII
      {"\xE9Z\xA8", "?Z?"},                   // bad continuation
      {"\xF5\x80\x80\x80", "????"},
      {"\xFF", "?"},
      {"\xF4\x90\x80\x80", "????"},           // beyond U+10FFFF
      {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},  // U+1F600: valid but not BMP
      {"门\xB8锁", "门?锁"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reply);
    EXPECT_EQ("", DecodeRequestText(c.bytes));
    EXPECT_EQ(c.reply, EncodeReplyText(c.bytes));
  }
}
