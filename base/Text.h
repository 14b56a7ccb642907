// Small text rules shared across the system.
#pragma once

#include <string>

// The text without leading and trailing blanks and control characters
// (every byte up to ' '), as request types and typed passwords are taken.
std::string TrimBlanksAndControls(const std::string& text);

// Equal but for the case of ASCII letters, as INI names and attribute names
// are compared.
bool SameTextIgnoringAsciiCase(const std::string& a, const std::string& b);

// The text with its control characters written as text, so that shown on a
// terminal it acts on nothing: C0 controls and DEL as "\x1b", the C1
// controls of UTF-8 (which some terminals obey too) as "\u009b". The
// characters in keep (e.g. "\t\n\r") stay as they are.
std::string EscapeControls(const std::string& text, const std::string& keep = "");

// The text with "&", "<" and ">" written as "&amp;", "&lt;" and "&gt;", for
// a value put between the tags of a reply built by concatenation: whatever
// the value holds, the reply stays XML and keeps its elements.
std::string EscapeXmlText(const std::string& text);

// "<name>" + the escaped value + "</name>", one element of such a reply.
std::string XmlTextElement(const std::string& name, const std::string& value);
