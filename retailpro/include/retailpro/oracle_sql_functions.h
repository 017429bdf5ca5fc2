#pragma once

// The Oracle dialect on top of SQLite: the SQL functions the system's statements call (to_char,
// to_date, nvl, decode, trunc, bitand, sysdate and a case-sensitive LIKE), and the few rewrites of
// statement text that SQLite cannot parse (rownum, a bare sysdate).
//
// Dates live in the embedded database as texts "yyyy-mm-dd hh:nn:ss" (see StoredDateText), which
// sort and compare like the dates they stand for; to_date, trunc and sysdate answer in that form.
// Oracle's date arithmetic ("sysdate - 7") has no counterpart here: use add_months or to_date.
//
// This unit depends on SQLite and the standard library only: it is compiled into the SQLite driver
// and, a second time, into the loadable SQLite extension that the ODBC road uses.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

struct sqlite3;

namespace norvo {

// A calendar date and time of day, to the second.
struct TOraDate {
  int Year = 1899;
  int Month = 12;
  int Day = 30;
  int Hour = 0;
  int Minute = 0;
  int Second = 0;

  bool operator==(const TOraDate&) const = default;
};

// The local date and time that sysdate answers; null uses the system clock.
using TOracleClock = TOraDate (*)();

// The table cms_common.GetSid() draws identifiers from: one row, its column last_sid holding the
// identifier handed out last.
inline constexpr const char* kSidSequenceTable = "sid_sequence";
// The SQLite name of cms_common.GetSid() (RewriteOracleSql turns the one into the other).
inline constexpr const char* kGetSidFunction = "cms_common_getsid";

// Registers the Oracle functions on a connection (to_char, to_date, to_number, nvl, nvl2, decode,
// trunc, bitand, sysdate, lpad, rpad, concat, add_months, last_day, cms_common.GetSid, and LIKE
// case-sensitive); returns an SQLite result code.
int RegisterOracleFunctions(sqlite3* db, TOracleClock clock = nullptr);

// Rewrites what SQLite cannot parse: "rownum" compared with a number in a condition becomes a
// LIMIT of the query it stands in, any other "rownum" the row number of the result, a bare
// "sysdate" a call and cms_common.GetSid the function registered for it. Literals, quoted names and comments are left alone.
std::string RewriteOracleSql(std::string_view sql);

// "yyyy-mm-dd hh:nn:ss".
std::string StoredDateText(const TOraDate& d);
// Reads "yyyy-mm-dd", "yyyy-mm-dd hh:nn[:ss[.fff]]" (also with "T" between date and time).
std::optional<TOraDate> ParseStoredDate(std::string_view text);

// Oracle's TO_DATE(text, format) with its format elements and its tolerance of differing
// punctuation. On failure returns nothing and sets *error to the Oracle error text.
std::optional<TOraDate> OracleToDate(std::string_view text, std::string_view format,
                                     const TOraDate& now, std::string* error);
// Oracle's TO_CHAR(date, format).
std::optional<std::string> OracleDateToChar(const TOraDate& d, std::string_view format,
                                            std::string* error);
// A number held as text ("12", "-3.5", " 7 ", "1e3"), as Oracle converts it implicitly: "." is the
// decimal point whatever the C locale; no hex, infinity or NaN. Nothing when the text is no number.
std::optional<double> OracleTextToNumber(std::string_view text);
// Oracle's TO_CHAR(number) and TO_CHAR(number, format).
std::string OracleNumberText(double value);
std::optional<std::string> OracleNumberToChar(double value, std::string_view format,
                                              std::string* error);
// Oracle's LIKE: "%" and "_", with an optional escape character, case-sensitive.
bool OracleLike(std::string_view pattern, std::string_view text, int escape = -1);

// Days since 1899-12-30 with the time of day as fraction, and back (rounded to the second).
double OraDateToDays(const TOraDate& d);
TOraDate DaysToOraDate(double days);
// Number of days in a month.
int OraDaysInMonth(int year, int month);

}  // namespace norvo
