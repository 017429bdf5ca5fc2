/*
 * Splits a trimmed script line into arguments in one left-to-right pass. Blanks next to operators
 * are squeezed out first, so "A = B" and "A=B" split alike. Flags track quotes, parentheses and a
 * pending backslash. Separators end the current argument, and comparison and equals operators
 * become arguments of their own. GetToken and SetToken then address the list from 1.
 */
#include "language/tokenizer.h"

#include "foundation/exception.h"
#include "foundation/list_error.h"
#include "foundation/string_utils.h"

namespace norvo {

namespace {

bool IsSqueezedOperator(char c) { return c == '+' || c == '=' || c == '<' || c == '>'; }

}  // namespace

std::string SqueezeOperatorBlanks(const std::string& S) {
  std::string out;
  out.reserve(S.size());
  std::size_t i = 0;
  while (i < S.size()) {
    if (S[i] != ' ') {
      out += S[i++];
      continue;
    }
    std::size_t end = i;
    while (end < S.size() && S[end] == ' ') ++end;
    // A run of blanks is dropped when an operator touches either side and kept whole otherwise: "A
    // =  B" becomes "A=B", while "A  B" keeps both blanks.
    const bool afterOperator = !out.empty() && IsSqueezedOperator(out.back());
    const bool beforeOperator = end < S.size() && IsSqueezedOperator(S[end]);
    if (!afterOperator && !beforeOperator) out.append(end - i, ' ');
    i = end;
  }
  return out;
}

void TTokenizer::Split(const std::string& S, int TestArg) {
  ArgList.clear();
  bool inString = false, inParen = false, inSingle = false, inDouble = false, escape = false;
  const std::string line = SqueezeOperatorBlanks(Trim(S));
  if (line.empty() || line[0] == ';') return;

  std::string current;
  auto flush = [&] {
    if (!current.empty()) {
      ArgList.push_back(current);
      current.clear();
    }
  };
  // Checked before each character, so the walk ends as soon as more than TestArg arguments have
  // been flushed.
  const auto limitReached = [&] { return TestArg >= 0 && static_cast<int>(ArgList.size()) > TestArg; };

  for (std::size_t i = 0; i < line.size() && !limitReached(); ++i) {
    const char c = line[i];
    if (escape) {
      escape = false;
      current += c;
      continue;
    }
    switch (c) {
      case ' ':
      case ',':
        if (!inString && !inParen)
          flush();
        else
          current += c;
        break;
      case '"':
        if (!inSingle) {
          inDouble = !inDouble;
          // inString follows whichever kind of quote toggled last.
          inString = inDouble;
        }
        current += c;
        break;
      case '\'':
        if (!inDouble) {
          inSingle = !inSingle;
          inString = inSingle;
        }
        current += c;
        break;
      case '(':
      case ')':
        // Parentheses toggle rather than nest. In "F(G(a b))" the second '(' closes the first, so
        // the blank between a and b separates arguments.
        if (!inString) inParen = !inParen;
        current += c;
        break;
      case '*':
        // ArgList is still empty until the first argument is flushed. A '*' anywhere in the first
        // word, as in X*2, therefore makes the whole line a comment.
        if (ArgList.empty()) {
          // A comment line, whatever follows.
          ArgList.assign(1, "*");
          return;
        }
        current += c;
        break;
      case '<':
      case '>':
        if (!inString && !inParen) {
          flush();
          current = c;
          // "<=" and ">=" join into one argument, while "<>" gives two.
          if (i + 1 < line.size() && line[i + 1] == '=') {
            current += '=';
            ++i;
          }
          flush();
        } else {
          current += c;
        }
        break;
      case '=':
        if (!inString && !inParen) {
          flush();
          ArgList.emplace_back("=");
        } else {
          current += c;
        }
        break;
      case '\\':
        // Outside quotes a backslash is kept as an ordinary character; inside quotes it is dropped
        // and the next character is taken as it is.
        escape = inSingle || inDouble;
        if (!escape) current += c;
        break;
      default:
        current += c;
    }
  }
  flush();
  // Raised after the arguments have been collected, including when the walk stopped early at the
  // limit while inside a string.
  if (inString) throw Exception("Unterminated string encountered");
}

std::string TTokenizer::GetToken(int x) const {
  // Positions run from 1 to Count; the error carries the 0-based index.
  if (x < 1 || x > Count()) throw ListIndexError(static_cast<long long>(x) - 1);
  return ArgList[static_cast<std::size_t>(x - 1)];
}

void TTokenizer::SetToken(int x, const std::string& S) {
  // A position beyond Count appends at the end rather than at position x: with two arguments, x =
  // 5 adds a third.
  if (Count() < x)
    ArgList.push_back(S);
  else if (x >= 1)
    ArgList[static_cast<std::size_t>(x - 1)] = S;
  else
    throw ListIndexError(static_cast<long long>(x) - 1);
}

}  // namespace norvo
