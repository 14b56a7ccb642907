// Small text rules shared across the system.
#pragma once

#include <string>

// The text without leading and trailing blanks and control characters
// (every byte up to ' '), as request types and typed passwords are taken.
std::string TrimBlanksAndControls(const std::string& text);

// Equal but for the case of ASCII letters, as INI names and attribute names
// are compared.
bool SameTextIgnoringAsciiCase(const std::string& a, const std::string& b);
