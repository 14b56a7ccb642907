/*
 * Stateless helpers that trim, compare and escape text byte by byte, without regard to the locale.
 * UTF-8 text passes through intact, because bytes from 0x80 up are left alone except for the C1
 * controls that EscapeControls looks for.
 */
#include "base/Text.h"

#include <cstdio>

namespace {

char AsciiLower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// Where char is signed, a UTF-8 byte such as 0xC3 would be negative and count as a blank without
// the cast.
bool IsBlankOrControl(char c) { return static_cast<unsigned char>(c) <= ' '; }

std::string Escaped(const char* format, unsigned value) {
  char text[8];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

}  // namespace

std::string TrimBlanksAndControls(const std::string& text) {
  // In a text of blanks only, first runs up to last and the result is empty.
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

std::string EscapeControls(const std::string& text, const std::string& keep) {
  std::string escaped;
  escaped.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    const auto byte = static_cast<unsigned char>(c);
    if ((byte < 0x20 || byte == 0x7f) && keep.find(c) == std::string::npos) {
      escaped += Escaped("\\x%02x", byte);
    } else if (byte == 0xc2 && i + 1 < text.size() &&
               static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
               static_cast<unsigned char>(text[i + 1]) <= 0x9f) {
      escaped += Escaped("\\u%04x", static_cast<unsigned char>(text[++i]));
    } else {
      escaped += c;
    }
  }
  return escaped;
}

std::string EscapeXmlText(const std::string& text) {
  std::string escaped;
  escaped.reserve(text.size());
  for (char c : text) {
    switch (c) {
      // Text that is already escaped is escaped again: "&lt;" becomes "&amp;lt;". Quotes stay, so
      // the result suits element content, not attribute values.
      case '&': escaped += "&amp;"; break;
      case '<': escaped += "&lt;"; break;
      case '>': escaped += "&gt;"; break;
      default: escaped += c;
    }
  }
  return escaped;
}

std::string XmlTextElement(const std::string& name, const std::string& value) {
  // The name goes in as it is and must be a valid element name.
  return "<" + name + ">" + EscapeXmlText(value) + "</" + name + ">";
}
