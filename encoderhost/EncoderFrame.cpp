/*
 * Puts a length before each outgoing message and cuts incoming bytes back into messages.
 * FrameMessage and Take must agree on the byte order.
 */
#include "encoderhost/EncoderFrame.h"

namespace {

constexpr size_t kLengthBytes = 2;
static_assert(kEncoderMessageLimit < 0x10000, "a length fits in two bytes");

}  // namespace

TEncoderBytes FrameMessage(const TEncoderBytes& message) {
  TEncoderBytes framed;
  framed.reserve(kLengthBytes + message.size());
  // Low byte first: a size of 300 goes out as 0x2c 0x01.
  framed.push_back(static_cast<uint8_t>(message.size() & 0xff));
  framed.push_back(static_cast<uint8_t>(message.size() >> 8));
  framed.insert(framed.end(), message.begin(), message.end());
  return framed;
}

void TEncoderFrameReader::Feed(const uint8_t* data, size_t size) {
  FPending.insert(FPending.end(), data, data + size);
}

std::optional<TEncoderBytes> TEncoderFrameReader::Take() {
  if (FBroken || FPending.size() < kLengthBytes) return std::nullopt;
  const size_t length =
      static_cast<size_t>(FPending[0]) | (static_cast<size_t>(FPending[1]) << 8);
  // Checked before waiting for the body, so a bad length does not keep the reader collecting
  // bytes.
  if (length > kEncoderMessageLimit) {
    FBroken = true;
    return std::nullopt;
  }
  // Nothing is consumed yet; the next Take reads the same length again.
  if (FPending.size() < kLengthBytes + length) return std::nullopt;
  const auto begin = FPending.begin() + static_cast<std::ptrdiff_t>(kLengthBytes);
  const auto end = begin + static_cast<std::ptrdiff_t>(length);
  TEncoderBytes message(begin, end);
  FPending.erase(FPending.begin(), end);
  return message;
}
