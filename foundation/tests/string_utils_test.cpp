#include "foundation/string_utils.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>

#include "testsupport/comma_locale.h"

namespace norvo {

TEST(PathCombine, JoinsWithOneSeparator) {
  struct Case {
    std::vector<std::string> parts;
    std::string expected;
  } cases[] = {
      {{"/data", "/logs"}, "/data/logs"},
      {{"/data/", "logs"}, "/data/logs"},
      {{"", "x"}, "/x"},
      {{"/data", "logs/"}, "/data/logs/"},
      {{"/data", "a//b"}, "/data/a//b"},
      {{"/data/", "//x"}, "/data//x"},  // only one leading separator is dropped
      {{"a", "b", "c.txt"}, "a/b/c.txt"},
      {{"single"}, "single"},
      {{}, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(PathCombine(c.parts), c.expected) << c.expected;
  EXPECT_EQ(PathCombine("/var/lib", "BrevikSoftware", "Corvane", "Logs"), "/var/lib/BrevikSoftware/Corvane/Logs");
}

TEST(PathCombine, TrailingSeparator) {
  EXPECT_EQ(AddTrailingBackslash("/a"), "/a/");
  EXPECT_EQ(AddTrailingBackslash("/a/"), "/a/");
  EXPECT_EQ(AddTrailingBackslash(""), "");
}

TEST(Padding, LeftRightAndPlain) {
  EXPECT_EQ(LPad("abc", 5, '0'), "00abc");
  EXPECT_EQ(LPad("abc", 2, '0'), "ab");
  EXPECT_EQ(LPad("abc", 3, '0'), "abc");
  EXPECT_EQ(LPad("", 0, '0'), "");
  EXPECT_EQ(RPad("abc", 2, ' '), "ab");  // the start is kept, not the end
  EXPECT_EQ(RPad("abc", 5, '*'), "abc**");
  EXPECT_EQ(Pad("ab", 4), "ab  ");
  EXPECT_EQ(Pad("abcdef", 3), "abc");
  // Lengths count characters, not bytes.
  EXPECT_EQ(RPad("\xC3\xA9t\xC3\xA9", 4, '.'), "\xC3\xA9t\xC3\xA9.");
  EXPECT_EQ(LPad("\xC3\xA9t\xC3\xA9", 2, '.'), "\xC3\xA9t");
}

TEST(Padding, NegativeLengthsRaiseTheirTexts) {
  try {
    LPad("abc", -1, '0');
    FAIL() << "LPad did not raise";
  } catch (const ELPadException& e) {
    EXPECT_EQ(e.Message(), "Exception in LPad: Invalid negative length passed in call to LPAD()");
    EXPECT_EQ(e.ClassName(), "ELPadException");
  }
  try {
    RPad("abc", -1, '0');
    FAIL() << "RPad did not raise";
  } catch (const ELPadException&) {
    FAIL() << "RPad raised the LPad exception";
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), "Invalid negative length passed in call to RPAD()");
  }
  try {
    Pad("abc", -2);
    FAIL() << "Pad did not raise";
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), "Invalid negative length passed in call to PAD()");
  }
  // A length beyond 65535 fails inside; LPad wraps it in its own exception.
  EXPECT_THROW(LPad("a", 70000, ' '), ELPadException);
  EXPECT_THROW(RPad("a", 70000, ' '), ERangeError);
}

TEST(StrToBoolean, TableOfTexts) {
  struct Case {
    const char* text;
    bool expected;
  } cases[] = {{" t ", true}, {"-1", true},  {"", false},    {"Y2K", true},   {"yes", true}, {"true", true},
               {"1", true},   {"0", false},  {"no", false},  {"false", false}, {"2", false}, {"  ", false},
               {"-10", false}, {"on", false}};
  for (const auto& c : cases) EXPECT_EQ(StrToBoolean(c.text), c.expected) << '"' << c.text << '"';
  EXPECT_EQ(BoolToText(true), "True");
  EXPECT_EQ(BoolToText(false, false), "0");
  EXPECT_EQ(BoolToText(true, false), "-1");
  EXPECT_EQ(IfThenStr(false, "a", "b"), "b");
}

TEST(Filters, StripUnescapeAndQuotes) {
  EXPECT_EQ(StripNonPrintable(" a-b c "), "abc");
  EXPECT_EQ(StripNonPrintable("C:\\x/y (1);!&,.\xC3\xA9"), "C:\\x/y(1);!&,.");
  EXPECT_EQ(UnescapeQuotes("\\\""), "\"");
  EXPECT_EQ(UnescapeQuotes(" a\\'b\\n "), "a'b\\n");
  EXPECT_EQ(UnescapeQuotes("\\"), "\\");
  EXPECT_EQ(RemoveDoubleQuotes("\"a\"b\""), "ab");
  EXPECT_EQ(Quoted(""), "\"\"");
  EXPECT_EQ(Quoted("a \"b\""), "\"a \"b\"\"");
  EXPECT_EQ(RemoveDoubleQuotes(Quoted("Feed 1")), "Feed 1");
}

TEST(Filters, ScanAndCharArray) {
  const char* text = "a=b=c";
  EXPECT_EQ(StrScanChar(text, '='), text + 1);
  EXPECT_EQ(StrScanChar(text, 'x'), nullptr);
  EXPECT_EQ(StrScanChar(nullptr, 'x'), nullptr);
  const char bytes[] = {'I', 'n', 't', 'e', 'l', '\xAE', '\0', 'z'};
  EXPECT_EQ(CharArrayToText(bytes, 6), "Intel\xC2\xAE");  // one character per byte, Windows-1252
  EXPECT_EQ(CharArrayToText(bytes, 8).size(), 9u);          // NUL bytes kept: N characters
}

TEST(Hex, UpperCaseMostSignificantFirst) {
  EXPECT_EQ(ByteToHex(0x0A), "0A");
  EXPECT_EQ(WordToHex(0xBEEF), "BEEF");
  EXPECT_EQ(DWordToHex(0x0012ABCD), "0012ABCD");
  const unsigned char buf[] = {0x00, 0xFF, 0x10};
  EXPECT_EQ(BufferToHex(buf, 3), "00FF10");
  const unsigned char data[] = {0x00, 0x0F, 0xA5, 0xFF, 0x3B};
  EXPECT_EQ(BufferToHex(data, sizeof data), "000FA5FF3B");
  EXPECT_EQ(BufferToHex(data, 0), "");
}

TEST(DatabaseDriver, EnumerationNamesWithoutRegardToCase) {
  EXPECT_EQ(StrToDatabaseDriver(" ddmysql5 "), TSQLDatabaseDriver::ddMySQL5);
  EXPECT_EQ(StrToDatabaseDriver("DDORACLE"), TSQLDatabaseDriver::ddOracle);
  EXPECT_EQ(StrToDatabaseDriver("ddPostgreSQL"), TSQLDatabaseDriver::ddPostgreSQL);
  EXPECT_EQ(StrToDatabaseDriver("MYSQL"), TSQLDatabaseDriver::ddNone);
  EXPECT_EQ(StrToDatabaseDriver("ORACLE"), TSQLDatabaseDriver::ddNone);
  EXPECT_EQ(StrToDatabaseDriver("ddmysql.ddmysql5"), TSQLDatabaseDriver::ddNone);
}

TEST(Numbers, IndependentOfTheLocale) {
  // A comma locale must not change how numbers are read or written.
  testing::CommaLocale comma;
  ASSERT_TRUE(comma.active());
  ASSERT_EQ(std::strtod("1.5", nullptr), 1.0);  // the C library now stops at the point
  double d = 0;
  EXPECT_TRUE(TryStrToFloat("1.5", d));
  EXPECT_DOUBLE_EQ(d, 1.5);
  EXPECT_TRUE(TryStrToFloat(" 2,25 ", d));
  EXPECT_DOUBLE_EQ(d, 2.25);
  EXPECT_TRUE(TryStrToFloat("-1e3", d));
  EXPECT_DOUBLE_EQ(d, -1000);
  EXPECT_FALSE(TryStrToFloat("1.2.3", d));
  EXPECT_FALSE(TryStrToFloat("abc", d));
  EXPECT_FALSE(TryStrToFloat("nan", d));
  EXPECT_FALSE(TryStrToFloat("", d));
  EXPECT_EQ(FloatToStr(1.5), "1.5");
  EXPECT_EQ(FloatToStr(0.1), "0.1");
  EXPECT_EQ(FloatToStr(100), "100");
  // Fifteen significant digits below 1e-4 as well (they were cut at the 15th decimal).
  EXPECT_EQ(FloatToStr(2.0000000000014e-5), "0.000020000000000014");
  EXPECT_EQ(FloatToStr(-1.23456789012345e-5), "-0.0000123456789012345");
  EXPECT_EQ(FloatToStrF(2.0, 6), "2.000000");
}

TEST(Numbers, WholeNumbers) {
  int i = 0;
  EXPECT_TRUE(TryStrToInt(" 15 ", i));
  EXPECT_EQ(i, 15);
  EXPECT_FALSE(TryStrToInt("15x", i));
  EXPECT_FALSE(TryStrToInt("99999999999", i));
  EXPECT_EQ(StrToIntDef("-7", 0), -7);
  EXPECT_EQ(StrToIntDef("", 3), 3);
  EXPECT_THROW(StrToInt("x"), EConvertError);
  std::int64_t big = 0;
  EXPECT_TRUE(TryStrToInt64("-9223372036854775808", big));
  EXPECT_FALSE(TryStrToInt64("9223372036854775808", big));
}

TEST(CommandLine, SwitchValues) {
  struct Case {
    std::vector<std::string> args;
    std::string name;
    bool found;
    std::string value;
  } cases[] = {
      {{"-trace", "-trace:on"}, "trace", true, "on"},
      {{"-loglevel:5"}, "loglevel", true, "5"},
      {{"/loglevel=5"}, "loglevel", true, "5"},
      {{"-LogLevel:5"}, "loglevel", true, "5"},
      {{"-x:a=b:c"}, "x", true, "a=b:c"},
      {{"-loglevel:"}, "loglevel", false, ""},
      {{"loglevel:5"}, "loglevel", false, ""},
      {{"-loglevel:1", "-loglevel:2"}, "loglevel", true, "1"},
      {{"-loglevels:3"}, "loglevel", false, ""},
  };
  for (const auto& c : cases) {
    std::string value = "stale";
    EXPECT_EQ(GetCmdLineSwitchValue(c.name, "-/", true, value, c.args), c.found) << c.args[0];
    EXPECT_EQ(value, c.value) << c.args[0];
  }
  std::string value;
  EXPECT_FALSE(GetCmdLineSwitchValue("loglevel", "-/", false, value, {"-LogLevel:5"}));
  EXPECT_TRUE(GetCmdLineSwitchValue("loglevel", "", false, value, {"#loglevel:5"}));
  EXPECT_TRUE(FindCmdLineSwitch("console", "-/", true, false, {"x", "/Console"}));
  EXPECT_FALSE(FindCmdLineSwitch("console", "-/", true, false, {"console"}));
  EXPECT_TRUE(FindCmdLineSwitch("console", "-/", true, true, {"console"}));
}

TEST(CommandLine, ProgramArgumentsCanBeSet) {
  SetCommandLineArgs({"-a:1"});
  std::string value;
  EXPECT_TRUE(GetCmdLineSwitchValue("a", "-", true, value));
  EXPECT_EQ(value, "1");
  ClearCommandLineArgs();
  EXPECT_FALSE(GetCmdLineSwitchValue("a", "-", true, value));
}

TEST(TextHelpers, TrimCaseSplitReplace) {
  EXPECT_EQ(Trim("\t a b \r\n"), "a b");
  EXPECT_TRUE(SameText("Abc", "aBC"));
  EXPECT_FALSE(SameText("Abc", "aBCd"));
  EXPECT_EQ(SplitString("a;;b", ';'), (std::vector<std::string>{"a", "", "b"}));
  EXPECT_EQ(ReplaceAll("aaa", "a", "aa"), "aaaaaa");
  EXPECT_EQ(Utf8Length("\xC3\xA9t\xC3\xA9"), 3u);
}

// A text, the bound of its excerpt, and the excerpt.
struct ExcerptCase {
  const char* name;
  std::string text;
  size_t max;
  std::string expected;
};

// A partner's page in a log line: one line, nothing a terminal or a log reader would act on, and
// never more than the bound plus the note of the cut.
TEST(TextHelpers, OneLineExcerptIsOneHarmlessBoundedLine) {
  const ExcerptCase cases[] = {
      {"plain", "Not found", 100, "Not found"},
      {"line breaks and runs of blanks", "\r\n<h1>Error</h1>\r\n\r\n  <p>no\tspace</p>\n", 100,
       "<h1>Error</h1> <p>no space</p>"},
      {"a forged log line", "refused\r\n2030-01-02 03:04:05.000  ERROR forged", 100,
       "refused 2030-01-02 03:04:05.000 ERROR forged"},
      {"terminal escapes and other C0 controls", "a\x1B[31mred\x07\x7F" + std::string(1, '\0') + "b", 100,
       "a\\x1B[31mred\\x07\\x7F\\x00b"},
      {"C1 controls; NEL, U+2028 and U+2029 break lines", "a\xC2\x9B" "1m\xC2\x85" "b\xE2\x80\xA8" "c\xE2\x80\xA9" "d", 100,
       "a\\xC2\\x9B1m b c d"},
      {"UTF-8 stays, bytes that are no UTF-8 are shown", "caf\xC3\xA9 \xE9t\xC3 \xED\xA0\x80", 100,
       "caf\xC3\xA9 \\xE9t\\xC3 \\xED\\xA0\\x80"},
      {"cut between characters", "ab \xC3\xA9\xC3\xA9", 5, "ab \xC3\xA9 [cut: 7 bytes in all]"},
      {"cut before an escape that does not fit", "abcd\x01", 6, "abcd [cut: 5 bytes in all]"},
      {"blanks at the end need no cut", "abc   \r\n", 3, "abc"},
      {"empty", "", 10, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(OneLineExcerpt(c.text, c.max), c.expected) << c.name;

  const std::string page = std::string(1 << 20, 'x') + "\r\n";
  const std::string line = OneLineExcerpt(page, 2000);
  EXPECT_EQ(line, std::string(2000, 'x') + " [cut: 1048578 bytes in all]");
}

// A value shown exactly: a blank stays a blank, and every character that is no blank, though it
// may look like one, is written as its bytes.
TEST(TextHelpers, ExactOneLineExcerptShowsEveryControlCharacter) {
  const ExcerptCase cases[] = {
      {"plain, blanks kept as they stand", " /ok/a  b ", 100, " /ok/a  b "},
      {"a tab, line breaks, VT and FF", "/ok/a\tb\r\nc\v\f", 100, "/ok/a\\x09b\\x0D\\x0Ac\\x0B\\x0C"},
      {"other C0 controls and DEL", "a\x1B[2J\x7F" + std::string(1, '\0'), 100, "a\\x1B[2J\\x7F\\x00"},
      {"C1 controls, NEL, U+2028 and U+2029", "a\xC2\x85" "b\xC2\x9B" "c\xE2\x80\xA8" "d\xE2\x80\xA9", 100,
       "a\\xC2\\x85b\\xC2\\x9Bc\\xE2\\x80\\xA8d\\xE2\\x80\\xA9"},
      {"UTF-8 stays, bytes that are no UTF-8 are shown", "caf\xC3\xA9 \xE9", 100, "caf\xC3\xA9 \\xE9"},
      {"cut before an escape that does not fit", "abcd\t", 6, "abcd [cut: 5 bytes in all]"},
  };
  for (const auto& c : cases) EXPECT_EQ(ExactOneLineExcerpt(c.text, c.max), c.expected) << c.name;
}

}  // namespace norvo
