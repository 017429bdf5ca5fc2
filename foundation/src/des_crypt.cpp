/*
 * Turns text into hexadecimal triple-DES CBC ciphertext and back, under a fixed vector and a key
 * derived from a password. SetKey converts the password to ANSI bytes and repeats them to 24.
 * EncStr converts text, pads it with blanks to whole blocks, enciphers it through Run and
 * hex-encodes the result; DecStr reverses each step. Methods hold FCS while they touch the key or
 * the error text. SetKey, EncStr and DecStr clear FLastError first and record a failure before
 * rethrowing it.
 */
#include "foundation/des_crypt.h"

#include <openssl/err.h>
#include <openssl/evp.h>

#include <memory>

#include "foundation/ansi_codepage.h"
#include "foundation/mutex.h"
#include "foundation/string_utils.h"

namespace norvo {

namespace {

// The vector the support service deciphers with.
constexpr unsigned char kIV[8] = {0x3B, 0x5D, 0x1F, 0x08, 0xC2, 0xA6, 0xE9, 0x47};
// DES block size in bytes; input to Run must be a multiple of it, since padding is switched off.
constexpr std::size_t kBlock = 8;

struct CtxFree {
  void operator()(EVP_CIPHER_CTX* c) const { EVP_CIPHER_CTX_free(c); }
};

// Adds the oldest queued OpenSSL error to the message, then empties the queue so no stale entry is
// attached to a later failure.
std::string OpenSSLError(const std::string& what) {
  std::string text = what;
  unsigned long code = ERR_get_error();
  if (code != 0) {
    char buf[256];
    ERR_error_string_n(code, buf, sizeof buf);
    text += ": ";
    text += buf;
  }
  ERR_clear_error();
  return text;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

bool IsBlankOrBreak(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Runs the cipher over whole blocks, without padding of its own. A single-DES key is expanded
// to K1=K2=K3 and a two-key one to K1,K2,K1, so one three-key cipher serves all key sizes and
// needs no legacy provider.
std::string Run(const std::vector<unsigned char>& key, const std::string& in, bool encrypt) {
  std::unique_ptr<EVP_CIPHER_CTX, CtxFree> ctx(EVP_CIPHER_CTX_new());
  if (!ctx) throw ECryptError(OpenSSLError("Cannot create a cipher context"));
  if (EVP_CipherInit_ex(ctx.get(), EVP_des_ede3_cbc(), nullptr, key.data(), kIV, encrypt ? 1 : 0) != 1)
    throw ECryptError(OpenSSLError("Cannot initialise the DES cipher"));
  EVP_CIPHER_CTX_set_padding(ctx.get(), 0);
  // One spare block beyond the input leaves room for what the update and final calls write; out is
  // cut to n + m afterwards.
  std::string out(in.size() + kBlock, '\0');
  int n = 0, m = 0;
  if (EVP_CipherUpdate(ctx.get(), reinterpret_cast<unsigned char*>(out.data()), &n,
                       reinterpret_cast<const unsigned char*>(in.data()), static_cast<int>(in.size())) != 1 ||
      EVP_CipherFinal_ex(ctx.get(), reinterpret_cast<unsigned char*>(out.data()) + n, &m) != 1)
    throw ECryptError(OpenSSLError(encrypt ? "Enciphering failed" : "Deciphering failed"));
  out.resize(static_cast<std::size_t>(n + m));
  return out;
}

}  // namespace

TDESCrypt::TDESCrypt(const std::string& Password) { SetKey(Password); }

// Holds FCS so the wipe cannot overlap another method running on the same object.
TDESCrypt::~TDESCrypt() {
  TMutexLock lock(FCS);
  // The key must not outlive the object in freed memory.
  OPENSSL_cleanse(FKeyBytes.data(), FKeyBytes.size());
  OPENSSL_cleanse(FKey.data(), FKey.size());
}

std::string TDESCrypt::Key() const {
  TMutexLock lock(FCS);
  return FKey;
}

std::string TDESCrypt::LastError() const {
  TMutexLock lock(FCS);
  return FLastError;
}

void TDESCrypt::Fail(const std::exception& e, const char* method) {
  // Stores the exception's class, this object's class name, the method and the message as one
  // line.
  FLastError = ExceptionClassName(e) + " in " + ClassName() + "." + method + ": " + ExceptionMessage(e);
}

void TDESCrypt::SetKey(const std::string& Value) {
  TMutexLock lock(FCS);
  FLastError.clear();
  // The old bytes are wiped before the new value is checked, so a rejected value leaves FKeyBytes
  // empty and EncStr and DecStr fail until a valid key is set. An empty value leaves FKey
  // unchanged; a wrong-length one still replaces it.
  OPENSSL_cleanse(FKeyBytes.data(), FKeyBytes.size());
  FKeyBytes.clear();
  if (Value.empty()) {
    FLastError = "No value passed into SetKey";
    throw Exception(FLastError);
  }
  FKey = Value;
  try {
    std::string bytes = Utf8ToAnsi(Value);
    if (bytes.size() != 8 && bytes.size() != 16 && bytes.size() != 24)
      throw ECryptError("The key must be 8, 16 or 24 bytes long, not " + std::to_string(bytes.size()));
    std::vector<unsigned char> key(24);
    // Repeats the bytes to 24: eight bytes give K1,K1,K1 and sixteen give K1,K2,K1, as Run
    // expects.
    for (std::size_t i = 0; i < 24; ++i) key[i] = static_cast<unsigned char>(bytes[i % bytes.size()]);
    OPENSSL_cleanse(bytes.data(), bytes.size());
    FKeyBytes = std::move(key);
  } catch (const std::exception& e) {
    Fail(e, "SetKey");
    throw;
  }
}

std::string TDESCrypt::EncStr(const std::string& S) {
  TMutexLock lock(FCS);
  FLastError.clear();
  try {
    if (FKeyBytes.empty()) throw ECryptError("No usable key has been set");
    std::string plain = Utf8ToAnsi(S);
    // Blank padding up to a whole number of blocks; nothing when already aligned.
    plain.append((kBlock - plain.size() % kBlock) % kBlock, ' ');
    std::string cipher = Run(FKeyBytes, plain, true);
    return BufferToHex(cipher.data(), cipher.size());
  } catch (const std::exception& e) {
    Fail(e, "EncStr");
    throw;
  }
}

std::string TDESCrypt::DecStr(const std::string& S) {
  TMutexLock lock(FCS);
  FLastError.clear();
  try {
    if (FKeyBytes.empty()) throw ECryptError("No usable key has been set");
    // Surrounding blanks and line breaks are ignored; reported positions count from 1 at the first
    // non-blank character.
    std::size_t b = 0, e = S.size();
    while (b < e && IsBlankOrBreak(S[b])) ++b;
    while (e > b && IsBlankOrBreak(S[e - 1])) --e;
    for (std::size_t i = b; i < e; ++i)
      if (HexDigit(S[i]) < 0)
        throw ECryptError("The ciphertext is not hexadecimal text (at position " + std::to_string(i - b + 1) + ")");
    const std::size_t digits = e - b;
    if (digits % 2 != 0)
      throw ECryptError("The ciphertext has an odd number of hexadecimal digits (" + std::to_string(digits) + ")");
    std::string cipher;
    cipher.reserve(digits / 2);
    for (std::size_t i = b; i < e; i += 2) cipher += static_cast<char>(HexDigit(S[i]) * 16 + HexDigit(S[i + 1]));
    if (cipher.size() % kBlock != 0)
      throw ECryptError("The ciphertext is not a whole number of 8-byte blocks (" + std::to_string(cipher.size()) +
                        " bytes)");
    std::string plain = Run(FKeyBytes, cipher, false);
    std::size_t end = plain.find_last_not_of(' ');
    // Strips the padding blanks, and with them any blanks that ended the original text; all-blank
    // text gives an empty string.
    plain.resize(end == std::string::npos ? 0 : end + 1);
    return AnsiToUtf8(plain);
  } catch (const std::exception& ex) {
    Fail(ex, "DecStr");
    throw;
  }
}

}  // namespace norvo
