// The script language's lexing on its own: the line tokenizer (with and without an argument
// limit), the blank squeezing around operators, the character-set parser (its usual sets and sets
// taken from the input), and the argument splitter of the built-ins.
#include <string>
#include <vector>

#include "common/quilbo_script_language_common.h"
#include "foundation/exception.h"
#include "foundation/list_error.h"
#include "fuzz_support.h"
#include "language/qx_parser.h"
#include "language/script_exceptions.h"
#include "language/tokenizer.h"

using namespace norvo;
using norvo::fuzz::Check;
using norvo::fuzz::Shown;

namespace {

void FuzzTokenizer(const std::string& ALine) {
  TTokenizer all;
  bool complete = true;
  try {
    all.Split(ALine, -1);
  } catch (const Exception& e) {
    Check(e.Message() == "Unterminated string encountered", "the tokenizer raised: " + e.Message());
    complete = false;
  }
  if (complete) {
    for (int x = 1; x <= all.Count(); ++x) (void)all.GetToken(x);
    bool outside = false;
    try {
      (void)all.GetToken(all.Count() + 1);
    } catch (const EListError&) {
      outside = true;
    }
    Check(outside, "an argument past the end was given");
    // With a limit the walk stops once the list holds more arguments than the limit (a step may
    // add two: "a=" gives "a" and "="); what it gives is the start of the full walk.
    for (const int limit : {0, 1, 3}) {
      TTokenizer some;
      some.Split(ALine, limit);
      const std::size_t least = std::min<std::size_t>(all.ArgList.size(), static_cast<std::size_t>(limit) + 1);
      Check(some.ArgList.size() >= least && some.ArgList.size() <= all.ArgList.size() &&
                std::equal(some.ArgList.begin(), some.ArgList.end(), all.ArgList.begin()),
            "the tokenizer with limit " + std::to_string(limit) + " gives other arguments for " + Shown(ALine));
    }
  }
  (void)SqueezeOperatorBlanks(ALine);
}

// Walks a parser over the text: First/Next give the list Parse made, PeekNext the next of them.
void WalkParser(TQXParser& AParser, const std::string& AText) {
  AParser.Parse();
  const std::vector<std::string> parsed = AParser.List;
  std::vector<std::string> walked;
  std::string token;
  if (AParser.First(token)) {
    walked.push_back(token);
    std::string peeked;
    for (;;) {
      const bool more = AParser.PeekNext(peeked);
      if (!AParser.Next(token)) {
        Check(!more, "PeekNext saw a token Next does not give");
        break;
      }
      Check(more && peeked == token, "PeekNext and Next differ");
      walked.push_back(token);
      Check(walked.size() <= parsed.size(), "the walk gives more tokens than Parse");
    }
  }
  Check(walked == parsed, "First/Next do not walk the parsed list of " + Shown(AText));
}

void FuzzParser(const std::string& AText) {
  {
    TQXStringParserInput input(AText);
    TQXParser parser = TQXParser::CreateUsual(&input);
    WalkParser(parser, AText);
    std::vector<std::string> list;
    parser.Reset();
    parser.ParseToList(list);
  }
  // Sets from the input: its first four bytes name the break, token, include and quote
  // characters (each with its neighbours), the rest is the text.
  if (AText.size() >= 4) {
    auto around = [&](std::size_t i) {
      const unsigned char c = static_cast<unsigned char>(AText[i]);
      return CharRange(c > 2 ? c - 2 : 0, c < 253 ? c + 2 : 255);
    };
    TQXStringParserInput input(AText.substr(4));
    TQXParser parser(&input, around(0), around(1), around(2) | CharSetOf(" abcdefghijklmnopqrstuvwxyz0123456789"),
                     around(3));
    WalkParser(parser, AText);
  }
}

void FuzzBuiltinArguments(const std::string& AParams) {
  const std::vector<std::string> params = TQuilboScriptLanguageCommon::ParseFunctionParams(AParams, -1, "FUZZ");
  const int count = static_cast<int>(params.size());
  Check(TQuilboScriptLanguageCommon::ParseFunctionParams(AParams, count, "FUZZ") == params,
        "the argument splitter gives other arguments when their number is expected");
  bool tooFew = false;
  try {
    TQuilboScriptLanguageCommon::ParseFunctionParams(AParams, count + 1, "FUZZ");
  } catch (const ETooFewParamsException&) {
    tooFew = true;
  }
  Check(tooFew, "one argument more than given is not too few");
  if (count > 0) {
    bool tooMany = false;
    try {
      TQuilboScriptLanguageCommon::ParseFunctionParams(AParams, count - 1, "FUZZ");
    } catch (const EInvalidParamException&) {
      tooMany = true;
    }
    Check(tooMany, "one argument less than given is not refused");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* AData, size_t ASize) {
  const std::string text = norvo::fuzz::InputText(AData, ASize);
  FuzzTokenizer(text);
  FuzzParser(text);
  FuzzBuiltinArguments(text);
  return 0;
}
