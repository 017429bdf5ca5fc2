// The value side of the script engine: variables, expression values, the engine's text functions,
// numeric reading and conditions, and the SET statement.
#include <climits>
#include <cmath>

#include "foundation/date_time.h"
#include "foundation/log_routines.h"
#include "foundation/string_utils.h"
#include "language/script_engine.h"

namespace norvo {

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The argument text of a call: S from Skip on, at most 255 characters, without its last
// character (the closing parenthesis).
std::string CallInnerText(const std::string& S, std::size_t Skip) {
  std::string inner = S.substr(Skip, 255);
  if (!inner.empty()) inner.pop_back();
  return inner;
}

// Splits at commas outside quotes into at most MaxParts parts; the commas after the last split
// are dropped.
std::vector<std::string> SplitCallArguments(const std::string& Inner, std::size_t MaxParts) {
  // The list starts with one empty part, so empty text gives one empty part. Quote characters stay
  // in the parts. With MaxParts 3, "a,'b,c',d" gives a, 'b,c' and d. With MaxParts 2, "a,b,c"
  // gives a and bc.
  std::vector<std::string> parts(1);
  bool inSingle = false, inDouble = false;
  for (char c : Inner) {
    if (c == '\'' && !inDouble) inSingle = !inSingle;
    if (c == '"' && !inSingle) inDouble = !inDouble;
    if (c == ',' && !inSingle && !inDouble) {
      if (parts.size() < MaxParts) parts.emplace_back();
      continue;
    }
    parts.back() += c;
  }
  return parts;
}

// Built once at static initialisation from the engine's bound, so the message always names the
// current limit.
const std::string kTooDeep = "Expression nested more than " +
                             std::to_string(TSimpleScriptLanguageEngine::MaxExpressionDepth) + " levels deep";

// How many times "LEN(" follows itself at the start of S, counting at most Limit + 1.
int LeadingLenCalls(const std::string& S, int Limit) {
  int count = 0;
  // The scan advances only past a match, so at never passes the end of S. It stops after Limit + 1
  // matches, which bounds the work however long the chain is. "LEN(LEN(x))" with Limit 5 gives 2.
  for (std::size_t at = 0; count <= Limit && S.compare(at, 4, "LEN(") == 0; at += 4) ++count;
  return count;
}

}  // namespace

// Counts the expressions being evaluated inside one another; past the bound the line fails
// before the stack or the copies of the line's rest can grow further.
class TExpressionDepthGuard {
 public:
  // The count stays balanced either way. If LineFault throws here, the increment never happens and
  // the destructor never runs. If it returns, the increment is undone by the destructor.
  explicit TExpressionDepthGuard(TSimpleScriptLanguageEngine& AEngine) : engine_(AEngine) {
    if (engine_.FExpressionDepth >= TSimpleScriptLanguageEngine::MaxExpressionDepth) engine_.LineFault(kTooDeep);
    ++engine_.FExpressionDepth;
  }
  ~TExpressionDepthGuard() { --engine_.FExpressionDepth; }
  // Copying would decrement the counter twice for one increment.
  TExpressionDepthGuard(const TExpressionDepthGuard&) = delete;
  TExpressionDepthGuard& operator=(const TExpressionDepthGuard&) = delete;

 private:
  TSimpleScriptLanguageEngine& engine_;
};

// ---- variables ----

std::string TSimpleScriptLanguageEngine::ResolveValue(const std::string& ValueLocation) {
  // A name containing a dot always resolves to empty text.
  if (ValueLocation.find('.') != std::string::npos) return "";
  std::string value;
  // User variables win over reserved ones. ReservedVar receives the name in its original case.
  if (ResolveUserVar(UpperCase(ValueLocation), value)) return value;
  return ReservedVar(ValueLocation);
}

bool TSimpleScriptLanguageEngine::ResolveUserVar(const std::string& ValueName, std::string& Value) {
  std::string stored;
  if (!FUserVars.Find(UpperCase(ValueName), stored)) return false;
  // The marker reads back as empty text while the lookup still reports the variable as found.
  Value = stored == kNoValueMarker ? std::string() : stored;
  return true;
}

// Every reserved name reads as empty here.
std::string TSimpleScriptLanguageEngine::ReservedVar(const std::string&) { return ""; }

// Quote characters toggle their state before the letter test, so only letters outside quotes
// change: a'b'c becomes A'b'C.
std::string TSimpleScriptLanguageEngine::SpecialUpper(const std::string& s) {
  std::string out = s;
  bool inSingle = false, inDouble = false;
  for (char& c : out) {
    if (c == '\'' && !inDouble) inSingle = !inSingle;
    if (c == '"' && !inSingle) inDouble = !inDouble;
    if (!inSingle && !inDouble && c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

// ---- expressions ----

std::string TSimpleScriptLanguageEngine::String_Expression(const std::string& expression) {
  // Taken before preprocessing, so the String_Expression calls made from
  // PreProcessStringExpression count as deeper levels.
  const TExpressionDepthGuard depth(*this);
  const std::string s = PreProcessStringExpression(expression);
  // A number stands for itself.
  if (!s.empty() && (IsDigit(s[0]) || ((s[0] == '+' || s[0] == '-') && s.size() > 1 && IsDigit(s[1])))) {
    double number = 0;
    if (TryStrToFloat(s, number)) return s;
  }
  std::string value, part;
  bool literal = false, inSingle = false, inDouble = false;
  // A part in which any quote opened is appended as text; any other part is looked up as a
  // variable name. With NAME set to Bob, "Hi "+NAME gives Hi Bob.
  auto endPart = [&] {
    value += literal ? part : ResolveValue(part);
    part.clear();
    literal = false;
  };
  for (std::size_t i = 0; i < s.size(); ++i) {
    const char c = s[i];
    // The backslash and the quote after it both stay in the part, and the quote does not toggle
    // any state.
    if (c == '\\' && i + 1 < s.size() && (s[i + 1] == '"' || s[i + 1] == '\'')) {
      part += c;
      part += s[++i];
    } else if (c == '"' && inSingle) {
      part += c;
    } else if (c == '\'' && inDouble) {
      part += c;
    } else if (c == '"' || c == '\'') {
      bool& flag = c == '"' ? inDouble : inSingle;
      flag = !flag;
      // The quote characters themselves never reach the result; opening one marks the whole part
      // literal.
      if (flag) literal = true;
    } else if (c == '+' && !inSingle && !inDouble) {
      endPart();
    } else {
      part += c;
    }
  }
  // An empty trailing part adds nothing, so a trailing '+' is harmless.
  if (!part.empty()) endPart();
  return value;
}

std::string TSimpleScriptLanguageEngine::PreProcessStringExpression(const std::string& expression) {
  std::string s = expression;
  if (s.rfind("COPY(", 0) == 0) {
    const std::string inner = CallInnerText(s, 5);
    const auto parts = SplitCallArguments(inner, 3);
    int start = 0, count = 0;
    // Both numbers must be non-zero, and count is not read at all when start is 0. Otherwise s
    // becomes the bare argument text. IntNumber_expression may raise ERangeError from here.
    if (parts.size() == 3 && (start = IntNumber_expression(parts[1])) != 0 &&
        (count = IntNumber_expression(parts[2])) != 0) {
      const std::string value = String_Expression(parts[0]);
      // A start below 1 counts as 1. For the value HELLO, start 2 and count 3 give from 1 and the
      // result ELL. A negative count or a start past the end gives empty text, and substr clips a
      // count that runs past the end.
      const long long from = start < 1 ? 0 : static_cast<long long>(start) - 1;
      // Quoted so the later String_Expression takes the result as text rather than as a variable
      // name.
      s = Quoted(count < 0 || from >= static_cast<long long>(value.size())
                     ? std::string()
                     : value.substr(static_cast<std::size_t>(from), static_cast<std::size_t>(count)));
    } else {
      s = inner;
    }
  }
  // Every CHR( call becomes its character in quotes.
  for (std::size_t at = s.find("CHR("); at != std::string::npos; at = s.find("CHR(", at)) {
    const std::string before = s.substr(0, at);
    const std::string rest = s.substr(at + 4);
    const std::size_t close = rest.find(')');
    std::string replacement;
    std::string after;
    if (close == std::string::npos) {
      // Without a closing parenthesis the call becomes a quoted NUL character and the rest is kept
      // as it stands.
      replacement = Quoted(std::string(1, '\0'));
      after = rest;
    } else {
      int code = 0;
      // Text that is not an integer, or a code outside 0..255, becomes an empty quoted string;
      // CHR(300) gives "".
      replacement = TryStrToInt(rest.substr(0, close), code) && code >= 0 && code <= 255
                        ? Quoted(std::string(1, static_cast<char>(code)))
                        : Quoted("");
      after = rest.substr(close + 1);
    }
    s = before + replacement + after;
    at = before.size() + replacement.size();
  }
  // The whole text is replaced by a 1-based position, or 0 when the needle is empty or absent.
  // POS('B','ABC') gives 2.
  if (s.rfind("POS(", 0) == 0) {
    const auto parts = SplitCallArguments(CallInnerText(s, 4), 2);
    const std::string needle = String_Expression(parts[0]);
    const std::string haystack = parts.size() > 1 ? String_Expression(parts[1]) : std::string();
    const std::size_t found = needle.empty() ? std::string::npos : haystack.find(needle);
    s = std::to_string(found == std::string::npos ? 0 : found + 1);
  }
  // The result is the byte length of the evaluated inner text, which has its last character (the
  // closing parenthesis) dropped.
  if (s.rfind("LEN(", 0) == 0) {
    // A chain of LEN( calls deeper than the bound fails here, before any of it is copied.
    const int room = MaxExpressionDepth - FExpressionDepth;
    if (LeadingLenCalls(s, room) > room) LineFault(kTooDeep);
    std::string inner = s.substr(4);
    if (!inner.empty()) inner.pop_back();
    s = std::to_string(String_Expression(inner).size());
  }
  // Only the first SYSDATE( is replaced, and "mm/dd/yyyy" is used when no format is given.
  if (const std::size_t at = s.find("SYSDATE("); at != std::string::npos) {
    try {
      const std::string before = s.substr(0, at);
      const std::string rest = s.substr(at + 8);
      const std::size_t close = rest.find(')');
      std::string format = close == std::string::npos ? std::string() : RemoveDoubleQuotes(rest.substr(0, close));
      if (format.empty()) format = "mm/dd/yyyy";
      s = before + Quoted(FormatDateTime(format, Now())) + (close == std::string::npos ? rest : rest.substr(close + 1));
    } catch (const std::exception& e) {
      // A formatting failure is recorded as this line's error instead of propagating. s keeps its
      // earlier text, and processing goes on.
      Form_Error = 1;
      ErrorLine = form_line_no;
      ErrorMessage = ExceptionClassName(e) + " exception on line #" + std::to_string(form_line_no) + ": " +
                     VisibleNul(ExceptionMessage(e));
      LogExc(e, "ScriptLanguageEngine.Execute: line #" + std::to_string(form_line_no));
    }
  }
  return s;
}

// ---- numbers and conditions ----

double TSimpleScriptLanguageEngine::Double_expression(const std::string& s) {
  // Sums the pieces between '+' signs. Digits, '-' and '.' are collected into a piece, and other
  // characters outside 'A'..'z' are skipped. Any character in that range, letters included, makes
  // the result -1 at once. "2+3" gives 5, "1+x" gives -1 and empty text gives 0.
  double sum = 0;
  std::string pending;
  auto add = [&]() -> bool {
    double number = 0;
    const bool ok = TryStrToFloat(pending, number);
    pending.clear();
    if (!ok) return false;
    sum += number;
    return true;
  };
  for (char c : s) {
    if (c == '+') {
      // A piece that fails to parse sets the sum to -1, and later pieces are still added onto it.
      if (!add()) sum = -1;
    } else if (c == '-' || c == '.' || IsDigit(c)) {
      pending += c;
    } else if (c >= 'A' && c <= 'z') {
      return -1;
    }
  }
  if (!pending.empty() && !add()) sum = -1;
  return sum;
}

int TSimpleScriptLanguageEngine::IntNumber_expression(const std::string& s) {
  // Truncation goes toward zero. NaN fails both comparisons and raises as well, so the cast below
  // is only reached for values that fit in an int.
  const double value = std::trunc(Double_expression(s));
  if (!(value >= static_cast<double>(INT_MIN) && value <= static_cast<double>(INT_MAX)))
    throw ERangeError("Range check error");
  return static_cast<int>(value);
}

double TSimpleScriptLanguageEngine::EvalLeftSide(const std::string& S) { return Double_expression(S); }
double TSimpleScriptLanguageEngine::EvalRightSide(const std::string& S) { return Double_expression(S); }

// The tokens at Start_Param, Start_Param + 1 and Start_Param + 2 are the left side, the operator
// and the right side; GetToken raises when one is missing. Both sides are evaluated as expressions
// first and then read as numbers.
skip_status TSimpleScriptLanguageEngine::Evaluate(int Start_Param) {
  const std::string left = String_Expression(tokens->GetToken(Start_Param));
  const std::string right = String_Expression(tokens->GetToken(Start_Param + 2));
  const double a = EvalLeftSide(left);
  const double b = EvalRightSide(right);
  const std::string op = tokens->GetToken(Start_Param + 1);
  const bool orEqual = op.size() > 1 && op[1] == '=';
  int order = 0;  // <0, 0, >0
  // Non-numeric text reads as -1. When the two numbers sum to zero or more they are compared as
  // numbers; otherwise the evaluated texts are compared. For "10" against "9" this gives 10 > 9.
  // For "abc" against "abd" the sum is -2, so the texts are compared, giving less.
  if (a + b >= 0)
    order = a < b ? -1 : (a > b ? 1 : 0);
  else
    order = left.compare(right);
  bool result = false;
  // Only "<", "<=", ">", ">=" and "=" can match, read from the first character and an '=' in
  // second place; any other operator leaves the line unprocessed.
  switch (op.empty() ? ' ' : op[0]) {
    case '<': result = order < 0 || (orEqual && order == 0); break;
    case '>': result = order > 0 || (orEqual && order == 0); break;
    case '=': result = order == 0; break;
    default: result = false;
  }
  return result ? skip_status::PROCESS : skip_status::IGNORE;
}

// ---- SET ----

std::string TSimpleScriptLanguageEngine::Process_Set() {
  // Accepts both SET NAME = value and SET NAME value. When the third token is "=" but no fourth
  // follows, GetToken(4) raises.
  const std::string valueArg = tokens->Count() >= 3 && tokens->GetToken(3) == "=" ? tokens->GetToken(4) : tokens->GetToken(3);
  std::string value = String_Expression(valueArg);
  // Stored as the marker so the variable exists and still reads back as empty.
  if (value.empty()) value = kNoValueMarker;
  // The name is stored upper-cased, so it appears that way in the variable list.
  FUserVars.SetValue(UpperCase(tokens->GetToken(2)), value);
  return value;
}

}  // namespace norvo
