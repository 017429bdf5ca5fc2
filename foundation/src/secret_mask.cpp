#include "foundation/secret_mask.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <memory>
#include <optional>
#include <vector>

namespace norvo {

namespace {

// A part of the text to mask: [Begin, End).
struct TSpan {
  std::size_t Begin = 0;
  std::size_t End = 0;
};

bool IsAlnum(char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; }
bool IsWordChar(char c) { return IsAlnum(c) || c == '_'; }
bool IsSchemeChar(char c) { return IsAlnum(c) || c == '+' || c == '-' || c == '.'; }
bool IsLineEnd(char c) { return c == '\n' || c == '\r'; }
// Where a URL standing in a text ends (a password with one of these does not parse).
bool EndsUrl(char c) {
  return std::isspace(static_cast<unsigned char>(c)) != 0 || c == '"' || c == '\'' || c == '<' || c == '>';
}

bool SameTextAt(std::string_view AText, std::size_t APos, std::string_view AWord) {
  if (APos + AWord.size() > AText.size()) return false;
  for (std::size_t i = 0; i < AWord.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(AText[APos + i])) != AWord[i]) return false;
  }
  return true;
}

struct TCurlFree {
  void operator()(char* p) const { curl_free(p); }
};
using TCurlText = std::unique_ptr<char, TCurlFree>;

struct TUrlDelete {
  void operator()(CURLU* u) const { curl_url_cleanup(u); }
};

// The user part of a URL as libcurl reads it; nullopt when it does not parse.
struct TUserPart {
  std::string User;
  std::optional<std::string> Password;
};

std::optional<TUserPart> ParseUserPart(const std::string& AUrl) {
  std::unique_ptr<CURLU, TUrlDelete> url(curl_url());
  const unsigned flags = CURLU_NON_SUPPORT_SCHEME | CURLU_PATH_AS_IS;
  if (!url || curl_url_set(url.get(), CURLUPART_URL, AUrl.c_str(), flags) != CURLUE_OK) return std::nullopt;
  TUserPart out;
  char* raw = nullptr;
  if (curl_url_get(url.get(), CURLUPART_USER, &raw, 0) == CURLUE_OK) out.User = TCurlText(raw).get();
  raw = nullptr;
  if (curl_url_get(url.get(), CURLUPART_PASSWORD, &raw, 0) == CURLUE_OK) out.Password = TCurlText(raw).get();
  return out;
}

// How libcurl reads the URL AText[AStart, AEnd) whose "://" ends at AAuthority: Read when it
// reads it as it stands, with the span of its password when it has one.
struct TUrlReading {
  bool Read = false;
  std::optional<TSpan> Password;
};

TUrlReading ReadUrl(std::string_view AText, std::size_t AStart, std::size_t AAuthority, std::size_t AEnd) {
  const auto user = ParseUserPart(std::string(AText.substr(AStart, AEnd - AStart)));
  if (!user) return {};
  if (!user->Password || user->Password->empty()) {
    // "https://user:12/ss@host/" reads as the host "user" on port 12; with an "@" after the host
    // and port, what looks like a port may be the start of a password holding "/", "?" or "#".
    const std::size_t hostEnd = std::min(AText.find_first_of("/?#", AAuthority), AEnd);
    const std::string_view hostPart = AText.substr(AAuthority, hostEnd - AAuthority);
    const bool portOrPassword = hostPart.find('@') == std::string_view::npos &&
                                hostPart.find(':') != std::string_view::npos &&
                                AText.substr(hostEnd, AEnd - hostEnd).find('@') != std::string_view::npos;
    return {!portOrPassword, std::nullopt};
  }
  // libcurl keeps the user part as written, right after "://"; the login options some schemes
  // take (";AUTH=...") go with the password up to the "@".
  const std::size_t password = AAuthority + user->User.size() + 1;
  const std::size_t end = password + user->Password->size();
  const std::size_t at = end < AEnd ? AText.find('@', end) : std::string_view::npos;
  if (at >= AEnd || AText.substr(AAuthority, user->User.size()) != user->User || AText[password - 1] != ':' ||
      AText.substr(password, user->Password->size()) != *user->Password || (at != end && AText[end] != ';'))
    return {};
  return {true, TSpan{password, at}};
}

// The passwords of the URLs standing in the text.
std::vector<TSpan> UrlPasswords(std::string_view AText) {
  std::vector<TSpan> out;
  std::size_t from = 0;
  for (std::size_t sep = AText.find("://"); sep != std::string_view::npos; sep = AText.find("://", from)) {
    std::size_t start = sep;
    while (start > 0 && IsSchemeChar(AText[start - 1])) --start;
    const std::size_t authority = sep + 3;
    std::size_t lineEnd = authority;
    while (lineEnd < AText.size() && !IsLineEnd(AText[lineEnd])) ++lineEnd;
    std::size_t urlEnd = authority;
    while (urlEnd < lineEnd && !EndsUrl(AText[urlEnd])) ++urlEnd;
    from = authority;
    const TUrlReading reading = ReadUrl(AText, start, authority, urlEnd);
    if (reading.Read) {
      if (reading.Password) out.push_back(*reading.Password);
      from = std::max(urlEnd, authority);
      continue;
    }
    // Not a URL libcurl reads as it stands: what stands between "://" and the last "@" of the
    // line is the user part, and all of it after the user name's ":" may be the password.
    const std::size_t at = AText.substr(authority, lineEnd - authority).rfind('@');
    if (at == std::string_view::npos) {
      from = std::max(urlEnd, authority);
      continue;
    }
    const std::size_t last = authority + at;
    const std::size_t colon = AText.substr(authority, last - authority).find(':');
    const std::size_t begin = colon == std::string_view::npos ? authority : authority + colon + 1;
    if (begin < last) out.push_back({begin, last});
    from = last + 1;
  }
  return out;
}

// Whether the key ending before AKeyStart stands as a label: first on its line (after blanks), or
// right after a quote, a brace or a separator of settings (JSON, a query string, key=value lists).
bool StandsAsLabel(std::string_view AText, std::size_t AKeyStart) {
  std::size_t p = AKeyStart;
  while (p > 0 && (AText[p - 1] == ' ' || AText[p - 1] == '\t')) --p;
  if (p == 0 || IsLineEnd(AText[p - 1])) return true;
  const char before = AText[p - 1];
  return before == '"' || before == '\'' || before == '{' || before == ',' || before == ';' || before == '&' ||
         before == '?';
}

// The span of a value that starts at AFrom: a quoted value without its quotes; a braced ODBC
// value whole ("}}" standing for "}"); else up to the first of AStops or the line's end.
TSpan ValueAt(std::string_view AText, std::size_t AFrom, std::string_view AStops) {
  std::size_t begin = AFrom;
  std::size_t end = AFrom;
  if (AFrom < AText.size() && (AText[AFrom] == '"' || AText[AFrom] == '\'')) {
    begin = AFrom + 1;
    end = AText.find(AText[AFrom], begin);
    if (end == std::string_view::npos) end = AText.size();
  } else if (AFrom < AText.size() && AText[AFrom] == '{') {
    end = AFrom + 1;
    while (end < AText.size()) {
      if (AText[end] == '}') {
        if (end + 1 < AText.size() && AText[end + 1] == '}') {
          end += 2;
          continue;
        }
        ++end;
        break;
      }
      ++end;
    }
  } else {
    while (end < AText.size() && AStops.find(AText[end]) == std::string_view::npos && !IsLineEnd(AText[end])) ++end;
  }
  return {begin, end};
}

// The values of the password settings and labels standing in the text: a connection string's
// Password= and PWD=, the configuration's password attributes (ftppassword="..."), and a
// password label ("Password: ...", "password":"..." in JSON) where it stands as one.
std::vector<TSpan> PairPasswords(std::string_view AText) {
  std::vector<TSpan> out;
  for (std::size_t i = 0; i < AText.size(); ++i) {
    std::size_t keyEnd = 0;
    if (SameTextAt(AText, i, "password")) {
      keyEnd = i + 8;  // any key that ends so: Password, ftppassword, SMTPPassword
    } else if (SameTextAt(AText, i, "pwd") && (i == 0 || !IsWordChar(AText[i - 1]))) {
      keyEnd = i + 3;
    } else {
      continue;
    }
    if (keyEnd < AText.size() && IsWordChar(AText[keyEnd])) continue;
    std::size_t keyStart = i;
    while (keyStart > 0 && IsWordChar(AText[keyStart - 1])) --keyStart;
    std::size_t v = keyEnd;
    // a quoted key ("password": ...) closes before its separator
    const bool quotedKey = keyStart > 0 && v < AText.size() && (AText[v] == '"' || AText[v] == '\'') &&
                           AText[keyStart - 1] == AText[v];
    if (quotedKey) ++v;
    while (v < AText.size() && (AText[v] == ' ' || AText[v] == '\t')) ++v;
    if (v >= AText.size()) continue;
    const char separator = AText[v];
    if (separator == ':') {
      if (!StandsAsLabel(AText, quotedKey ? keyStart - 1 : keyStart)) continue;
    } else if (separator != '=') {
      continue;
    }
    ++v;
    while (v < AText.size() && (AText[v] == ' ' || AText[v] == '\t')) ++v;
    // a value after "=" ends at ";" (connection strings), an unquoted one of JSON at "," or "}",
    // a label's at the line's end
    const std::string_view stops = separator == '=' ? ";" : quotedKey ? ",}" : "";
    const TSpan value = ValueAt(AText, v, stops);
    if (value.Begin < value.End) out.push_back(value);
    i = value.End > i ? value.End - 1 : i;
  }
  return out;
}

// The argument of the FTP login command ("PASS secret") where a server or a log repeats it: the
// rest of the line, or up to the quote that closes a quoted command ("'PASS secret': ...").
std::vector<TSpan> LoginCommandPasswords(std::string_view AText) {
  std::vector<TSpan> out;
  for (std::size_t p = AText.find("PASS "); p != std::string_view::npos; p = AText.find("PASS ", p + 1)) {
    if (p > 0 && IsWordChar(AText[p - 1])) continue;
    const std::size_t begin = p + 5;
    std::size_t lineEnd = begin;
    while (lineEnd < AText.size() && !IsLineEnd(AText[lineEnd])) ++lineEnd;
    std::size_t end = lineEnd;
    if (p > 0 && (AText[p - 1] == '\'' || AText[p - 1] == '"')) {
      const std::size_t close = AText.substr(begin, lineEnd - begin).rfind(AText[p - 1]);
      if (close != std::string_view::npos) end = begin + close;
    }
    if (begin < end) out.push_back({begin, end});
  }
  return out;
}

// The credentials of an Authorization header ("Authorization: Basic dTpw"), after the scheme.
std::vector<TSpan> AuthorizationCredentials(std::string_view AText) {
  std::vector<TSpan> out;
  for (std::size_t i = 0; i + 13 <= AText.size(); ++i) {
    if (!SameTextAt(AText, i, "authorization")) continue;
    std::size_t v = i + 13;
    while (v < AText.size() && (AText[v] == ' ' || AText[v] == '\t')) ++v;
    if (v >= AText.size() || AText[v] != ':') continue;
    ++v;
    while (v < AText.size() && (AText[v] == ' ' || AText[v] == '\t')) ++v;
    std::size_t scheme = v;
    while (scheme < AText.size() && IsWordChar(AText[scheme])) ++scheme;
    std::size_t begin = scheme;
    while (begin < AText.size() && (AText[begin] == ' ' || AText[begin] == '\t')) ++begin;
    if (begin == scheme) begin = v;  // no scheme word: all of the value
    std::size_t end = begin;
    while (end < AText.size() && !IsLineEnd(AText[end])) ++end;
    if (begin < end) out.push_back({begin, end});
    i = end > i ? end - 1 : i;
  }
  return out;
}

// A password of this many characters or more is masked wherever a partner's text repeats it.
constexpr std::size_t kAnywhereLength = 8;

// A character that continues a word in a partner's text (see MaskPasswords).
bool JoinsWord(char c) { return IsWordChar(c) || static_cast<unsigned char>(c) >= 0x80; }

// True when the character at APos, beside one end of a password, makes it part of a longer word:
// a word character, or a dot with a word character beyond it (AStep: -1 before the dot, +1 after).
bool JoinsAt(std::string_view AText, std::size_t APos, int AStep) {
  if (APos >= AText.size()) return false;
  if (JoinsWord(AText[APos])) return true;
  if (AText[APos] != '.') return false;
  // At APos 0 going back, beyond wraps round to the largest size_t and so fails the test below.
  const std::size_t beyond = APos + AStep;
  return beyond < AText.size() && JoinsWord(AText[beyond]);
}

// Where APassword stands in AText (see MaskPasswords).
std::vector<TSpan> PasswordOccurrences(std::string_view AText, std::string_view APassword) {
  std::vector<TSpan> out;
  if (APassword.empty()) return out;
  const bool anywhere = APassword.size() >= kAnywhereLength;
  for (std::size_t at = AText.find(APassword); at != std::string_view::npos; at = AText.find(APassword, at + 1)) {
    const std::size_t end = at + APassword.size();
    const bool joinedBefore = JoinsWord(APassword.front()) && at > 0 && JoinsAt(AText, at - 1, -1);
    const bool joinedAfter = JoinsWord(APassword.back()) && JoinsAt(AText, end, +1);
    if (anywhere || (!joinedBefore && !joinedAfter)) out.push_back({at, end});
  }
  return out;
}

// AText with the spans masked; spans that overlap are masked as one.
std::string MaskSpans(std::string_view AText, std::vector<TSpan> spans) {
  std::sort(spans.begin(), spans.end(), [](const TSpan& a, const TSpan& b) { return a.Begin < b.Begin; });
  std::string out;
  out.reserve(AText.size());
  std::size_t done = 0;
  for (const TSpan& s : spans) {
    if (s.End <= done) continue;  // inside a part already masked
    if (s.Begin >= done) {
      out.append(AText.substr(done, s.Begin - done));
      out.append(PasswordMask);
    }
    done = s.End;
  }
  out.append(AText.substr(done));
  return out;
}

}  // namespace

std::string MaskSecrets(std::string_view AText) {
  std::vector<TSpan> spans = UrlPasswords(AText);
  for (const auto& s : PairPasswords(AText)) spans.push_back(s);
  for (const auto& s : LoginCommandPasswords(AText)) spans.push_back(s);
  for (const auto& s : AuthorizationCredentials(AText)) spans.push_back(s);
  return MaskSpans(AText, std::move(spans));
}

std::string MaskPasswords(std::string_view AText, const std::vector<std::string>& APasswords) {
  std::vector<TSpan> spans;
  for (const std::string& password : APasswords) {
    for (const auto& s : PasswordOccurrences(AText, password)) spans.push_back(s);
  }
  return MaskSpans(AText, std::move(spans));
}

std::string MaskPassword(std::string_view APassword) {
  return APassword.empty() ? std::string() : std::string(PasswordMask);
}

}  // namespace norvo
