/*
 * Tests the layer that lets Oracle-style SQL run on SQLite: reading and writing date pictures,
 * writing numbers as text, LIKE matching, stored date text and day numbers, rewriting SQL text,
 * and the SQL functions registered on a connection. The plain tests call the helpers directly and
 * pass the fixed clock value kNow. The OracleSql fixture opens an in-memory database, registers
 * the functions with FixedClock so that sysdate gives a known answer, and fills table t with ten
 * rows. Fixture queries go through RewriteOracleSql before they are prepared, so rownum and
 * sysdate cases test the rewrite and the functions together.
 */
#include "retailpro/oracle_sql_functions.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "testsupport/comma_locale.h"

namespace norvo {
namespace {

// The one clock for every test: sysdate answers it, and to_date takes fields the picture lacks
// from it.
const TOraDate kNow{2024, 3, 15, 10, 20, 30};
// Handed to RegisterOracleFunctions as the clock, so sysdate always reads "2024-03-15 10:20:30".
TOraDate FixedClock() { return kNow; }

// An in-memory database with the Oracle functions and a small table.
class OracleSql : public ::testing::Test {
 protected:
  // Row i gets id i, name "Name<i>" and date 2024-01-<i> at noon, so later tests can count on ids
  // 1 to 10 and one day per id.
  void SetUp() override {
    ASSERT_EQ(sqlite3_open(":memory:", &db_), SQLITE_OK);
    // The functions are registered per connection and must be in place before any statement below
    // uses them.
    ASSERT_EQ(RegisterOracleFunctions(db_, FixedClock), SQLITE_OK);
    Exec("create table t (id NUMBER(5), name VARCHAR2(20), d DATE)");
    // The day is zero-padded so the text has the stored date form: i = 9 gives '2024-01-09
    // 12:00:00', and i = 10 gives '2024-01-10 12:00:00'.
    for (int i = 1; i <= 10; ++i)
      Exec("insert into t values (" + std::to_string(i) + ", 'Name" + std::to_string(i) + "', '2024-01-" +
           (i < 10 ? "0" : "") + std::to_string(i) + " 12:00:00')");
  }
  void TearDown() override { sqlite3_close(db_); }

  // Runs SQL as written, with no rewrite; a failing ASSERT here leaves only this helper, and the
  // stream shows the statement that failed.
  void Exec(const std::string& sql) { ASSERT_EQ(sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sql; }

  // All rows of a query (rewritten as the driver does), columns joined by "|", null as "<null>".
  std::vector<std::string> Rows(const std::string& sql, std::string* error = nullptr) {
    std::vector<std::string> rows;
    sqlite3_stmt* st = nullptr;
    // Rewritten as the driver does it, so rownum and bare sysdate reach SQLite in a form it can
    // parse.
    const std::string text = RewriteOracleSql(sql);
    // A statement that fails to prepare returns no rows and, if asked for, the SQLite message.
    if (sqlite3_prepare_v2(db_, text.c_str(), -1, &st, nullptr) != SQLITE_OK) {
      if (error) *error = sqlite3_errmsg(db_);
      return rows;
    }
    int rc;
    // An error raised by a function on some row stops the loop; rows read before it are kept and
    // the error is recorded below.
    while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
      std::string row;
      for (int i = 0; i < sqlite3_column_count(st); ++i) {
        if (i) row += "|";
        const auto* p = sqlite3_column_text(st, i);
        // sqlite3_column_text gives a null pointer for SQL NULL, which is written as "<null>" so
        // it differs from an empty string.
        row += p ? reinterpret_cast<const char*>(p) : "<null>";
      }
      rows.push_back(row);
    }
    // Errors are reported only when the caller passed an error string; without one, a failed step
    // looks like a shorter result.
    if (rc != SQLITE_DONE && error) *error = sqlite3_errmsg(db_);
    sqlite3_finalize(st);
    return rows;
  }

  std::string Value(const std::string& expression) {
    std::string error;
    const auto rows = Rows("select " + expression, &error);
    if (!error.empty()) return "ERROR " + error;
    return rows.empty() ? "<none>" : rows[0];
  }

  sqlite3* db_ = nullptr;
};

// Each case expects the stored text "YYYY-MM-DD HH24:MI:SS" on success, or the nine-character ORA
// code on failure.
TEST(OracleToDate, ReadsOraclePicturesWithTheirTolerance) {
  struct Case {
    const char* Text;
    const char* Format;
    const char* Expected;  // stored text, or the Oracle error number
  };
  const Case cases[] = {
      // differing punctuation is accepted, as Oracle does (the feeds format dates with dashes)
      {"01-31-2024 08:00:00", "mm/dd/yyyy HH24:MI:SS", "2024-01-31 08:00:00"},
      {"02/01/2024", "mm/dd/yyyy", "2024-02-01 00:00:00"},
      {"1899-12-30 00:00:00", "YYYY-MM-DD HH24:MI:SS", "1899-12-30 00:00:00"},
      // an input shorter than the picture leaves the rest at midnight
      {"01/31/2024", "mm/dd/yyyy HH24:MI:SS", "2024-01-31 00:00:00"},
      {"1/5/2024 7:3:9", "mm/dd/yyyy hh24:mi:ss", "2024-01-05 07:03:09"},
      {"20240131", "YYYYMMDD", "2024-01-31 00:00:00"},
      {"15-JAN-24", "DD-MON-RR", "2024-01-15 00:00:00"},
      {"15-jan-99", "DD-MON-RR", "1999-01-15 00:00:00"},
      {"January 5, 2024", "Month DD, YYYY", "2024-01-05 00:00:00"},
      {"03/15/2024 12:30 AM", "mm/dd/yyyy hh:mi AM", "2024-03-15 00:30:00"},
      {"03/15/2024 01:30 pm", "mm/dd/yyyy hh:mi AM", "2024-03-15 13:30:00"},
      {"29.02.2024", "DD.MM.YYYY", "2024-02-29 00:00:00"},
      {"13/01/2024", "mm/dd/yyyy", "ORA-01843"},
      {"02/30/2024", "mm/dd/yyyy", "ORA-01839"},
      {"02/29/2023", "mm/dd/yyyy", "ORA-01839"},
      {"01/31/2024 25:00:00", "mm/dd/yyyy HH24:MI:SS", "ORA-01850"},
      {"01/31/2024 10:61", "mm/dd/yyyy HH24:MI", "ORA-01851"},
      {"01/31/2024 extra", "mm/dd/yyyy", "ORA-01830"},
      {"ab/01/2024", "mm/dd/yyyy", "ORA-01858"},
      {"01/31/2024 1", "mm/dd/yyyy Q", "ORA-01820"},
      {"01/31/2024", "mm/dd/yyyy XYZ", "ORA-01821"},
  };
  for (const Case& c : cases) {
    std::string error;
    // kNow is passed so that fields missing from the picture can be filled in.
    const auto d = OracleToDate(c.Text, c.Format, kNow, &error);
    // The first nine characters are "ORA-" and five digits, for example "ORA-01843", so the rest
    // of the message may change freely.
    const std::string got = d ? StoredDateText(*d) : error.substr(0, 9);
    EXPECT_EQ(got, c.Expected) << c.Text << " / " << c.Format;
  }
}

// "HH24:MI" sets only the hour and minute: year 2024 and month 03 come from kNow, the day becomes
// 1 and the seconds 0, which gives "2024-03-01 10:15:00".
TEST(OracleToDate, TakesMissingYearAndMonthFromTheClock) {
  std::string error;
  const auto d = OracleToDate("10:15", "HH24:MI", kNow, &error);
  ASSERT_TRUE(d) << error;
  EXPECT_EQ(StoredDateText(*d), "2024-03-01 10:15:00");
}

// Worked values: "Month" pads to nine characters ("January  ") unless FM is given; D is 6 for this
// Friday; DDD is the day of the year, 005; SSSSS is 14*3600 + 3*60 + 9 = 50589.
TEST(OracleDateToChar, WritesEveryCommonElement) {
  const TOraDate d{2024, 1, 5, 14, 3, 9};  // a Friday
  struct Case {
    const char* Format;
    const char* Expected;
  };
  const Case cases[] = {
      {"YYYY-MM-DD HH24:MI:SS", "2024-01-05 14:03:09"},
      {"mm/dd/yyyy hh:mi:ss am", "01/05/2024 02:03:09 pm"},
      {"Month", "January  "},
      {"FMMonth DD, YYYY", "January 5, 2024"},
      {"MON mon Mon", "JAN jan Jan"},
      {"DY DAY D", "FRI FRIDAY    6"},
      {"\"Q\"Q DDD", "Q1 005"},
      {"YY RR Y", "24 24 4"},
      {"SSSSS", "50589"},
      {"HH12 A.M.", "02 P.M."},
  };
  for (const Case& c : cases) {
    std::string error;
    // Failure returns an empty optional and fills the error; a success must match the expected
    // text exactly, padding included.
    const auto s = OracleDateToChar(d, c.Format, &error);
    ASSERT_TRUE(s) << c.Format << ": " << error;
    EXPECT_EQ(*s, c.Expected) << c.Format;
  }
}

// Numbers below one lose the zero before the point, and negative zero prints as "0".
TEST(OracleNumbers, TextsAsOracleWritesThem) {
  EXPECT_EQ(OracleNumberText(12), "12");
  EXPECT_EQ(OracleNumberText(12.5), "12.5");
  EXPECT_EQ(OracleNumberText(0.5), ".5");
  EXPECT_EQ(OracleNumberText(-0.25), "-.25");
  EXPECT_EQ(OracleNumberText(-0.0), "0");
  struct Case {
    double Value;
    const char* Format;
    const char* Expected;
  };
  // Pictures keep one leading place for the sign: "999.99" is 6 characters, so 12.5 gives 7
  // characters "  12.50". A value too wide for the picture gives '#' over that full width, so
  // 12345 in "999" gives "####".
  const Case cases[] = {
      {12.5, "999.99", "  12.50"},   {-12.5, "999.99", " -12.50"}, {12.5, "FM999.99", "12.5"},
      {1234.5, "9,999.00", " 1,234.50"}, {0, "999", "   0"},        {12345, "999", "####"},
      {7, "000", " 007"},             {0.456, "0.99", " 0.46"},     {3, "$99", "  $3"},
  };
  for (const Case& c : cases) {
    std::string error;
    const auto s = OracleNumberToChar(c.Value, c.Format, &error);
    ASSERT_TRUE(s) << c.Format << ": " << error;
    EXPECT_EQ(*s, c.Expected) << c.Value << " " << c.Format;
  }
  std::string error;
  // An element the number picture does not know fails with ORA-01481 and no text.
  EXPECT_FALSE(OracleNumberToChar(1, "9X9", &error));
  EXPECT_EQ(error.substr(0, 9), "ORA-01481");
}

// Arguments are the pattern, then the text, then an optional escape character that makes the next
// % or _ literal.
TEST(OracleLike, IsCaseSensitiveWithWildcardsAndEscape) {
  EXPECT_TRUE(OracleLike("Ann%", "Annabel"));
  EXPECT_FALSE(OracleLike("ann%", "Annabel"));
  EXPECT_TRUE(OracleLike("%b_l", "Annabel"));
  EXPECT_FALSE(OracleLike("%b_l", "Annabell"));
  EXPECT_TRUE(OracleLike("100!%", "100%", '!'));
  EXPECT_FALSE(OracleLike("100!%", "1000", '!'));
  EXPECT_TRUE(OracleLike("_ber", "\xC3\xBC" "ber"));  // "_" takes one character, not one byte
  EXPECT_TRUE(OracleLike("%", ""));
  EXPECT_FALSE(OracleLike("_", ""));
}

// Day numbers count from 1899-12-30 as 0, and the fraction is the time of day: 1900-01-01 12:00 is
// 2 days plus 0.5, so 2.5.
TEST(StoredDates, RoundTripThroughDayNumbers) {
  const TOraDate d{2024, 1, 31, 8, 0, 0};
  EXPECT_EQ(DaysToOraDate(OraDateToDays(d)), d);
  EXPECT_DOUBLE_EQ(OraDateToDays({1899, 12, 30, 0, 0, 0}), 0.0);
  EXPECT_DOUBLE_EQ(OraDateToDays({1900, 1, 1, 12, 0, 0}), 2.5);
  // ParseStoredDate accepts a 'T' separator, drops fractional seconds and reads a date alone as
  // midnight. It returns nothing for an impossible day, another field order, or an hour without
  // minutes.
  EXPECT_EQ(ParseStoredDate("2024-01-31T08:00:00"), d);
  EXPECT_EQ(ParseStoredDate("2024-01-31 08:00:00.123"), d);
  EXPECT_EQ(ParseStoredDate("2024-01-31"), (TOraDate{2024, 1, 31, 0, 0, 0}));
  EXPECT_FALSE(ParseStoredDate("2024-02-30"));
  EXPECT_FALSE(ParseStoredDate("01/31/2024"));
  EXPECT_FALSE(ParseStoredDate("2024-01-31 08"));
}

// rownum = n or <= n becomes 1=1 with "limit n" after the rest of the query, < n becomes "limit
// n-1", and rownum = 2 becomes limit 0. rownum in a select list becomes row_number() over (). Bare
// sysdate gains parentheses, while quoted, qualified or commented words stay. A number glued to a
// keyword gets a blank, but exponents stay. cms_common.GetSid() in any case becomes
// cms_common_getsid().
TEST(RewriteOracleSql, RewritesOnlyWhatSQLiteCannotParse) {
  struct Case {
    const char* In;
    const char* Out;
  };
  const Case cases[] = {
      {"select local_upc from invn_sbs where rownum=1", "select local_upc from invn_sbs where 1=1 limit 1"},
      {"select a from t where x = 1 and rownum <= 5 order by a", "select a from t where x = 1 and 1=1 order by a limit 5"},
      {"select a from t where rownum < 3;", "select a from t where 1=1 limit 2;"},
      {"select * from (select a from t where rownum = 2) x", "select * from (select a from t where 1=1 limit 0) x"},
      {"select s.* from ( select t.*, rownum r from ( select a from t ) t ) s where ( s.r > 4)",
       "select s.* from ( select t.*, row_number() over () r from ( select a from t ) t ) s where ( s.r > 4)"},
      {"select nvl(cancel_date, sysdate) >= trunc(sysdate) from so",
       "select nvl(cancel_date, sysdate()) >= trunc(sysdate()) from so"},
      {"select sysdate() from dual", "select sysdate() from dual"},
      {"select t.sysdate, 'rownum sysdate' from t -- rownum=1\n", "select t.sysdate, 'rownum sysdate' from t -- rownum=1\n"},
      {"select \"ROWNUM\" from t", "select \"ROWNUM\" from t"},
      // the price join of the inventory business object ends without a blank before the next join
      {"on iprc.price_lvl=1left join dcs dcs on x", "on iprc.price_lvl=1 left join dcs dcs on x"},
      {"where a = 1e5 and b = 2.5", "where a = 1e5 and b = 2.5"},
      {"select 1.5e-7 as tiny, 2E+3, 3e-1-1 from t", "select 1.5e-7 as tiny, 2E+3, 3e-1-1 from t"},
      // the package function that hands out identifiers
      {"values ( cms_common.GetSid(), :a )", "values ( cms_common_getsid(), :a )"},
      {"select CMS_COMMON.getsid() from dual", "select cms_common_getsid() from dual"},
      {"select 'cms_common.GetSid()', x.cms_common from x", "select 'cms_common.GetSid()', x.cms_common from x"},
  };
  for (const Case& c : cases) EXPECT_EQ(RewriteOracleSql(c.In), c.Out) << c.In;
}

// Cases include: an empty string counts as null; decode matches null with null and text '2' with
// number 2; lpad cuts to the length, and length 0 gives null; concat treats one null as empty;
// add_months keeps a month's last day as the last day, so 2024-04-30 plus one month is 2024-05-31.
TEST_F(OracleSql, FunctionsAnswerAsOracleDoes) {
  struct Case {
    const char* Expression;
    const char* Expected;
  };
  const Case cases[] = {
      {"nvl(null, 5)", "5"},
      {"nvl('', 'empty is null')", "empty is null"},
      {"nvl('a', 'b')", "a"},
      {"decode(2, 1, 'one', 2, 'two', 'other')", "two"},
      {"decode(3, 1, 'one', 2, 'two', 'other')", "other"},
      {"decode(3, 1, 'one')", "<null>"},
      {"decode(null, null, 'null matches null', 'no')", "null matches null"},
      {"decode('2', 2, 'text two equals number two', 'no')", "text two equals number two"},
      {"bitand(13, 1)", "1"},
      {"bitand(12, 1)", "0"},
      {"bitand(null, 1)", "<null>"},
      {"trunc(12.78)", "12"},
      {"trunc(-12.78)", "-12"},
      {"trunc(12.789, 2)", "12.78"},
      {"trunc('2024-01-31 17:45:10')", "2024-01-31 00:00:00"},
      {"trunc('2024-05-31 17:45:10', 'MM')", "2024-05-01 00:00:00"},
      {"trunc('2024-05-31 17:45:10', 'YYYY')", "2024-01-01 00:00:00"},
      {"sysdate", "2024-03-15 10:20:30"},
      {"trunc(sysdate)", "2024-03-15 00:00:00"},
      {"to_char(sysdate, 'mm/dd/yyyy')", "03/15/2024"},
      {"to_char(5073485834023960589)", "5073485834023960589"},
      {"to_char(0.5)", ".5"},
      {"to_char(12.5, 'FM990.00')", "12.50"},
      {"to_char('text')", "text"},
      {"to_char(null)", "<null>"},
      {"to_date('01-31-2024 08:00:00', 'mm/dd/yyyy HH24:MI:SS')", "2024-01-31 08:00:00"},
      {"to_date('2024-01-31 08:00:00')", "2024-01-31 08:00:00"},
      {"to_date(null, 'mm/dd/yyyy')", "<null>"},
      {"'Abc' like 'abc%'", "0"},
      {"'Abc' like 'Ab%'", "1"},
      {"upper('abc') like 'ABC'", "1"},
      {"nvl2(null, 'set', 'unset')", "unset"},
      {"nvl2(0, 'set', 'unset')", "set"},
      {"to_number('12.50')", "12.5"},
      {"to_number(' 42 ')", "42"},
      {"to_number('1,234.5', '9,999.9')", "1234.5"},
      {"lpad('7', 3, '0')", "007"},
      {"lpad('abcdef', 3)", "abc"},
      {"rpad('ab', 5, 'xy')", "abxyx"},
      {"lpad('x', 0)", "<null>"},
      {"concat('a', null)", "a"},
      {"concat(null, null)", "<null>"},
      {"add_months('2024-01-31 10:00:00', 1)", "2024-02-29 10:00:00"},
      {"add_months('2024-02-29 00:00:00', 12)", "2025-02-28 00:00:00"},
      {"add_months('2024-04-30 00:00:00', 1)", "2024-05-31 00:00:00"},
      {"add_months('2024-03-15 00:00:00', -3)", "2023-12-15 00:00:00"},
      {"last_day('2023-02-10 08:00:00')", "2023-02-28 08:00:00"},
  };
  for (const Case& c : cases) EXPECT_EQ(Value(c.Expression), c.Expected) << c.Expression;
  // Errors reach Value as "ERROR " plus the SQLite message, so only the ORA code inside it is
  // checked.
  EXPECT_NE(Value("to_date('13/01/2024', 'mm/dd/yyyy')").find("ORA-01843"), std::string::npos);
  EXPECT_NE(Value("to_char('abc', '999')").find("ORA-01722"), std::string::npos);
  EXPECT_NE(Value("to_number('12a')").find("ORA-01722"), std::string::npos);
}

// Blanks, tabs and line ends around the number are trimmed, and a sign, a leading or trailing
// point and an exponent are accepted. Empty or blank text, a decimal comma, hex, inf, nan, a
// double sign and an inner blank all give no value.
TEST(OracleNumbers, TextsAsNumbersAcceptOnlyDecimalNumbers) {
  struct Case {
    const char* Text;
    std::optional<double> Expected;
  };
  const Case cases[] = {
      {"12", 12},         {"-3.5", -3.5},  {" 7 ", 7},           {"\t2.25\r\n", 2.25}, {"+4", 4},
      {".5", 0.5},        {"5.", 5},       {"1e3", 1000},        {"-1.5E-2", -0.015},   {"", std::nullopt},
      {"  ", std::nullopt}, {"1,5", std::nullopt}, {"12a", std::nullopt}, {"0x1A", std::nullopt},
      {"inf", std::nullopt}, {"nan", std::nullopt}, {"+-1", std::nullopt}, {"1 2", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(OracleTextToNumber(c.Text), c.Expected) << '"' << c.Text << '"';
}

// A program that takes the user's locale (a decimal comma) reads and writes numbers as before.
TEST_F(OracleSql, NumbersDoNotFollowTheCLocale) {
  testing::CommaLocale comma;
  ASSERT_TRUE(comma.active());
  // Proves the comma locale is in effect: strtod now stops at the point and reads "1.5" as 1, so
  // the checks below show the Oracle helpers do not depend on it.
  ASSERT_EQ(std::strtod("1.5", nullptr), 1.0);  // the C library now stops at the point
  EXPECT_EQ(OracleTextToNumber("2.25"), 2.25);
  EXPECT_EQ(OracleTextToNumber("2,25"), std::nullopt);
  EXPECT_EQ(OracleNumberText(12.5), "12.5");
  EXPECT_EQ(OracleNumberText(-0.25), "-.25");
  // Very large and very small values use exponent form with a sign and two exponent digits, as in
  // "1.0E+20" and "1.5E-07".
  EXPECT_EQ(OracleNumberText(1e20), "1.0E+20");
  EXPECT_EQ(OracleNumberText(1.5e-7), "1.5E-07");
  std::string error;
  EXPECT_EQ(OracleNumberToChar(1234.5, "9,999.00", &error), " 1,234.50");
  // The same holds through SQL: 12.50 * 2 is written as "25", with no decimals.
  EXPECT_EQ(Value("to_char(to_number('12.50') * 2)"), "25");
  EXPECT_EQ(Value("to_char(to_number(' 0.75 '))"), ".75");
  EXPECT_EQ(Value("to_char(2.5, 'FM990.00')"), "2.50");
}

// The dashes in the text are accepted against the slash picture. Only days 9 and 10 are later than
// 2024-01-08 12:00, and day 8 is equal, so it is left out. The comparison works because to_date
// answers in the same text form the d column holds.
TEST_F(OracleSql, DatesCompareWithTheTextsToDateAnswers) {
  const auto rows =
      Rows("select id from t where d > to_date('01-08-2024 12:00:00', 'mm/dd/yyyy HH24:MI:SS') order by id");
  EXPECT_EQ(rows, (std::vector<std::string>{"9", "10"}));
  // a number column against a quoted number, as the business objects write their filters
  EXPECT_EQ(Rows("select name from t where ( t.id = '3' )"), std::vector<std::string>{"Name3"});
}

// A picture is read once per statement when it stays the same, and row by row when it changes.
TEST_F(OracleSql, DatePicturesFromLiteralsAndFromColumns) {
  // Written with dots and read back with slashes, as punctuation may differ: id 9 gives
  // "09.01.2024", then 2024-01-09, then "01/09/2024".
  EXPECT_EQ(Rows("select to_char(to_date(to_char(d, 'dd.mm.yyyy'), 'dd/mm/yyyy'), 'mm/dd/yyyy') from t where id "
                 "in (1, 9) order by id"),
            (std::vector<std::string>{"01/01/2024", "01/09/2024"}));
  Exec("create table p (id NUMBER(5), txt VARCHAR2(30), fmt VARCHAR2(30))");
  // Row 4 has a picture with no known element; the first two queries exclude it, and the last one
  // includes it to make the statement fail. Row 3's "rr" reads 24 as 2024.
  Exec("insert into p values (1, '31-01-2024', 'dd-mm-yyyy'), (2, '2024/02/29 13:05', 'yyyy/mm/dd hh24:mi'), "
       "(3, '03/15/24', 'mm/dd/rr'), (4, 'x', 'nonsense'), (5, '12-31-2023', 'mm-dd-yyyy')");
  EXPECT_EQ(Rows("select to_date(txt, fmt) from p where id <> 4 order by id"),
            (std::vector<std::string>{"2024-01-31 00:00:00", "2024-02-29 13:05:00", "2024-03-15 00:00:00",
                                      "2023-12-31 00:00:00"}));
  // Writing each date with its own row's picture gives back the original text, so a picture that
  // changes from row to row is read again each time.
  EXPECT_EQ(Rows("select to_char(to_date(txt, fmt), fmt) from p where id <> 4 order by id"),
            (std::vector<std::string>{"31-01-2024", "2024/02/29 13:05", "03/15/24", "12-31-2023"}));
  std::string error;
  // Row 4 fails while the statement runs; the step error is caught by Rows and holds ORA-01821.
  Rows("select to_date(txt, fmt) from p order by id", &error);
  EXPECT_NE(error.find("ORA-01821"), std::string::npos) << error;
}

// Worked: only ids 9 and 10 pass id > 8, so "rownum < 5" (limit 4) still yields 2 rows. "rownum =
// 2" becomes limit 0 and yields none.
TEST_F(OracleSql, RownumLimitsAndNumbersRows) {
  EXPECT_EQ(Rows("select id from t where rownum=1").size(), 1u);
  EXPECT_EQ(Rows("select id from t where rownum <= 3").size(), 3u);
  EXPECT_EQ(Rows("select id from t where id > 8 and rownum < 5").size(), 2u);
  EXPECT_TRUE(Rows("select id from t where rownum = 2").empty());
  // the paging wrapper of the business objects: rows 5 and 6 with their row number
  const auto page = Rows(
      "select s.* from ( select t.*, rownum r from ( select id, name from t order by id ) t ) s where ( s.r > 4) AND "
      "( s.r < 7)");
  // The inner order by id numbers the rows 1 to 10; the filter keeps r = 5 and 6, and r is the
  // third column of each row.
  EXPECT_EQ(page, (std::vector<std::string>{"5|Name5|5", "6|Name6|6"}));
}

}  // namespace
}  // namespace norvo
