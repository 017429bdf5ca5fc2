/*
 * Lets Oracle SQL run on SQLite. It registers Oracle-style functions on a connection and rewrites
 * statement text into forms SQLite accepts. Dates travel as text in the form StoredDateText
 * writes, which ParseStoredDate reads back. Date pictures are split into tokens once, then read by
 * ToDate or written by DateToChar, and numbers are formatted the way Oracle prints them.
 * RegisterOracleFunctions passes an optional clock to every function as user data.
 * RewriteOracleSql turns sysdate, the sid package call and rownum conditions into calls and
 * clauses that these functions and SQLite support.
 */
#include "retailpro/oracle_sql_functions.h"

#ifdef NORVO_SQLITE_EXTENSION
#include <sqlite3ext.h>
SQLITE_EXTENSION_INIT3
#else
#include <sqlite3.h>
#endif

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <vector>


namespace norvo {

namespace {

// Names are kept in upper case. Reading compares them without regard to case, and writing applies
// the picture element's case through ApplyCase.
const char* const kMonthNames[12] = {"JANUARY", "FEBRUARY", "MARCH",     "APRIL",   "MAY",      "JUNE",
                                     "JULY",    "AUGUST",   "SEPTEMBER", "OCTOBER", "NOVEMBER", "DECEMBER"};
const char* const kDayNames[7] = {"SUNDAY", "MONDAY", "TUESDAY", "WEDNESDAY", "THURSDAY", "FRIDAY", "SATURDAY"};

// Days from 1970-01-01 of a proleptic Gregorian date.
int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
  // Counting from March puts the leap day last in the year. For example, 2000-03-01 gives y 2000,
  // era 5, yoe 0, doy 0 and doe 0, so 5 × 146097 − 719468 = 11017.
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

// The inverse of DaysFromCivil: z is shifted so that day 0 is 0000-03-01, and the year is moved
// forward for January and February. Day 11017 gives back 2000-03-01.
void CivilFromDays(int64_t z, int& y, int& m, int& d) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t yy = static_cast<int64_t>(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  y = static_cast<int>(yy + (m <= 2));
}

// The day number of 1899-12-30, which is day 0 of the values OraDateToDays returns.
const int64_t kDelphiEpoch = DaysFromCivil(1899, 12, 30);

bool IsLeap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

int DayOfYear(const TOraDate& d) {
  // January 1 gives 1, and December 31 gives 365 or 366.
  return static_cast<int>(DaysFromCivil(d.Year, d.Month, d.Day) - DaysFromCivil(d.Year, 1, 1)) + 1;
}

// 0 = Sunday.
int DayOfWeek(const TOraDate& d) {
  // The added 7 keeps the remainder non-negative before 1970. Day 0 gives (0 + 7 + 4) % 7 = 4,
  // which is THURSDAY in kDayNames, and day −1 gives 3, WEDNESDAY.
  const int64_t days = DaysFromCivil(d.Year, d.Month, d.Day);  // 1970-01-01 was a Thursday
  return static_cast<int>(((days % 7) + 7 + 4) % 7);
}

bool ValidDate(const TOraDate& d) {
  // Year 0 is rejected. The day is checked against the real month length, so 2001-02-29 fails.
  return d.Year >= -4712 && d.Year <= 9999 && d.Year != 0 && d.Month >= 1 && d.Month <= 12 && d.Day >= 1 &&
         d.Day <= OraDaysInMonth(d.Year, d.Month) && d.Hour >= 0 && d.Hour <= 23 && d.Minute >= 0 &&
         d.Minute <= 59 && d.Second >= 0 && d.Second <= 59;
}

char Upper(char c) { return static_cast<char>(std::toupper(static_cast<unsigned char>(c))); }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IsAlnum(char c) { return IsDigit(c) || IsAlpha(c); }

bool StartsWithNoCase(std::string_view s, std::string_view prefix) {
  if (s.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i)
    if (Upper(s[i]) != Upper(prefix[i])) return false;
  return true;
}

// Case of a name element as Oracle writes it: "MONTH" upper, "Month" capitalised, "month" lower.
enum class NameCase { Upper, Capital, Lower };

NameCase CaseOf(std::string_view element) {
  // "Month" is Capital, "MONTH" or a single "M" is Upper, and anything starting in lower case,
  // such as "mONTH", is Lower.
  if (element.empty() || !std::isupper(static_cast<unsigned char>(element[0]))) return NameCase::Lower;
  if (element.size() > 1 && std::islower(static_cast<unsigned char>(element[1]))) return NameCase::Capital;
  return NameCase::Upper;
}

std::string ApplyCase(std::string name, NameCase c) {
  for (size_t i = 0; i < name.size(); ++i) {
    // Capital raises only the first letter: ApplyCase("MARCH", Capital) gives "March".
    const bool up = c == NameCase::Upper || (c == NameCase::Capital && i == 0);
    name[i] = static_cast<char>(up ? std::toupper(static_cast<unsigned char>(name[i]))
                                   : std::tolower(static_cast<unsigned char>(name[i])));
  }
  return name;
}

// Date format elements, longest first so that a prefix never hides a longer element.
const char* const kDateElements[] = {"SYYYY", "SSSSS", "MONTH", "YYYY", "RRRR", "HH24", "HH12", "A.M.", "P.M.",
                                     "YYY",   "MON",   "DDD",   "DAY",  "YY",   "RR",   "MM",   "DD",   "DY",
                                     "HH",    "MI",    "SS",    "AM",   "PM",   "FM",   "FX",   "WW",   "Y",
                                     "D",     "Q",     "W"};

// End is only the default kind; the tokenizer produces Element and Literal.
enum class TokKind { Element, Literal, End };

struct FormatToken {
  TokKind Kind = TokKind::End;
  // Text keeps the case the picture used, which CaseOf reads when formatting; Upper is what the
  // element checks compare against.
  std::string Text;   // element as written, or literal text
  std::string Upper;  // element in upper case
};

using TDateFormat = std::vector<FormatToken>;

// Splits a date format picture into elements and literals; nothing on an unknown element.
std::optional<TDateFormat> TokenizeDateFormat(std::string_view fmt) {
  // "DD-MON-RR" gives DD, "-", MON, "-", RR. A quoted "text" becomes one literal without its
  // quotes. An unclosed quote, or a letter or digit that starts no known element, gives nothing.
  TDateFormat out;
  size_t i = 0;
  while (i < fmt.size()) {
    const char c = fmt[i];
    if (c == '"') {
      const size_t close = fmt.find('"', i + 1);
      if (close == std::string_view::npos) return std::nullopt;
      out.push_back({TokKind::Literal, std::string(fmt.substr(i + 1, close - i - 1)), ""});
      i = close + 1;
      continue;
    }
    if (!IsAlnum(c)) {
      out.push_back({TokKind::Literal, std::string(1, c), ""});
      ++i;
      continue;
    }
    bool found = false;
    for (const char* e : kDateElements) {
      // The first match in list order wins, so "Month" is taken as MONTH and not as MON followed
      // by "th".
      if (StartsWithNoCase(fmt.substr(i), e)) {
        out.push_back({TokKind::Element, std::string(fmt.substr(i, std::strlen(e))), e});
        i += std::strlen(e);
        found = true;
        break;
      }
    }
    if (!found) return std::nullopt;
  }
  return out;
}

std::string Upcase(std::string_view s) {
  std::string r(s);
  for (char& c : r) c = Upper(c);
  return r;
}

std::string Num(int value, int width, bool fill) {
  // With fill the value is zero-padded to width, so 7 at width 2 gives "07"; without it, "7".
  char buf[32];
  if (fill)
    std::snprintf(buf, sizeof buf, "%0*d", width, value);
  else
    std::snprintf(buf, sizeof buf, "%d", value);
  return buf;
}

std::string PadRight(std::string s, size_t width, bool fill) {
  // Blank padding happens only when fill is on, which FM switches off.
  if (fill && s.size() < width) s.append(width - s.size(), ' ');
  return s;
}

}  // namespace

int OraDaysInMonth(int year, int month) {
  static const int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // Zero for a month out of range makes every day check against it fail.
  if (month < 1 || month > 12) return 0;
  return month == 2 && IsLeap(year) ? 29 : kDays[month - 1];
}

double OraDateToDays(const TOraDate& d) {
  const double day = static_cast<double>(DaysFromCivil(d.Year, d.Month, d.Day) - kDelphiEpoch);
  const double time = (d.Hour * 3600.0 + d.Minute * 60.0 + d.Second) / 86400.0;
  // Before the zero day the time is subtracted rather than added, so 1899-12-29 12:00 gives −1 −
  // 0.5 = −1.5 and not −0.5.
  return day >= 0 ? day + time : day - time;
}

TOraDate DaysToOraDate(double days) {
  // Negative values carry the time of day as a positive fraction after the minus sign.
  double whole = std::trunc(days);
  double frac = std::fabs(days - whole);
  // The fraction is rounded to whole seconds. For example, −1.5 gives whole −1 and 43200 s, which
  // is 1899-12-29 12:00.
  int64_t secs = std::llround(frac * 86400.0);
  if (secs >= 86400) {
    // A fraction that rounds up to a full day carries into the next day, or into one day further
    // back for negative values.
    secs -= 86400;
    whole += days >= 0 ? 1 : -1;
  }
  TOraDate d;
  CivilFromDays(static_cast<int64_t>(whole) + kDelphiEpoch, d.Year, d.Month, d.Day);
  d.Hour = static_cast<int>(secs / 3600);
  d.Minute = static_cast<int>(secs / 60 % 60);
  d.Second = static_cast<int>(secs % 60);
  return d;
}

std::string StoredDateText(const TOraDate& d) {
  char buf[48];
  // Fixed-width fields make four-digit-year texts sort in time order, and ParseStoredDate reads
  // exactly this shape back.
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", d.Year, d.Month, d.Day, d.Hour, d.Minute,
                d.Second);
  return buf;
}

// Accepts "YYYY-MM-DD", optionally followed by " HH:MM" or "THH:MM", then ":SS" and a fraction of
// any number of digits. Any other trailing character, or a date that ValidDate rejects such as
// 2000-02-30, gives nothing.
std::optional<TOraDate> ParseStoredDate(std::string_view t) {
  auto digits = [&](size_t pos, size_t n, int& out) {
    if (pos + n > t.size()) return false;
    int v = 0;
    for (size_t i = pos; i < pos + n; ++i) {
      if (!IsDigit(t[i])) return false;
      v = v * 10 + (t[i] - '0');
    }
    out = v;
    return true;
  };
  TOraDate d;
  // A date without a time is midnight.
  d.Hour = d.Minute = d.Second = 0;
  if (t.size() < 10 || t[4] != '-' || t[7] != '-') return std::nullopt;
  if (!digits(0, 4, d.Year) || !digits(5, 2, d.Month) || !digits(8, 2, d.Day)) return std::nullopt;
  if (t.size() > 10) {
    if ((t[10] != ' ' && t[10] != 'T') || t.size() < 16 || t[13] != ':') return std::nullopt;
    if (!digits(11, 2, d.Hour) || !digits(14, 2, d.Minute)) return std::nullopt;
    size_t end = 16;
    if (t.size() > 16) {
      if (t[16] != ':' || !digits(17, 2, d.Second)) return std::nullopt;
      end = 19;
      if (end < t.size() && t[end] == '.') {
        // Fraction digits are only skipped; the result keeps whole seconds.
        ++end;
        while (end < t.size() && IsDigit(t[end])) ++end;
      }
    }
    if (end != t.size()) return std::nullopt;
  }
  if (!ValidDate(d)) return std::nullopt;
  return d;
}

namespace {

const char kBadDateFormat[] = "ORA-01821: date format not recognized";

std::optional<TOraDate> ToDate(std::string_view text, const TDateFormat& tokens, const TOraDate& now,
                               std::string* error) {
  // On failure, the Oracle message goes to error when the caller passed one; the result is empty
  // either way.
  auto fail = [&](const char* msg) -> std::optional<TOraDate> {
    if (error) *error = msg;
    return std::nullopt;
  };

  // year −1 marks "not read". yearDigits records how many digits the year had, so a short year can
  // be completed from the current date.
  int year = -1, month = -1, day = -1, hour = 0, minute = 0, second = 0, yearDigits = 4;
  bool twoDigitRR = false, twelveHour = false, pm = false, meridian = false;
  size_t pos = 0;
  auto skipBlanks = [&] {
    while (pos < text.size() && (text[pos] == ' ' || text[pos] == '\t')) ++pos;
  };
  auto readNumber = [&](size_t maxDigits, int& out) -> bool {
    skipBlanks();
    size_t n = 0;
    int v = 0;
    while (pos < text.size() && n < maxDigits && IsDigit(text[pos])) {
      v = v * 10 + (text[pos] - '0');
      ++pos;
      ++n;
    }
    out = v;
    return n > 0;
  };

  for (const FormatToken& tok : tokens) {
    // Text ending early is not an error. "01-JAN" read with "DD-MON-RR" leaves RR unread, so the
    // current year is used.
    if (pos >= text.size()) break;  // a shorter input leaves the remaining elements at their defaults
    if (tok.Kind == TokKind::Literal) {
      // Punctuation and blanks of the picture match any run of punctuation and blanks.
      while (pos < text.size() && !IsAlnum(text[pos]) && static_cast<unsigned char>(text[pos]) < 0x80) ++pos;
      // A literal starting with a letter or digit, such as a quoted "T", is skipped when the text
      // has it and otherwise ignored.
      if (tok.Text.size() > 0 && IsAlnum(tok.Text[0]) && StartsWithNoCase(text.substr(pos), tok.Text))
        pos += tok.Text.size();
      continue;
    }
    const std::string& e = tok.Upper;
    int v = 0;
    // FM and FX change nothing when reading.
    if (e == "FM" || e == "FX") continue;
    if (e == "YYYY" || e == "SYYYY" || e == "RRRR") {
      skipBlanks();
      bool negative = false;
      // Only SYYYY takes a sign, so "SYYYY" with "-44" gives year −44.
      if (e == "SYYYY" && pos < text.size() && (text[pos] == '-' || text[pos] == '+')) {
        negative = text[pos] == '-';
        ++pos;
      }
      const size_t start = pos;
      if (!readNumber(4, v)) return fail("ORA-01858: a non-numeric character was found where a numeric was expected");
      yearDigits = static_cast<int>(pos - start);
      twoDigitRR = e == "RRRR" && yearDigits <= 2;
      year = negative ? -v : v;
      // One or two digits read by YYYY or SYYYY stand as written, so "24" is year 24. Three digits
      // stay short and are completed below, as are short RRRR years, which follow the RR rule.
      if (yearDigits <= 2 && e != "RRRR") yearDigits = 4;  // "yyyy" read as written
    } else if (e == "YYY" || e == "YY" || e == "Y" || e == "RR") {
      const size_t width = e.size();
      if (!readNumber(width, v)) return fail("ORA-01858: a non-numeric character was found where a numeric was expected");
      year = v;
      // yearDigits is the element's width even when fewer digits were present, so YY with "5" is
      // completed as a two-digit year.
      yearDigits = static_cast<int>(width);
      twoDigitRR = e == "RR";
    } else if (e == "MM") {
      if (!readNumber(2, v)) return fail("ORA-01858: a non-numeric character was found where a numeric was expected");
      if (v < 1 || v > 12) return fail("ORA-01843: not a valid month");
      month = v;
    } else if (e == "MON" || e == "MONTH") {
      skipBlanks();
      int found = -1;
      size_t len = 0;
      // Each month is tried in order, full name before its first three letters, and either element
      // accepts both. "JUNE" consumes 4 characters, while "JUNX" consumes "JUN" and leaves "X" to
      // fail later.
      for (int m = 0; m < 12 && found < 0; ++m) {
        const std::string full = kMonthNames[m];
        if (StartsWithNoCase(text.substr(pos), full)) {
          found = m;
          len = full.size();
        } else if (StartsWithNoCase(text.substr(pos), full.substr(0, 3))) {
          found = m;
          len = 3;
        }
      }
      if (found < 0) return fail("ORA-01843: not a valid month");
      month = found + 1;
      pos += len;
    } else if (e == "DD") {
      if (!readNumber(2, v)) return fail("ORA-01858: a non-numeric character was found where a numeric was expected");
      if (v < 1 || v > 31) return fail("ORA-01847: day of month must be between 1 and last day of month");
      day = v;
    } else if (e == "DDD") {
      if (!readNumber(3, v)) return fail("ORA-01858: a non-numeric character was found where a numeric was expected");
      if (v < 1 || v > 366) return fail("ORA-01848: day of year must be between 1 and 365 (366 for leap year)");
      // Day of year 60 becomes −1060, far below every day-of-month value, and is turned into a
      // month and day once the year is settled.
      day = -1000 - v;  // resolved once the year is known
    } else if (e == "DY" || e == "DAY") {
      // Weekday names are skipped unchecked, and the D number below is read and dropped; neither
      // affects the date.
      skipBlanks();
      while (pos < text.size() && IsAlpha(text[pos])) ++pos;
    } else if (e == "D") {
      if (!readNumber(1, v)) return fail("ORA-01858: a non-numeric character was found where a numeric was expected");
    } else if (e == "HH" || e == "HH12") {
      if (!readNumber(2, v)) return fail("ORA-01858: a non-numeric character was found where a numeric was expected");
      if (v < 1 || v > 12) return fail("ORA-01849: hour must be between 1 and 12");
      hour = v;
      // Marks the hour as 12-hour, so it is converted below even without an AM/PM marker.
      twelveHour = true;
    } else if (e == "HH24") {
      if (!readNumber(2, v)) return fail("ORA-01858: a non-numeric character was found where a numeric was expected");
      if (v > 23) return fail("ORA-01850: hour must be between 0 and 23");
      hour = v;
    } else if (e == "MI") {
      if (!readNumber(2, v)) return fail("ORA-01858: a non-numeric character was found where a numeric was expected");
      if (v > 59) return fail("ORA-01851: minutes must be between 0 and 59");
      minute = v;
    } else if (e == "SS") {
      if (!readNumber(2, v)) return fail("ORA-01858: a non-numeric character was found where a numeric was expected");
      if (v > 59) return fail("ORA-01852: seconds must be between 0 and 59");
      second = v;
    } else if (e == "SSSSS") {
      if (!readNumber(5, v)) return fail("ORA-01858: a non-numeric character was found where a numeric was expected");
      if (v > 86399) return fail("ORA-01853: seconds in day must be between 0 and 86399");
      // 3661 gives 01:01:01.
      hour = v / 3600;
      minute = v / 60 % 60;
      second = v % 60;
    } else if (e == "AM" || e == "PM" || e == "A.M." || e == "P.M.") {
      skipBlanks();
      const std::string_view rest = text.substr(pos);
      // Either marker form is accepted whichever AM/PM element the picture used.
      if (StartsWithNoCase(rest, "A.M.") || StartsWithNoCase(rest, "P.M.")) {
        pm = Upper(rest[0]) == 'P';
        pos += 4;
      } else if (StartsWithNoCase(rest, "AM") || StartsWithNoCase(rest, "PM")) {
        pm = Upper(rest[0]) == 'P';
        pos += 2;
      } else {
        return fail("ORA-01855: AM/A.M. or PM/P.M. required");
      }
      meridian = true;
    } else {
      // Q, W, WW: accepted in pictures, not usable to build a date
      return fail("ORA-01820: format code cannot appear in date input format");
    }
  }
  while (pos < text.size() && (text[pos] == ' ' || text[pos] == '\t')) ++pos;
  // Only trailing blanks may follow the last element.
  if (pos < text.size()) return fail("ORA-01830: date format picture ends before converting entire input string");

  if (twelveHour || meridian) {
    // 12 AM becomes 0 and 12 PM stays 12, while 1 PM becomes 13. An HH hour of 12 with no marker
    // becomes 0.
    if (hour == 12) hour = 0;
    if (pm) hour += 12;
  }
  if (year < 0 && year != -1) {
    // a negative year from SYYYY
  } else if (year == -1) {
    year = now.Year;
  } else if (yearDigits < 4) {
    // A short year is completed from the current year. Y "7" in 2031 gives 2030 + 7 = 2037, and YY
    // "5" gives 2000 + 5 = 2005.
    const int mod = yearDigits == 1 ? 10 : yearDigits == 2 ? 100 : 1000;
    if (twoDigitRR) {
      // RR picks the century nearest to now. In 2031, 97 gives 1997 and 12 gives 2012. In 2061, 12
      // gives 2112 and 97 gives 2097.
      const int cur = now.Year % 100, century = now.Year - cur;
      if (year < 50)
        year += cur < 50 ? century : century + 100;
      else
        year += cur < 50 ? century - 100 : century;
    } else {
      year += now.Year - now.Year % mod;
    }
  }
  // Year 0 can only come from a four-digit element, for example YYYY read from "0".
  if (year == 0) return fail("ORA-01841: (full) year must be between -4713 and +9999, and not be 0");
  TOraDate d;
  d.Year = year;
  if (day <= -1000) {
    const int doy = -1000 - day;
    if (doy > (IsLeap(year) ? 366 : 365))
      return fail("ORA-01848: day of year must be between 1 and 365 (366 for leap year)");
    int y, m, dd;
    // Day of year 60 in 2001 counts 59 days on from January 1 and gives March 1.
    CivilFromDays(DaysFromCivil(year, 1, 1) + doy - 1, y, m, dd);
    d.Month = m;
    d.Day = dd;
  } else {
    // A missing month is the current month and a missing day is 1, so "2001" read with "YYYY"
    // gives the 1st of the current month in 2001.
    d.Month = month < 0 ? now.Month : month;
    d.Day = day < 0 ? 1 : day;
  }
  d.Hour = hour;
  d.Minute = minute;
  d.Second = second;
  // A day the month lacks, such as 31 with April, is rejected here with its own message before the
  // general check.
  if (d.Day > OraDaysInMonth(d.Year, d.Month))
    return fail("ORA-01839: date not valid for month specified");
  if (!ValidDate(d)) return fail("ORA-01841: (full) year must be between -4713 and +9999, and not be 0");
  return d;
}

// Literals are copied unchanged. fill starts on and each FM flips it: "DD Month YYYY" gives "05
// January   2000", and "fmDD Month YYYY" gives "5 January 2000". Year elements are always
// zero-filled.
std::string DateToChar(const TOraDate& d, const TDateFormat& tokens) {
  std::string out;
  bool fill = true;  // FM switches padding off (and on again)
  // Hour 0 prints as 12 and hour 13 as 1.
  const int hour12 = d.Hour % 12 == 0 ? 12 : d.Hour % 12;
  for (const FormatToken& tok : tokens) {
    if (tok.Kind == TokKind::Literal) {
      out += tok.Text;
      continue;
    }
    const std::string& e = tok.Upper;
    const NameCase nc = CaseOf(tok.Text);
    if (e == "FM") {
      fill = !fill;
    } else if (e == "FX") {
    } else if (e == "YYYY" || e == "RRRR" || e == "SYYYY") {
      // Only SYYYY shows a minus sign; the other year elements print the year's absolute value.
      out += (e == "SYYYY" && d.Year < 0 ? "-" : "") + Num(std::abs(d.Year), 4, true);
    } else if (e == "YYY") {
      out += Num(std::abs(d.Year) % 1000, 3, true);
    } else if (e == "YY" || e == "RR") {
      out += Num(std::abs(d.Year) % 100, 2, true);
    } else if (e == "Y") {
      out += Num(std::abs(d.Year) % 10, 1, true);
    } else if (e == "MM") {
      out += Num(d.Month, 2, fill);
    } else if (e == "MON") {
      out += ApplyCase(std::string(kMonthNames[d.Month - 1]).substr(0, 3), nc);
    } else if (e == "MONTH") {
      // Month and day names are padded to 9 characters, the length of the longest names, SEPTEMBER
      // and WEDNESDAY.
      out += PadRight(ApplyCase(kMonthNames[d.Month - 1], nc), 9, fill);
    } else if (e == "DD") {
      out += Num(d.Day, 2, fill);
    } else if (e == "DDD") {
      out += Num(DayOfYear(d), 3, fill);
    } else if (e == "D") {
      // 1 is Sunday and 7 is Saturday.
      out += Num(DayOfWeek(d) + 1, 1, true);
    } else if (e == "DY") {
      out += ApplyCase(std::string(kDayNames[DayOfWeek(d)]).substr(0, 3), nc);
    } else if (e == "DAY") {
      out += PadRight(ApplyCase(kDayNames[DayOfWeek(d)], nc), 9, fill);
    } else if (e == "HH" || e == "HH12") {
      out += Num(hour12, 2, fill);
    } else if (e == "HH24") {
      out += Num(d.Hour, 2, fill);
    } else if (e == "MI") {
      out += Num(d.Minute, 2, fill);
    } else if (e == "SS") {
      out += Num(d.Second, 2, fill);
    } else if (e == "SSSSS") {
      out += Num(d.Hour * 3600 + d.Minute * 60 + d.Second, 5, fill);
    } else if (e == "AM" || e == "PM") {
      // The marker is lower case only when the element starts in lower case, so "Am" prints "AM"
      // or "PM".
      out += ApplyCase(d.Hour < 12 ? "AM" : "PM", nc == NameCase::Lower ? NameCase::Lower : NameCase::Upper);
    } else if (e == "A.M." || e == "P.M.") {
      out += ApplyCase(d.Hour < 12 ? "A.M." : "P.M.", nc == NameCase::Lower ? NameCase::Lower : NameCase::Upper);
    } else if (e == "Q") {
      out += Num((d.Month - 1) / 3 + 1, 1, true);
    } else if (e == "WW") {
      // WW counts 7-day blocks from January 1 (days 1–7 are week 1), and W counts them from the
      // 1st of the month.
      out += Num((DayOfYear(d) - 1) / 7 + 1, 2, fill);
    } else if (e == "W") {
      out += Num((d.Day - 1) / 7 + 1, 1, true);
    }
  }
  return out;
}

}  // namespace

std::optional<TOraDate> OracleToDate(std::string_view text, std::string_view format, const TOraDate& now,
                                     std::string* error) {
  // A picture that cannot be tokenized fails with kBadDateFormat before any text is read.
  const auto tokens = TokenizeDateFormat(format);
  if (!tokens) {
    if (error) *error = kBadDateFormat;
    return std::nullopt;
  }
  return ToDate(text, *tokens, now, error);
}

std::optional<std::string> OracleDateToChar(const TOraDate& d, std::string_view format, std::string* error) {
  const auto tokens = TokenizeDateFormat(format);
  if (!tokens) {
    if (error) *error = kBadDateFormat;
    return std::nullopt;
  }
  return DateToChar(d, *tokens);
}

// Surrounding whitespace is trimmed and one leading '+' is dropped, because from_chars takes no
// '+'. So " +1.5e3 " gives 1500, while "+-1", "1,000" and blank text give nothing.
std::optional<double> OracleTextToNumber(std::string_view s) {
  const size_t first = s.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos) return std::nullopt;
  s = s.substr(first, s.find_last_not_of(" \t\r\n") - first + 1);
  if (!s.empty() && s.front() == '+') {
    s.remove_prefix(1);
    if (!s.empty() && s.front() == '-') return std::nullopt;
  }
  // from_chars reads "." whatever the C locale says, and no hex; it would take "inf" and "nan"
  if (s.empty() || s.find_first_of("nNiI") != std::string_view::npos) return std::nullopt;
  double v = 0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return v;
}

std::string OracleNumberText(double value) {
  // NaN prints "NaN", and the infinities print "~" and "-~".
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value > 0 ? "~" : "-~";
  // to_chars, not printf: the decimal point must not follow the C locale
  char buf[64];
  // Whole values below 1e15 print without a decimal point, and −0 prints "0".
  if (value == std::trunc(value) && std::fabs(value) < 1e15) {
    const std::string s(buf, std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, 0).ptr);
    return s == "-0" ? "0" : s;
  }
  std::string s(buf, std::to_chars(buf, buf + sizeof buf, value, std::chars_format::general, 15).ptr);
  if (s.find('e') != std::string::npos || s.find('E') != std::string::npos) {
    // Oracle writes large and tiny numbers in scientific notation as well: 1.0E+20
    const size_t e = s.find_first_of("eE");
    std::string mant = s.substr(0, e), exp = s.substr(e + 1);
    int ev = std::atoi(exp.c_str());
    // 1e20 comes from to_chars as "1e+20" and becomes "1.0E+20"; 1.5e-7 becomes "1.5E-07".
    if (mant.find('.') == std::string::npos) mant += ".0";
    char eb[16];
    std::snprintf(eb, sizeof eb, "E%c%02d", ev < 0 ? '-' : '+', std::abs(ev));
    return mant + eb;
  }
  // Oracle leaves out the zero before the decimal point: .5 and -.5
  if (s.rfind("0.", 0) == 0) s.erase(0, 1);
  if (s.rfind("-0.", 0) == 0) s.erase(1, 1);
  return s;
}

// Supports an optional FM, an optional '$', then '9', '0' and ',' (or G) positions, and a fraction
// of '9' and '0' after '.' (or D). Anything else fails with ORA-01481. Without FM the result is as
// wide as the picture plus one for the sign and one for '$': 1234.5 with "9,999.99" gives "
// 1,234.50", 9 characters.
std::optional<std::string> OracleNumberToChar(double value, std::string_view format, std::string* error) {
  auto bad = [&]() -> std::optional<std::string> {
    if (error) *error = "ORA-01481: invalid number format model";
    return std::nullopt;
  };
  std::string fmt = Upcase(format);
  bool fm = false, dollar = false;
  if (fmt.rfind("FM", 0) == 0) {
    fm = true;
    fmt.erase(0, 2);
  }
  if (!fmt.empty() && fmt[0] == '$') {
    dollar = true;
    fmt.erase(0, 1);
  }
  for (char& c : fmt) {
    if (c == 'D') c = '.';
    if (c == 'G') c = ',';
  }
  const size_t dot = fmt.find('.');
  const std::string intPart = fmt.substr(0, dot);
  const std::string fracPart = dot == std::string::npos ? "" : fmt.substr(dot + 1);
  for (char c : intPart)
    if (c != '9' && c != '0' && c != ',') return bad();
  for (char c : fracPart)
    if (c != '9' && c != '0') return bad();
  if (intPart.empty() && fracPart.empty()) return bad();

  const int decimals = static_cast<int>(fracPart.size());
  const bool negative = value < 0;
  // room for the 309 digits of the largest double and the decimals the picture asks for
  std::string digits(320 + static_cast<size_t>(decimals), '\0');
  digits.resize(static_cast<size_t>(
      std::to_chars(digits.data(), digits.data() + digits.size(), std::fabs(value), std::chars_format::fixed, decimals)
          .ptr -
      digits.data()));
  std::string whole = digits.substr(0, digits.find('.'));
  std::string frac = decimals > 0 ? digits.substr(digits.find('.') + 1) : "";
  // A zero integer part gets no digit, so 0.5 with "9.99" gives "  .50" unless a '0' position
  // forces one.
  if (whole == "0") whole.clear();

  int intPositions = 0;
  for (char c : intPart)
    if (c != ',') ++intPositions;
  const size_t width = fmt.size() + 1 + (dollar ? 1 : 0);
  // Too many integer digits fill the whole width with '#': 12345 with "999" gives "####".
  if (static_cast<int>(whole.size()) > intPositions) return std::string(width, '#');

  const size_t firstZero = intPart.find('0');
  std::string ip;
  int di = static_cast<int>(whole.size()) - 1;
  bool anyDigit = false;
  // Built right to left from the last digit. '0' positions at or after the first '0' in the
  // picture show zeros, so 5 with "099" gives " 005", while unused '9' positions are blanks.
  for (int k = static_cast<int>(intPart.size()) - 1; k >= 0; --k) {
    const char f = intPart[k];
    if (f == ',') {
      // A separator prints only when digits remain to its left or it lies past the first '0'
      // position; otherwise it becomes a blank, so 5 with "9,999" shows no comma.
      ip.insert(ip.begin(), (di >= 0 || (firstZero != std::string::npos && static_cast<size_t>(k) > firstZero)) ? ',' : ' ');
      continue;
    }
    if (di >= 0) {
      ip.insert(ip.begin(), whole[di--]);
      anyDigit = true;
    } else if (firstZero != std::string::npos && static_cast<size_t>(k) >= firstZero) {
      ip.insert(ip.begin(), '0');
      anyDigit = true;
    } else {
      ip.insert(ip.begin(), ' ');
    }
  }
  // When nothing was printed and there are no decimals, the last position shows 0: 0 with "999"
  // gives "   0".
  if (!anyDigit && decimals == 0 && !ip.empty()) ip.back() = '0';
  // sign and currency symbol stand right before the first digit
  size_t firstNonBlank = ip.find_first_not_of(' ');
  if (firstNonBlank == std::string::npos) firstNonBlank = ip.size();
  // A minus sign, or a blank without FM, then the '$', placed just before the first digit rather
  // than at the left edge.
  std::string prefix = std::string(negative ? "-" : (fm ? "" : " ")) + (dollar ? "$" : "");
  ip.insert(firstNonBlank, prefix);
  std::string fp = frac;
  if (fm) {
    // FM drops the blanks in front and the trailing zeros of "9" positions after the point
    while (!fp.empty() && fp.back() == '0' && fracPart[fp.size() - 1] == '9') fp.pop_back();
  }
  std::string result = ip + (dot == std::string::npos ? "" : "." + fp);
  if (fm) result.erase(0, result.find_first_not_of(' '));
  else if (result.size() < width) result.insert(0, width - result.size(), ' ');
  return result;
}

bool OracleLike(std::string_view pattern, std::string_view text, int escape) {
  // Iterative matcher with one backtracking point for the last "%"; "_" takes one UTF-8 character.
  auto charLen = [](std::string_view s, size_t i) -> size_t {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    // The lead byte sets the length of the UTF-8 character. An invalid lead byte, or a sequence
    // running past the end, counts as one byte.
    size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 1;
    return i + n <= s.size() ? n : 1;
  };
  // starP is where the pattern resumes after the last '%' and starT is the text position that '%'
  // currently stands for. Mismatching ordinary characters are byte-compared, so matching is
  // case-sensitive.
  size_t p = 0, t = 0, starP = std::string_view::npos, starT = 0;
  while (t < text.size()) {
    if (p < pattern.size()) {
      const char pc = pattern[p];
      // The escape makes the next pattern character literal. An escape at the very end of the
      // pattern is compared as an ordinary character.
      if (escape >= 0 && static_cast<unsigned char>(pc) == escape && p + 1 < pattern.size()) {
        const size_t n = charLen(pattern, p + 1);
        if (text.substr(t, n) == pattern.substr(p + 1, n)) {
          p += 1 + n;
          t += n;
          continue;
        }
      } else if (pc == '%') {
        starP = ++p;
        starT = t;
        continue;
      } else if (pc == '_') {
        ++p;
        t += charLen(text, t);
        continue;
      } else {
        const size_t n = charLen(pattern, p);
        if (text.substr(t, n) == pattern.substr(p, n)) {
          p += n;
          t += n;
          continue;
        }
      }
    }
    // On a mismatch, '%' absorbs one more character and matching resumes after it. "a%b" against
    // "acb": 'b' fails against 'c', so '%' takes "c" and 'b' then matches.
    if (starP == std::string_view::npos) return false;
    p = starP;
    starT += charLen(text, starT);
    t = starT;
  }
  while (p < pattern.size() && pattern[p] == '%') ++p;
  return p == pattern.size();
}

// ---------------------------------------------------------------------------------------------
// The SQL functions.

namespace {

TOraDate SystemClock() {
  const std::time_t t = std::time(nullptr);
  std::tm tm{};
  // Local time of the process, read with the POSIX localtime_r.
  localtime_r(&t, &tm);
  TOraDate d;
  d.Year = tm.tm_year + 1900;
  d.Month = tm.tm_mon + 1;
  d.Day = tm.tm_mday;
  d.Hour = tm.tm_hour;
  d.Minute = tm.tm_min;
  d.Second = tm.tm_sec;
  return d;
}

TOraDate ClockNow(sqlite3_context* ctx) {
  // The clock handed to RegisterOracleFunctions arrives as user data; a null clock means the
  // system's local time.
  auto clock = reinterpret_cast<TOracleClock>(sqlite3_user_data(ctx));
  return clock ? clock() : SystemClock();
}

std::string_view TextOf(sqlite3_value* v) {
  // The byte count is read after the text call, so it counts the text form when SQLite converts a
  // number. A null value gives an empty view.
  const unsigned char* p = sqlite3_value_text(v);
  return p ? std::string_view(reinterpret_cast<const char*>(p), static_cast<size_t>(sqlite3_value_bytes(v)))
           : std::string_view();
}

void ResultText(sqlite3_context* ctx, const std::string& s) {
  // SQLITE_TRANSIENT makes SQLite copy the text, so the string may be destroyed right after.
  sqlite3_result_text(ctx, s.data(), static_cast<int>(s.size()), SQLITE_TRANSIENT);
}

void ResultError(sqlite3_context* ctx, const std::string& s) {
  sqlite3_result_error(ctx, s.data(), static_cast<int>(s.size()));
}

std::optional<double> NumberOf(sqlite3_value* v) {
  // Numbers pass through, text is read the Oracle way, and blobs and nulls give nothing.
  switch (sqlite3_value_type(v)) {
    case SQLITE_INTEGER:
    case SQLITE_FLOAT:
      return sqlite3_value_double(v);
    case SQLITE_TEXT:
      return OracleTextToNumber(TextOf(v));
    default:
      return std::nullopt;
  }
}

bool IsNullOrEmpty(sqlite3_value* v) {
  // Oracle treats the empty text as null
  return sqlite3_value_type(v) == SQLITE_NULL ||
         (sqlite3_value_type(v) == SQLITE_TEXT && sqlite3_value_bytes(v) == 0);
}

void ResultNumber(sqlite3_context* ctx, double v) {
  // Whole values return as integers so they print "3" and not "3.0"; the bound keeps the cast to
  // int64 in range.
  if (v == std::trunc(v) && std::fabs(v) < 9.0e15)
    sqlite3_result_int64(ctx, static_cast<int64_t>(v));
  else
    sqlite3_result_double(ctx, v);
}

void FnNvl(sqlite3_context* ctx, int, sqlite3_value** argv) {
  // Also replaces the empty text, which SQLite's own ifnull would keep.
  sqlite3_result_value(ctx, IsNullOrEmpty(argv[0]) ? argv[1] : argv[0]);
}

// Oracle's DECODE compares null with null as equal and converts the search to the type of the expression.
bool DecodeEquals(sqlite3_value* a, sqlite3_value* b) {
  // Null equals only null. Two integers compare exactly. If either side is numeric, both are
  // converted, so 1 equals '1.0' while 'abc' never equals a number. Two texts compare byte by
  // byte, so 'A' is not 'a'.
  const bool an = IsNullOrEmpty(a), bn = IsNullOrEmpty(b);
  if (an || bn) return an && bn;
  const int ta = sqlite3_value_type(a), tb = sqlite3_value_type(b);
  if (ta == SQLITE_INTEGER && tb == SQLITE_INTEGER) return sqlite3_value_int64(a) == sqlite3_value_int64(b);
  if (ta == SQLITE_INTEGER || ta == SQLITE_FLOAT || tb == SQLITE_INTEGER || tb == SQLITE_FLOAT) {
    const auto x = NumberOf(a), y = NumberOf(b);
    return x && y && *x == *y;
  }
  return TextOf(a) == TextOf(b);
}

void FnDecode(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
  if (argc < 3) {
    ResultError(ctx, "ORA-00938: not enough arguments for function");
    return;
  }
  int i = 1;
  // Pairs of search and result follow the expression. With 6 arguments the pairs are (1,2) and
  // (3,4) and argument 5 is the default; with 5 arguments there is no default and the result is
  // null.
  for (; i + 1 < argc; i += 2) {
    if (DecodeEquals(argv[0], argv[i])) {
      sqlite3_result_value(ctx, argv[i + 1]);
      return;
    }
  }
  if (i < argc)
    sqlite3_result_value(ctx, argv[i]);
  else
    sqlite3_result_null(ctx);
}

void FnBitAnd(sqlite3_context* ctx, int, sqlite3_value** argv) {
  if (IsNullOrEmpty(argv[0]) || IsNullOrEmpty(argv[1])) {
    sqlite3_result_null(ctx);
    return;
  }
  const auto a = NumberOf(argv[0]), b = NumberOf(argv[1]);
  if (!a || !b) {
    ResultError(ctx, "ORA-01722: invalid number");
    return;
  }
  // Both values are truncated toward zero first, so bitand(6.9, 3) is 6 & 3 = 2.
  sqlite3_result_int64(ctx, static_cast<int64_t>(std::trunc(*a)) & static_cast<int64_t>(std::trunc(*b)));
}

void FnSysdate(sqlite3_context* ctx, int, sqlite3_value**) { ResultText(ctx, StoredDateText(ClockNow(ctx))); }

// The date picture of argument i, read once per statement rather than once per row: SQLite keeps
// what it is given with an argument that does not change between rows (a literal or a bound
// parameter). Get() answers nothing for a text that is no date picture.
class TDateFormatArg {
 public:
  // A picture SQLite already holds for this argument is used as is; otherwise the argument text is
  // tokenized now, and an invalid picture is kept too, as an empty optional.
  TDateFormatArg(sqlite3_context* ctx, sqlite3_value** argv, int i) : ctx_(ctx), i_(i) {
    cached_ = static_cast<const TParsed*>(sqlite3_get_auxdata(ctx, i));
    if (!cached_) parsed_ = std::make_unique<TParsed>(TokenizeDateFormat(TextOf(argv[i])));
  }
  // SQLite may free the picture at once, so it is handed over when it is no longer used here.
  ~TDateFormatArg() {
    // The parse is handed to SQLite only in the destructor, after Get's pointer is no longer used,
    // because SQLite may run the deleter right away. Copying is forbidden so the handover happens
    // once.
    if (parsed_) sqlite3_set_auxdata(ctx_, i_, parsed_.release(), [](void* p) { delete static_cast<TParsed*>(p); });
  }
  TDateFormatArg(const TDateFormatArg&) = delete;
  TDateFormatArg& operator=(const TDateFormatArg&) = delete;

  // Null when the picture is not a valid date picture.
  const TDateFormat* Get() const {
    const TParsed& p = cached_ ? *cached_ : *parsed_;
    return p ? &*p : nullptr;
  }

 private:
  using TParsed = std::optional<TDateFormat>;
  sqlite3_context* ctx_;
  int i_;
  // cached_ belongs to SQLite; parsed_ is owned here until the destructor hands it over.
  const TParsed* cached_ = nullptr;
  std::unique_ptr<TParsed> parsed_;
};

std::optional<TOraDate> DateOf(sqlite3_value* v) {
  // Only text is taken as a date; a number never is.
  if (sqlite3_value_type(v) != SQLITE_TEXT) return std::nullopt;
  return ParseStoredDate(TextOf(v));
}

// The last result of to_date with the text and picture it came from. SQLite keeps it with the
// text argument while that is a constant of the statement, so a constant date in a condition is
// read once per statement rather than once per row.
struct TToDateResult {
  std::string Text;
  std::string Picture;
  bool HasPicture = false;
  // Result is the stored date text returned for Text and Picture.
  std::string Result;
};

void FnToDate(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
  if (IsNullOrEmpty(argv[0])) {
    sqlite3_result_null(ctx);
    return;
  }
  const std::string_view text = TextOf(argv[0]);
  const bool hasPicture = argc >= 2 && !IsNullOrEmpty(argv[1]);
  const std::string_view picture = hasPicture ? TextOf(argv[1]) : std::string_view();
  // The cache hangs on argument 0 and is reused only when the text, the picture and whether a
  // picture was given all match the last call.
  if (const auto* last = static_cast<const TToDateResult*>(sqlite3_get_auxdata(ctx, 0))) {
    if (last->HasPicture == hasPicture && last->Text == text && last->Picture == picture) {
      ResultText(ctx, last->Result);
      return;
    }
  }
  std::string error;
  std::optional<TOraDate> d;
  if (!hasPicture) {
    // no picture: a date as this database stores it, else the session's default picture
    d = ParseStoredDate(text);
    if (!d) d = OracleToDate(text, "DD-MON-RR", ClockNow(ctx), &error);
  } else {
    // Ends with this block, which is when the parsed picture is handed to SQLite for argument 1.
    const TDateFormatArg format(ctx, argv, 1);
    if (format.Get())
      d = ToDate(text, *format.Get(), ClockNow(ctx), &error);
    else
      error = kBadDateFormat;
  }
  if (!d) {
    ResultError(ctx, error);
    return;
  }
  auto result = std::make_unique<TToDateResult>();
  result->Text = text;
  result->Picture = picture;
  result->HasPicture = hasPicture;
  result->Result = StoredDateText(*d);
  ResultText(ctx, result->Result);
  // Stored only after ResultText has copied the text, since SQLite may delete the cache at once
  // when argument 0 is not constant.
  sqlite3_set_auxdata(ctx, 0, result.release(), [](void* p) { delete static_cast<TToDateResult*>(p); });
}

void FnToChar(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
  sqlite3_value* v = argv[0];
  const int type = sqlite3_value_type(v);
  if (type == SQLITE_NULL) {
    sqlite3_result_null(ctx);
    return;
  }
  // Without a picture, integers print in decimal, reals use OracleNumberText, and text or blobs
  // come back as they are.
  if (argc < 2 || IsNullOrEmpty(argv[1])) {
    if (type == SQLITE_INTEGER) {
      ResultText(ctx, std::to_string(sqlite3_value_int64(v)));
    } else if (type == SQLITE_FLOAT) {
      ResultText(ctx, OracleNumberText(sqlite3_value_double(v)));
    } else {
      sqlite3_result_text(ctx, reinterpret_cast<const char*>(sqlite3_value_text(v)), sqlite3_value_bytes(v),
                          SQLITE_TRANSIENT);
    }
    return;
  }
  const std::string_view fmt = TextOf(argv[1]);
  std::string error;
  // A value in the stored date form is formatted as a date, so to_char('2000-03-01', 'YYYY') gives
  // "2000"; anything else is formatted as a number, so to_char(5, '099') gives " 005".
  if (const auto d = DateOf(v)) {
    const TDateFormatArg format(ctx, argv, 1);
    if (format.Get())
      ResultText(ctx, DateToChar(*d, *format.Get()));
    else
      ResultError(ctx, kBadDateFormat);
    return;
  }
  const auto n = NumberOf(v);
  if (!n) {
    ResultError(ctx, "ORA-01722: invalid number");
    return;
  }
  const auto s = OracleNumberToChar(*n, fmt, &error);
  if (s)
    ResultText(ctx, *s);
  else
    ResultError(ctx, error);
}

std::optional<TOraDate> TruncDate(TOraDate d, std::string_view fmt) {
  const std::string f = Upcase(fmt);
  // Resets to the unit's start: an empty unit or day units give midnight, and Q moves month 8 to
  // (7 / 3) × 3 + 1 = 7. An unknown unit gives nothing.
  if (f.empty() || f == "DD" || f == "DDD" || f == "J") {
    d.Hour = d.Minute = d.Second = 0;
  } else if (f == "MM" || f == "MON" || f == "MONTH" || f == "RM") {
    d.Day = 1;
    d.Hour = d.Minute = d.Second = 0;
  } else if (f == "YYYY" || f == "YYY" || f == "YY" || f == "Y" || f == "YEAR" || f == "SYYYY" || f == "SYEAR") {
    d.Month = d.Day = 1;
    d.Hour = d.Minute = d.Second = 0;
  } else if (f == "Q") {
    d.Month = (d.Month - 1) / 3 * 3 + 1;
    d.Day = 1;
    d.Hour = d.Minute = d.Second = 0;
  } else if (f == "HH" || f == "HH12" || f == "HH24") {
    d.Minute = d.Second = 0;
  } else if (f == "MI") {
    d.Second = 0;
  } else if (f == "D" || f == "DY" || f == "DAY") {
    int y, m, dd;
    // D, DY and DAY go back to the Sunday of the week, since DayOfWeek counts from Sunday as 0.
    CivilFromDays(DaysFromCivil(d.Year, d.Month, d.Day) - DayOfWeek(d), y, m, dd);
    d.Year = y;
    d.Month = m;
    d.Day = dd;
    d.Hour = d.Minute = d.Second = 0;
  } else {
    return std::nullopt;
  }
  return d;
}

void FnTrunc(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
  sqlite3_value* v = argv[0];
  // A null second argument gives null, but an empty-text one does not: it reaches TruncDate as the
  // empty unit.
  if (IsNullOrEmpty(v) || (argc > 1 && sqlite3_value_type(argv[1]) == SQLITE_NULL)) {
    sqlite3_result_null(ctx);
    return;
  }
  if (const auto d = DateOf(v)) {
    const auto t = TruncDate(*d, argc > 1 ? TextOf(argv[1]) : std::string_view());
    if (!t) {
      ResultError(ctx, "ORA-01898: too many precision specifiers");
      return;
    }
    ResultText(ctx, StoredDateText(*t));
    return;
  }
  // An integer with no places is already whole and is returned unchanged.
  if (sqlite3_value_type(v) == SQLITE_INTEGER && argc < 2) {
    sqlite3_result_int64(ctx, sqlite3_value_int64(v));
    return;
  }
  const auto n = NumberOf(v);
  if (!n) {
    ResultError(ctx, "ORA-01722: invalid number");
    return;
  }
  int places = 0;
  if (argc > 1) {
    const auto p = NumberOf(argv[1]);
    if (!p) {
      ResultError(ctx, "ORA-01722: invalid number");
      return;
    }
    places = static_cast<int>(std::trunc(*p));
  }
  // Negative places truncate left of the point: trunc(1234, −2) scales to 12.34, truncates to 12
  // and gives 1200.
  const double scale = std::pow(10.0, places);
  // a small nudge keeps 1.15 from turning into 1.1499999 before truncation
  const double scaled = *n * scale;
  const double nudged = std::trunc(scaled + (scaled >= 0 ? 1e-9 : -1e-9));
  // The nudged value is used only when it lies within 1e-6 of the scaled one. trunc(1.15, 2)
  // scales to 114.99999999999999, which the nudge turns into 115 and so 1.15.
  ResultNumber(ctx, (std::fabs(nudged - scaled) < 1e-6 ? nudged : std::trunc(scaled)) / scale);
}

void FnLike(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
  // SQLite calls like(pattern, text[, escape]) for the LIKE operator, so this registration changes
  // how LIKE itself matches. argv[0] is therefore the pattern.
  if (sqlite3_value_type(argv[0]) == SQLITE_NULL || sqlite3_value_type(argv[1]) == SQLITE_NULL) {
    sqlite3_result_null(ctx);
    return;
  }
  int escape = -1;
  if (argc > 2) {
    const std::string_view e = TextOf(argv[2]);
    // The escape must be exactly one byte.
    if (e.size() != 1) {
      ResultError(ctx, "ORA-01425: escape character must be character string of length 1");
      return;
    }
    escape = static_cast<unsigned char>(e[0]);
  }
  sqlite3_result_int(ctx, OracleLike(TextOf(argv[0]), TextOf(argv[1]), escape) ? 1 : 0);
}

void FnNvl2(sqlite3_context* ctx, int, sqlite3_value** argv) {
  // The second argument when the first is not null or empty, else the third.
  sqlite3_result_value(ctx, IsNullOrEmpty(argv[0]) ? argv[2] : argv[1]);
}

void FnToNumber(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
  if (IsNullOrEmpty(argv[0])) {
    sqlite3_result_null(ctx);
    return;
  }
  // Numbers are returned unchanged.
  if (sqlite3_value_type(argv[0]) == SQLITE_INTEGER || sqlite3_value_type(argv[0]) == SQLITE_FLOAT) {
    sqlite3_result_value(ctx, argv[0]);
    return;
  }
  std::string text(TextOf(argv[0]));
  if (argc > 1) {
    // a picture with group separators or a currency sign: those characters are not part of the number
    std::string cleaned;
    // With any picture, every comma and dollar sign is removed and the picture itself is not
    // inspected, so to_number('$1,234.5', '$9,999.9') gives 1234.5.
    for (char c : text)
      if (c != ',' && c != '$') cleaned += c;
    text = cleaned;
  }
  const auto n = OracleTextToNumber(text);
  if (!n) {
    ResultError(ctx, "ORA-01722: invalid number");
    return;
  }
  ResultNumber(ctx, *n);
}

// Characters (not bytes) of a UTF-8 text.
std::vector<std::string_view> Characters(std::string_view s) {
  // Each element is one UTF-8 character as the lead byte sizes it. A malformed or cut-off sequence
  // yields one-byte elements.
  std::vector<std::string_view> out;
  for (size_t i = 0; i < s.size();) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 1;
    if (i + n > s.size()) n = 1;
    out.push_back(s.substr(i, n));
    i += n;
  }
  return out;
}

void Pad(sqlite3_context* ctx, int argc, sqlite3_value** argv, bool left) {
  // A null text or width, or a null or empty pad text, gives null.
  if (sqlite3_value_type(argv[0]) == SQLITE_NULL || sqlite3_value_type(argv[1]) == SQLITE_NULL ||
      (argc > 2 && IsNullOrEmpty(argv[2]))) {
    sqlite3_result_null(ctx);
    return;
  }
  const auto width = NumberOf(argv[1]);
  if (!width) {
    ResultError(ctx, "ORA-01722: invalid number");
    return;
  }
  const long n = static_cast<long>(std::trunc(*width));
  if (n <= 0) {
    sqlite3_result_null(ctx);  // Oracle's empty text, which is null
    return;
  }
  const auto text = Characters(TextOf(argv[0]));
  const auto pad = Characters(argc > 2 ? TextOf(argv[2]) : std::string_view(" "));
  std::string out;
  // Text at least as long as the width is cut to its first n characters, for lpad and rpad alike:
  // rpad('abcdef', 3) gives 'abc'.
  if (static_cast<long>(text.size()) >= n) {
    for (long i = 0; i < n; ++i) out += text[static_cast<size_t>(i)];
  } else {
    std::string fill;
    // The pad text repeats from its start: lpad('ab', 5, 'xy') gives "xyx" + "ab" = "xyxab".
    for (long i = 0; i < n - static_cast<long>(text.size()); ++i) fill += pad[static_cast<size_t>(i) % pad.size()];
    std::string body;
    for (const auto& c : text) body += c;
    out = left ? fill + body : body + fill;
  }
  ResultText(ctx, out);
}

void FnLPad(sqlite3_context* ctx, int argc, sqlite3_value** argv) { Pad(ctx, argc, argv, true); }
void FnRPad(sqlite3_context* ctx, int argc, sqlite3_value** argv) { Pad(ctx, argc, argv, false); }

// Oracle's CONCAT: a null side counts as the empty text.
void FnConcat(sqlite3_context* ctx, int, sqlite3_value** argv) {
  // Null only when both sides are null or empty.
  if (IsNullOrEmpty(argv[0]) && IsNullOrEmpty(argv[1])) {
    sqlite3_result_null(ctx);
    return;
  }
  std::string out(IsNullOrEmpty(argv[0]) ? std::string_view() : TextOf(argv[0]));
  out += IsNullOrEmpty(argv[1]) ? std::string_view() : TextOf(argv[1]);
  ResultText(ctx, out);
}

void FnAddMonths(sqlite3_context* ctx, int, sqlite3_value** argv) {
  if (IsNullOrEmpty(argv[0]) || sqlite3_value_type(argv[1]) == SQLITE_NULL) {
    sqlite3_result_null(ctx);
    return;
  }
  const auto d = DateOf(argv[0]);
  const auto n = NumberOf(argv[1]);
  if (!d || !n) {
    ResultError(ctx, d ? "ORA-01722: invalid number" : "ORA-01858: a non-numeric character was found where a numeric was expected");
    return;
  }
  TOraDate r = *d;
  // Works on the total month count, so 2000-01 plus 1 month is month 24001, which gives 2000-02.
  // The month count is truncated toward zero.
  const long months = static_cast<long>(r.Year) * 12 + (r.Month - 1) + static_cast<long>(std::trunc(*n));
  r.Year = static_cast<int>(months / 12);
  r.Month = static_cast<int>(months % 12) + 1;
  // the last day of a month stays the last day; a day the new month lacks becomes its last
  const bool lastDay = d->Day == OraDaysInMonth(d->Year, d->Month);
  const int dim = OraDaysInMonth(r.Year, r.Month);
  // 2000-01-31 plus 1 gives 2000-02-29, and 2000-02-29 plus 12 gives 2001-02-28, since a last day
  // stays a last day.
  r.Day = lastDay || d->Day > dim ? dim : d->Day;
  ResultText(ctx, StoredDateText(r));
}

void FnLastDay(sqlite3_context* ctx, int, sqlite3_value** argv) {
  if (IsNullOrEmpty(argv[0])) {
    sqlite3_result_null(ctx);
    return;
  }
  const auto d = DateOf(argv[0]);
  if (!d) {
    ResultError(ctx, "ORA-01858: a non-numeric character was found where a numeric was expected");
    return;
  }
  TOraDate r = *d;
  // Keeps the time of day and moves only the day.
  r.Day = OraDaysInMonth(r.Year, r.Month);
  ResultText(ctx, StoredDateText(r));
}

// cms_common.GetSid(): the next identifier of the sid sequence table, drawn on the caller's
// connection, so that it belongs to the caller's transaction.
void FnGetSid(sqlite3_context* ctx, int, sqlite3_value**) {
  // The update runs on the connection the calling statement uses, inside any transaction open
  // there.
  sqlite3* db = sqlite3_context_db_handle(ctx);
  sqlite3_stmt* stmt = nullptr;
  const std::string sql = std::string("update ") + kSidSequenceTable + " set last_sid = last_sid + 1 returning last_sid";
  if (sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK) {
    ResultError(ctx, std::string("cms_common.GetSid: ") + sqlite3_errmsg(db));
    sqlite3_finalize(stmt);
    return;
  }
  int rows = 0;
  sqlite3_int64 sid = 0;
  int rc;
  while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
    ++rows;
    sid = sqlite3_column_int64(stmt, 0);
  }
  // The message is copied before finalize, which may replace the connection's error.
  const std::string error = rc == SQLITE_DONE ? "" : sqlite3_errmsg(db);
  sqlite3_finalize(stmt);
  if (!error.empty()) {
    ResultError(ctx, "cms_common.GetSid: " + error);
  } else if (rows != 1) {
    // No row means the table was empty; the update then changes nothing and returns no sid.
    ResultError(ctx, std::string("cms_common.GetSid: the table ") + kSidSequenceTable + " must hold exactly one row");
  } else {
    sqlite3_result_int64(ctx, sid);
  }
}

struct FunctionDef {
  const char* Name;
  // −1 lets SQLite pass any number of arguments, as decode needs.
  int Args;
  // Deterministic functions get SQLITE_DETERMINISTIC, letting SQLite treat a call with constant
  // arguments as a constant. to_date, sysdate and the sid function read the clock or change data
  // and are registered without it.
  bool Deterministic;
  void (*Fn)(sqlite3_context*, int, sqlite3_value**);
};

// A name with two argument counts is registered once per count, and SQLite picks the entry by the
// call's arity.
const FunctionDef kFunctions[] = {
    {"nvl", 2, true, FnNvl},       {"decode", -1, true, FnDecode},   {"bitand", 2, true, FnBitAnd},
    {"to_date", 1, false, FnToDate}, {"to_date", 2, false, FnToDate}, {"to_char", 1, true, FnToChar},
    {"to_char", 2, true, FnToChar}, {"trunc", 1, true, FnTrunc},     {"trunc", 2, true, FnTrunc},
    {"sysdate", 0, false, FnSysdate}, {"like", 2, true, FnLike},     {"like", 3, true, FnLike},
    {"nvl2", 3, true, FnNvl2},     {"to_number", 1, true, FnToNumber}, {"to_number", 2, true, FnToNumber},
    {"lpad", 2, true, FnLPad},     {"lpad", 3, true, FnLPad},       {"rpad", 2, true, FnRPad},
    {"rpad", 3, true, FnRPad},     {"concat", 2, true, FnConcat},   {"add_months", 2, true, FnAddMonths},
    {"last_day", 1, true, FnLastDay}, {kGetSidFunction, 0, false, FnGetSid},
};

}  // namespace

int RegisterOracleFunctions(sqlite3* db, TOracleClock clock) {
  for (const FunctionDef& f : kFunctions) {
    // SQLITE_UTF8 means SQLite hands the functions UTF-8 text, which Characters and OracleLike
    // expect.
    const int flags = SQLITE_UTF8 | (f.Deterministic ? SQLITE_DETERMINISTIC : 0);
    const int rc = sqlite3_create_function_v2(db, f.Name, f.Args, flags, reinterpret_cast<void*>(clock), f.Fn,
                                              nullptr, nullptr, nullptr);
    // Stops at the first failure and returns its code; functions registered before it stay
    // registered.
    if (rc != SQLITE_OK) return rc;
  }
  return SQLITE_OK;
}

// ---------------------------------------------------------------------------------------------
// Statement rewrites.

namespace {

// Blank covers whitespace and comments alike, so the rewrites can skip both when looking for
// neighbouring tokens.
enum class SqlTok { Word, Number, Op, Open, Close, Other, Blank };

struct Token {
  SqlTok Kind;
  // Begin and End are byte offsets into the statement, End one past the last byte.
  size_t Begin;
  size_t End;
};

std::vector<Token> Tokenize(std::string_view s) {
  std::vector<Token> out;
  size_t i = 0;
  while (i < s.size()) {
    const size_t b = i;
    const char c = s[i];
    if (c == '\'' || c == '"') {
      // literal or quoted name; a doubled quote stays inside
      ++i;
      // A quoted literal or name becomes one Other token, including its quotes; an unclosed one
      // runs to the end of the text.
      while (i < s.size()) {
        if (s[i] == c) {
          if (i + 1 < s.size() && s[i + 1] == c) {
            i += 2;
            continue;
          }
          ++i;
          break;
        }
        ++i;
      }
      out.push_back({SqlTok::Other, b, i});
    } else if (c == '-' && i + 1 < s.size() && s[i + 1] == '-') {
      while (i < s.size() && s[i] != '\n') ++i;
      out.push_back({SqlTok::Blank, b, i});
    } else if (c == '/' && i + 1 < s.size() && s[i + 1] == '*') {
      const size_t close = s.find("*/", i + 2);
      i = close == std::string_view::npos ? s.size() : close + 2;
      out.push_back({SqlTok::Blank, b, i});
    } else if (std::isspace(static_cast<unsigned char>(c))) {
      while (i < s.size() && std::isspace(static_cast<unsigned char>(s[i]))) ++i;
      out.push_back({SqlTok::Blank, b, i});
    } else if (IsAlpha(c) || c == '_') {
      while (i < s.size() && (IsAlnum(s[i]) || s[i] == '_' || s[i] == '$' || s[i] == '#')) ++i;
      out.push_back({SqlTok::Word, b, i});
    } else if (IsDigit(c)) {
      while (i < s.size() && (IsDigit(s[i]) || s[i] == '.')) ++i;
      // an exponent: 1e5, 1.5E-7, 2e+3
      const size_t digit = i + 1 < s.size() && (s[i + 1] == '-' || s[i + 1] == '+') ? i + 2 : i + 1;
      // An 'e' counts as an exponent only when a digit follows it, after an optional sign, so
      // "1else" stays a number followed by a word.
      if (i < s.size() && (s[i] == 'e' || s[i] == 'E') && digit < s.size() && IsDigit(s[digit])) {
        i = digit;
        while (i < s.size() && IsDigit(s[i])) ++i;
      }
      out.push_back({SqlTok::Number, b, i});
    } else if (c == '(') {
      ++i;
      out.push_back({SqlTok::Open, b, i});
    } else if (c == ')') {
      ++i;
      out.push_back({SqlTok::Close, b, i});
    } else if (c == '<' || c == '>' || c == '=' || c == '!') {
      while (i < s.size() && (s[i] == '<' || s[i] == '>' || s[i] == '=' || s[i] == '!')) ++i;
      out.push_back({SqlTok::Op, b, i});
    } else {
      ++i;
      out.push_back({SqlTok::Other, b, i});
    }
  }
  return out;
}

// Case-insensitive and whole-token: "rownums" does not match "rownum".
bool WordIs(std::string_view sql, const Token& t, std::string_view word) {
  return t.Kind == SqlTok::Word && t.End - t.Begin == word.size() &&
         StartsWithNoCase(sql.substr(t.Begin, t.End - t.Begin), word);
}

}  // namespace

std::string RewriteOracleSql(std::string_view sql) {
  const std::vector<Token> toks = Tokenize(sql);
  auto next = [&](size_t i) {
    ++i;
    while (i < toks.size() && toks[i].Kind == SqlTok::Blank) ++i;
    return i;
  };
  auto prev = [&](size_t i) -> long {
    long j = static_cast<long>(i) - 1;
    while (j >= 0 && toks[j].Kind == SqlTok::Blank) --j;
    return j;
  };
  // Edits: replace [from, to) of the text, or insert at a position (from == to).
  struct Edit {
    size_t From, To;
    std::string Text;
  };
  // Edits refer to offsets in the original text and are applied together at the end, so an edit
  // never shifts the positions of the others.
  std::vector<Edit> edits;
  std::vector<size_t> depthAt(toks.size(), 0);
  size_t depth = 0;
  // A ")" takes the depth outside it and "(" the depth before it: in "(a)", "(" and ")" are at 0
  // and a is at 1.
  for (size_t i = 0; i < toks.size(); ++i) {
    if (toks[i].Kind == SqlTok::Close && depth > 0) --depth;
    depthAt[i] = depth;
    if (toks[i].Kind == SqlTok::Open) ++depth;
  }
  // Where the query that token i stands in ends: before the ")" that closes its level, before a
  // final ";", or at the end of the text.
  auto queryEnd = [&](size_t i) -> size_t {
    // In "select * from (select a from t where rownum <= 5) x", the inner query ends at the ")"
    // before x, so its limit goes inside the brackets.
    const size_t d = depthAt[i];
    for (size_t j = i + 1; j < toks.size(); ++j) {
      if (toks[j].Kind == SqlTok::Close && depthAt[j] < d) return toks[j].Begin;
      if (depthAt[j] == d && toks[j].Kind == SqlTok::Other && sql[toks[j].Begin] == ';') return toks[j].Begin;
    }
    size_t end = sql.size();
    while (end > 0 && std::isspace(static_cast<unsigned char>(sql[end - 1]))) --end;
    return end;
  };

  for (size_t i = 0; i < toks.size(); ++i) {
    if (toks[i].Kind != SqlTok::Word) continue;
    // Oracle reads "price_lvl=1left join" as a number and a keyword; SQLite needs the blank
    if (i > 0 && toks[i - 1].Kind == SqlTok::Number && toks[i - 1].End == toks[i].Begin)
      edits.push_back({toks[i].Begin, toks[i].Begin, " "});
    const long p = prev(i);
    // A word after a dot is a column or member name and is never rewritten.
    if (p >= 0 && toks[p].Kind == SqlTok::Other && sql[toks[p].Begin] == '.') continue;  // a column t.sysdate
    // the package function cms_common.GetSid
    if (WordIs(sql, toks[i], "cms_common") && i + 2 < toks.size() && toks[i + 1].Kind == SqlTok::Other &&
        sql[toks[i + 1].Begin] == '.' && WordIs(sql, toks[i + 2], "GetSid")) {
      edits.push_back({toks[i].Begin, toks[i + 2].End, kGetSidFunction});
      i += 2;
      continue;
    }
    if (WordIs(sql, toks[i], "sysdate")) {
      const size_t n = next(i);
      // sysdate becomes the call sysdate(), and a sysdate already followed by "(" is left alone.
      if (n >= toks.size() || toks[n].Kind != SqlTok::Open) edits.push_back({toks[i].End, toks[i].End, "()"});
      continue;
    }
    if (!WordIs(sql, toks[i], "rownum")) continue;
    const size_t op = next(i);
    const size_t num = op < toks.size() ? next(op) : toks.size();
    // Only "where rownum" or "and rownum", followed by an operator and a number, becomes a limit.
    const bool inCondition = p >= 0 && (WordIs(sql, toks[p], "where") || WordIs(sql, toks[p], "and"));
    if (inCondition && op < toks.size() && toks[op].Kind == SqlTok::Op && num < toks.size() &&
        toks[num].Kind == SqlTok::Number) {
      const std::string opText(sql.substr(toks[op].Begin, toks[op].End - toks[op].Begin));
      const long n = std::atol(std::string(sql.substr(toks[num].Begin, toks[num].End - toks[num].Begin)).c_str());
      long limit = -1;
      // "= 1" gives limit 1 and any other "= n" gives 0. "< 11" gives 10 and "<= 5" gives 5. Other
      // operators leave −1 and fall through to row_number.
      if (opText == "=")
        limit = n == 1 ? 1 : 0;
      else if (opText == "<")
        limit = n > 1 ? n - 1 : 0;
      else if (opText == "<=")
        limit = n > 0 ? n : 0;
      if (limit >= 0) {
        // "1=1" keeps the where or and clause well formed once the condition has moved into the
        // limit.
        edits.push_back({toks[i].Begin, toks[num].End, "1=1"});
        edits.push_back({queryEnd(num), queryEnd(num), " limit " + std::to_string(limit)});
        i = num;
        continue;
      }
    }
    // Any other rownum becomes a plain row count over the result, starting at 1.
    edits.push_back({toks[i].Begin, toks[i].End, "row_number() over ()"});
  }
  if (edits.empty()) return std::string(sql);
  // The stable sort keeps inserts at the same offset in the order they were found.
  std::stable_sort(edits.begin(), edits.end(), [](const Edit& a, const Edit& b) { return a.From < b.From; });
  std::string out;
  size_t at = 0;
  // Copies the text up to each edit, then the edit's text, and resumes at its end; an insert has
  // From equal to To, so no text is skipped.
  for (const Edit& e : edits) {
    out.append(sql.substr(at, e.From - at));
    out += e.Text;
    at = e.To;
  }
  out.append(sql.substr(at));
  return out;
}

}  // namespace norvo
