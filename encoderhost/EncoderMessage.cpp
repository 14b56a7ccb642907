/*
 * Converts requests, replies, load reports and notices to and from flat byte strings whose first
 * byte tells the kind. Encoders and decoders of calls share the same size functions, so both ends
 * agree on one exact length per call. Text messages have no length field: the text is whatever
 * follows the header, cut to a limit when written and checked against it when read.
 */
#include "encoderhost/EncoderMessage.h"

#include <algorithm>

namespace {

// These kinds lie outside the call bytes 1 to 6, so a first byte can't be taken for both a reply
// and a report or notice.
constexpr uint8_t kLoaded = 0x80;
constexpr uint8_t kLoadFailed = 0x81;
constexpr uint8_t kNotice = 0x82;

bool KnownCall(uint8_t byte) { return byte >= 1 && byte <= 6; }

bool CarriesBuffer(TEncoderCall call) {
  return call == TEncoderCall::IssueCard || call == TEncoderCall::ReadCard;
}

// Little-endian, whatever the machine: the host is the same build, but a
// fixed order keeps the format a format.
void PutInt32(TEncoderBytes& out, int32_t value) {
  // Shifting an unsigned copy avoids sign trouble: 0x01020304 goes out as 04 03 02 01, and -1 as
  // four bytes of 0xFF.
  const uint32_t bits = static_cast<uint32_t>(value);
  for (int shift = 0; shift < 32; shift += 8)
    out.push_back(static_cast<uint8_t>(bits >> shift));
}

int32_t GetInt32(const uint8_t* data) {
  uint32_t bits = 0;
  // Starts at the last byte, the highest one, so each shift moves it up to its place.
  for (int i = 3; i >= 0; --i) bits = (bits << 8) | data[i];
  return static_cast<int32_t>(bits);
}

size_t RequestSize(TEncoderCall call) {
  // 261 bytes with a card buffer, else 5.
  return 1 + 4 + (CarriesBuffer(call) ? 256 : 0);
}

size_t ReplySize(TEncoderCall call) {
  // 262 bytes for ReadCard, 258 for IssueCard, 2 for the rest.
  if (call == TEncoderCall::ReadCard) return 2 + 4 + 256;
  return 2 + (CarriesBuffer(call) ? 256 : 0);
}

}  // namespace

TEncoderBytes EncodeRequest(const TEncoderRequest& request) {
  TEncoderBytes out;
  out.reserve(RequestSize(request.Call));
  out.push_back(static_cast<uint8_t>(request.Call));
  PutInt32(out, request.Argument);
  if (CarriesBuffer(request.Call))
    out.insert(out.end(), request.Buffer.begin(), request.Buffer.end());
  return out;
}

TEncoderBytes EncodeReply(const TEncoderReply& reply) {
  TEncoderBytes out;
  out.reserve(ReplySize(reply.Call));
  out.push_back(static_cast<uint8_t>(reply.Call));
  out.push_back(reply.Code);
  if (reply.Call == TEncoderCall::ReadCard) PutInt32(out, reply.Number);
  if (CarriesBuffer(reply.Call))
    out.insert(out.end(), reply.Buffer.begin(), reply.Buffer.end());
  return out;
}

TEncoderBytes EncodeLoadReport(const TEncoderLoadReport& report) {
  TEncoderBytes out;
  out.push_back(report.Loaded ? kLoaded : kLoadFailed);
  if (report.Loaded) out.push_back(static_cast<uint8_t>(report.Simulated ? 1 : 0));
  const std::string& text = report.Loaded ? report.Path : report.Error;
  // The flag byte takes one byte from a path's share: 1 + 1 + 2047 and 1 + 2048 both come to 2049,
  // which is kEncoderMessageLimit.
  const size_t length =
      std::min(text.size(), kEncoderLoadErrorLimit - (report.Loaded ? size_t{1} : size_t{0}));
  out.insert(out.end(), text.begin(),
             text.begin() + static_cast<std::ptrdiff_t>(length));
  return out;
}

TEncoderBytes EncodeNotice(const std::string& text) {
  TEncoderBytes out{kNotice};
  const size_t length = std::min(text.size(), kEncoderLoadErrorLimit);
  out.insert(out.end(), text.begin(),
             text.begin() + static_cast<std::ptrdiff_t>(length));
  return out;
}

bool DecodeRequest(const uint8_t* data, size_t size, TEncoderRequest& request) {
  if (size < 1 || !KnownCall(data[0])) return false;
  const TEncoderCall call = static_cast<TEncoderCall>(data[0]);
  // The exact match keeps the fixed offsets below within data.
  if (size != RequestSize(call)) return false;
  // Clears what an earlier message left, since a call without a buffer fills in none.
  request = TEncoderRequest();
  request.Call = call;
  request.Argument = GetInt32(data + 1);
  if (CarriesBuffer(call))
    std::copy(data + 5, data + 5 + 256, request.Buffer.begin());
  return true;
}

bool DecodeReply(const uint8_t* data, size_t size, TEncoderReply& reply) {
  if (size < 2 || !KnownCall(data[0])) return false;
  const TEncoderCall call = static_cast<TEncoderCall>(data[0]);
  if (size != ReplySize(call)) return false;
  reply = TEncoderReply();
  reply.Call = call;
  reply.Code = data[1];
  size_t at = 2;
  if (call == TEncoderCall::ReadCard) {
    // The number sits between the code and the buffer, so ReadCard's buffer starts at 6 and
    // IssueCard's at 2.
    reply.Number = GetInt32(data + at);
    at += 4;
  }
  if (CarriesBuffer(call))
    std::copy(data + at, data + at + 256, reply.Buffer.begin());
  return true;
}

bool DecodeLoadReport(const uint8_t* data, size_t size,
                      TEncoderLoadReport& report) {
  if (size < 1) return false;
  // Unlike the request and reply decoders, this one has already cleared its output when it refuses
  // a non-empty message.
  report = TEncoderLoadReport();
  if (data[0] == kLoaded) {
    // The flag must be exactly 0 or 1; a size of 2 is valid and means an empty path.
    if (size < 2 || data[1] > 1 || size > 1 + kEncoderLoadErrorLimit)
      return false;
    report.Loaded = true;
    report.Simulated = data[1] == 1;
    report.Path.assign(reinterpret_cast<const char*>(data + 2), size - 2);
    return true;
  }
  if (data[0] != kLoadFailed || size > 1 + kEncoderLoadErrorLimit) return false;
  report.Error.assign(reinterpret_cast<const char*>(data + 1), size - 1);
  return true;
}

bool DecodeNotice(const uint8_t* data, size_t size, std::string& text) {
  // text is left alone on a refusal, so a receiver can try this on a message of unknown kind.
  if (size < 1 || data[0] != kNotice || size > 1 + kEncoderLoadErrorLimit)
    return false;
  text.assign(reinterpret_cast<const char*>(data + 1), size - 1);
  return true;
}
