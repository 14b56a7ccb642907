/*
 * Plays a fixed byte string back as a connection's input and collects the output.
 */
#include "fuzz/BufferPeer.h"

#include "base/Errors.h"

std::string TBufferPeer::ReadUntilNul(std::size_t maxBytes) {
  const std::string::size_type nul = FSent.find('\0');
  const std::size_t before = nul == std::string::npos ? FSent.size() : nul;
  // Tested before the missing NUL: overlong input without one reports its length, not the close.
  if (before > maxBytes) throw ESocketError("Max line length exceeded.");
  if (nul == std::string::npos)
    throw ESocketError("Connection closed gracefully.");
  return FSent.substr(0, nul);
}

void TBufferPeer::WriteBytes(const std::string& bytes) {
  Written += bytes;
  ++Writes;
}
