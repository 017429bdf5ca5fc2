#include "foundation/ansi_codepage.h"

#include <iconv.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <unordered_map>
#include <vector>

#include "foundation/mutex.h"
#include "foundation/registry.h"
#include "foundation/string_utils.h"

namespace norvo {

namespace {

TMutex g_cp_mutex;
std::string g_code_page GUARDED_BY(g_cp_mutex);  // empty: not chosen yet

const char kDefaultCodePage[] = "WINDOWS-1252";

// A character the target lacks may be written as its transliteration (from UTF-8), unless that
// brings in a character with a meaning of its own in the files written: markup, quotes or the
// escape character. "≤" would otherwise become "<=" after the text was escaped for XML.
std::string Transliterated(iconv_t ATranslit, const char* AChar, std::size_t ALength) {
  iconv(ATranslit, nullptr, nullptr, nullptr, nullptr);
  char buf[64];
  char* in = const_cast<char*>(AChar);
  std::size_t inLeft = ALength;
  char* o = buf;
  std::size_t oLeft = sizeof buf;
  if (iconv(ATranslit, &in, &inLeft, &o, &oLeft) == static_cast<std::size_t>(-1) || inLeft != 0) return {};
  if (iconv(ATranslit, nullptr, nullptr, &o, &oLeft) == static_cast<std::size_t>(-1)) return {};
  std::string text(buf, static_cast<std::size_t>(o - buf));
  if (text.find_first_of("<>&\"'\\") != std::string::npos) return {};
  return text;
}

// Converts with iconv, appending to out; Replacement is written in the target charset for every
// input sequence that cannot be converted (invalid in the source, or absent in the target, unless
// ATranslit gives it a transliteration), and the input skips ahead by one character.
void ConvertInto(std::string& out, std::string_view text, const std::string& from, const std::string& to,
                 const std::string& replacement, bool fromUtf8, bool ATranslit = false) {
  if (text.empty()) return;
  if (IsAscii(text)) {
    out.append(text);
    return;
  }
  iconv_t cd = iconv_open(to.c_str(), from.c_str());
  if (cd == reinterpret_cast<iconv_t>(-1)) {
    // Unknown charset: pass the bytes through rather than lose the text.
    out.append(text);
    return;
  }
  iconv_t translit = reinterpret_cast<iconv_t>(-1);
  out.reserve(out.size() + text.size() + text.size() / 4);
  char buf[4096];
  char* in = const_cast<char*>(text.data());
  std::size_t inLeft = text.size();
  while (inLeft > 0) {
    char* o = buf;
    std::size_t oLeft = sizeof buf;
    std::size_t rc = iconv(cd, &in, &inLeft, &o, &oLeft);
    out.append(buf, static_cast<std::size_t>(o - buf));
    if (rc != static_cast<std::size_t>(-1)) continue;
    if (errno == E2BIG) continue;
    // EILSEQ or EINVAL: replace one character and go on.
    std::size_t skip = 1;
    if (fromUtf8) {
      unsigned char lead = static_cast<unsigned char>(*in);
      std::size_t len = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
      // Skip the whole character only when its continuation bytes are really there.
      std::size_t ok = 1;
      while (ok < len && ok < inLeft && (static_cast<unsigned char>(in[ok]) & 0xC0) == 0x80) ++ok;
      skip = ok == len ? len : 1;
    }
    if (skip > inLeft) skip = inLeft;
    std::string written;
    if (ATranslit && errno == EILSEQ && skip > 1) {
      if (translit == reinterpret_cast<iconv_t>(-1)) translit = iconv_open((to + "//TRANSLIT").c_str(), from.c_str());
      if (translit != reinterpret_cast<iconv_t>(-1)) written = Transliterated(translit, in, skip);
    }
    out += written.empty() ? replacement : written;
    in += skip;
    inLeft -= skip;
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
  }
  // Flush any shift state.
  char* o = buf;
  std::size_t oLeft = sizeof buf;
  iconv(cd, nullptr, nullptr, &o, &oLeft);
  out.append(buf, static_cast<std::size_t>(o - buf));
  iconv_close(cd);
  if (translit != reinterpret_cast<iconv_t>(-1)) iconv_close(translit);
}

std::string Convert(const std::string& text, const std::string& from, const std::string& to,
                    const std::string& replacement, bool fromUtf8, bool ATranslit = false) {
  if (IsAscii(text)) return text;
  std::string out;
  ConvertInto(out, text, from, to, replacement, fromUtf8, ATranslit);
  return out;
}

const char kReplacementCharacter[] = "\xEF\xBF\xBD";  // U+FFFD

// What each byte of a single-byte charset reads as (one character, in UTF-8), and the byte each
// such character is written as.
struct TByteTable {
  std::array<std::string, 256> Text;
  std::unordered_map<std::string, unsigned char> Byte;
  bool AsciiSame = true;  // the bytes 0x00 to 0x7F read as ASCII
};

std::string Utf8Of(char32_t ACode) {
  std::string text;
  if (ACode < 0x80) {
    text += static_cast<char>(ACode);
  } else if (ACode < 0x800) {
    text += static_cast<char>(0xC0 | (ACode >> 6));
    text += static_cast<char>(0x80 | (ACode & 0x3F));
  } else {
    text += static_cast<char>(0xE0 | (ACode >> 12));
    text += static_cast<char>(0x80 | ((ACode >> 6) & 0x3F));
    text += static_cast<char>(0x80 | (ACode & 0x3F));
  }
  return text;
}

// The table of ACharset; null when iconv does not know the charset or a character of it may take
// more than one byte.
std::shared_ptr<const TByteTable> BuildByteTable(const std::string& ACharset) {
  iconv_t cd = iconv_open("UTF-8", ACharset.c_str());
  if (cd == reinterpret_cast<iconv_t>(-1)) return nullptr;
  auto table = std::make_shared<TByteTable>();
  std::vector<int> undefined;
  bool single = true;
  for (int b = 0; b < 256 && single; ++b) {
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    char byte = static_cast<char>(b);
    char* in = &byte;
    std::size_t inLeft = 1;
    char buf[32];
    char* o = buf;
    std::size_t oLeft = sizeof buf;
    if (iconv(cd, &in, &inLeft, &o, &oLeft) == static_cast<std::size_t>(-1)) {
      // EINVAL: the byte begins a longer character.
      if (errno == EILSEQ)
        undefined.push_back(b);
      else
        single = false;
      continue;
    }
    iconv(cd, nullptr, nullptr, &o, &oLeft);
    std::string text(buf, static_cast<std::size_t>(o - buf));
    if (Utf8Length(text) != 1) single = false;
    if (b < 0x80 && text != std::string(1, byte)) table->AsciiSame = false;
    table->Text[static_cast<std::size_t>(b)] = text;
  }
  iconv_close(cd);
  if (!single) return nullptr;
  for (int b = 0; b < 256; ++b) {
    const std::string& text = table->Text[static_cast<std::size_t>(b)];
    if (!text.empty()) table->Byte.emplace(text, static_cast<unsigned char>(b));
  }
  for (int b : undefined) {
    if (b < 0x80) table->AsciiSame = false;
    for (const char32_t code : {static_cast<char32_t>(b), static_cast<char32_t>(0xF700 + b)}) {
      const std::string text = Utf8Of(code);
      if (table->Byte.emplace(text, static_cast<unsigned char>(b)).second) {
        table->Text[static_cast<std::size_t>(b)] = text;
        break;
      }
    }
  }
  return table;
}

TMutex g_tables_mutex;
std::map<std::string, std::shared_ptr<const TByteTable>> g_tables GUARDED_BY(g_tables_mutex);

std::shared_ptr<const TByteTable> ByteTableOf(const std::string& ACharset) {
  TMutexLock lock(g_tables_mutex);
  const auto it = g_tables.find(ACharset);
  if (it != g_tables.end()) return it->second;
  return g_tables[ACharset] = BuildByteTable(ACharset);
}

// UTF-8 to ACharset through iconv, without transliteration or replacement.
std::optional<std::string> ConvertExactly(std::string_view AText, const std::string& ACharset) {
  iconv_t cd = iconv_open(ACharset.c_str(), "UTF-8");
  if (cd == reinterpret_cast<iconv_t>(-1)) return std::nullopt;
  std::string out;
  out.reserve(AText.size() + AText.size() / 4);
  char buf[4096];
  char* in = const_cast<char*>(AText.data());
  std::size_t inLeft = AText.size();
  bool whole = true;
  for (bool flushed = false; whole && !flushed;) {
    char* o = buf;
    std::size_t oLeft = sizeof buf;
    std::size_t rc;
    if (inLeft > 0) {
      rc = iconv(cd, &in, &inLeft, &o, &oLeft);
    } else {
      rc = iconv(cd, nullptr, nullptr, &o, &oLeft);
      flushed = rc != static_cast<std::size_t>(-1);
    }
    out.append(buf, static_cast<std::size_t>(o - buf));
    if (rc == static_cast<std::size_t>(-1) && errno != E2BIG) whole = false;
  }
  iconv_close(cd);
  if (!whole) return std::nullopt;
  return out;
}

}  // namespace

bool IsAscii(std::string_view Text) {
  const char* p = Text.data();
  const char* end = p + Text.size();
  // eight bytes at a time
  for (; end - p >= 8; p += 8) {
    std::uint64_t word;
    std::memcpy(&word, p, 8);
    if (word & 0x8080808080808080ULL) return false;
  }
  for (; p < end; ++p)
    if (static_cast<unsigned char>(*p) >= 0x80) return false;
  return true;
}

std::string AnsiCodePage() {
  TMutexLock lock(g_cp_mutex);
  if (g_code_page.empty()) {
    std::string setting = ReadSettingString("AnsiCodePage", kDefaultCodePage);
    g_code_page = setting.empty() ? kDefaultCodePage : setting;
  }
  return g_code_page;
}

void SetAnsiCodePage(const std::string& Charset) {
  TMutexLock lock(g_cp_mutex);
  g_code_page = Charset;
}

void ResetAnsiCodePage() {
  TMutexLock lock(g_cp_mutex);
  g_code_page.clear();
}

std::string AnsiXmlDeclaration() {
  const std::string name = LowerCase(AnsiCodePage());
  if (name == "utf-8" || name == "utf8") return std::string();
  return "<?xml version=\"1.0\" encoding=\"" + name + "\"?>";
}

std::string Utf8ToCharset(const std::string& Text, const std::string& Charset) {
  return Convert(Text, "UTF-8", Charset, "?", true, true);
}

std::string CharsetToUtf8(const std::string& Text, const std::string& Charset) {
  return Convert(Text, Charset, "UTF-8", "\xEF\xBF\xBD", false);
}

std::string Utf8ToAnsi(const std::string& Text) { return Utf8ToCharset(Text, AnsiCodePage()); }

void AppendUtf8ToAnsi(std::string& Out, std::string_view Text) {
  ConvertInto(Out, Text, "UTF-8", AnsiCodePage(), "?", true, true);
}

std::string AnsiToUtf8(const std::string& Text) { return CharsetToUtf8(Text, AnsiCodePage()); }

std::string CharsetToUtf8Lossless(std::string_view Bytes, const std::string& Charset) {
  const auto table = ByteTableOf(Charset);
  if (!table) return CharsetToUtf8(std::string(Bytes), Charset);
  if (table->AsciiSame && IsAscii(Bytes)) return std::string(Bytes);
  std::string out;
  out.reserve(Bytes.size() + Bytes.size() / 4);
  for (const char c : Bytes) {
    const std::string& text = table->Text[static_cast<unsigned char>(c)];
    out += text.empty() ? kReplacementCharacter : text;
  }
  return out;
}

std::optional<std::string> Utf8ToCharsetLossless(std::string_view Text, const std::string& Charset) {
  const auto table = ByteTableOf(Charset);
  if (!table) return ConvertExactly(Text, Charset);
  if (table->AsciiSame && IsAscii(Text)) return std::string(Text);
  std::string out;
  out.reserve(Text.size());
  for (std::size_t i = 0; i < Text.size();) {
    const unsigned char lead = static_cast<unsigned char>(Text[i]);
    const std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
    if (i + length > Text.size()) return std::nullopt;
    const auto it = table->Byte.find(std::string(Text.substr(i, length)));
    if (it == table->Byte.end()) return std::nullopt;
    out += static_cast<char>(it->second);
    i += length;
  }
  return out;
}

}  // namespace norvo
