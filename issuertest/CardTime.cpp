#include "issuertest/CardTime.h"

#include <cstdint>

#include "base/Errors.h"

namespace {

// One field: an optional sign, then at least one digit, nothing else. Two
// characters at most, so the value always fits.
int ParseField(const std::string& field) {
  size_t i = 0;
  bool negative = false;
  if (i < field.size() && (field[i] == '+' || field[i] == '-')) {
    negative = field[i] == '-';
    ++i;
  }
  if (i == field.size())
    throw EConvertError("'" + field + "' is not a valid integer value");
  int value = 0;
  for (; i < field.size(); ++i) {
    if (field[i] < '0' || field[i] > '9')
      throw EConvertError("'" + field + "' is not a valid integer value");
    value = value * 10 + (field[i] - '0');
  }
  return negative ? -value : value;
}

// The field at position index (0-based) of the text; shorter, or empty, when
// the text ends before it.
std::string FieldAt(const std::string& text, size_t index) {
  return index < text.size() ? text.substr(index, 2) : std::string();
}

bool AboveAsWord(int value, int limit) {
  return static_cast<uint16_t>(value) > limit;
}

}  // namespace

TDateTime ParseCardTime(const std::string& text) {
  TDateTimeParts parts;
  parts.Year = 2000 + ParseField(FieldAt(text, 0));
  parts.Month = ParseField(FieldAt(text, 2));
  parts.Day = ParseField(FieldAt(text, 4));
  parts.Hour = ParseField(FieldAt(text, 6));
  parts.Minute = ParseField(FieldAt(text, 8));
  if (AboveAsWord(parts.Month, 12) || parts.Month == 0) parts.Month = 1;
  if (AboveAsWord(parts.Day, 31) || parts.Day == 0) parts.Day = 1;
  if (AboveAsWord(parts.Hour, 23)) parts.Hour = 0;
  if (AboveAsWord(parts.Minute, 59)) parts.Minute = 0;
  parts.Second = 0;
  parts.MSec = 0;
  return EncodeDateTime(parts);
}
