/*
 * Tests TCrypt and TDESCrypt, which encipher text with DES or triple DES and give it back as
 * upper-case hexadecimal. Fixed known answers are checked in both directions. Further tests cover
 * blank padding, repeatable output, lenient hex input, the rules for key length, and errors
 * reported both as exceptions and through LastError. Each object keeps its own key and last error,
 * SetKey replaces the key, and after a refused key the object can no longer encipher.
 */
#include "foundation/des_crypt.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace norvo {
namespace {

const std::string kEnvelopeKey = "77planets rings7";

// One known answer: the key, the plain text and its expected ciphertext as upper-case hex.
struct KnownAnswer {
  std::string key;
  std::string plain;
  std::string hex;
};

// Ciphertexts the support service's side produces (checked with an independent implementation).
const KnownAnswer kKnownAnswers[] = {
    {kEnvelopeKey, "hello", "4EA0EE224B8CABC7"},
    {kEnvelopeKey, "12345678", "E03B1475E0DD59B6"},
    {kEnvelopeKey, "ABCDEFGHIJKLMNOPQ", "AEA49911302A1383F3DDF0B5C54C9BC78998D2957D35D683"},
    // Windows-1252 bytes for the accented letters and the euro sign.
    {kEnvelopeKey, "Caf\u00e9 \u20ac5 \u00fc", "C2E95E3B66F05C477A3A8AF548CFEF5E"},
    // 8 bytes: single DES; 24 bytes: three-key triple DES.
    {"abcdefgh", "12345678", "B8B40BD936AD7084"},
    {"0123456789abcdefghijklmn", "Mixed case text!", "7B7327072608C0753A1B5FF58511D1C5"},
    // A key with letters outside ASCII counts its bytes in the code page (16 here).
    {"Schl\u00fcssel-\u00e4\u00f6\u00fc \u20acx", "key in the code page", "925F21F02B1352B48D42BCE54DB1671FCECBD240A63A1449"},
};

TEST(DESCrypt, KnownAnswersBothWays) {
  for (const auto& ka : kKnownAnswers) {
    TCrypt crypt(ka.key);
    EXPECT_EQ(crypt.EncStr(ka.plain), ka.hex) << ka.plain;
    EXPECT_EQ(crypt.DecStr(ka.hex), ka.plain) << ka.hex;
    // A successful call leaves LastError empty.
    EXPECT_EQ(crypt.LastError(), "");
  }
}

TEST(DESCrypt, PadsWithBlanksOnlyUpToTheNextBlock) {
  TCrypt crypt(kEnvelopeKey);
  for (std::size_t len = 0; len <= 17; ++len) {
    const std::string plain(len, 'x');
    const std::string hex = crypt.EncStr(plain);
    // Each started 8-byte block gives 16 hex digits: 0 bytes give none, 1 to 8 bytes give 16, and
    // 17 bytes give 48.
    EXPECT_EQ(hex.size(), (len + 7) / 8 * 16) << len;
    EXPECT_EQ(hex.find_first_not_of("0123456789ABCDEF"), std::string::npos) << hex;
    // Text of x's has no trailing blanks, so it comes back exactly whatever its length.
    EXPECT_EQ(crypt.DecStr(hex), plain) << len;
  }
  // Blank padding cannot be told from blanks of the text: trailing blanks do not come back.
  EXPECT_EQ(crypt.DecStr(crypt.EncStr("abc   ")), "abc");
  EXPECT_EQ(crypt.DecStr(crypt.EncStr("  abc")), "  abc");
}

TEST(DESCrypt, SameTextSameCipherTextAndDecipherAcceptsLowerCaseAndWhiteSpace) {
  TCrypt crypt(kEnvelopeKey);
  const std::string text = "<REQUEST RequestType=\"rqLogRequest\"><a>1 &amp; 2</a></REQUEST>";
  const std::string hex = crypt.EncStr(text);
  // Enciphering the same text twice must give identical hex.
  EXPECT_EQ(crypt.EncStr(text), hex);
  std::string lower = hex;
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  // DecStr must accept lower-case digits and ignore blanks and line ends around the hex.
  EXPECT_EQ(crypt.DecStr(" " + lower + "\r\n"), text);
}

TEST(DESCrypt, AnotherKeyDoesNotGiveThePlainTextBack) {
  TCrypt crypt(kEnvelopeKey);
  const std::string hex = crypt.EncStr("the plain text of the message");
  crypt.SetKey("another key 1234");
  EXPECT_EQ(crypt.Key(), "another key 1234");
  // The test only requires a different result; it does not check what another key produces.
  EXPECT_NE(crypt.DecStr(hex), "the plain text of the message");
}

TEST(DESCrypt, EmptyKeyIsRefused) {
  try {
    // An empty key raises the base Exception. The ECryptError handler comes first so that the more
    // specific class fails the test.
    TCrypt crypt("");
    FAIL() << "an empty key was accepted";
  } catch (const ECryptError&) {
    FAIL() << "wrong exception class";
  } catch (const Exception& e) {
    EXPECT_EQ(e.ClassName(), "Exception");
    EXPECT_EQ(e.Message(), "No value passed into SetKey");
  }
  TCrypt crypt(kEnvelopeKey);
  EXPECT_THROW(crypt.SetKey(""), Exception);
  // For this refusal, LastError holds the bare message with no class or method prefix.
  EXPECT_EQ(crypt.LastError(), "No value passed into SetKey");
  // The object keeps no usable key.
  EXPECT_THROW(crypt.EncStr("x"), ECryptError);
}

TEST(DESCrypt, KeysOtherThan8Or16Or24BytesAreRefused) {
  // The lengths sit just around 8, 16 and 24, and beyond them.
  for (std::size_t len : {1, 7, 9, 15, 17, 23, 25, 32}) {
    const std::string key(len, 'Z');
    TDESCrypt crypt(kEnvelopeKey);
    EXPECT_THROW(crypt.SetKey(key), ECryptError) << key.size();
    const std::string err = crypt.LastError();
    EXPECT_EQ(err.rfind("ECryptError in TDESCrypt.SetKey: The key must be 8, 16 or 24 bytes long", 0), 0u) << err;
    // The refused key's text must not be repeated in the error.
    EXPECT_EQ(err.find(key), std::string::npos) << "the key text must not appear in the error";
    EXPECT_THROW(crypt.EncStr("x"), ECryptError);
  }
}

TEST(DESCrypt, DecipheringSomethingThatIsNoCipherTextRaises) {
  struct Case {
    std::string text;
    std::string why;
  } cases[] = {
      {"4EA0EE224B8CABCG", "not hexadecimal"},
      {"4EA0EE22-B8CABC7", "not hexadecimal"},
      {"4EA0EE224B8CABC", "odd number"},
      {"4EA0", "whole number of 8-byte blocks"},
      {"4EA0EE224B8CABC74EA0EE22", "whole number of 8-byte blocks"},
      {"not a ciphertext at all", "not hexadecimal"},
  };
  TCrypt crypt(kEnvelopeKey);
  for (const auto& c : cases) {
    try {
      crypt.DecStr(c.text);
      ADD_FAILURE() << c.text << " was deciphered";
    } catch (const ECryptError& e) {
      EXPECT_NE(e.Message().find(c.why), std::string::npos) << e.Message();
      // LastError is the exception's message with the class and method put in front.
      EXPECT_EQ(crypt.LastError(), "ECryptError in TCrypt.DecStr: " + e.Message());
    }
  }
  // A success clears the last error again.
  EXPECT_EQ(crypt.DecStr("4EA0EE224B8CABC7"), "hello");
  EXPECT_EQ(crypt.LastError(), "");
  // Empty input deciphers to empty text.
  EXPECT_EQ(crypt.DecStr(""), "");
}

TEST(DESCryptThreaded, EachObjectKeepsItsOwnLastErrorAndResults) {
  // good and bad are separate objects: a failure on bad must never show up in good's LastError or
  // results.
  TCrypt good(kEnvelopeKey), bad(kEnvelopeKey);
  std::atomic<int> wrong{0};
  std::thread a([&] {
    for (int i = 0; i < 200; ++i) {
      try {
        bad.DecStr("XYZ");
      } catch (const ECryptError&) {
      }
      if (bad.LastError().empty()) ++wrong;
    }
  });
  std::thread b([&] {
    for (int i = 0; i < 200; ++i) {
      if (good.DecStr(good.EncStr("hello")) != "hello" || !good.LastError().empty()) ++wrong;
    }
  });
  // One object shared by threads, its key changed meanwhile: every result belongs to one key.
  TCrypt shared(kEnvelopeKey);
  std::thread c([&] {
    // The key alternates between two values while thread d is enciphering.
    for (int i = 0; i < 200; ++i) shared.SetKey(i % 2 ? kEnvelopeKey : "abcdefgh");
  });
  std::thread d([&] {
    for (int i = 0; i < 200; ++i) {
      const std::string hex = shared.EncStr("hello");
      // Each ciphertext must be that of "hello" under one of the two keys, never a mix of them.
      if (hex != "4EA0EE224B8CABC7" && hex != "1D1F74BB19B2604A") ++wrong;
    }
  });
  a.join();
  b.join();
  c.join();
  d.join();
  // wrong is atomic because all four threads may count into it.
  EXPECT_EQ(wrong.load(), 0);
}

}  // namespace
}  // namespace norvo
