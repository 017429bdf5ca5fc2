/*
 * Decides which result column names keep their case, as Oracle does. The constructor scans the
 * statement once and records each double-quoted name that lies outside string literals and
 * comments. Name then returns a recorded name unchanged and upper-cases any other.
 */
#include "db/oracle_column_names.h"

#include <algorithm>
#include <cctype>

namespace norvo {

TOracleColumnNames::TOracleColumnNames(std::string_view ASQL) {
  const std::size_t n = ASQL.size();
  std::size_t i = 0;
  while (i < n) {
    const char c = ASQL[i];
    if (c == '\'' || c == '"') {
      std::string name;
      ++i;
      while (i < n) {
        if (ASQL[i] == c) {
          // A doubled quote inside stands for one quote, so "a ""q"" b" is recorded as a "q" b.
          if (i + 1 < n && ASQL[i + 1] == c) {
            name += c;
            i += 2;
            continue;
          }
          break;
        }
        name += ASQL[i++];
      }
      // Steps over the closing quote. Single-quoted literals are read the same way so that quotes
      // inside them are not taken as names, but their text is dropped.
      ++i;
      if (c == '"') quoted_.push_back(std::move(name));
    } else if (c == '-' && i + 1 < n && ASQL[i + 1] == '-') {
      while (i < n && ASQL[i] != '\n') ++i;
    } else if (c == '/' && i + 1 < n && ASQL[i + 1] == '*') {
      const std::size_t close = ASQL.find("*/", i + 2);
      i = close == std::string_view::npos ? n : close + 2;
    } else {
      ++i;
    }
  }
}

std::string TOracleColumnNames::Name(std::string_view ARawName) const {
  std::string name(ARawName);
  if (std::find(quoted_.begin(), quoted_.end(), name) != quoted_.end()) return name;
  for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return name;
}

}  // namespace norvo
