/*
 * Strips listed character sequences from request values, doubles single quotes for SQL literals
 * and checks plain decimal number text.
 */
#include "foundation/http_utils.h"

#include <utility>

#include "foundation/string_utils.h"

namespace norvo {

std::string SanitizeRequestValue(const std::string& S) {
  std::string result = S;
  // Each sequence is removed in turn over the whole string.
  for (const char* what : {"--", ";", "\"", "\\", "\t", "\r", "\n"}) result = ReplaceAll(std::move(result), what, "");
  return result;
}

std::string SanitizeSQLLiteral(const std::string& S) {
  return ReplaceAll(SanitizeRequestValue(S), "'", "''");
}

// Accepts an optional sign, digits, then optionally a dot and digits: "+12.5" passes, while "12.",
// ".5" and "1e3" fail.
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
