// The 29-digit card text (building, floor, room, start and end time) and the
// card number taken from it, shared by the server and issuertest.
#pragma once

#include <cstdint>
#include <string>

#include "base/DateTime.h"

constexpr int kCardBufferSize = 256;
constexpr int kCardTextCapacity = 255;

// Decimal form of value, zero-padded on the left to width, or cut to its
// first width characters when longer: ZeroPad(3, 8) "008", ZeroPad(3, 1234)
// "123".
std::string ZeroPad(int width, int64_t value);

// A building, floor or room code as the card takes it: a decimal integer
// from 0 to 999 (leading zeros allowed: "0808" is 808). Throws EConvertError
// naming the text otherwise; a longer code would be cut to its first three
// digits on the card, a key for a room nobody asked for.
constexpr int64_t kMaxRoomCode = 999;
int64_t ParseRoomCode(const std::string& text);

// The years a card's two-digit year can stand for.
constexpr int kFirstCardYear = 2000;
constexpr int kLastCardYear = 2099;

// ZeroPad(3, ...) of the three codes, then start and end as "yymmddhhnn".
// Throws EConvertError for a time outside kFirstCardYear to kLastCardYear,
// which the two digits would make another year.
std::string BuildCardText(int64_t building, int64_t floor, int64_t room,
                          TDateTime start, TDateTime end);

// The card number: the integer value of positions 4 to 19 of the card text
// (leading blanks skipped, an optional sign, digits up to the first
// non-digit; 0 when there are none). A shorter text gives what stands from
// position 4 on.
int64_t CardNoFromText(const std::string& cardText);

// The library's 256-byte length-prefixed text buffer: byte 0 the length,
// then up to 255 characters.
class TCardBuffer {
 public:
  TCardBuffer();
  // Longer texts are cut to 255 bytes.
  void SetText(const std::string& text);
  // The text the length byte announces; never reads past the buffer.
  std::string Text() const;
  uint8_t* Data() { return FBytes; }

 private:
  uint8_t FBytes[kCardBufferSize];
};
