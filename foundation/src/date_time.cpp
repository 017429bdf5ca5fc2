/*
 * Implements TDateTime as a double whose integer part counts days and whose fraction is the time
 * of day; for values below zero the time sits in the magnitude of the fraction. Every decoder goes
 * through Split, which rounds to the millisecond and throws for unrepresentable values, and then
 * through a proleptic Gregorian day-number pair anchored at 1970-01-01 and shifted by
 * UnixDateDelta. Now reads the local clock unless SetFixedNow has pinned a value. FormatDateTime
 * decodes once into Parts and walks the format's letter runs, recursing for the standard formats.
 * Parsing uses Scanner for month/day/year text with optional AM/PM and for strict ISO text.
 */
#include "foundation/date_time.h"

#include <time.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "foundation/string_utils.h"

namespace norvo {

namespace {

// While g_fixed is set, Now returns g_fixed_value instead of reading the clock.
std::atomic<bool> g_fixed{false};
std::atomic<double> g_fixed_value{0.0};

const char* const kShortMonth[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                   "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
const char* const kLongMonth[] = {"January", "February", "March",     "April",   "May",      "June",
                                  "July",    "August",   "September", "October", "November", "December"};
const char* const kShortDay[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
const char* const kLongDay[] = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};

const char kShortDateFormat[] = "mm/dd/yyyy";
const char kLongDateFormat[] = "dddd, mmmm d, yyyy";
const char kShortTimeFormat[] = "hh:nn";
const char kLongTimeFormat[] = "hh:nn:ss";

// Days from 1970-01-01 to the civil date (proleptic Gregorian).
std::int64_t DaysFromCivil(std::int64_t y, unsigned m, unsigned d) {
  // Counts years from March so the leap day ends the year, then uses 400-year eras of 146097 days.
  // Trace for 1970-01-01: y 1969, era 4, yoe 369, doy 306, doe 135080, and 584388 + 135080 -
  // 719468 = 0.
  y -= m <= 2;
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

// Inverse of DaysFromCivil. Day 0 gives era 4, doe 135080, yoe 369, doy 306 and mp 10, hence
// 1970-01-01. mp counts months from March, so mp 10 and 11 are January and February of the
// following year.
void CivilFromDays(std::int64_t z, int& year, int& month, int& day) {
  z += 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const std::int64_t y = static_cast<std::int64_t>(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  year = static_cast<int>(y + (month <= 2));
}

// Whole days and milliseconds of the day of a TDateTime, rounded to the millisecond.
void Split(TDateTime value, std::int64_t& days, std::int64_t& msOfDay) {
  // a value beyond any date would not fit the integer of days (undefined behaviour)
  if (!IsRepresentableDateTime(value)) throw EConvertError("Invalid date and time value: " + std::to_string(value));
  // Positive values are rounded as a whole, so a fraction that rounds up to a full day carries
  // into days: 1.5 gives 129600000 ms, which is day 1 and 43200000 ms.
  if (value >= 0) {
    std::int64_t total = std::llround(value * MSecsPerDay);
    days = total / 86400000;
    msOfDay = total % 86400000;
  } else {
    // Negative values keep the day in the integer part and the time in the fraction's magnitude:
    // -1.25 gives day -1 and 21600000 ms (06:00). Rounding here cannot carry into the day, so it
    // is clamped to the last millisecond.
    double whole = std::trunc(value);
    days = static_cast<std::int64_t>(whole);
    msOfDay = std::llround(std::fabs(value - whole) * MSecsPerDay);
    if (msOfDay >= 86400000) msOfDay = 86399999;
  }
}

// tm_sec can be 60 on a leap second, which EncodeTime rejects, so it is clamped to 59.
TDateTime FromTm(const struct tm& t, int msec) {
  return EncodeDateTime(t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min,
                        t.tm_sec > 59 ? 59 : t.tm_sec, msec);
}

// Zero-pads to width digits; width 1 leaves the number unpadded.
std::string Num(int value, int width) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%0*d", width, value);
  return buf;
}

}  // namespace

// ---- the clock ----

TDateTime Now() {
  // SetFixedNow stores the value before the flag, so a reader that sees the flag set also sees
  // that value.
  if (g_fixed.load(std::memory_order_acquire)) return g_fixed_value.load(std::memory_order_acquire);
  struct timespec ts;
  clock_gettime(CLOCK_REALTIME, &ts);
  struct tm t;
  localtime_r(&ts.tv_sec, &t);
  return FromTm(t, static_cast<int>(ts.tv_nsec / 1000000));
}

void SetFixedNow(TDateTime Value) {
  g_fixed_value.store(Value, std::memory_order_release);
  g_fixed.store(true, std::memory_order_release);
}

void ClearFixedNow() { g_fixed.store(false, std::memory_order_release); }

bool IsNowFixed() { return g_fixed.load(std::memory_order_acquire); }

TDateTime Date() { return DateOf(Now()); }
TDateTime Time() { return TimeOf(Now()); }

TDateTime NowUTC() { return LocalTimeToUTC(Now()); }

// ---- encoding and decoding ----

bool IsLeapYear(int Year) { return (Year % 4 == 0) && (Year % 100 != 0 || Year % 400 == 0); }

// An out-of-range month gives 0, so IsValidDate then fails for any day.
int DaysInAMonth(int Year, int Month) {
  static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (Month < 1 || Month > 12) return 0;
  return Month == 2 && IsLeapYear(Year) ? 29 : kDays[Month - 1];
}

bool IsRepresentableDateTime(double Value) {
  // before day 0 the time of day counts backwards: 01/01/0001 23:59 lies below MinDateTime
  return std::isfinite(Value) && Value > MinDateTime - 1.0 && Value <= MaxDateTime;
}

bool IsValidDate(int Year, int Month, int Day) {
  return Year >= 1 && Year <= 9999 && Month >= 1 && Month <= 12 && Day >= 1 && Day <= DaysInAMonth(Year, Month);
}

TDateTime EncodeDate(int Year, int Month, int Day) {
  if (!IsValidDate(Year, Month, Day)) throw EConvertError("Invalid argument to date encode");
  // Days since 1970-01-01 shifted by UnixDateDelta give the TDateTime day number, with a zero time
  // fraction.
  return static_cast<double>(DaysFromCivil(Year, static_cast<unsigned>(Month), static_cast<unsigned>(Day)) +
                             static_cast<std::int64_t>(UnixDateDelta));
}

TDateTime EncodeTime(int Hour, int Min, int Sec, int MSec) {
  if (Hour < 0 || Hour > 23 || Min < 0 || Min > 59 || Sec < 0 || Sec > 59 || MSec < 0 || MSec > 999)
    throw EConvertError("Invalid argument to time encode");
  return ((Hour * 3600000.0) + (Min * 60000.0) + (Sec * 1000.0) + MSec) / MSecsPerDay;
}

bool TryEncodeDateTime(int Year, int Month, int Day, int Hour, int Min, int Sec, int MSec, TDateTime& Value) {
  if (!IsValidDate(Year, Month, Day)) return false;
  // Checked here so the throwing encoders below are reached only with valid fields.
  if (Hour < 0 || Hour > 23 || Min < 0 || Min > 59 || Sec < 0 || Sec > 59 || MSec < 0 || MSec > 999) return false;
  TDateTime date = EncodeDate(Year, Month, Day);
  TDateTime time = EncodeTime(Hour, Min, Sec, MSec);
  // Before day 0 the time is subtracted, matching Split, which reads it from the fraction's
  // magnitude: day -1 at 06:00 becomes -1.25.
  Value = date >= 0 ? date + time : date - time;
  return true;
}

TDateTime EncodeDateTime(int Year, int Month, int Day, int Hour, int Min, int Sec, int MSec) {
  TDateTime value = 0;
  if (!TryEncodeDateTime(Year, Month, Day, Hour, Min, Sec, MSec, value))
    throw EConvertError("Invalid argument to date encode");
  return value;
}

void DecodeDate(TDateTime Value, int& Year, int& Month, int& Day) {
  std::int64_t days = 0, ms = 0;
  Split(Value, days, ms);
  // Split counts from the TDateTime epoch; removing UnixDateDelta makes the count relative to
  // 1970-01-01 for CivilFromDays.
  CivilFromDays(days - static_cast<std::int64_t>(UnixDateDelta), Year, Month, Day);
}

void DecodeTime(TDateTime Value, int& Hour, int& Min, int& Sec, int& MSec) {
  std::int64_t days = 0, ms = 0;
  Split(Value, days, ms);
  Hour = static_cast<int>(ms / 3600000);
  Min = static_cast<int>(ms / 60000 % 60);
  Sec = static_cast<int>(ms / 1000 % 60);
  MSec = static_cast<int>(ms % 1000);
}

void DecodeDateTime(TDateTime Value, int& Year, int& Month, int& Day, int& Hour, int& Min, int& Sec, int& MSec) {
  DecodeDate(Value, Year, Month, Day);
  DecodeTime(Value, Hour, Min, Sec, MSec);
}

TDateTime DateOf(TDateTime Value) {
  std::int64_t days = 0, ms = 0;
  Split(Value, days, ms);
  // For negative values this keeps the integer part, so -1.25 gives -1.0, not -2.0.
  return static_cast<double>(days);
}

TDateTime TimeOf(TDateTime Value) {
  std::int64_t days = 0, ms = 0;
  Split(Value, days, ms);
  // Never negative, even for a negative Value.
  return static_cast<double>(ms) / MSecsPerDay;
}

int DayOfWeek(TDateTime Value) {
  std::int64_t days = 0, ms = 0;
  Split(Value, days, ms);
  // 12/30/1899 was a Saturday.
  std::int64_t r = ((days - 1) % 7 + 7) % 7;  // 0 = Sunday
  // Gives 1 for Sunday through 7 for Saturday: day 0 gives ((-1 % 7) + 7) % 7 = 6, hence 7; day 1
  // gives 1. The added 7 keeps negative remainders from escaping the range.
  return static_cast<int>(r) + 1;
}

int DayOfTheWeek(TDateTime Value) {
  int d = DayOfWeek(Value);
  // Shifts to Monday = 1 through Sunday = 7.
  return d == 1 ? 7 : d - 1;
}

bool SameDate(TDateTime A, TDateTime B) { return DateOf(A) == DateOf(B); }

TDateTime IncDay(TDateTime Value, double Days) { return Value + Days; }
TDateTime IncHour(TDateTime Value, std::int64_t Hours) { return Value + static_cast<double>(Hours) / HoursPerDay; }
TDateTime IncMinute(TDateTime Value, std::int64_t Minutes) {
  return Value + static_cast<double>(Minutes) / MinsPerDay;
}
TDateTime IncSecond(TDateTime Value, std::int64_t Seconds) {
  return Value + static_cast<double>(Seconds) / SecsPerDay;
}
TDateTime IncMilliSecond(TDateTime Value, std::int64_t MSecs) {
  return Value + static_cast<double>(MSecs) / MSecsPerDay;
}

namespace {
// Milliseconds since the epoch of TDateTime, on a continuous scale (negative dates folded).
std::int64_t TotalMillis(TDateTime v) {
  std::int64_t days = 0, ms = 0;
  Split(v, days, ms);
  // Negative values are folded onto one scale: -1.25 gives -86400000 - 21600000 = -108000000 ms.
  return days * 86400000 + (v < 0 ? -ms : ms);
}
}  // namespace

// The absolute difference, so argument order does not matter; the coarser functions below
// truncate, so 1.99 days apart gives 1 from DaysBetween.
std::int64_t MilliSecondsBetween(TDateTime A, TDateTime B) { return std::llabs(TotalMillis(A) - TotalMillis(B)); }
std::int64_t SecondsBetween(TDateTime A, TDateTime B) { return MilliSecondsBetween(A, B) / 1000; }
std::int64_t MinutesBetween(TDateTime A, TDateTime B) { return MilliSecondsBetween(A, B) / 60000; }
std::int64_t HoursBetween(TDateTime A, TDateTime B) { return MilliSecondsBetween(A, B) / 3600000; }
std::int64_t DaysBetween(TDateTime A, TDateTime B) { return MilliSecondsBetween(A, B) / 86400000; }

TDateTime UnixToLocalDateTime(std::int64_t UnixSeconds) {
  time_t t = static_cast<time_t>(UnixSeconds);
  struct tm tmv;
  localtime_r(&t, &tmv);
  return FromTm(tmv, 0);
}

TDateTime UnixMillisToLocalDateTime(std::int64_t UnixMillis) {
  // Floors toward minus infinity so the millisecond part is never negative: -1500 gives secs -2
  // and ms 500.
  std::int64_t secs = UnixMillis >= 0 ? UnixMillis / 1000 : -((-UnixMillis + 999) / 1000);
  int ms = static_cast<int>(UnixMillis - secs * 1000);
  time_t t = static_cast<time_t>(secs);
  struct tm tmv;
  localtime_r(&t, &tmv);
  return FromTm(tmv, ms);
}

std::int64_t LocalDateTimeToUnix(TDateTime Value) {
  int y, mo, d, h, mi, s, ms;
  DecodeDateTime(Value, y, mo, d, h, mi, s, ms);
  struct tm tmv = {};
  tmv.tm_year = y - 1900;
  tmv.tm_mon = mo - 1;
  tmv.tm_mday = d;
  tmv.tm_hour = h;
  tmv.tm_min = mi;
  tmv.tm_sec = s;
  // With -1, mktime decides whether daylight saving applies. Milliseconds are dropped, and a -1
  // failure result from mktime is returned as it is.
  tmv.tm_isdst = -1;
  return static_cast<std::int64_t>(mktime(&tmv));
}

// ---- time zone ----

int LocalTimeZoneBias() {
  time_t t = time(nullptr);
  struct tm tmv;
  if (!localtime_r(&t, &tmv)) return 0;
  // tm_gmtoff is seconds east of UTC, so UTC+01:00 gives a bias of -60 minutes to add to local
  // time. This is the offset in effect now, and the two converters below apply it to any Value.
  return static_cast<int>(-tmv.tm_gmtoff / 60);
}

TDateTime UTCToLocalTime(TDateTime Value) { return Value - LocalTimeZoneBias() / MinsPerDay; }
TDateTime LocalTimeToUTC(TDateTime Value) { return Value + LocalTimeZoneBias() / MinsPerDay; }

// ---- formatting ----

namespace {

// Decoded fields of one value; dow runs from 0 for Sunday to 6 for Saturday and indexes kShortDay
// and kLongDay.
struct Parts {
  int year, month, day, hour, min, sec, msec, dow;
};

void Append(std::string& out, const std::string& format, const Parts& p, int depth);

// Case-insensitive match of word at position i; false when the word would run past the end.
bool MatchAt(const std::string& f, std::size_t i, const char* word) {
  std::size_t n = std::char_traits<char>::length(word);
  return i + n <= f.size() && SameText(std::string_view(f).substr(i, n), word);
}

// Whether the format asks for a 12-hour clock anywhere outside quotes.
bool HasAmPm(const std::string& f) {
  char quote = 0;
  for (std::size_t i = 0; i < f.size(); ++i) {
    char c = f[i];
    if (quote) {
      if (c == quote) quote = 0;
      continue;
    }
    if (c == '"' || c == '\'') {
      quote = c;
      continue;
    }
    if (MatchAt(f, i, "am/pm") || MatchAt(f, i, "a/p") || MatchAt(f, i, "ampm")) return true;
  }
  return false;
}

void Append(std::string& out, const std::string& f, const Parts& p, int depth) {
  // Bounds recursion through the expansions of c, t, ddddd and longer runs.
  if (depth > 2) return;
  // Decided per call, so a 12-hour marker affects only this format string, not the standard
  // formats it expands into.
  const bool twelve = HasAmPm(f);
  char last = 0;
  std::size_t i = 0;
  while (i < f.size()) {
    char c = f[i];
    char u = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c;
    if (u >= 'A' && u <= 'Z') {
      // An M right after an H token means minutes: in hh:mm, last is H when the m is reached, so
      // it is read as N.
      if (u == 'M' && last == 'H') u = 'N';
      last = u;
    }
    std::size_t count = 1;
    auto countSame = [&](char upper) {
      count = 1;
      while (i + count < f.size() && (f[i + count] == upper || f[i + count] == upper + 32)) ++count;
    };
    switch (u) {
      case 'Y':
        countSame('Y');
        // One or two letters give year % 100 padded to two digits; three or more give the year
        // padded to four.
        out += count <= 2 ? Num(p.year % 100, 2) : Num(p.year, 4);
        i += count;
        break;
      case 'M':
        countSame('M');
        if (count <= 2)
          out += Num(p.month, static_cast<int>(count));
        else if (count == 3)
          out += kShortMonth[p.month - 1];
        else
          out += kLongMonth[p.month - 1];
        i += count;
        break;
      case 'D':
        countSame('D');
        // d and dd give the day number, ddd and dddd the weekday names, ddddd the short date, and
        // six or more the long date.
        if (count <= 2)
          out += Num(p.day, static_cast<int>(count));
        else if (count == 3)
          out += kShortDay[p.dow];
        else if (count == 4)
          out += kLongDay[p.dow];
        else if (count == 5)
          Append(out, kShortDateFormat, p, depth + 1);
        else
          Append(out, kLongDateFormat, p, depth + 1);
        i += count;
        break;
      case 'H': {
        countSame('H');
        int h = p.hour;
        // In 12-hour mode hours 0 and 12 both print as 12, and 13 prints as 1.
        if (twelve) {
          h %= 12;
          if (h == 0) h = 12;
        }
        out += Num(h, count >= 2 ? 2 : 1);
        i += count;
        break;
      }
      case 'N':
        // The run is counted over the letter actually met, m or n.
        countSame(c == 'm' || c == 'M' ? 'M' : 'N');
        out += Num(p.min, count >= 2 ? 2 : 1);
        i += count;
        break;
      case 'S':
        countSame('S');
        out += Num(p.sec, count >= 2 ? 2 : 1);
        i += count;
        break;
      case 'Z':
        countSame('Z');
        // z gives milliseconds unpadded; zzz and longer give three digits.
        out += Num(p.msec, count >= 3 ? 3 : 1);
        i += count;
        break;
      case 'T':
        countSame('T');
        Append(out, count >= 2 ? kLongTimeFormat : kShortTimeFormat, p, depth + 1);
        i += count;
        break;
      case 'C':
        Append(out, kShortDateFormat, p, depth + 1);
        // The time is added only when hour, minute or second is non-zero; milliseconds alone do
        // not count.
        if (p.hour || p.min || p.sec) {
          out += ' ';
          Append(out, kLongTimeFormat, p, depth + 1);
        }
        i += 1;
        break;
      case 'A':
        if (MatchAt(f, i, "am/pm")) {
          // The case of the first letter picks the case of the output, while ampm always prints
          // upper case.
          bool upper = f[i] == 'A';
          out += p.hour < 12 ? (upper ? "AM" : "am") : (upper ? "PM" : "pm");
          i += 5;
        } else if (MatchAt(f, i, "a/p")) {
          bool upper = f[i] == 'A';
          out += p.hour < 12 ? (upper ? "A" : "a") : (upper ? "P" : "p");
          i += 3;
        } else if (MatchAt(f, i, "ampm")) {
          out += p.hour < 12 ? "AM" : "PM";
          i += 4;
        } else {
          out += c;
          i += 1;
        }
        break;
      case '"':
      case '\'': {
        // Text up to the matching quote is copied as is; an unclosed quote copies the rest of the
        // format.
        std::size_t end = f.find(c, i + 1);
        if (end == std::string::npos) end = f.size();
        out += f.substr(i + 1, end - i - 1);
        i = end + 1;
        break;
      }
      default:
        out += c;  // "/" and ":" are the fixed separators themselves
        i += 1;
    }
  }
}

}  // namespace

std::string FormatDateTime(const std::string& Format, TDateTime Value) {
  Parts p{};
  DecodeDateTime(Value, p.year, p.month, p.day, p.hour, p.min, p.sec, p.msec);
  // DayOfWeek counts from 1 for Sunday; Parts needs 0.
  p.dow = DayOfWeek(Value) - 1;
  std::string out;
  // An empty format behaves as c.
  Append(out, Format.empty() ? std::string("c") : Format, p, 0);
  return out;
}

std::string DateTimeToStr(TDateTime Value) { return FormatDateTime("c", Value); }
std::string DateToStr(TDateTime Value) { return FormatDateTime(kShortDateFormat, Value); }
std::string TimeToStr(TDateTime Value) { return FormatDateTime(kLongTimeFormat, Value); }

// ---- parsing ----

namespace {

// Reads text left to right from i. s is a reference, so the scanned string must outlive the
// Scanner.
struct Scanner {
  const std::string& s;
  std::size_t i = 0;
  void SkipBlanks() {
    while (i < s.size() && s[i] == ' ') ++i;
  }
  // Reads at most maxDigits digits and succeeds when at least minDigits were read; i moves past
  // those digits even on failure.
  bool Number(int minDigits, int maxDigits, int& value, int* digits = nullptr) {
    std::size_t start = i;
    value = 0;
    while (i < s.size() && i - start < static_cast<std::size_t>(maxDigits) && s[i] >= '0' && s[i] <= '9')
      value = value * 10 + (s[i++] - '0');
    int n = static_cast<int>(i - start);
    if (digits) *digits = n;
    return n >= minDigits;
  }
  bool Char(char c) {
    if (i < s.size() && s[i] == c) {
      ++i;
      return true;
    }
    return false;
  }
  bool AtEnd() const { return i >= s.size(); }
};

bool ParseTime(Scanner& sc, int& h, int& n, int& s, int& ms) {
  s = ms = 0;
  // Hours and minutes are required; seconds and a fraction are optional.
  if (!sc.Number(1, 2, h) || !sc.Char(':') || !sc.Number(1, 2, n)) return false;
  if (sc.Char(':')) {
    if (!sc.Number(1, 2, s)) return false;
    if (sc.Char('.')) {
      int digits = 0;
      if (!sc.Number(1, 3, ms, &digits)) return false;
      // Scales the fraction to milliseconds: .5 gives 500, .05 gives 50.
      for (; digits < 3; ++digits) ms *= 10;
    }
  }
  sc.SkipBlanks();
  if (sc.i < sc.s.size()) {
    std::string rest = UpperCase(sc.s.substr(sc.i));
    // A suffix is taken only when it is the whole remaining text, in any case; otherwise i stays
    // put and the caller's end check fails. 12 AM gives 0, 12 PM gives 12, 1 PM gives 13.
    if (rest == "AM" || rest == "A" || rest == "PM" || rest == "P") {
      if (h < 1 || h > 12) return false;
      bool pm = rest[0] == 'P';
      h = h % 12 + (pm ? 12 : 0);
      sc.i = sc.s.size();
    }
  }
  return true;
}

}  // namespace

bool TryStrToDateTime(const std::string& S, TDateTime& Value) {
  std::string text = Trim(S);
  if (text.empty()) return false;
  Scanner sc{text};
  int y = 0, mo = 0, d = 0, h = 0, n = 0, s = 0, ms = 0;
  // A slash anywhere selects the month/day/year form; without one the text must be a time alone.
  bool hasDate = text.find('/') != std::string::npos;
  if (hasDate) {
    int yearDigits = 0;
    if (!sc.Number(1, 2, mo) || !sc.Char('/') || !sc.Number(1, 2, d) || !sc.Char('/') ||
        !sc.Number(1, 4, y, &yearDigits))
      return false;
    if (yearDigits == 3) return false;
    // Short years pivot at 50: 49 gives 2049, 50 gives 1950, and a single digit 5 gives 2005.
    if (yearDigits <= 2) y += y < 50 ? 2000 : 1900;
    sc.SkipBlanks();
    if (!sc.AtEnd() && !ParseTime(sc, h, n, s, ms)) return false;
  } else {
    if (!ParseTime(sc, h, n, s, ms)) return false;
  }
  if (!sc.AtEnd()) return false;
  if (!hasDate) {
    // EncodeTime would throw on these, so they are turned into false; milliseconds stay below 1000
    // because at most three digits are read.
    if (h > 23 || n > 59 || s > 59) return false;
    Value = EncodeTime(h, n, s, ms);
    return true;
  }
  return TryEncodeDateTime(y, mo, d, h, n, s, ms, Value);
}

TDateTime StrToDateTime(const std::string& S) {
  TDateTime v = 0;
  if (!TryStrToDateTime(S, v)) throw EConvertError("'" + S + "' is not a valid date and time");
  return v;
}

TDateTime StrToDateTimeDef(const std::string& S, TDateTime Default) {
  TDateTime v = 0;
  return TryStrToDateTime(S, v) ? v : Default;
}

bool TryISOStrToDateTime(const std::string& S, TDateTime& Value) {
  std::string text = Trim(S);
  Scanner sc{text};
  int y = 0, mo = 0, d = 0, h = 0, n = 0, s = 0, ms = 0;
  // Widths are fixed: four-digit year, then two digits each for month, day, hour, minute and
  // second. T or a blank introduces the time, and nothing may follow, so zone suffixes are
  // rejected.
  if (!sc.Number(4, 4, y) || !sc.Char('-') || !sc.Number(2, 2, mo) || !sc.Char('-') || !sc.Number(2, 2, d))
    return false;
  if (!sc.AtEnd()) {
    if (!sc.Char('T') && !sc.Char(' ')) return false;
    if (!sc.Number(2, 2, h) || !sc.Char(':') || !sc.Number(2, 2, n)) return false;
    if (sc.Char(':')) {
      if (!sc.Number(2, 2, s)) return false;
      if (sc.Char('.')) {
        int digits = 0;
        if (!sc.Number(1, 3, ms, &digits)) return false;
        for (; digits < 3; ++digits) ms *= 10;
      }
    }
  }
  if (!sc.AtEnd()) return false;
  return TryEncodeDateTime(y, mo, d, h, n, s, ms, Value);
}

}  // namespace norvo
