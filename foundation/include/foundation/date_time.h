#pragma once
// Date and time values as the rest of the system uses them: TDateTime is a count of days since
// 12/30/1899 with the time of day as fraction, in local time. Every "now" goes through Now(),
// which tests can fix. Texts use the fixed formats of the system: short date "mm/dd/yyyy",
// time separator ":", decimal separator ".".
#include <cstdint>
#include <string>

#include "foundation/exception.h"

namespace norvo {

using TDateTime = double;

constexpr double MSecsPerDay = 86400000.0;
constexpr double SecsPerDay = 86400.0;
constexpr double MinsPerDay = 1440.0;
constexpr double HoursPerDay = 24.0;
// 01/01/1970 00:00:00 as a TDateTime.
constexpr TDateTime UnixDateDelta = 25569.0;
// The first and the last day the program represents: 01/01/0001 and 12/31/9999 (its whole day).
constexpr TDateTime MinDateTime = -693593.0;
constexpr TDateTime MaxDateTime = 2958466.0;

// True when the value is a date and time the program can represent: finite, from any time of
// 01/01/0001 to the end of 12/31/9999.
bool IsRepresentableDateTime(double Value);

// ---- the clock ----

// The current local date and time, or the fixed value while one is set.
TDateTime Now();
// Fixes the value Now() returns (process-wide, thread-safe) until ClearFixedNow.
void SetFixedNow(TDateTime Value);
void ClearFixedNow();
bool IsNowFixed();
TDateTime Date();  // the date part of Now()
TDateTime Time();  // the time part of Now()
// The current time in UTC (follows a fixed Now(), shifted by the zone bias).
TDateTime NowUTC();

// ---- encoding and decoding ----

// Every function below that takes a TDateTime raises EConvertError for a value that is not
// representable (IsRepresentableDateTime), never converting it to days.
bool IsValidDate(int Year, int Month, int Day);
bool IsLeapYear(int Year);
int DaysInAMonth(int Year, int Month);
// Raise EConvertError for values out of range.
TDateTime EncodeDate(int Year, int Month, int Day);
TDateTime EncodeTime(int Hour, int Min, int Sec, int MSec);
TDateTime EncodeDateTime(int Year, int Month, int Day, int Hour, int Min, int Sec, int MSec);
bool TryEncodeDateTime(int Year, int Month, int Day, int Hour, int Min, int Sec, int MSec, TDateTime& Value);
void DecodeDate(TDateTime Value, int& Year, int& Month, int& Day);
void DecodeTime(TDateTime Value, int& Hour, int& Min, int& Sec, int& MSec);
void DecodeDateTime(TDateTime Value, int& Year, int& Month, int& Day, int& Hour, int& Min, int& Sec, int& MSec);

TDateTime DateOf(TDateTime Value);
TDateTime TimeOf(TDateTime Value);
// 1 = Sunday ... 7 = Saturday.
int DayOfWeek(TDateTime Value);
// ISO: 1 = Monday ... 7 = Sunday.
int DayOfTheWeek(TDateTime Value);
bool SameDate(TDateTime A, TDateTime B);

TDateTime IncDay(TDateTime Value, double Days = 1);
TDateTime IncHour(TDateTime Value, std::int64_t Hours = 1);
TDateTime IncMinute(TDateTime Value, std::int64_t Minutes = 1);
TDateTime IncSecond(TDateTime Value, std::int64_t Seconds = 1);
TDateTime IncMilliSecond(TDateTime Value, std::int64_t MSecs = 1);
// Whole units between two values (never negative), as Delphi's DateUtils counts them.
std::int64_t MilliSecondsBetween(TDateTime A, TDateTime B);
std::int64_t SecondsBetween(TDateTime A, TDateTime B);
std::int64_t MinutesBetween(TDateTime A, TDateTime B);
std::int64_t HoursBetween(TDateTime A, TDateTime B);
std::int64_t DaysBetween(TDateTime A, TDateTime B);

// Seconds since 1970 (UTC) to a local TDateTime and back.
TDateTime UnixToLocalDateTime(std::int64_t UnixSeconds);
std::int64_t LocalDateTimeToUnix(TDateTime Value);
// Milliseconds since 1970 (UTC) as a local TDateTime.
TDateTime UnixMillisToLocalDateTime(std::int64_t UnixMillis);

// ---- time zone ----

// Minutes to add to local time to get UTC at the current moment (-120 in a zone two hours east).
int LocalTimeZoneBias();
TDateTime UTCToLocalTime(TDateTime Value);
TDateTime LocalTimeToUTC(TDateTime Value);

// ---- texts ----

// Delphi format letters: y yy yyyy, m mm mmm mmmm (minutes right after h/hh), d dd ddd dddd,
// ddddd (short date) dddddd (long date), c, h hh, n nn, s ss, z zzz, t tt, am/pm a/p ampm,
// "/" date separator, ":" time separator, '...' and "..." literals; any other character is copied.
std::string FormatDateTime(const std::string& Format, TDateTime Value);
// "mm/dd/yyyy hh:nn:ss" (the time left out when it is 00:00:00, as Delphi's DateTimeToStr does).
std::string DateTimeToStr(TDateTime Value);
std::string DateToStr(TDateTime Value);  // "mm/dd/yyyy"
std::string TimeToStr(TDateTime Value);  // "hh:nn:ss"

// Reads "mm/dd/yyyy hh:nn:ss" and its shorter forms: one- or two-digit month, day, hour, minute
// and second, an optional ".zzz", an optional AM/PM, the time or the date alone. Blanks around
// are ignored.
bool TryStrToDateTime(const std::string& S, TDateTime& Value);
// Raises EConvertError "'S' is not a valid date and time".
TDateTime StrToDateTime(const std::string& S);
TDateTime StrToDateTimeDef(const std::string& S, TDateTime Default);
// Reads "yyyy-mm-dd", "yyyy-mm-ddThh:nn:ss[.zzz]" and "yyyy-mm-dd hh:nn:ss[.zzz]".
bool TryISOStrToDateTime(const std::string& S, TDateTime& Value);

}  // namespace norvo
