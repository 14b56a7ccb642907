// Date-times as the whole system counts them: days since 1899-12-30 00:00
// local time, the time of day as the fraction. Every conversion between
// date-times and text goes through this module; none depends on the locale.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

using TDateTime = double;

struct TDateTimeParts {
  int Year = 1899, Month = 12, Day = 30;
  int Hour = 0, Minute = 0, Second = 0, MSec = 0;
};

// Throws EConvertError when a field is out of range or the date does not exist.
TDateTime EncodeDateTime(const TDateTimeParts& parts);
// Splits a date-time, rounded to the nearest millisecond.
TDateTimeParts DecodeDateTime(TDateTime value);

// Current local time. Tests may replace the clock (nullptr restores it).
TDateTime Now();
void SetClockForTesting(std::function<TDateTime()> clock);

// (t * 1440 + minutes) / 1440: the shift by whole minutes the system uses.
// 64-bit, so that a caller can negate any 32-bit option value.
TDateTime IncMinutes(TDateTime value, int64_t minutes);

// Formats with the tokens yyyy, yy, mm (month), dd, hh, nn (minute), ss and
// zzz (milliseconds); every other character is copied. Tokens are matched
// case-insensitively, so "YYYY-MM-DD HH:NN:SS" works too.
std::string FormatDateTime(const std::string& format, TDateTime value);

// The process-wide layout "yyyy-MM-dd hh:mm:ss".
std::string DateTimeToStr(TDateTime value);

// Parses the process-wide layout: year-month-day joined by "-", a blank,
// hours:minutes with optional :seconds and optional .fraction. One- or
// two-digit month, day, hour, minute and second are accepted; the year has
// four digits. Surrounding blanks are ignored. Returns false when the text
// does not parse or names a date or time that does not exist.
bool TryStrToDateTime(const std::string& text, TDateTime& value);
// As TryStrToDateTime, but throws EConvertError naming the text.
TDateTime StrToDateTime(const std::string& text);
