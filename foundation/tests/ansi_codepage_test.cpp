#include "foundation/ansi_codepage.h"

#include <gtest/gtest.h>

namespace norvo {

TEST(AnsiCodePage, Windows1252BothWays) {
  SetAnsiCodePage("WINDOWS-1252");
  EXPECT_EQ(Utf8ToAnsi("plain"), "plain");
  EXPECT_EQ(Utf8ToAnsi("caf\xC3\xA9 \xE2\x82\xAC"), "caf\xE9 \x80");  // é and the euro sign
  EXPECT_EQ(AnsiToUtf8("caf\xE9 \x80"), "caf\xC3\xA9 \xE2\x82\xAC");
  // A character the code page lacks, and broken UTF-8, never stop the conversion.
  std::string out = Utf8ToAnsi("a\xE4\xB8\xAD" "b\xFF" "c");
  EXPECT_EQ(out.front(), 'a');
  EXPECT_EQ(out.back(), 'c');
  EXPECT_NE(out.find('b'), std::string::npos);
  EXPECT_EQ(out.find('\xFF'), std::string::npos);
  ResetAnsiCodePage();
}

// A character the code page lacks is written as its transliteration, unless that holds markup, a
// quote or a backslash, which would change the meaning of the escaped text around it.
TEST(AnsiCodePage, TransliterationsNeverBringInMarkupOrQuotes) {
  const struct {
    const char* Utf8;
    const char* Ansi;
  } cases[] = {
      {"\xEF\xAC\x81", "fi"},               // the ligature fi
      {"\xE2\x80\x90", "-"},                // hyphen
      {"\xE2\x9C\x93", "?"},                // check mark: no transliteration
      {"a \xE2\x89\xA4 b", "a ? b"},         // less-than or equal, "<="
      {"\xE2\x89\xA5", "?"},                // greater-than or equal, ">="
      {"\xEF\xBC\x9C\xEF\xBC\x86", "??"},    // full-width "<" and "&"
      {"\xEF\xBC\x82\xEF\xBC\x87", "??"},    // full-width double and single quote
      {"\xE2\x88\x96", "?"},                // set minus, a backslash
      {"caf\xC3\xA9 \xE2\x89\xA4 \xE2\x82\xAC", "caf\xE9 ? \x80"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Utf8ToCharset(c.Utf8, "WINDOWS-1252"), c.Ansi) << c.Utf8;
  }
}

TEST(AnsiCodePage, XmlDeclarationNamesTheCodePage) {
  SetAnsiCodePage("WINDOWS-1252");
  EXPECT_EQ(AnsiXmlDeclaration(), "<?xml version=\"1.0\" encoding=\"windows-1252\"?>");
  SetAnsiCodePage("ISO-8859-15");
  EXPECT_EQ(AnsiXmlDeclaration(), "<?xml version=\"1.0\" encoding=\"iso-8859-15\"?>");
  // UTF-8 is what a reader takes without a declaration.
  for (const char* utf8 : {"UTF-8", "utf8"}) {
    SetAnsiCodePage(utf8);
    EXPECT_EQ(AnsiXmlDeclaration(), "") << utf8;
  }
  ResetAnsiCodePage();
}

TEST(AnsiCodePage, OtherCharsetByName) {
  EXPECT_EQ(Utf8ToCharset("\xC3\xA9", "ISO-8859-1"), "\xE9");
  EXPECT_EQ(CharsetToUtf8("\xE9", "ISO-8859-1"), "\xC3\xA9");
}

}  // namespace norvo
