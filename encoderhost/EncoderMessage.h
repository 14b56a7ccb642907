// The compact messages between lockbridge and lockbridge-encoder-host: one
// datagram of a SOCK_SEQPACKET socket pair per message, so that a message
// arrives whole or not at all. Every message has a fixed size for its kind
// (the load report's text is bounded), and a decoder refuses anything else,
// so neither side trusts a length the other one wrote.
//
// Request: call byte, 32-bit argument (port for OpenPort, capacity for
// ReadCard, else 0), and for IssueCard and ReadCard the 256-byte card
// buffer (the library gets the caller's bytes, as it would in process).
// Reply: call byte, result code, and for IssueCard and ReadCard the card
// buffer as the library left it; ReadCard adds the card's number first.
// Load report (the host's first message): ready, or the binding's error.
// Notice: a line for lockbridge's log that the host may send before a load
// report or a reply (a dialog the library tried to show), bounded as a load
// report's text.
//
// Plain functions on values; no state, any thread.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "encoder/EncoderCall.h"

using TEncoderCardBytes = std::array<uint8_t, 256>;

struct TEncoderRequest {
  TEncoderCall Call = TEncoderCall::Beep;
  int32_t Argument = 0;
  TEncoderCardBytes Buffer{};  // IssueCard and ReadCard only
};

struct TEncoderReply {
  TEncoderCall Call = TEncoderCall::Beep;
  uint8_t Code = 0;
  int32_t Number = 0;          // ReadCard only
  TEncoderCardBytes Buffer{};  // IssueCard and ReadCard only
};

struct TEncoderLoadReport {
  bool Loaded = false;
  std::string Error;  // when not loaded: the binding's message
  // When loaded: where the library came from, and whether it is the
  // stand-in, for the server's start-up report (the server never loads it).
  std::string Path;
  bool Simulated = false;
};

// The longest a load report's error (or path) may be; a longer one is cut.
constexpr size_t kEncoderLoadErrorLimit = 2048;
// No message is longer: a receive buffer of this size never truncates a
// valid message, and a longer datagram is refused.
constexpr size_t kEncoderMessageLimit = 1 + kEncoderLoadErrorLimit;

using TEncoderBytes = std::vector<uint8_t>;

TEncoderBytes EncodeRequest(const TEncoderRequest& request);
TEncoderBytes EncodeReply(const TEncoderReply& reply);
TEncoderBytes EncodeLoadReport(const TEncoderLoadReport& report);
// text is cut at kEncoderLoadErrorLimit bytes.
TEncoderBytes EncodeNotice(const std::string& text);

// False for a message of the wrong size or with an unknown call or kind.
bool DecodeRequest(const uint8_t* data, size_t size, TEncoderRequest& request);
bool DecodeReply(const uint8_t* data, size_t size, TEncoderReply& reply);
bool DecodeLoadReport(const uint8_t* data, size_t size,
                      TEncoderLoadReport& report);
// True (text filled) when the message is a notice; false for any other.
bool DecodeNotice(const uint8_t* data, size_t size, std::string& text);
