// One accepted connection of the listener, as its handler's thread sees it:
// the reply side (TConnection) and the read of the request.
//
// Threads: used by the one connection thread that owns it.
#pragma once

#include <cstddef>
#include <string>

#include "net/Connection.h"

class TPeerConnection : public TConnection {
 public:
  // Reads up to the first NUL. Returns the bytes before it, or throws
  // ESocketError when the peer closes or resets first, when more than
  // maxBytes arrive before a NUL, when the request deadline passes, or when
  // the listener stops.
  virtual std::string ReadUntilNul(std::size_t maxBytes) = 0;
};
