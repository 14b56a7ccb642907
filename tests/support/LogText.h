// Reading the server's daily log in tests: entries are "yyyy-mm-dd hh:nn:ss "
// + message + CR LF; a message holding line breaks continues on lines
// without a time stamp.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

// The log split at its CR LF line ends (no trailing empty piece).
std::vector<std::string> LogLines(const std::string& log);
bool HasTimeStamp(const std::string& line);
// The line without its time stamp and blank; the line itself when it has none.
std::string MessageOf(const std::string& line);
// The messages of the time-stamped lines, in order.
std::vector<std::string> LogMessages(const std::string& log);
// How many time-stamped lines carry exactly this message.
int CountMessages(const std::string& log, const std::string& message);

// Success when every piece occurs in text, each after the end of the one
// before it.
testing::AssertionResult ContainsInOrder(const std::string& text,
                                         const std::vector<std::string>& pieces);
