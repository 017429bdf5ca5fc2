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

TEST(AnsiCodePage, OtherCharsetByName) {
  EXPECT_EQ(Utf8ToCharset("\xC3\xA9", "ISO-8859-1"), "\xE9");
  EXPECT_EQ(CharsetToUtf8("\xE9", "ISO-8859-1"), "\xC3\xA9");
}

}  // namespace norvo
