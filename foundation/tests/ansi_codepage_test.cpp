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

// Every byte of a single-byte code page reads as one character and is written back as that byte,
// the bytes the code page leaves undefined too: 0x81 of Windows-1252 reads as U+0081, as Windows
// reads it, and a byte whose character of the same number stands elsewhere in the code page
// reads as a private-use character of its own.
TEST(AnsiCodePage, LosslessConversionsKeepEveryByteOfASingleByteCodePage) {
  std::string everyByte;
  for (int b = 0; b < 256; ++b) everyByte += static_cast<char>(b);
  const struct {
    const char* Charset;
    std::string Bytes;
    std::string Utf8;
  } cases[] = {
      {"WINDOWS-1252", "\x81\x8D\x8F\x90\x9D", "\xC2\x81\xC2\x8D\xC2\x8F\xC2\x90\xC2\x9D"},
      {"WINDOWS-1252", "Caf\xE9 \x80", "Caf\xC3\xA9 \xE2\x82\xAC"},
      {"WINDOWS-1251", "\xD1\xEA\xEB\xE0\xE4 \x98", "\xD0\xA1\xD0\xBA\xD0\xBB\xD0\xB0\xD0\xB4 \xC2\x98"},
      {"CP857", "\xD5", "\xEF\x9F\x95"},  // U+F7D5: U+00D5 is another byte of CP857
  };
  for (const auto& c : cases) {
    EXPECT_EQ(CharsetToUtf8Lossless(c.Bytes, c.Charset), c.Utf8) << c.Charset;
    EXPECT_EQ(Utf8ToCharsetLossless(c.Utf8, c.Charset), c.Bytes) << c.Charset;
    EXPECT_EQ(Utf8ToCharsetLossless(CharsetToUtf8Lossless(everyByte, c.Charset), c.Charset), everyByte) << c.Charset;
  }
}

// Where the charset has no place for a character, the lossless writing gives nothing: never "?",
// a transliteration or a look-alike. A charset of more bytes a character goes through iconv.
TEST(AnsiCodePage, LosslessWritingGivesNothingForACharacterTheCharsetLacks) {
  const struct {
    const char* Charset;
    std::string Utf8;
    std::optional<std::string> Bytes;
  } cases[] = {
      {"WINDOWS-1252", "\xD0\xA1\xD0\xBA\xD0\xBB\xD0\xB0\xD0\xB4", std::nullopt},  // Cyrillic
      {"WINDOWS-1252", "\xE6\x9D\xB1\xE4\xBA\xAC", std::nullopt},                   // CJK
      {"WINDOWS-1252", "a \xE2\x89\xA4 b", std::nullopt},  // less-than or equal: "<=" would be a look-alike
      {"WINDOWS-1252", "\xEF\xBF\xBD", std::nullopt},      // U+FFFD
      {"WINDOWS-1252", "caf\xC3", std::nullopt},             // cut-off UTF-8
      {"ISO-8859-1", "\xC2\x80", "\x80"},
      {"ISO-8859-1", "\xE2\x82\xAC", std::nullopt},
      {"NO-SUCH-CHARSET", "caf\xC3\xA9", std::nullopt},
      {"SHIFT_JIS", "\xE6\x9D\xB1\xE4\xBA\xAC", "\x93\x8C\x8B\x9E"},
      {"SHIFT_JIS", "\xD0\xA1\xE2\x82\xAC", std::nullopt},
      {"UTF-8", "\xD0\xA1 \xE6\x9D\xB1", "\xD0\xA1 \xE6\x9D\xB1"},
      {"UTF-8", "a\xFF", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Utf8ToCharsetLossless(c.Utf8, c.Charset), c.Bytes) << c.Charset << " " << c.Utf8;
    if (c.Bytes) {
      EXPECT_EQ(CharsetToUtf8Lossless(*c.Bytes, c.Charset), c.Utf8) << c.Charset << " " << c.Utf8;
    }
  }
}

TEST(AnsiCodePage, OtherCharsetByName) {
  EXPECT_EQ(Utf8ToCharset("\xC3\xA9", "ISO-8859-1"), "\xE9");
  EXPECT_EQ(CharsetToUtf8("\xE9", "ISO-8859-1"), "\xC3\xA9");
}

}  // namespace norvo
