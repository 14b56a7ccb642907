// The wire is UTF-8, and so is the server's text inside: decoding checks
// that a request is well-formed, encoding makes sure a reply is.
#pragma once

#include <string>

// The request bytes when they are well-formed UTF-8 of characters of the
// Basic Multilingual Plane (one to three bytes each; no overlong forms, no
// encoded surrogates); otherwise the empty text.
std::string DecodeRequestText(const std::string& bytes);
// True when text is what the server holds inside: well-formed UTF-8 of
// characters of the Basic Multilingual Plane, as DecodeRequestText accepts.
bool IsServerText(const std::string& text);

// The reply's bytes: the text with every ill-formed byte replaced by "?",
// so the peer always receives well-formed UTF-8. No terminator is added.
std::string EncodeReplyText(const std::string& text);

// The stand-in for a character the server's text cannot hold (U+FFFD, the
// replacement character).
constexpr char kServerTextStandIn[] = "\xEF\xBF\xBD";

// Well-formed UTF-8 made into the server's text: each character beyond the
// Basic Multilingual Plane (an emoji, a CJK Extension B character) and each
// ill-formed byte becomes kServerTextStandIn; replaced counts them.
std::string ToServerText(const std::string& text, size_t& replaced);
