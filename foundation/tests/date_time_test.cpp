/*
 * Tests the date and time routines built on TDateTime, a double that counts days from 30 December
 * 1899 and holds the time of day as its fraction. Encoding, decoding, formatting with letters such
 * as yyyy, nn and zzz, and parsing the fixed month/day/year text and ISO text are each checked
 * against worked values. So are a clock that can be fixed, time-zone conversion and the limits of
 * representable values. Two tests change process-wide state, the fixed now and TZ, and put it back
 * before they end.
 */
#include "foundation/date_time.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <time.h>

#include <limits>
#include <vector>

namespace norvo {

TEST(DateTime, EncodesDaysSince1899) {
  EXPECT_DOUBLE_EQ(EncodeDate(1899, 12, 30), 0.0);
  EXPECT_DOUBLE_EQ(EncodeDate(1900, 1, 1), 2.0);
  EXPECT_DOUBLE_EQ(EncodeDate(2000, 1, 1), 36526.0);
  // Noon adds half a day, so 36526 becomes 36526.5.
  EXPECT_DOUBLE_EQ(EncodeDateTime(2000, 1, 1, 12, 0, 0, 0), 36526.5);
  int y, m, d, h, n, s, z;
  // The last millisecond of a leap day must survive the round trip without rounding into the next
  // day.
  DecodeDateTime(EncodeDateTime(2024, 2, 29, 23, 59, 59, 999), y, m, d, h, n, s, z);
  EXPECT_EQ((std::vector<int>{y, m, d, h, n, s, z}), (std::vector<int>{2024, 2, 29, 23, 59, 59, 999}));
  // An impossible day or hour raises EConvertError instead of rolling over into the next month or
  // day.
  EXPECT_THROW(EncodeDate(2023, 2, 29), EConvertError);
  EXPECT_THROW(EncodeTime(24, 0, 0, 0), EConvertError);
  // DayOfWeek numbers Sunday as 1, so Saturday is 7, while DayOfTheWeek numbers Monday as 1, so
  // Sunday is 7.
  EXPECT_EQ(DayOfWeek(EncodeDate(2026, 12, 12)), 7);  // a Saturday
  EXPECT_EQ(DayOfTheWeek(EncodeDate(2026, 12, 13)), 7);  // Sunday, ISO
  // Only whole minutes count: 5 minutes 59 seconds gives 5.
  EXPECT_EQ(MinutesBetween(EncodeDateTime(2026, 1, 1, 10, 0, 0, 0), EncodeDateTime(2026, 1, 1, 10, 5, 59, 0)), 5);
}

TEST(DateTime, FormatsWithDelphiLetters) {
  TDateTime t = EncodeDateTime(2026, 3, 7, 13, 5, 9, 42);
  struct Case {
    const char* format;
    const char* expected;
  } cases[] = {
      {"yyyy-mm-dd hh:nn:ss.zzz", "2026-03-07 13:05:09.042"},
      {"yyyymmdd", "20260307"},
      {"_hhnnsszzz", "_130509042"},
      {"mm/dd/yyyy hh:nn:ss", "03/07/2026 13:05:09"},
      {"m/d/yy h:n:s", "3/7/26 13:5:9"},
      {"hh:mm", "13:05"},  // m right after h is minutes
      {"h:nn am/pm", "1:05 pm"},
      {"hh:nn AM/PM", "01:05 PM"},
      {"h a/p", "1 p"},
      {"ddd dddd mmm mmmm", "Sat Saturday Mar March"},
      {"ddddd", "03/07/2026"},
      {"c", "03/07/2026 13:05:09"},
      {"t tt", "13:05 13:05:09"},
      {"'yyyy' \"mm\" yyyy", "yyyy mm 2026"},
  };
  for (const auto& c : cases) EXPECT_EQ(FormatDateTime(c.format, t), c.expected) << c.format;
  EXPECT_EQ(DateTimeToStr(EncodeDate(2026, 3, 7)), "03/07/2026");
  // Hour 0 shows as 12 on the twelve-hour clock.
  EXPECT_EQ(FormatDateTime("hh:nn am/pm", EncodeTime(0, 30, 0, 0)), "12:30 am");
}

TEST(DateTime, ReadsTheFixedDateFormat) {
  struct Case {
    const char* text;
    bool ok;
    TDateTime expected;
  } cases[] = {
      {"12/12/2026 18:05:07", true, EncodeDateTime(2026, 12, 12, 18, 5, 7, 0)},
      {" 1/2/2026 3:04 ", true, EncodeDateTime(2026, 1, 2, 3, 4, 0, 0)},
      {"01/02/2026", true, EncodeDate(2026, 1, 2)},
      {"01/02/2026 01:02:03.5", true, EncodeDateTime(2026, 1, 2, 1, 2, 3, 500)},
      {"01/02/2026 1:02:03 PM", true, EncodeDateTime(2026, 1, 2, 13, 2, 3, 0)},
      {"01/02/2026 12:00 am", true, EncodeDate(2026, 1, 2)},
      {"13:45", true, EncodeTime(13, 45, 0, 0)},
      {"02/30/2026 00:00:00", false, 0},
      {"2026-01-02", false, 0},
      {"01/02/2026 25:00:00", false, 0},
      {"01/02/2026 10:00:00 x", false, 0},
      {"", false, 0},
  };
  for (const auto& c : cases) {
    // v starts at a value no case expects, so a success that never writes v fails the comparison.
    TDateTime v = -99;
    EXPECT_EQ(TryStrToDateTime(c.text, v), c.ok) << c.text;
    if (c.ok) {
      EXPECT_NEAR(v, c.expected, 1e-9) << c.text;
    }
  }
  EXPECT_THROW(StrToDateTime("soon"), EConvertError);
  try {
    StrToDateTime("soon");
  } catch (const EConvertError& e) {
    // The message quotes the rejected text.
    EXPECT_EQ(e.Message(), "'soon' is not a valid date and time");
  }
  TDateTime iso = 0;
  EXPECT_TRUE(TryISOStrToDateTime("2026-01-02T03:04:05.006", iso));
  EXPECT_NEAR(iso, EncodeDateTime(2026, 1, 2, 3, 4, 5, 6), 1e-9);
}

TEST(DateTime, FormatAndParseRoundTrip) {
  for (TDateTime t : {EncodeDateTime(1999, 12, 31, 23, 59, 59, 0), EncodeDateTime(2038, 1, 19, 3, 14, 8, 0)}) {
    EXPECT_NEAR(StrToDateTime(FormatDateTime("mm/dd/yyyy hh:nn:ss", t)), t, 1e-9);
  }
}

TEST(DateTime, NowCanBeFixed) {
  TDateTime fixed = EncodeDateTime(2030, 6, 1, 8, 0, 0, 0);
  SetFixedNow(fixed);
  EXPECT_TRUE(IsNowFixed());
  // A fixed now is returned exactly, and Date gives its whole-day part.
  EXPECT_EQ(Now(), fixed);
  EXPECT_EQ(Date(), EncodeDate(2030, 6, 1));
  ClearFixedNow();
  EXPECT_FALSE(IsNowFixed());
  TDateTime now = Now();
  EXPECT_GT(now, EncodeDate(2020, 1, 1));
  // The real clock agrees with the system's local time.
  time_t t = time(nullptr);
  // After ClearFixedNow the real clock is read, so it must agree with the local time of time()
  // within 5000 ms.
  EXPECT_LT(MilliSecondsBetween(UnixToLocalDateTime(t), Now()), 5000);
}

TEST(DateTime, TimeZoneBiasFollowsTheZone) {
  const char* old = getenv("TZ");
  std::string saved = old ? old : "";
  // A POSIX TZ rule one hour east of UTC, with daylight saving between the last Sundays of March
  // and October.
  setenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3", 1);
  tzset();
  // In a zone one hour east of UTC: -60 in winter, -120 with daylight saving.
  int bias = LocalTimeZoneBias();
  // The bias is in minutes, UTC minus local, so zones east of UTC give negative values.
  EXPECT_TRUE(bias == -60 || bias == -120) << bias;
  // The expected value subtracts the current bias as a fraction of a day: a bias of -60 adds
  // 60/1440 of a day, one hour.
  EXPECT_NEAR(UTCToLocalTime(EncodeDateTime(2026, 1, 1, 12, 0, 0, 0)),
              EncodeDateTime(2026, 1, 1, 12, 0, 0, 0) - bias / 1440.0, 1e-9);
  setenv("TZ", "UTC", 1);
  tzset();
  EXPECT_EQ(LocalTimeZoneBias(), 0);
  // In UTC, midnight of 2 January 1970 lies exactly one day, 86400 seconds, after the Unix epoch.
  EXPECT_EQ(LocalDateTimeToUnix(EncodeDate(1970, 1, 2)), 86400);
  if (old)
    setenv("TZ", saved.c_str(), 1);
  else
    unsetenv("TZ");
  // tzset runs again so that the restored TZ takes effect for later tests.
  tzset();
}

}  // namespace norvo

namespace norvo {
namespace {

// Values beyond any date are refused before they are turned into a count of days; the first and
// last representable days still decode.
TEST(DateTimeRange, ValuesBeyondAnyDateRaiseInsteadOfOverflowing) {
  // Huge magnitudes, values just past either limit, infinity and NaN must all be refused by every
  // routine below.
  const double refused[] = {1e300, -1e300, MaxDateTime + 0.001, MinDateTime - 1.0,
                            std::numeric_limits<double>::infinity(), std::numeric_limits<double>::quiet_NaN()};
  for (double v : refused) {
    SCOPED_TRACE(v);
    EXPECT_FALSE(IsRepresentableDateTime(v));
    int y = 0, m = 0, d = 0, h = 0, n = 0, s = 0, z = 0;
    EXPECT_THROW(DecodeDate(v, y, m, d), EConvertError);
    EXPECT_THROW(DecodeTime(v, h, n, s, z), EConvertError);
    EXPECT_THROW(FormatDateTime("hh:nn", v), EConvertError);
    EXPECT_THROW(DayOfWeek(v), EConvertError);
  }
  struct Case {
    double value;
    int year, month, day;
  } kept[] = {{MinDateTime, 1, 1, 1}, {MinDateTime - 0.5, 1, 1, 1}, {MaxDateTime - 0.0001, 9999, 12, 31}, {0, 1899, 12, 30}};
  for (const Case& c : kept) {
    SCOPED_TRACE(c.value);
    EXPECT_TRUE(IsRepresentableDateTime(c.value));
    int y = 0, m = 0, d = 0;
    DecodeDate(c.value, y, m, d);
    EXPECT_EQ(std::vector<int>({y, m, d}), std::vector<int>({c.year, c.month, c.day}));
  }
  EXPECT_EQ(EncodeDate(1, 1, 1), MinDateTime);
  // MaxDateTime is the start of the day after 31 December 9999, so values just under it decode but
  // adding 0.001 is refused.
  EXPECT_EQ(EncodeDate(9999, 12, 31) + 1, MaxDateTime);
}

}  // namespace
}  // namespace norvo
