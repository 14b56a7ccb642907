// A connection whose peer sent the given bytes and then closed: what the
// listener's socket gives a handler, without a socket, so one process can
// push thousands of requests a second through the real framing entry.
// Single-threaded; owns its bytes and what was written to it.
#pragma once

#include <string>

#include "net/TcpServer.h"

class TBufferPeer : public TPeerConnection {
 public:
  explicit TBufferPeer(std::string sent) : FSent(std::move(sent)) {}

  // As the socket does: the bytes before the first NUL; ESocketError when
  // more than maxBytes come first, or when the bytes end without a NUL.
  std::string ReadUntilNul(std::size_t maxBytes) override;
  void WriteBytes(const std::string& bytes) override;

  std::string Written;  // every byte written, in order
  int Writes = 0;       // how many writes it took

 private:
  std::string FSent;
};
