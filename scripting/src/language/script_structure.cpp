/*
 * Checks a script's block structure without running it. The first pass records the PROCEDURE lines
 * of each name, skipping lines that fail to split. A second pass keeps a stack of open blocks with
 * their opening lines. It returns the first fault it meets, or reports the innermost block left
 * open at the end.
 */
#include "language/script_structure.h"

#include <unordered_map>

#include "foundation/exception.h"
#include "language/script_exceptions.h"
#include "language/script_keywords.h"
#include "language/tokenizer.h"

namespace norvo {

namespace {

enum class TBlock { bkIf, bkWhile, bkSelect, bkCase };

const char* OpeningWord(TBlock b) {
  switch (b) {
    case TBlock::bkIf: return "IF";
    case TBlock::bkWhile: return "WHILE";
    case TBlock::bkSelect: return "SELECT";
    case TBlock::bkCase: return "CASE";
  }
  // Reached only for a value outside the enumeration.
  return "";
}

const char* ClosingWord(TBlock b) {
  switch (b) {
    case TBlock::bkIf: return "ENDIF";
    case TBlock::bkWhile: return "ENDWHILE";
    case TBlock::bkSelect: return "ENDSELECT";
    case TBlock::bkCase: return "ENDCASE";
  }
  return "";
}

struct TOpenBlock {
  TBlock Kind;
  int Line;
};

}  // namespace

int FindProcedureLine(const std::vector<std::string>& Lines, int AfterLine, const std::string& AName) {
  TTokenizer tokens;
  for (std::size_t i = static_cast<std::size_t>(AfterLine) + 1; i < Lines.size(); ++i) {
    try {
      tokens.Split(Lines[i], 2);
    } catch (const Exception&) {
      continue;
    }
    // The name must match exactly, letter case included, and the first match is returned.
    if (tokens.Count() >= 2 && tokens.ArgList[0] == "PROCEDURE" && tokens.ArgList[1] == AName)
      return static_cast<int>(i);
  }
  return -1;
}

std::optional<TScriptStructureError> CheckScriptStructure(const std::vector<std::string>& Lines, int MaxDepth) {
  // The PROCEDURE lines of each name, in script order, found in one pass.
  std::unordered_map<std::string, std::vector<int>> procedures;
  TTokenizer tokens;
  for (std::size_t i = 0; i < Lines.size(); ++i) {
    try {
      tokens.Split(Lines[i], 2);
    } catch (const Exception&) {
      continue;
    }
    if (tokens.Count() >= 2 && tokens.ArgList[0] == "PROCEDURE")
      procedures[tokens.ArgList[1]].push_back(static_cast<int>(i));
  }
  auto procedureAfter = [&](const std::string& name, int line) {
    const auto found = procedures.find(name);
    // Each list is in script order, so the last entry decides whether any PROCEDURE of that name
    // lies after the line.
    return found != procedures.end() && found->second.back() > line;
  };
  std::vector<TOpenBlock> open;
  for (std::size_t i = 0; i < Lines.size(); ++i) {
    const int lineNo = static_cast<int>(i) + 1;
    auto error = [&](const std::string& message) { return TScriptStructureError{lineNo, message}; };
    try {
      // Unlike the procedure scan, a line that fails to split is reported as this line's fault.
      tokens.Split(Lines[i], 255);
    } catch (const Exception& e) {
      return error(e.Message());
    }
    // Blank lines and ';' lines give no arguments; '*' comment lines and non-keyword statements
    // are passed over by the lookup.
    if (tokens.Count() == 0) continue;
    const auto keyword = LookupScriptKeyword(tokens.ArgList[0]);
    if (!keyword) continue;
    auto openBlock = [&](TBlock kind) -> std::optional<TScriptStructureError> {
      open.push_back({kind, lineNo});
      // The block is pushed before the check, so the fault is reported at the first line that goes
      // deeper than MaxDepth, whatever kind of block it opens.
      if (static_cast<int>(open.size()) > MaxDepth) return error("Too many nested IFs!");
      return std::nullopt;
    };
    auto closeBlock = [&](TBlock kind) -> std::optional<TScriptStructureError> {
      if (open.empty() || open.back().Kind != kind) {
        // An ENDSELECT met while a CASE is still open is reported at that CASE's line.
        if (!open.empty() && open.back().Kind == TBlock::bkCase && kind == TBlock::bkSelect)
          return TScriptStructureError{open.back().Line, "CASE without ENDCASE"};
        return error(std::string(ClosingWord(kind)) + " without " + OpeningWord(kind));
      }
      open.pop_back();
      return std::nullopt;
    };
    std::optional<TScriptStructureError> found;
    switch (*keyword) {
      case TScriptKeyword::kwIf:
      case TScriptKeyword::kwWhile: {
        const bool isIf = *keyword == TScriptKeyword::kwIf;
        const std::string closing = isIf ? "THEN" : "DO";
        // The closing word must be the fifth argument: "IF X = 1 THEN" splits into IF, X, =, 1,
        // THEN.
        if (tokens.Count() < 5 || tokens.ArgList[4] != closing) return error("KEYWORD NOT FOUND [" + closing + "]");
        found = openBlock(isIf ? TBlock::bkIf : TBlock::bkWhile);
        break;
      }
      case TScriptKeyword::kwSelect:
        found = openBlock(TBlock::bkSelect);
        break;
      case TScriptKeyword::kwCase:
        // CASE is accepted only directly inside a SELECT. A CASE that follows an unclosed CASE is
        // reported at the earlier CASE's line.
        if (open.empty() || open.back().Kind != TBlock::bkSelect) {
          if (!open.empty() && open.back().Kind == TBlock::bkCase)
            return TScriptStructureError{open.back().Line, "CASE without ENDCASE"};
          return error("CASE without SELECT");
        }
        found = openBlock(TBlock::bkCase);
        break;
      case TScriptKeyword::kwEndCase: found = closeBlock(TBlock::bkCase); break;
      case TScriptKeyword::kwEndSelect: found = closeBlock(TBlock::bkSelect); break;
      case TScriptKeyword::kwEndIf: found = closeBlock(TBlock::bkIf); break;
      case TScriptKeyword::kwEndWhile: found = closeBlock(TBlock::bkWhile); break;
      case TScriptKeyword::kwDo:
        if (tokens.Count() < 2) return error("DO without a procedure name");
        // Both i and the recorded PROCEDURE lines count from 0, so the procedure must appear on a
        // later line than the DO.
        if (!procedureAfter(tokens.ArgList[1], static_cast<int>(i)))
          return error("Procedure " + VisibleNul(tokens.ArgList[1]) + " not found after its DO");
        break;
      default:
        break;
    }
    if (found) return found;
  }
  // A block still open at the end is reported at the line where the innermost one began.
  if (!open.empty())
    return TScriptStructureError{open.back().Line,
                                 std::string(OpeningWord(open.back().Kind)) + " without " + ClosingWord(open.back().Kind)};
  return std::nullopt;
}

}  // namespace norvo
