#include "base/Utf8.h"

namespace {

bool IsContinuation(unsigned char c) { return (c & 0xC0) == 0x80; }

// Length of the well-formed UTF-8 sequence at pos (Unicode table 3-7), or 0.
size_t SequenceLength(const std::string& s, size_t pos) {
  const auto at = [&](size_t i) -> unsigned char {
    return pos + i < s.size() ? static_cast<unsigned char>(s[pos + i]) : 0;
  };
  const unsigned char c = at(0);
  if (c < 0x80) return 1;
  if (c >= 0xC2 && c <= 0xDF) return IsContinuation(at(1)) ? 2 : 0;
  if (c >= 0xE0 && c <= 0xEF) {
    // E0 would allow overlong forms below A0, ED the surrogates from A0 on.
    const unsigned char lo = c == 0xE0 ? 0xA0 : 0x80;
    const unsigned char hi = c == 0xED ? 0x9F : 0xBF;
    return at(1) >= lo && at(1) <= hi && IsContinuation(at(2)) ? 3 : 0;
  }
  if (c >= 0xF0 && c <= 0xF4) {
    const unsigned char lo = c == 0xF0 ? 0x90 : 0x80;
    const unsigned char hi = c == 0xF4 ? 0x8F : 0xBF;
    return at(1) >= lo && at(1) <= hi && IsContinuation(at(2)) &&
                   IsContinuation(at(3))
               ? 4
               : 0;
  }
  return 0;  // stray continuation, C0, C1, F5..FF
}

}  // namespace

bool IsServerText(const std::string& text) {
  // The server's text holds characters of the Basic Multilingual Plane only,
  // so four-byte sequences are refused along with every ill-formed one.
  for (size_t pos = 0; pos < text.size();) {
    const size_t n = SequenceLength(text, pos);
    if (n == 0 || n == 4) return false;
    pos += n;
  }
  return true;
}

std::string DecodeRequestText(const std::string& bytes) {
  return IsServerText(bytes) ? bytes : std::string();
}

std::string EncodeReplyText(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (size_t pos = 0; pos < text.size();) {
    const size_t n = SequenceLength(text, pos);
    if (n == 0) {
      out += '?';
      ++pos;
    } else {
      out.append(text, pos, n);
      pos += n;
    }
  }
  return out;
}

std::string ToServerText(const std::string& text, size_t& replaced) {
  replaced = 0;
  std::string out;
  out.reserve(text.size());
  for (size_t pos = 0; pos < text.size();) {
    const size_t n = SequenceLength(text, pos);
    if (n == 0 || n == 4) {
      out += kServerTextStandIn;
      ++replaced;
      pos += n == 0 ? 1 : n;
    } else {
      out.append(text, pos, n);
      pos += n;
    }
  }
  return out;
}
