#pragma once
// The statement keywords of the script language: upper-case words matched exactly.
#include <optional>
#include <string>
#include <vector>

namespace norvo {

enum class TScriptKeyword {
  kwSet, kwIf, kwElse, kwEndIf, kwQuit, kwCopy, kwPrompt, kwUser, kwWhile, kwDo, kwProcedure, kwReturn,
  kwEndWhile, kwRound, kwChr, kwSelect, kwEndSelect, kwCase, kwEndCase, kwInc, kwDec, kwLen, kwPos
};

// The keyword a line's first argument names ("SET", "INC(", ...), none for any other word.
std::optional<TScriptKeyword> LookupScriptKeyword(const std::string& Word);

// INC(X) and DEC(X) as statements: the first argument holds the whole call, so it is split into
// the keyword and the variable name. Answers the arguments unchanged for any other line.
void SplitCounterStatement(std::vector<std::string>& Args);

}  // namespace norvo
