/*
 * Text helpers for the rest of the program: path joining, padding measured in UTF-8 characters,
 * ASCII-only case folding and comparison, one-line excerpts with control and invalid bytes
 * escaped, and conversions of Booleans, hex, numbers and driver names. Command-line switches are
 * searched in a stored argument list. When that list is unset, the arguments come from
 * /proc/self/cmdline; the stored list is the only shared state and is guarded by its mutex.
 */
#include "foundation/string_utils.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <limits>
#include <optional>

#include "foundation/ansi_codepage.h"
#include "foundation/mutex.h"

namespace norvo {

// ---- paths ----

std::string PathCombine(const std::vector<std::string>& parts) {
  // Puts exactly one '/' at each seam unless the left side already ends in one. {"a/", "/b", "c"}
  // gives "a/b/c", and an empty later part gives a trailing '/'.
  if (parts.empty()) return {};
  std::string result = parts[0];
  for (std::size_t i = 1; i < parts.size(); ++i) {
    std::string_view part = parts[i];
    if (!part.empty() && part.front() == '/') part.remove_prefix(1);
    if (result.empty() || result.back() != '/') result += '/';
    result += part;
  }
  return result;
}

std::string AddTrailingBackslash(const std::string& S) {
  // Appends '/', not a backslash; an empty text stays empty.
  if (S.empty() || S.back() == '/') return S;
  return S + '/';
}

// ---- fixed-width texts ----

namespace {
// Upper bound for the padding and repeating helpers; larger lengths throw ERangeError.
constexpr int kMaxPadLength = 65535;

// Lengths count UTF-8 characters. "héllo" is 6 bytes but 5 characters, so Len 7 adds 2 fill bytes.
// A longer text is cut after Len characters.
std::string PadImpl(const std::string& S, int Len, char Ch, bool left) {
  if (Len > kMaxPadLength) throw ERangeError("Range check error");
  std::size_t have = Utf8Length(S);
  std::size_t want = static_cast<std::size_t>(Len);
  if (want < have) return Utf8Left(S, want);
  std::string fill(want - have, Ch);
  return left ? fill + S : S + fill;
}
}  // namespace

std::string LPad(const std::string& S, int Len, char Ch) {
  // Every failure here, including the negative-length check and the range error, is rethrown as
  // ELPadException; RPad and Pad let them through unchanged.
  try {
    if (Len < 0) throw Exception("Invalid negative length passed in call to LPAD()");
    return PadImpl(S, Len, Ch, true);
  } catch (const std::exception& e) {
    throw ELPadException("Exception in LPad: " + ExceptionMessage(e));
  }
}

std::string RPad(const std::string& S, int Len, char Ch) {
  if (Len < 0) throw Exception("Invalid negative length passed in call to RPAD()");
  return PadImpl(S, Len, Ch, false);
}

std::string Pad(const std::string& S, int Len) {
  if (Len < 0) throw Exception("Invalid negative length passed in call to PAD()");
  return RPad(S, Len, ' ');
}

std::string RepeatChar(char Ch, int Count) {
  // Zero or negative counts give an empty text instead of an error.
  if (Count <= 0) return {};
  if (Count > kMaxPadLength) throw ERangeError("Range check error");
  return std::string(static_cast<std::size_t>(Count), Ch);
}

void ZeroFill(void* Buffer, std::size_t Count) {
  if (Buffer && Count) std::memset(Buffer, 0, Count);
}

// ---- character filters ----

std::string StripNonPrintable(const std::string& S) {
  // Keeps only ASCII letters, digits and the listed punctuation. Inner spaces and every byte of a
  // multi-byte UTF-8 character are dropped.
  std::string trimmed = Trim(S);
  std::string out;
  for (char c : trimmed) {
    unsigned char u = static_cast<unsigned char>(c);
    if ((u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') ||
        std::strchr("!&(),./:;\\", c) != nullptr) {
      // strchr also matches the terminating NUL when c is '\0', so that byte would otherwise pass
      // the filter.
      if (c != '\0') out += c;
    }
  }
  return out;
}

std::string Quoted(std::string_view S) {
  std::string out;
  out.reserve(S.size() + 2);
  out += '"';
  out += S;
  out += '"';
  return out;
}

std::string RemoveDoubleQuotes(const std::string& S) {
  std::string out;
  for (char c : S)
    if (c != '"') out += c;
  return out;
}

std::string RemoveQuoteEscapes(const std::string& S) {
  std::string out;
  for (std::size_t i = 0; i < S.size(); ++i) {
    // Drops only a backslash that stands before a quote, and keeps the quote itself: \"a\" becomes
    // "a". Other backslashes remain.
    if (S[i] == '\\' && i + 1 < S.size() && (S[i + 1] == '"' || S[i + 1] == '\'')) continue;
    out += S[i];
  }
  return out;
}

std::string UnescapeQuotes(const std::string& S) { return Trim(RemoveQuoteEscapes(S)); }

const char* StrScanChar(const char* P, char Ch) {
  // Unlike strchr, searching for '\0' gives nullptr, because the loop stops before the terminator.
  if (!P) return nullptr;
  for (; *P; ++P)
    if (*P == Ch) return P;
  return nullptr;
}

std::string CharArrayToText(const char* Bytes, int N) {
  if (!Bytes || N <= 0) return {};
  // Takes exactly N bytes, embedded NULs included, before converting from the ANSI code page.
  std::string raw(Bytes, static_cast<std::size_t>(N));
  return AnsiToUtf8(raw);
}

// ---- general text helpers ----

std::string Trim(std::string_view S) { return TrimRight(TrimLeft(S)); }

std::string TrimLeft(std::string_view S) {
  std::size_t i = 0;
  while (i < S.size() && static_cast<unsigned char>(S[i]) <= ' ') ++i;
  return std::string(S.substr(i));
}

std::string TrimRight(std::string_view S) {
  std::size_t n = S.size();
  while (n > 0 && static_cast<unsigned char>(S[n - 1]) <= ' ') --n;
  return std::string(S.substr(0, n));
}

std::string UpperCase(std::string_view S) {
  std::string out(S);
  // ASCII only; bytes of multi-byte UTF-8 characters pass through unchanged, and so does
  // SameText's comparison of them.
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

std::string LowerCase(std::string_view S) {
  std::string out(S);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

bool SameText(std::string_view A, std::string_view B) {
  return A.size() == B.size() && UpperCase(A) == UpperCase(B);
}

bool StartsText(std::string_view Prefix, std::string_view S) {
  return S.size() >= Prefix.size() && SameText(S.substr(0, Prefix.size()), Prefix);
}

bool EndsText(std::string_view Suffix, std::string_view S) {
  return S.size() >= Suffix.size() && SameText(S.substr(S.size() - Suffix.size()), Suffix);
}

std::string ReplaceAll(std::string S, std::string_view From, std::string_view To) {
  // An empty From would match everywhere, so the text is returned as it is.
  if (From.empty()) return S;
  std::size_t pos = 0;
  while ((pos = S.find(From, pos)) != std::string::npos) {
    S.replace(pos, From.size(), To);
    // The search resumes after the inserted text, so a To that contains From cannot loop: "aa"
    // with "a" to "aa" gives "aaaa".
    pos += To.size();
  }
  return S;
}

// Always yields at least one element. "" gives {""}, "a,,b" gives {"a", "", "b"}, and a trailing
// separator adds a trailing empty element.
std::vector<std::string> SplitString(std::string_view S, char Sep) {
  std::vector<std::string> out;
  std::size_t start = 0;
  for (;;) {
    std::size_t pos = S.find(Sep, start);
    if (pos == std::string_view::npos) {
      out.emplace_back(S.substr(start));
      return out;
    }
    out.emplace_back(S.substr(start, pos - start));
    start = pos + 1;
  }
}

std::size_t Utf8Length(std::string_view S) {
  std::size_t n = 0;
  for (char c : S)
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++n;
  return n;
}

std::string Utf8Left(std::string_view S, std::size_t Count) {
  std::size_t seen = 0;
  for (std::size_t i = 0; i < S.size(); ++i) {
    if ((static_cast<unsigned char>(S[i]) & 0xC0) != 0x80) {
      // Cuts just before the lead byte of character Count + 1; a Count at or above the length
      // returns the whole text.
      if (seen == Count) return std::string(S.substr(0, i));
      ++seen;
    }
  }
  return std::string(S);
}

namespace {

// The length of the UTF-8 character that starts at S[i], or 0 when the bytes there are no UTF-8
// (a stray continuation byte, an overlong form, a surrogate, a cut-off sequence).
std::size_t Utf8CharLength(std::string_view S, std::size_t i) {
  // Past the end, at gives 0, which is no continuation byte, so a cut-off sequence yields 0.
  const auto at = [&](std::size_t k) { return i + k < S.size() ? static_cast<unsigned char>(S[i + k]) : 0u; };
  const unsigned lead = at(0);
  const auto follows = [&](std::size_t k) { return (at(k) & 0xC0) == 0x80; };
  if (lead < 0x80) return 1;
  // 0xC0 and 0xC1 would only start overlong forms, and 0x80 to 0xBF are stray continuation bytes;
  // all of them fall through to 0.
  if (lead >= 0xC2 && lead <= 0xDF) return follows(1) ? 2 : 0;
  if (lead >= 0xE0 && lead <= 0xEF) {
    const unsigned second = at(1);
    // E0 followed by less than A0 is overlong; ED followed by more than 9F would encode a
    // surrogate.
    if ((lead == 0xE0 && second < 0xA0) || (lead == 0xED && second > 0x9F)) return 0;
    return follows(1) && follows(2) ? 3 : 0;
  }
  if (lead >= 0xF0 && lead <= 0xF4) {
    const unsigned second = at(1);
    // F0 followed by less than 90 is overlong; F4 followed by more than 8F goes beyond U+10FFFF.
    if ((lead == 0xF0 && second < 0x90) || (lead == 0xF4 && second > 0x8F)) return 0;
    return follows(1) && follows(2) && follows(3) ? 4 : 0;
  }
  return 0;
}

// The bytes S[AAt, AAt + ALength) written as "\xNN" each.
std::string HexEscaped(std::string_view S, std::size_t AAt, std::size_t ALength) {
  std::string out;
  for (std::size_t k = AAt; k < AAt + ALength; ++k) out += "\\x" + ByteToHex(static_cast<unsigned char>(S[k]));
  return out;
}

// OneLineExcerpt, or with AExact ExactOneLineExcerpt.
std::string Excerpt(std::string_view S, std::size_t AMaxBytes, bool AExact) {
  // In the plain mode, runs of whitespace, NEL and U+2028/U+2029 collapse into one blank, written
  // only between two pieces, so leading and trailing blanks vanish. Other control or invalid bytes
  // are escaped. The exact mode collapses nothing and escapes whitespace as well.
  std::string out;
  out.reserve(std::min(S.size(), AMaxBytes) + 32);
  bool blank = false;  // a blank is due before the next character
  std::size_t i = 0;
  while (i < S.size()) {
    const unsigned char c = static_cast<unsigned char>(S[i]);
    std::size_t length = Utf8CharLength(S, i);
    // U+0080 to U+009F are encoded as C2 80 to C2 9F.
    const bool c1 = length == 2 && c == 0xC2 && static_cast<unsigned char>(S[i + 1]) <= 0x9F;
    const bool separator = length == 3 && S.substr(i, 2) == "\xE2\x80" &&
                           (static_cast<unsigned char>(S[i + 2]) == 0xA8 || static_cast<unsigned char>(S[i + 2]) == 0xA9);
    std::string piece;
    if (AExact) {
      const bool shown = c < 0x20 || c == 0x7F || length == 0 || c1 || separator;
      // An invalid byte is escaped alone and the scan resumes at the next byte, which may still
      // start a valid character.
      if (length == 0) length = 1;
      piece = shown ? HexEscaped(S, i, length) : std::string(S.substr(i, length));
    } else if (c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f') {
      blank = true;
    } else if (c < 0x20 || c == 0x7F || length == 0) {
      piece = HexEscaped(S, i, 1);
      length = 1;
    } else if (c1) {
      // A C1 control character; NEL (U+0085) is a line break.
      if (static_cast<unsigned char>(S[i + 1]) == 0x85) {
        blank = true;
      } else {
        piece = HexEscaped(S, i, 2);
      }
    } else if (separator) {
      blank = true;  // U+2028 and U+2029 separate lines
    } else {
      piece.assign(S.substr(i, length));
    }
    if (!piece.empty()) {
      const bool gap = blank && !out.empty();
      // A piece is never split: it fits whole, or the marker is appended and the text ends, so the
      // result can exceed AMaxBytes by the marker. With a limit of 5, "hello world" gives "hello
      // [cut: 11 bytes in all]".
      if (out.size() + (gap ? 1 : 0) + piece.size() > AMaxBytes) {
        out += " [cut: " + std::to_string(S.size()) + " bytes in all]";
        return out;
      }
      if (gap) out += ' ';
      blank = false;
      out += piece;
    }
    i += length;
  }
  return out;
}

}  // namespace

std::string OneLineExcerpt(std::string_view S, std::size_t AMaxBytes) { return Excerpt(S, AMaxBytes, false); }

std::string ExactOneLineExcerpt(std::string_view S, std::size_t AMaxBytes) { return Excerpt(S, AMaxBytes, true); }

// ---- Booleans ----

std::string BoolToText(bool B) { return B ? "True" : "False"; }

std::string BoolToText(bool B, bool UseBoolStrs) {
  if (UseBoolStrs) return BoolToText(B);
  // Without UseBoolStrs the values are the numeric texts "-1" and "0".
  return B ? "-1" : "0";
}

bool StrToBoolean(const std::string& S) {
  // After trimming and upper-casing, "-1" or any text starting with 1, T or Y is true, so "10",
  // "yes" and "true" all are. "0", "no", "-5" and an empty text are false.
  std::string t = UpperCase(Trim(S));
  if (t.empty()) return false;
  if (t == "-1") return true;
  return t[0] == '1' || t[0] == 'T' || t[0] == 'Y';
}

bool StrToBooleanDef(const std::string& S, bool Default) {
  try {
    return StrToBoolean(S);
  } catch (...) {
    // Not a Boolean text: the caller's default.
    return Default;
  }
}

std::string IfThenStr(bool Flag, const std::string& A, const std::string& B) { return Flag ? A : B; }

// ---- hexadecimal ----

namespace {
const char kHex[] = "0123456789ABCDEF";
}

// Uppercase digits, high nibble first. WordToHex and DWordToHex put the most significant byte
// first, so 0x1A2B gives "1A2B".
std::string ByteToHex(std::uint8_t B) { return {kHex[B >> 4], kHex[B & 0x0F]}; }
std::string WordToHex(std::uint16_t W) {
  return ByteToHex(static_cast<std::uint8_t>(W >> 8)) + ByteToHex(static_cast<std::uint8_t>(W));
}
std::string DWordToHex(std::uint32_t D) {
  return WordToHex(static_cast<std::uint16_t>(D >> 16)) + WordToHex(static_cast<std::uint16_t>(D));
}
// Two digits per byte, in memory order, with no separators.
std::string BufferToHex(const void* Buffer, std::size_t Len) {
  std::string out;
  const auto* p = static_cast<const std::uint8_t*>(Buffer);
  for (std::size_t i = 0; i < Len; ++i) out += ByteToHex(p[i]);
  return out;
}

// ---- numbers ----

bool TryStrToInt64(std::string_view S, std::int64_t& Value) {
  // Trims, takes one optional sign, then parses the magnitude as unsigned. That way
  // "-9223372036854775808" fits, and a second sign fails. Value is left untouched on failure.
  std::string t = Trim(S);
  std::string_view v = t;
  bool negative = false;
  if (!v.empty() && (v[0] == '+' || v[0] == '-')) {
    negative = v[0] == '-';
    v.remove_prefix(1);
  }
  if (v.empty()) return false;
  std::uint64_t magnitude = 0;
  auto [ptr, ec] = std::from_chars(v.data(), v.data() + v.size(), magnitude);
  if (ec != std::errc() || ptr != v.data() + v.size()) return false;
  const std::uint64_t limit = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  if (negative) {
    if (magnitude > limit + 1) return false;
    // Negating limit + 1 as a signed value would overflow, so that one case is set to the minimum
    // directly.
    Value = magnitude == limit + 1 ? std::numeric_limits<std::int64_t>::min()
                                   : -static_cast<std::int64_t>(magnitude);
  } else {
    if (magnitude > limit) return false;
    Value = static_cast<std::int64_t>(magnitude);
  }
  return true;
}

bool TryStrToInt(std::string_view S, int& Value) {
  std::int64_t v = 0;
  if (!TryStrToInt64(S, v)) return false;
  if (v < std::numeric_limits<int>::min() || v > std::numeric_limits<int>::max()) return false;
  Value = static_cast<int>(v);
  return true;
}

int StrToIntDef(std::string_view S, int Default) {
  int v = 0;
  return TryStrToInt(S, v) ? v : Default;
}

std::int64_t StrToInt64Def(std::string_view S, std::int64_t Default) {
  std::int64_t v = 0;
  return TryStrToInt64(S, v) ? v : Default;
}

int StrToInt(std::string_view S) {
  int v = 0;
  if (!TryStrToInt(S, v)) throw EConvertError("'" + std::string(S) + "' is not a valid integer value");
  return v;
}

bool TryStrToFloat(std::string_view S, double& Value) {
  std::string t = Trim(S);
  if (t.empty()) return false;
  // One decimal separator, "." or ","; digits required on at least one side.
  std::size_t separators = 0;
  for (char& c : t) {
    // A comma counts as the decimal point: "1,5" reads as 1.5, while "1,000.5" has two separators
    // and fails.
    if (c == ',') c = '.';
    if (c == '.') ++separators;
  }
  if (separators > 1) return false;
  std::string_view v = t;
  // from_chars accepts a leading '-' but not a '+', so only the '+' is removed here.
  if (v[0] == '+') v.remove_prefix(1);
  if (v.empty()) return false;
  // from_chars accepts "inf" and "nan": only digits, sign, separator and exponent are numbers here.
  for (char c : v)
    if (!((c >= '0' && c <= '9') || c == '.' || c == 'e' || c == 'E' || c == '-' || c == '+')) return false;
  double d = 0;
  auto [ptr, ec] = std::from_chars(v.data(), v.data() + v.size(), d);
  // The filter above lets signs through anywhere; a misplaced one stops from_chars early, and the
  // end-pointer check rejects the text.
  if (ec != std::errc() || ptr != v.data() + v.size()) return false;
  Value = d;
  return true;
}

double StrToFloatDef(std::string_view S, double Default) {
  double v = 0;
  return TryStrToFloat(S, v) ? v : Default;
}

double StrToFloat(std::string_view S) {
  double v = 0;
  if (!TryStrToFloat(S, v))
    throw EConvertError("'" + std::string(S) + "' is not a valid floating point value");
  return v;
}

std::string FloatToStr(double Value) {
  if (std::isnan(Value)) return "NAN";
  if (std::isinf(Value)) return Value > 0 ? "INF" : "-INF";
  char buf[64];
  // Shortest text of up to 15 significant digits that reads back the same at that precision.
  auto res = std::to_chars(buf, buf + sizeof buf, Value, std::chars_format::general, 15);
  std::string s(buf, res.ptr);
  // to_chars general keeps trailing zeros out already; use fixed notation for ordinary magnitudes.
  if (s.find('e') != std::string::npos && std::fabs(Value) >= 1e-5 && std::fabs(Value) < 1e15) {
    // As many decimals as keep 15 significant digits (a value below 1e-4 needs more than 15).
    const int decimals = 14 - static_cast<int>(std::floor(std::log10(std::fabs(Value))));
    res = std::to_chars(buf, buf + sizeof buf, Value, std::chars_format::fixed, std::max(decimals, 0));
    s.assign(buf, res.ptr);
    // Zeros are trimmed only after a decimal point, so the zeros of an integer text stay.
    if (s.find('.') != std::string::npos) {
      while (s.back() == '0') s.pop_back();
      if (s.back() == '.') s.pop_back();
    }
  }
  return s;
}

std::string FloatToStrF(double Value, int Decimals) {
  char buf[512];
  // Negative decimals count as 0. When 512 bytes cannot hold the fixed text, FloatToStr's form is
  // used instead.
  if (Decimals < 0) Decimals = 0;
  auto res = std::to_chars(buf, buf + sizeof buf, Value, std::chars_format::fixed, Decimals);
  if (res.ec != std::errc()) return FloatToStr(Value);
  return std::string(buf, res.ptr);
}

// ---- database driver ----

TSQLDatabaseDriver StrToDatabaseDriver(const std::string& S) {
  // The index in this table becomes the enumerator, so the order must match TSQLDatabaseDriver's.
  // An unknown or empty name gives ddNone; matching is trimmed and case-insensitive.
  static const char* const kNames[] = {"DDNONE",     "DDMSSQL7",  "DDMYSQL",    "DDMYSQL5",
                                       "DDPERVASIVE7", "DDMSACCESS", "DDMSEXCEL", "DDINFORMIX",
                                       "DDORACLE",   "DDSQLBASE", "DDPOSTGRESQL"};
  std::string t = UpperCase(Trim(S));
  for (std::size_t i = 0; i < std::size(kNames); ++i)
    if (t == kNames[i]) return static_cast<TSQLDatabaseDriver>(i);
  return TSQLDatabaseDriver::ddNone;
}

// ---- command line ----

namespace {
TMutex g_args_mutex;
// When set, this list replaces the process's own arguments for every switch lookup.
std::optional<std::vector<std::string>> g_args GUARDED_BY(g_args_mutex);

// /proc/self/cmdline holds NUL-terminated arguments, so no empty entry follows the last one. The
// program name is dropped to match SetCommandLineArgs(argc, argv). An unreadable file gives an
// empty list.
std::vector<std::string> ReadProcCmdline() {
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<std::string> args;
  std::size_t start = 0;
  while (start < all.size()) {
    std::size_t end = all.find('\0', start);
    if (end == std::string::npos) end = all.size();
    args.push_back(all.substr(start, end - start));
    start = end + 1;
  }
  if (!args.empty()) args.erase(args.begin());
  return args;
}
}  // namespace

std::vector<std::string> CommandLineArgs() {
  TMutexLock lock(g_args_mutex);
  if (g_args) return *g_args;
  return ReadProcCmdline();
}

void SetCommandLineArgs(const std::vector<std::string>& Args) {
  TMutexLock lock(g_args_mutex);
  g_args = Args;
}

void SetCommandLineArgs(int argc, char** argv) {
  std::vector<std::string> args;
  // Null entries in argv become empty arguments.
  for (int i = 1; i < argc; ++i) args.emplace_back(argv[i] ? argv[i] : "");
  SetCommandLineArgs(args);
}

void ClearCommandLineArgs() {
  TMutexLock lock(g_args_mutex);
  g_args.reset();
}

bool GetCmdLineSwitchValue(const std::string& ASwitch, const std::string& SwitchChars, bool IgnoreCase,
                           std::string& Value, const std::vector<std::string>& Args) {
  // Matches "<switch char><name>:value" or "=value"; the first match wins. With SwitchChars "-/",
  // "-port=80" gives name "port" and value "80". An empty SwitchChars accepts any first character,
  // but still skips it.
  Value.clear();
  for (const std::string& arg : Args) {
    if (arg.empty()) continue;
    if (!SwitchChars.empty() && SwitchChars.find(arg[0]) == std::string::npos) continue;
    std::size_t sep = arg.find_first_of(":=", 1);
    // An empty value, as in "-port=", is no match, and the search goes on to later arguments.
    if (sep == std::string::npos || sep + 1 >= arg.size()) continue;
    std::string name = arg.substr(1, sep - 1);
    if (IgnoreCase ? !SameText(name, ASwitch) : name != ASwitch) continue;
    Value = arg.substr(sep + 1);
    return true;
  }
  return false;
}

bool GetCmdLineSwitchValue(const std::string& ASwitch, const std::string& SwitchChars, bool IgnoreCase,
                           std::string& Value) {
  return GetCmdLineSwitchValue(ASwitch, SwitchChars, IgnoreCase, Value, CommandLineArgs());
}

bool FindCmdLineSwitch(const std::string& ASwitch, const std::string& SwitchChars, bool IgnoreCase,
                       bool AllowBare, const std::vector<std::string>& Args) {
  auto same = [&](const std::string& a) { return IgnoreCase ? SameText(a, ASwitch) : a == ASwitch; };
  for (const std::string& arg : Args) {
    if (arg.empty()) continue;
    // The whole rest of the argument must equal the name, so "-port=80" does not count as "port".
    // With an empty SwitchChars only bare arguments can match.
    if (SwitchChars.find(arg[0]) != std::string::npos && same(arg.substr(1))) return true;
    if (AllowBare && same(arg)) return true;
  }
  return false;
}

bool FindCmdLineSwitch(const std::string& ASwitch, const std::string& SwitchChars, bool IgnoreCase,
                       bool AllowBare) {
  return FindCmdLineSwitch(ASwitch, SwitchChars, IgnoreCase, AllowBare, CommandLineArgs());
}

}  // namespace norvo
