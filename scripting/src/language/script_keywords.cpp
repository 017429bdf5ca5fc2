/*
 * Maps a line's first argument to its statement keyword by exact, case-sensitive comparison
 * against a fixed table. It also rewrites an INC(X) or DEC(X) first argument into the keyword and
 * the variable name.
 */
#include "language/script_keywords.h"

#include <array>
#include <utility>

#include "foundation/string_utils.h"

namespace norvo {

std::optional<TScriptKeyword> LookupScriptKeyword(const std::string& Word) {
  using K = TScriptKeyword;
  // Call-style keywords include their opening parenthesis, so a bare COPY matches nothing; the
  // table is searched linearly.
  static constexpr std::array<std::pair<const char*, K>, 23> kKeywords{{
      {"SET", K::kwSet},         {"IF", K::kwIf},         {"ELSE", K::kwElse},         {"ENDIF", K::kwEndIf},
      {"QUIT", K::kwQuit},       {"COPY(", K::kwCopy},    {"PROMPT(", K::kwPrompt},    {"USER", K::kwUser},
      {"WHILE", K::kwWhile},     {"DO", K::kwDo},         {"PROCEDURE", K::kwProcedure}, {"RETURN", K::kwReturn},
      {"ENDWHILE", K::kwEndWhile}, {"ROUND(", K::kwRound}, {"CHR(", K::kwChr},          {"SELECT", K::kwSelect},
      {"ENDSELECT", K::kwEndSelect}, {"CASE", K::kwCase}, {"ENDCASE", K::kwEndCase},   {"INC(", K::kwInc},
      {"DEC(", K::kwDec},        {"LEN(", K::kwLen},      {"POS(", K::kwPos},
  }};
  for (const auto& [word, keyword] : kKeywords)
    if (Word == word) return keyword;
  return std::nullopt;
}

void SplitCounterStatement(std::vector<std::string>& Args) {
  if (Args.empty()) return;
  const std::string& first = Args[0];
  // At least five characters are needed, so a bare "INC(" is left alone. ["INC(N)", ...] becomes
  // ["INC(", "N", ...]; "INC( )" trims to nothing and stays unchanged.
  if (first.size() < 5 || (first.compare(0, 4, "INC(") != 0 && first.compare(0, 4, "DEC(") != 0)) return;
  std::string inner = first.substr(4);
  if (!inner.empty() && inner.back() == ')') inner.pop_back();
  inner = Trim(inner);
  if (inner.empty()) return;
  std::vector<std::string> split{first.substr(0, 4), inner};
  split.insert(split.end(), Args.begin() + 1, Args.end());
  Args = std::move(split);
}

}  // namespace norvo
