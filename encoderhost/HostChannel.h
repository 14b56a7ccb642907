// The encoder host's end of its channel to lockbridge, as the request loop
// sees it: whole messages out and in. The Linux host's is a SOCK_SEQPACKET
// socket (a datagram per message); the Windows host's, its standard input
// and output with each message framed (EncoderFrame.h).
//
// One thread: the host's main thread.
#pragma once

#include "encoderhost/EncoderMessage.h"

class THostChannel {
 public:
  virtual ~THostChannel() = default;
  // False when lockbridge's end is gone.
  virtual bool Send(const TEncoderBytes& message) = 0;
  // The next message, at most kEncoderMessageLimit + 1 bytes (a longer one
  // is cut there, and so refused by the decoder); false when the channel
  // closed or broke.
  virtual bool Receive(TEncoderBytes& message) = 0;
};
