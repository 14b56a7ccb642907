/*
 * Cuts log text into lines, tells stamped lines from continuation lines by the shape of their
 * start, and builds the message list and the count on that. A separate check looks for pieces of
 * text in order.
 */
#include "tests/support/LogText.h"

#include <cctype>

std::vector<std::string> LogLines(const std::string& log) {
  std::vector<std::string> lines;
  size_t from = 0;
  // A blank line is kept as an empty string; a log ending in CR LF leaves from equal to the size,
  // which ends the loop.
  while (from < log.size()) {
    size_t end = log.find("\r\n", from);
    if (end == std::string::npos) {
      lines.push_back(log.substr(from));  // a last line without its CR LF
      break;
    }
    lines.push_back(log.substr(from, end - from));
    from = end + 2;
  }
  return lines;
}

bool HasTimeStamp(const std::string& line) {
  // Here d stands for a digit and other characters for themselves; only the shape counts, so
  // "9999-99-99 99:99:99 " passes too.
  static const char kPattern[] = "dddd-dd-dd dd:dd:dd ";
  if (line.size() < sizeof kPattern - 1) return false;
  for (size_t i = 0; i + 1 < sizeof kPattern; ++i) {
    bool digit = std::isdigit(static_cast<unsigned char>(line[i]));
    if (kPattern[i] == 'd' ? !digit : line[i] != kPattern[i]) return false;
  }
  return true;
}

std::string MessageOf(const std::string& line) {
  // 20 is the length of the pattern in HasTimeStamp; the two must change together.
  return HasTimeStamp(line) ? line.substr(20) : line;
}

std::vector<std::string> LogMessages(const std::string& log) {
  std::vector<std::string> messages;
  for (const std::string& line : LogLines(log))
    if (HasTimeStamp(line)) messages.push_back(MessageOf(line));
  return messages;
}

testing::AssertionResult ContainsInOrder(
    const std::string& text, const std::vector<std::string>& pieces) {
  size_t from = 0;
  for (const std::string& piece : pieces) {
    size_t at = text.find(piece, from);
    if (at == std::string::npos)
      return testing::AssertionFailure()
             << "\"" << piece << "\" missing (in order) from:\n" << text;
    // Pieces cannot overlap: "ab" then "b" fails on the text "ab", as the second search starts at
    // 2.
    from = at + piece.size();
  }
  return testing::AssertionSuccess();
}

int CountMessages(const std::string& log, const std::string& message) {
  int count = 0;
  for (const std::string& m : LogMessages(log)) count += m == message;
  return count;
}
