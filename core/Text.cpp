/*
 * Trims, compares and escapes text byte by byte without consulting the locale; XmlTextElement
 * escapes its value through EscapeXmlText but writes the name as given.
 */
#include "core/Text.h"

namespace {

char AsciiLower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// Without the cast, bytes from 0x80 up would be negative where char is signed and be trimmed as
// blanks, damaging UTF-8 text.
bool IsBlankOrControl(char c) { return static_cast<unsigned char>(c) <= ' '; }

}  // namespace

std::string TrimBlanksAndControls(const std::string& text) {
  std::string::size_type first = 0, last = text.size();
  while (first < last && IsBlankOrControl(text[first])) ++first;
  while (last > first && IsBlankOrControl(text[last - 1])) --last;
  return text.substr(first, last - first);
}

bool SameTextIgnoringAsciiCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (std::string::size_type i = 0; i < a.size(); ++i)
    if (AsciiLower(a[i]) != AsciiLower(b[i])) return false;
  return true;
}

std::string EscapeXmlText(const std::string& text) {
  std::string escaped;
  escaped.reserve(text.size());
  for (char c : text) {
    switch (c) {
      // Quotes stay as they are, so the result fits element content, not quoted attribute values.
      case '&': escaped += "&amp;"; break;
      case '<': escaped += "&lt;"; break;
      case '>': escaped += "&gt;"; break;
      default: escaped += c;
    }
  }
  return escaped;
}

std::string XmlTextElement(const std::string& name, const std::string& value) {
  return "<" + name + ">" + EscapeXmlText(value) + "</" + name + ">";
}
