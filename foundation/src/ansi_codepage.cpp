#include "foundation/ansi_codepage.h"

#include <iconv.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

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

}  // namespace norvo
