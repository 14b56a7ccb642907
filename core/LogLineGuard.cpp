/*
 * Rewrites a message so that control characters show as escapes and no line after its first begins
 * with a digit. Tabs and line breaks stay as they are.
 */
#include "core/LogLineGuard.h"

#include <cstdio>

namespace {

const char kContinuationMark[] = "> ";

bool IsLineBreak(char c) { return c == '\n' || c == '\r'; }

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

std::string Escaped(const char* format, unsigned value) {
  char text[8];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

}  // namespace

std::string GuardLogText(const std::string& message) {
  std::string guarded;
  guarded.reserve(message.size());
  for (std::size_t i = 0; i < message.size(); ++i) {
    const char c = message[i];
    const auto byte = static_cast<unsigned char>(c);
    // A line that follows a break of the message's own: CR alone also
    // returns a terminal to the start of the line.
    if (i > 0 && IsLineBreak(message[i - 1]) && !IsLineBreak(c) && IsDigit(c))
      guarded += kContinuationMark;
    if (c == '\t' || IsLineBreak(c)) {
      guarded += c;
    } else if (byte < 0x20 || byte == 0x7f) {
      guarded += Escaped("\\x%02x", byte);
    } else if (byte == 0xc2 && i + 1 < message.size() &&
               static_cast<unsigned char>(message[i + 1]) >= 0x80 &&
               static_cast<unsigned char>(message[i + 1]) <= 0x9f) {
      guarded += Escaped("\\u%04x", static_cast<unsigned char>(message[++i]));
    } else {
      guarded += c;
    }
  }
  return guarded;
}
