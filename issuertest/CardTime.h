// The card times of the card text ("yymmddhhnn") read back into date-times,
// as the card issuer test window shows them. A plain function of the text:
// a card may hold anything, so it must take any bytes.
//
// Thread and ownership: keeps no state; safe from any thread.
#pragma once

#include <string>

#include "base/DateTime.h"

// Reads the five two-character fields (year 2000 plus the first, month, day,
// hour, minute) as decimal integers with an optional sign. Fields out of
// range are clamped as the encoder's cards have always been shown: a month
// of 0 or above 12 and a day of 0 or above 31 become 1, an hour above 23 and
// a minute above 59 become 0, each compared as an unsigned 16-bit value, so
// a negative field counts as too large. Seconds are 0.
// Throws EConvertError for a field that is not a decimal integer (also an
// empty field of a short text) and for a date that does not exist although
// its fields are in range (31 April, 29 February outside a leap year).
TDateTime ParseCardTime(const std::string& text);
