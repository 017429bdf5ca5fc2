/*
 * Converts between bytes and Base64 text through OpenSSL's EVP routines. Decoding first drops CR,
 * LF, blanks and tabs, then makes one update call and one final call on the rest. Encoding cuts
 * the bytes into 57-byte lines of 76 characters.
 */
#include "mail/base64_text.h"

#include <openssl/evp.h>

#include <memory>

#include "foundation/exception.h"

namespace norvo {

std::string DecodeBase64(const std::string& AText) {
  std::string text;
  for (char c : AText)
    if (c != '\r' && c != '\n' && c != ' ' && c != '\t') text += c;
  if (text.empty()) return "";
  std::unique_ptr<EVP_ENCODE_CTX, void (*)(EVP_ENCODE_CTX*)> ctx(EVP_ENCODE_CTX_new(), EVP_ENCODE_CTX_free);
  if (!ctx) throw std::bad_alloc();
  // This leaves room for three bytes per four characters plus some slack: 8 characters reserve 9
  // bytes.
  std::string out(text.size() / 4 * 3 + 3, '\0');
  int len = 0, tail = 0;
  EVP_DecodeInit(ctx.get());
  auto* dst = reinterpret_cast<unsigned char*>(out.data());
  // A length that is not a multiple of four is refused even when OpenSSL accepted the text.
  if (EVP_DecodeUpdate(ctx.get(), dst, &len, reinterpret_cast<const unsigned char*>(text.data()),
                       static_cast<int>(text.size())) < 0 ||
      EVP_DecodeFinal(ctx.get(), dst + len, &tail) < 0 || text.size() % 4 != 0)
    throw EConvertError("Invalid Base64 text");
  out.resize(static_cast<std::size_t>(len + tail));
  return out;
}

std::string EncodeBase64Lines(const std::string& ABytes) {
  std::string out;
  for (std::size_t pos = 0; pos < ABytes.size(); pos += 57) {
    const std::size_t n = std::min<std::size_t>(57, ABytes.size() - pos);
    unsigned char line[80];
    const int len = EVP_EncodeBlock(line, reinterpret_cast<const unsigned char*>(ABytes.data() + pos), static_cast<int>(n));
    out.append(reinterpret_cast<char*>(line), static_cast<std::size_t>(len));
    out += "\r\n";
  }
  return out;
}

}  // namespace norvo
