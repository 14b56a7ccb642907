#include "encoder/CardText.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "base/Errors.h"

std::string ZeroPad(int width, int64_t value) {
  std::string digits = std::to_string(value);
  const size_t w = width > 0 ? static_cast<size_t>(width) : 0;
  if (digits.size() < w) return std::string(w - digits.size(), '0') + digits;
  return digits.substr(0, w);
}

// Only plain digits: a sign, blank or hex prefix would put a character on
// the card that is not a digit, or a negative number through ZeroPad.
int64_t ParseRoomCode(const std::string& text) {
  const auto fail = [&text]() {
    return EConvertError("'" + text + "' is not a valid integer value");
  };
  if (text.empty()) throw fail();
  int64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') throw fail();
    const int digit = c - '0';
    if (value > (std::numeric_limits<int64_t>::max() - digit) / 10) throw fail();
    value = value * 10 + digit;
  }
  if (value > kMaxRoomCode)
    throw EConvertError("'" + text + "' does not fit in three digits (at most " +
                        std::to_string(kMaxRoomCode) + ")");
  return value;
}

namespace {

// Ten digits, the year as two: a reader takes them as 2000 plus the two, so
// only 2000 to 2099 can be written. 2126 would read as 2026, and 1999 as
// 2099, a card that opens the door for decades: both are refused like a
// room code that does not fit.
std::string CardTime(TDateTime value) {
  const int year = DecodeDateTime(value).Year;
  if (year < kFirstCardYear || year > kLastCardYear)
    throw EConvertError("'" + DateTimeToStr(value) +
                        "' cannot be written on a card, whose years run from " +
                        std::to_string(kFirstCardYear) + " to " +
                        std::to_string(kLastCardYear));
  return FormatDateTime("yymmddhhnn", value);
}

}  // namespace

std::string BuildCardText(int64_t building, int64_t floor, int64_t room,
                          TDateTime start, TDateTime end) {
  // In this order, so that a refusal names the start before the end.
  const std::string startText = CardTime(start);
  const std::string endText = CardTime(end);
  return ZeroPad(3, building) + ZeroPad(3, floor) + ZeroPad(3, room) +
         startText + endText;
}

int64_t CardNoFromText(const std::string& cardText) {
  // Positions 4 to 19, 1-based; at most 16 characters, so at most 16 digits,
  // which always fit in 64 bits.
  const std::string field = cardText.size() > 3 ? cardText.substr(3, 16) : "";
  size_t i = 0;
  while (i < field.size() && field[i] == ' ') ++i;
  bool negative = false;
  if (i < field.size() && (field[i] == '+' || field[i] == '-')) {
    negative = field[i] == '-';
    ++i;
  }
  int64_t value = 0;
  for (; i < field.size() && field[i] >= '0' && field[i] <= '9'; ++i)
    value = value * 10 + (field[i] - '0');
  return negative ? -value : value;
}

TCardBuffer::TCardBuffer() { std::memset(FBytes, 0, sizeof FBytes); }

void TCardBuffer::SetText(const std::string& text) {
  const size_t length =
      std::min(text.size(), static_cast<size_t>(kCardTextCapacity));
  std::memset(FBytes, 0, sizeof FBytes);
  FBytes[0] = static_cast<uint8_t>(length);
  std::memcpy(FBytes + 1, text.data(), length);
}

// The length byte can announce at most 255 bytes, and the buffer holds 256,
// so whatever the library wrote there the read stays inside the buffer.
std::string TCardBuffer::Text() const {
  const size_t length =
      std::min(static_cast<size_t>(FBytes[0]), static_cast<size_t>(kCardTextCapacity));
  return std::string(reinterpret_cast<const char*>(FBytes + 1), length);
}
