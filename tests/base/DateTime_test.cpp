/*
 * Exercises the conversions between calendar fields, a day count held in a double, and text, plus
 * the clock behind Now(). Whole days count from 1899-12-30 and the fraction is the time of day.
 * Later tests build their expected values with Parts and EncodeDateTime, so they lean on the first
 * one, which pins both directions to fixed numbers. The last test replaces the process-wide clock
 * and has to put the real one back.
 */
#include "base/DateTime.h"

#include <gtest/gtest.h>

#include <cmath>
#include <ctime>

#include "base/Errors.h"

namespace {

// Checks nothing, so it can also build fields that no calendar has, such as 2023-02-29.
TDateTimeParts Parts(int y, int mo, int d, int h = 0, int mi = 0, int s = 0,
                     int ms = 0) {
  TDateTimeParts p;
  p.Year = y, p.Month = mo, p.Day = d;
  p.Hour = h, p.Minute = mi, p.Second = s, p.MSec = ms;
  return p;
}

void ExpectSameParts(const TDateTimeParts& want, const TDateTimeParts& got) {
  EXPECT_EQ(want.Year, got.Year);
  EXPECT_EQ(want.Month, got.Month);
  EXPECT_EQ(want.Day, got.Day);
  EXPECT_EQ(want.Hour, got.Hour);
  EXPECT_EQ(want.Minute, got.Minute);
  EXPECT_EQ(want.Second, got.Second);
  EXPECT_EQ(want.MSec, got.MSec);
}

}  // namespace

TEST(DateTime, KnownDayCountsRoundTrip) {
  // Before day 0 the sign belongs to the day alone: -1.25 is day -1, 1899-12-29, plus a quarter
  // day, 06:00. So -1.25 is a later moment than -1.0, and subtracting values across day 0 does not
  // give the elapsed time.
  struct Case {
    TDateTimeParts parts;
    double value;
  } cases[] = {
      {Parts(1899, 12, 30), 0.0},
      {Parts(1900, 1, 1), 2.0},
      {Parts(2000, 1, 1), 36526.0},
      {Parts(2000, 2, 29, 6), 36585.25},
      {Parts(2024, 5, 1, 12), 45413.5},
      {Parts(1899, 12, 29, 6), -1.25},  // before day 0 the time counts forward
      {Parts(9999, 12, 31, 23, 59, 59, 999), 2958465.0 + 86399999.0 / 86400000},
      {Parts(1, 1, 1), -693593.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_DOUBLE_EQ(c.value, EncodeDateTime(c.parts));
    ExpectSameParts(c.parts, DecodeDateTime(c.value));
  }
}

TEST(DateTime, DecodeRoundsToNearestMillisecond) {
  // One millisecond as a fraction of a day. Near 45413 a double steps by less than a microsecond,
  // so 0.4 and 0.6 of a millisecond still fall on different sides of the rounding point.
  const double ms = 1.0 / 86400000;
  ExpectSameParts(Parts(2024, 5, 1, 12), DecodeDateTime(45413.5 + 0.4 * ms));
  ExpectSameParts(Parts(2024, 5, 1, 12, 0, 0, 1),
                  DecodeDateTime(45413.5 + 0.6 * ms));
  // Just short of midnight rounds into the next day, not to 24:00.
  ExpectSameParts(Parts(2024, 5, 2), DecodeDateTime(45414.0 - 0.2 * ms));
}

TEST(DateTime, EncodeRejectsDatesAndTimesThatDoNotExist) {
  // 2100 is no leap year, being divisible by 100 but not by 400; 2000 is one, and is accepted at
  // the end. A field past its range is an error and does not carry over, so 24:00 does not become
  // the next day.
  const TDateTimeParts bad[] = {
      Parts(2023, 2, 29),  Parts(2100, 2, 29),        Parts(2024, 13, 1),
      Parts(2024, 0, 1),   Parts(2024, 4, 31),        Parts(2024, 1, 0),
      Parts(0, 1, 1),      Parts(2024, 1, 1, 24),     Parts(2024, 1, 1, 0, 60),
      Parts(2024, 1, 1, 0, 0, 60), Parts(2024, 1, 1, 0, 0, 0, 1000),
      Parts(2024, 1, 1, -1),
  };
  for (const TDateTimeParts& p : bad) {
    SCOPED_TRACE(::testing::Message() << p.Year << "-" << p.Month << "-"
                                      << p.Day << " " << p.Hour << ":"
                                      << p.Minute << ":" << p.Second << "."
                                      << p.MSec);
    EXPECT_THROW(EncodeDateTime(p), EConvertError);
  }
  EXPECT_NO_THROW(EncodeDateTime(Parts(2000, 2, 29)));
}

TEST(DateTime, FormatTokens) {
  const double t = EncodeDateTime(Parts(2009, 3, 1, 14, 5, 7, 42));
  // Minutes are nn because mm is the month. Tokens count in either case, while a lone y, m, d or h
  // stays as literal text.
  EXPECT_EQ("2009-03-01 14:05:07.042",
            FormatDateTime("yyyy-mm-dd hh:nn:ss.zzz", t));
  EXPECT_EQ("0903011405", FormatDateTime("yymmddhhnn", t));
  EXPECT_EQ("2009-03-01 14:05:07", FormatDateTime("YYYY-MM-DD HH:NN:SS", t));
  EXPECT_EQ("20090301.LOG", FormatDateTime("yyyymmdd.LOG", t));
  EXPECT_EQ("[y/m/d/h] 2009", FormatDateTime("[y/m/d/h] yyyy", t));
  EXPECT_EQ("2009-03-01 14:05:07", DateTimeToStr(t));
  EXPECT_EQ("0001-01-01 00:00:00", DateTimeToStr(EncodeDateTime(Parts(1, 1, 1))));
}

TEST(DateTime, ParseAcceptsTheProcessLayout) {
  // The digits after the point are decimal places, so .5 is 500 ms and not 5.
  struct Case {
    const char* text;
    TDateTimeParts parts;
  } cases[] = {
      {"2009-03-01 14:00:00", Parts(2009, 3, 1, 14)},
      {"2009-3-1 14:00", Parts(2009, 3, 1, 14)},
      {"2009-03-01 4:5:6", Parts(2009, 3, 1, 4, 5, 6)},
      {"  2009-03-01 14:00:00 ", Parts(2009, 3, 1, 14)},
      {"2009-03-01  14:00", Parts(2009, 3, 1, 14)},
      {"2009-03-01 14:00:00.5", Parts(2009, 3, 1, 14, 0, 0, 500)},
      {"2009-03-01 14:00:00.123", Parts(2009, 3, 1, 14, 0, 0, 123)},
      {"2024-02-29 23:59:59", Parts(2024, 2, 29, 23, 59, 59)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    TDateTime value = -1;
    ASSERT_TRUE(TryStrToDateTime(c.text, value));
    ExpectSameParts(c.parts, DecodeDateTime(value));
    EXPECT_DOUBLE_EQ(value, StrToDateTime(c.text));
  }
}

TEST(DateTime, ParseRejectsMalformedOrNonexistent) {
  const char* bad[] = {
      "",
      "2009-03-01",            // the time is part of the layout
      "2009-02-30 10:00",      // no such day
      "2009-13-01 10:00",      // no such month
      "2009-03-01 24:00",      // no such hour
      "2009-03-01 10:60",
      "2009-03-01 10:00:60",
      "09-03-01 10:00",        // two-digit year
      "2009/03/01 10:00",
      "2009-03-01T10:00",
      "2009-03-01 10",
      "2009-03-01 10:00:",
      "2009-03-01 10:00:00.",
      "2009-03-01 10:00:00.1234",
      "2009-03-01 10:00 x",
      "2009-003-01 10:00",
      "abcd-ef-gh ij:kl",
  };
  for (const char* text : bad) {
    SCOPED_TRACE(text);
    // Stands for the caller's old value, which a refused text must leave as it was.
    TDateTime value = 123;
    EXPECT_FALSE(TryStrToDateTime(text, value));
    EXPECT_EQ(123, value);
  }
  try {
    StrToDateTime("2009-02-30 10:00");
    FAIL() << "no error";
  } catch (const EConvertError& e) {
    EXPECT_NE(std::string::npos,
              std::string(e.what()).find("2009-02-30 10:00"));
  }
}

TEST(DateTime, IncMinutesShiftsByWholeMinutes) {
  const double noon = 45413.5;
  EXPECT_EQ("2024-05-01 11:30:00", DateTimeToStr(IncMinutes(noon, -30)));
  EXPECT_EQ("2024-05-02 12:00:00", DateTimeToStr(IncMinutes(noon, 1440)));
  // 721 minutes are 12 hours and 1 minute, so noon goes back past midnight to 23:59 of the day
  // before.
  EXPECT_EQ("2024-04-30 23:59:00", DateTimeToStr(IncMinutes(noon, -721)));
  EXPECT_DOUBLE_EQ(noon, IncMinutes(noon, 0));
  EXPECT_DOUBLE_EQ((noon * 1440 + 7) / 1440, IncMinutes(noon, 7));
}

TEST(DateTime, NowIsTheLocalClockUnlessReplaced) {
  const time_t secs = time(nullptr);
  tm local{};
  localtime_r(&secs, &local);
  // tm counts years from 1900 and months from 0. Its seconds may reach 60 in a leap second, which
  // EncodeDateTime rejects, hence the cap at 59.
  const double expected = EncodeDateTime(
      Parts(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
            local.tm_hour, local.tm_min, local.tm_sec > 59 ? 59 : local.tm_sec));
  EXPECT_LT(std::fabs(Now() - expected), 60.0 / 86400);

  SetClockForTesting([] { return 45413.5; });
  EXPECT_DOUBLE_EQ(45413.5, Now());
  // A null function brings the real clock back; without it later tests in the same process would
  // stay at noon of 2024-05-01.
  SetClockForTesting(nullptr);
  EXPECT_LT(std::fabs(Now() - expected), 60.0 / 86400);
}
