// What a handler sees of its connection: a place to write the reply.
#pragma once

#include <cstddef>
#include <string>

class TConnection {
 public:
  virtual ~TConnection() = default;
  // Writes all bytes in one go. Errors (the peer has gone) are swallowed:
  // nobody downstream can do anything about them.
  virtual void WriteBytes(const std::string& bytes) = 0;
  // True once the listener has begun to stop: a request that has not yet
  // started its work must then leave it undone.
  virtual bool ServerStopping() const { return false; }
};

// The one reply writer: the document's UTF-8 bytes plus one NUL, written in
// one call; a failed write is ignored. Ill-formed bytes, NULs and the other
// control characters but TAB, LF and CR inside the document go out as "?",
// so the peer always gets the whole reply, and only characters XML 1.0
// allows.
void SendReply(TConnection& connection, const std::string& document);
