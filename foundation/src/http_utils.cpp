#include "foundation/http_utils.h"

namespace norvo {

namespace {

void RemoveAll(std::string& text, const std::string& what) {
  std::string out;
  out.reserve(text.size());
  std::size_t pos = 0;
  for (;;) {
    const std::size_t hit = text.find(what, pos);
    if (hit == std::string::npos) break;
    out.append(text, pos, hit - pos);
    pos = hit + what.size();
  }
  out.append(text, pos, std::string::npos);
  text.swap(out);
}

}  // namespace

std::string SanitizeRequestValue(const std::string& S) {
  std::string result = S;
  for (const char* what : {"--", ";", "\"", "\\", "\t", "\r", "\n"}) RemoveAll(result, what);
  return result;
}

std::string SanitizeSQLLiteral(const std::string& S) {
  const std::string clean = SanitizeRequestValue(S);
  std::string out;
  out.reserve(clean.size() + 4);
  for (char c : clean) {
    out += c;
    if (c == '\'') out += '\'';
  }
  return out;
}

bool IsSQLNumber(const std::string& S) {
  std::size_t i = 0;
  if (i < S.size() && (S[i] == '-' || S[i] == '+')) ++i;
  std::size_t digits = 0;
  while (i < S.size() && S[i] >= '0' && S[i] <= '9') ++i, ++digits;
  if (digits == 0) return false;
  if (i < S.size() && S[i] == '.') {
    ++i;
    std::size_t fraction = 0;
    while (i < S.size() && S[i] >= '0' && S[i] <= '9') ++i, ++fraction;
    if (fraction == 0) return false;
  }
  return i == S.size();
}

}  // namespace norvo
