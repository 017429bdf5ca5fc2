#pragma once
// Splits one script line into its arguments: blanks and commas separate them outside quotes and
// parentheses, "=", "<", ">", "<=" and ">=" stand alone, quotes stay in the arguments and a
// backslash inside quotes takes the next character literally.
#include <string>
#include <vector>

namespace norvo {

class TTokenizer {
 public:
  // Fills ArgList from the line S. TestArg below 0: no limit; otherwise the walk stops as soon
  // as the list holds more than TestArg arguments. A line ending inside quotes raises
  // Exception("Unterminated string encountered").
  void Split(const std::string& S, int TestArg);
  // The argument at position x, counted from 1; outside 1..Count raises EListError.
  std::string GetToken(int x) const;
  // Appends S when Count is less than x, otherwise replaces the argument at position x.
  void SetToken(int x, const std::string& S);
  int Count() const { return static_cast<int>(ArgList.size()); }
  void Clear() { ArgList.clear(); }

  std::vector<std::string> ArgList;
};

// S with every run of blanks next to "+", "=", "<" or ">" removed (inside quotes as well), in
// one pass over the text.
std::string SqueezeOperatorBlanks(const std::string& S);

}  // namespace norvo
