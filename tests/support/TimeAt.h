// A point in time from its calendar parts, for tests that write times out.
#pragma once

#include "base/DateTime.h"

inline TDateTime At(int year, int month, int day, int hour, int minute,
                    int second = 0, int msec = 0) {
  TDateTimeParts parts;
  parts.Year = year, parts.Month = month, parts.Day = day;
  parts.Hour = hour, parts.Minute = minute, parts.Second = second;
  parts.MSec = msec;
  return EncodeDateTime(parts);
}
