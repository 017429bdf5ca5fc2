// The string cipher and the code-page conversion.
// - decipher(encipher(x)) == x (less its trailing blanks, which pad the blocks) for every text the
//   ANSI code page holds, under single, two-key and three-key DES; the ciphertext is upper-case
//   hexadecimal in whole blocks; deciphering any text either gives a text or raises the cipher's
//   own error;
// - a key from the input is taken or refused with the cipher's error;
// - ANSI to UTF-8 and back gives the bytes again (but those Windows-1252 leaves undefined); a
//   text of the code page goes to ANSI and back unchanged; ASCII is never changed; ISO-8859-1
//   goes both ways byte for byte.
#include <string>

#include "foundation/ansi_codepage.h"
#include "foundation/des_crypt.h"
#include "foundation/exception.h"
#include "fuzz_support.h"

using namespace norvo;
using norvo::fuzz::Check;
using norvo::fuzz::Shown;

namespace {

std::string WithoutTrailingBlanks(std::string AText) {
  while (!AText.empty() && AText.back() == ' ') AText.pop_back();
  return AText;
}

bool InAnsiCodePage(const std::string& AText) { return AnsiToUtf8(Utf8ToAnsi(AText)) == AText; }

void CheckRoundTrip(TCrypt& ACrypt, const std::string& AText, const char* AKeyKind) {
  const std::string cipher = ACrypt.EncStr(AText);
  Check(cipher.size() % 16 == 0 && cipher.find_first_not_of("0123456789ABCDEF") == std::string::npos,
        std::string("the ciphertext is no upper-case hexadecimal in whole blocks (") + AKeyKind + ")");
  Check(ACrypt.DecStr(cipher) == WithoutTrailingBlanks(AText),
        std::string("decipher(encipher(x)) differs from x (") + AKeyKind + "): \"" + Shown(AText) + "\"");
  Check(ACrypt.DecStr(" " + cipher + "\r\n") == WithoutTrailingBlanks(AText),
        "white space around a ciphertext changes what it deciphers to");
}

void FuzzCipher(const std::string& AText) {
  static TCrypt single("Kq7#pX2m");
  static TCrypt twoKey("Kq7#pX2mZ9!rT4vw");
  static TCrypt threeKey("Kq7#pX2mZ9!rT4vwa1B2c3D4");
  if (InAnsiCodePage(AText)) {
    CheckRoundTrip(single, AText, "single DES");
    CheckRoundTrip(twoKey, AText, "two-key triple DES");
    CheckRoundTrip(threeKey, AText, "three-key triple DES");
  }
  try {
    (void)threeKey.DecStr(AText);
  } catch (const ECryptError&) {
  }
  // The input's first line as a key.
  const std::string key = AText.substr(0, AText.find('\n'));
  if (key.empty() || key.size() > 64) return;
  try {
    TCrypt own(key);
    const std::string rest = AText.size() > key.size() ? AText.substr(key.size() + 1) : std::string();
    if (InAnsiCodePage(rest)) CheckRoundTrip(own, rest, "key from the input");
  } catch (const ECryptError&) {
    // Not 8, 16 or 24 bytes in the code page.
  }
}

void FuzzCodePage(const std::string& AText) {
  const std::string utf8 = AnsiToUtf8(AText);
  std::string expected = AText;
  for (char& c : expected) {
    const unsigned char u = static_cast<unsigned char>(c);
    if (u == 0x81 || u == 0x8D || u == 0x8F || u == 0x90 || u == 0x9D) c = '?';
  }
  Check(Utf8ToAnsi(utf8) == expected, "ANSI bytes do not come back from UTF-8: \"" + Shown(AText) + "\"");
  if (InAnsiCodePage(AText)) {
    Check(Utf8ToAnsi(AText).size() <= AText.size(), "a text of the code page grows in ANSI");
  }
  if (IsAscii(AText)) {
    Check(Utf8ToAnsi(AText) == AText && AnsiToUtf8(AText) == AText, "ASCII text is changed by a conversion");
  }
  Check(Utf8ToCharset(CharsetToUtf8(AText, "ISO-8859-1"), "ISO-8859-1") == AText,
        "ISO-8859-1 bytes do not come back from UTF-8");
  (void)Utf8ToCharset(AText, "ISO-8859-15");
  (void)CharsetToUtf8(AText, "CP850");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  SetAnsiCodePage("WINDOWS-1252");  // the file and envelope code page, whatever the machine sets
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* AData, size_t ASize) {
  const std::string text = norvo::fuzz::InputText(AData, ASize);
  FuzzCipher(text);
  FuzzCodePage(text);
  return 0;
}
