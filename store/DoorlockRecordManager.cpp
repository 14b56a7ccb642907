#include "store/DoorlockRecordManager.h"

#include <cmath>

TDoorlockRecordManager* DoorlockRecordManager = nullptr;

std::string DateTimeToDbText(TDateTime value) {
  // Whole milliseconds, so that what is read back is what was meant to the
  // millisecond, not a neighbouring value a rounding step away.
  const TDateTime rounded = std::round(value * 86400000.0) / 86400000.0;
  return FormatDateTime("yyyy-mm-dd hh:nn:ss.zzz", rounded);
}

bool DbTextToDateTime(const std::string& text, TDateTime& value) {
  return TryStrToDateTime(text, value);
}
