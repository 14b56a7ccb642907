#include "base/LogLineGuard.h"

#include "base/Text.h"

namespace {

const char kContinuationMark[] = "> ";

bool IsLineBreak(char c) { return c == '\n' || c == '\r'; }

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

std::string GuardLogText(const std::string& message) {
  std::string marked;
  marked.reserve(message.size());
  for (std::size_t i = 0; i < message.size(); ++i) {
    const char c = message[i];
    // A line that follows a break of the message's own: CR alone also
    // returns a terminal to the start of the line.
    if (i > 0 && IsLineBreak(message[i - 1]) && !IsLineBreak(c) && IsDigit(c))
      marked += kContinuationMark;
    marked += c;
  }
  return EscapeControls(marked, "\t\n\r");
}
