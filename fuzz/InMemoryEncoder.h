// A card encoder held in memory: the six library functions of the binding
// answer at once from one card kept here, so the real IC driver runs with
// no device and no stand-in library files. Process-wide like the binding it
// fills; single-threaded (the fuzz programs run one input at a time).
#pragma once

#include <cstdint>
#include <string>

class TInMemoryEncoder {
 public:
  // Points the binding (IcDll) at this encoder, with a blank card.
  static void Install();
  // A blank card; every operation succeeds again.
  static void Reset();
  // The code IssueCard answers from now on (0 writes the card).
  static void SetIssueCode(uint8_t code);
  // The next ReadCard puts exactly these bytes into the caller's buffer (the
  // first 256 at most, as the library's buffer holds) and answers code,
  // whatever the card holds: a library that writes garbage.
  static void SetNextRead(const std::string& bufferBytes, uint8_t code);
  // The card text last written, empty when the card is blank.
  static const std::string& CardText();
};
