// The encoder messages over a byte stream (the Windows host's standard input
// and output, which Wine gives as pipes: no datagrams there): each message
// goes as a two-byte little-endian length, then the message. The reader
// takes bytes as they come and hands out whole messages; a length beyond
// kEncoderMessageLimit marks the stream as broken, so no side trusts a
// length the other one wrote.
//
// Plain value type: one reader per stream, used by one thread at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "encoderhost/EncoderMessage.h"

// The message with its length before it.
TEncoderBytes FrameMessage(const TEncoderBytes& message);

class TEncoderFrameReader {
 public:
  // Adds bytes read from the stream.
  void Feed(const uint8_t* data, size_t size);
  // The next whole message, if one has come; nothing while it is partial.
  std::optional<TEncoderBytes> Take();
  // A length over the limit was read: the stream cannot be trusted again.
  bool Broken() const { return FBroken; }

 private:
  TEncoderBytes FPending;
  bool FBroken = false;
};
