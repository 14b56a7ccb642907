/*
 * Converts between calendar fields, text and a single number of days, with the time of day as its
 * fraction. Text is parsed into fields, which are range-checked and encoded; formatting goes the
 * other way, decoding the number and then filling in the tokens. Both directions count days with
 * the same pair of civil-date functions, so they must stay exact inverses. The current time comes
 * from the system unless a test clock is set, which an atomic flag tells without taking the lock.
 */
#include "base/DateTime.h"

#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <ctime>

#include "base/Errors.h"
#include "base/Mutex.h"

namespace {

constexpr int64_t kMSecPerDay = 86400000;

bool IsLeapYear(int year) {
  return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

// The month must be 1 to 12, since it indexes the table; EncodeDateTime tests it before it calls
// this.
int DaysInMonth(int year, int month) {
  static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && IsLeapYear(year) ? 29 : kDays[month - 1];
}

// Days since 1970-01-01 of a proleptic Gregorian date (H. Hinnant's
// civil-date algorithm); exact for every year we accept, no locale involved.
int64_t DaysFromCivil(int64_t y, int m, int d) {
  // Years are counted from March, so January and February belong to the year before and a leap day
  // falls at the very end.
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  // Day of that shifted year: 1 March gives 0 and 1 January gives 306.
  const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // 400 years have 146097 days, and 719468 is the distance from 0000-03-01 to 1970-01-01.
  return era * 146097 + doe - 719468;
}

// Inverse of DaysFromCivil. For z = 0 the era is 4, the year of the era 369 and the day of the
// year 306, which is 1 January; that month adds one to the year, giving 1600 + 369 + 1 = 1970.
void CivilFromDays(int64_t z, int& year, int& month, int& day) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const int64_t doe = z - era * 146097;
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  year = static_cast<int>(yoe + era * 400 + (month <= 2));
}

// Day 0 of the system's count.
const int64_t kEpochDays = DaysFromCivil(1899, 12, 30);

TDateTime SystemNow() {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  tm local{};
  localtime_r(&ts.tv_sec, &local);
  TDateTimeParts parts;
  parts.Year = local.tm_year + 1900;
  parts.Month = local.tm_mon + 1;
  parts.Day = local.tm_mday;
  parts.Hour = local.tm_hour;
  parts.Minute = local.tm_min;
  // A leap second shows as :60; keep it inside the minute.
  parts.Second = local.tm_sec > 59 ? 59 : local.tm_sec;
  parts.MSec = static_cast<int>(ts.tv_nsec / 1000000);
  return EncodeDateTime(parts);
}

TMutex ClockLock;
// Tests swap it while other threads read the time.
std::function<TDateTime()> TestClock GUARDED_BY(ClockLock);
// Whether TestClock is set: every log entry asks the time, and a server's
// threads should not queue on ClockLock for a clock only tests set.
std::atomic<bool> TestClockSet{false};

// Digits are collected from the last to the first and then copied out backwards. A value wider
// than width is written whole. Negating as unsigned keeps the smallest int from overflowing.
void AppendPadded(std::string& out, int value, int width) {
  // Without a temporary string: a log entry formats six of these.
  char digits[16];
  int length = 0;
  unsigned magnitude = value < 0 ? 0u - static_cast<unsigned>(value)
                                 : static_cast<unsigned>(value);
  do {
    digits[length++] = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  if (value < 0) digits[length++] = '-';
  if (length < width) out.append(static_cast<size_t>(width - length), '0');
  while (length > 0) out += digits[--length];
}

// Only the format's letters are folded to lower case, so token must be given in lower case.
bool MatchesToken(const std::string& format, size_t pos, const char* token) {
  for (size_t i = 0; token[i]; ++i) {
    if (pos + i >= format.size()) return false;
    char c = format[pos + i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != token[i]) return false;
  }
  return true;
}

// A cursor over the text being parsed as a date-time.
struct TScanner {
  // A reference, so the text must outlive the scanner.
  const std::string& Text;
  size_t Pos = 0;

  bool AtEnd() const { return Pos >= Text.size(); }
  bool Skip(char c) {
    if (AtEnd() || Text[Pos] != c) return false;
    ++Pos;
    return true;
  }
  // Reads minDigits..maxDigits decimal digits.
  bool Number(int minDigits, int maxDigits, int& value, int* count = nullptr) {
    int n = 0;
    value = 0;
    while (!AtEnd() && n < maxDigits && Text[Pos] >= '0' && Text[Pos] <= '9') {
      value = value * 10 + (Text[Pos] - '0');
      ++Pos;
      ++n;
    }
    if (count) *count = n;
    // A digit left over means the number was too long: with at most two digits, "123" stops after
    // 12 and fails.
    return n >= minDigits && (AtEnd() || Text[Pos] < '0' || Text[Pos] > '9');
  }
};

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

}  // namespace

TDateTime EncodeDateTime(const TDateTimeParts& p) {
  if (p.Year < 1 || p.Year > 9999 || p.Month < 1 || p.Month > 12 ||
      p.Day < 1 || p.Day > DaysInMonth(p.Year, p.Month))
    throw EConvertError("Invalid argument to date encode");
  if (p.Hour < 0 || p.Hour > 23 || p.Minute < 0 || p.Minute > 59 ||
      p.Second < 0 || p.Second > 59 || p.MSec < 0 || p.MSec > 999)
    throw EConvertError("Invalid argument to time encode");
  const double days =
      static_cast<double>(DaysFromCivil(p.Year, p.Month, p.Day) - kEpochDays);
  // 06:00 is 0.25, so on day 2 the result is 2.25, and on day -1 it is -1.25.
  const double time =
      static_cast<double>(((p.Hour * 60 + p.Minute) * 60 + p.Second) * 1000 +
                          p.MSec) /
      kMSecPerDay;
  // Before day 0 the time of day still counts forward from midnight.
  return days < 0 ? days - time : days + time;
}

TDateTimeParts DecodeDateTime(TDateTime value) {
  // Truncation towards zero undoes that sign rule: -1.25 splits into day -1 and a fraction of
  // 0.25, again 06:00.
  int64_t days = static_cast<int64_t>(std::trunc(value));
  int64_t msec = std::llround(std::fabs(value - static_cast<double>(days)) *
                              kMSecPerDay);
  // Rounding can reach a full 24 hours, for example half a millisecond or less before midnight;
  // that is 00:00 of the next day.
  if (msec >= kMSecPerDay) {
    msec -= kMSecPerDay;
    ++days;
  }
  TDateTimeParts p;
  CivilFromDays(days + kEpochDays, p.Year, p.Month, p.Day);
  p.MSec = static_cast<int>(msec % 1000);
  msec /= 1000;
  p.Second = static_cast<int>(msec % 60);
  msec /= 60;
  p.Minute = static_cast<int>(msec % 60);
  p.Hour = static_cast<int>(msec / 60);
  return p;
}

TDateTime Now() {
  if (!TestClockSet.load(std::memory_order_acquire)) return SystemNow();
  std::function<TDateTime()> clock;
  {
    TMutexLock guard(ClockLock);
    // Copied under the lock but called outside it, so a test clock may itself call
    // SetClockForTesting without deadlock.
    clock = TestClock;
  }
  // The clock may have been removed between the check of the flag and the lock, hence the second
  // test.
  return clock ? clock() : SystemNow();
}

void SetClockForTesting(std::function<TDateTime()> clock) {
  TMutexLock guard(ClockLock);
  TestClock = std::move(clock);
  // Stored while the lock is still held, so the flag and the clock change in the same order when
  // two threads set them.
  TestClockSet.store(static_cast<bool>(TestClock), std::memory_order_release);
}

TDateTime IncMinutes(TDateTime value, int64_t minutes) {
  return (value * 1440 + static_cast<double>(minutes)) / 1440;
}

std::string FormatDateTime(const std::string& format, TDateTime value) {
  using TField = int (*)(const TDateTimeParts&);
  struct TToken {
    const char* Name;  // lower case; longer names before their prefixes
    int Width;         // digits, zero-padded
    TField Field;
  };
  static const TToken kTokens[] = {
      {"yyyy", 4, [](const TDateTimeParts& p) { return p.Year; }},
      {"yy", 2, [](const TDateTimeParts& p) { return p.Year % 100; }},
      {"mm", 2, [](const TDateTimeParts& p) { return p.Month; }},
      {"dd", 2, [](const TDateTimeParts& p) { return p.Day; }},
      {"hh", 2, [](const TDateTimeParts& p) { return p.Hour; }},
      {"nn", 2, [](const TDateTimeParts& p) { return p.Minute; }},
      {"ss", 2, [](const TDateTimeParts& p) { return p.Second; }},
      {"zzz", 3, [](const TDateTimeParts& p) { return p.MSec; }},
  };
  const TDateTimeParts parts = DecodeDateTime(value);
  std::string out;
  size_t pos = 0;
  while (pos < format.size()) {
    const TToken* match = nullptr;
    // The first match wins, so "yyyy" must stand before "yy". A format of "yyy" matches "yy" and
    // then copies the last letter: 2024 gives "24y".
    for (const TToken& token : kTokens)
      if (MatchesToken(format, pos, token.Name)) {
        match = &token;
        break;
      }
    if (match) {
      AppendPadded(out, match->Field(parts), match->Width);
      pos += std::strlen(match->Name);
    } else {
      out += format[pos++];
    }
  }
  return out;
}

std::string DateTimeToStr(TDateTime value) {
  // Milliseconds are cut off, not rounded: 12:00:00.999 shows as 12:00:00.
  return FormatDateTime("yyyy-mm-dd hh:nn:ss", value);
}

bool TryStrToDateTime(const std::string& text, TDateTime& value) {
  size_t first = 0, last = text.size();
  while (first < last && IsBlank(text[first])) ++first;
  while (last > first && IsBlank(text[last - 1])) --last;
  const std::string trimmed = text.substr(first, last - first);

  TScanner s{trimmed};
  TDateTimeParts p;
  if (!s.Number(4, 4, p.Year) || !s.Skip('-') || !s.Number(1, 2, p.Month) ||
      !s.Skip('-') || !s.Number(1, 2, p.Day) || !s.Skip(' '))
    return false;
  while (s.Skip(' ')) {
  }
  if (!s.Number(1, 2, p.Hour) || !s.Skip(':') || !s.Number(1, 2, p.Minute))
    return false;
  if (s.Skip(':') && !s.Number(1, 2, p.Second)) return false;
  // The fraction does not depend on seconds being present: "12:30.5" is read as 12:30:00.500. More
  // than three digits are refused.
  if (s.Skip('.')) {
    int digits = 0;
    if (!s.Number(1, 3, p.MSec, &digits)) return false;
    for (; digits < 3; ++digits) p.MSec *= 10;  // ".5" is half a second
  }
  if (!s.AtEnd()) return false;
  // The scanner checks only the form; 2023-02-29 or 24:00 is refused here. The caller's value is
  // left unchanged on every failure.
  try {
    value = EncodeDateTime(p);
  } catch (const EConvertError&) {
    return false;
  }
  return true;
}

TDateTime StrToDateTime(const std::string& text) {
  TDateTime value = 0;
  if (!TryStrToDateTime(text, value))
    throw EConvertError("'" + text + "' is not a valid date and time");
  return value;
}
