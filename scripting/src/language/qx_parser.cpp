/*
 * Splits a line of text into tokens. TQXStringParserInput hands out the trimmed text one character
 * at a time from a position that can be moved. TQXParser reads tokens from any such input and
 * sorts each character by its break, token, quote and include sets. Parse resets the input and
 * collects every token into List; First, Next and PeekNext then walk List through ListPos, so
 * Parse or ParseToList must run before them. ReadToken moves the input back one character when a
 * token character ends a word, so the input must support relative seeks.
 */
#include "language/qx_parser.h"

#include "foundation/string_utils.h"

namespace norvo {

TAnsiCharSet CharSetOf(const std::string& Chars) {
  TAnsiCharSet set;
  for (unsigned char c : Chars) set.set(c);
  return set;
}

TAnsiCharSet CharRange(unsigned char First, unsigned char Last) {
  TAnsiCharSet set;
  // The counter is unsigned rather than unsigned char, so a range ending at 255 stops when c
  // reaches 256 instead of wrapping round to 0 for ever.
  for (unsigned c = First; c <= Last; ++c) set.set(c);
  return set;
}

TQXStringParserInput::TQXStringParserInput(const std::string& Abuff) { SetBuff(Trim(Abuff)); }

void TQXStringParserInput::SetBuff(const std::string& Value) {
  fbuff = Value;
  Reset();
}

bool TQXStringParserInput::EndOfInput() { return buffpos >= static_cast<int>(fbuff.size()); }

bool TQXStringParserInput::NextChar(char& ch) {
  if (EndOfInput()) return false;
  ch = fbuff[static_cast<std::size_t>(buffpos)];
  ++buffpos;
  return true;
}

void TQXStringParserInput::Seek(int bytes, int relativeto) {
  long long pos = buffpos;
  if (relativeto == -1)
    pos = bytes;
  else if (relativeto == 0)
    pos += bytes;
  else if (relativeto == 1)
    pos -= bytes;
  // The clamp keeps the position within 1..length, so a backward seek never goes before the first
  // character already read. For an empty buffer the second clamp brings 1 back to 0.
  if (pos < 1) pos = 1;
  if (pos > static_cast<long long>(fbuff.size())) pos = static_cast<long long>(fbuff.size());
  buffpos = static_cast<int>(pos);
}

TQXParser::TQXParser(TQXBaseParserInput* AInput, const TAnsiCharSet& ABreakChars, const TAnsiCharSet& ATokenChars,
                     const TAnsiCharSet& AIncludeChars, const TAnsiCharSet& AQuoteChars)
    : Input(AInput),
      BreakChars(ABreakChars),
      TokenChars(ATokenChars),
      QuoteChars(AQuoteChars),
      IncludeChars(AIncludeChars) {}

TQXParser TQXParser::CreateUsual(TQXBaseParserInput* AInput) {
  const std::string tokens = "()*+,-./=[\\]|";
  return TQXParser(AInput, CharRange(0, 13) | CharSetOf(" ") | CharRange(127, 255), CharSetOf(tokens),
                   CharSetOf(" \"'_" + tokens) | CharRange('0', '9') | CharRange('A', 'Z') | CharRange('a', 'z'),
                   CharSetOf("\"'"));
}

std::string TQXParser::ReadToken() {
  std::string token;
  bool inQuote = false, done = false;
  char lastQuote = ' ';
  char ch = 0;
  while (!done && ReadChar(ch)) {
    const unsigned char u = static_cast<unsigned char>(ch);
    // Inside quotes, break and token characters are kept only when they are in IncludeChars. The
    // closing quote ends the token at once, so a quoted text comes back as one token, with its
    // quotes if they are included.
    if (QuoteChars[u]) {
      if (IncludeChars[u]) token += ch;
      if (!inQuote) {
        if (ch != lastQuote) {
          inQuote = true;
          lastQuote = ch;
        }
      } else if (ch == lastQuote) {
        inQuote = false;
        done = true;
      }
    } else if (BreakChars[u]) {
      if (inQuote) {
        if (IncludeChars[u]) token += ch;
      } else if (!token.empty()) {
        done = true;
      }
    } else if (TokenChars[u]) {
      if (inQuote) {
        if (IncludeChars[u]) token += ch;
      } else {
        done = true;
        // A token character ends the word before it and is pushed back so the next call reads it
        // as its own token. For A=1 the calls return A, then =, then 1. Seek with relativeto 0
        // adds bytes, so -1 moves back one character.
        if (Trim(token).empty())
          token = std::string(1, ch);
        else
          Input->Seek(-1, 0);
      }
    } else if (ch != ' ' || !token.empty()) {
      token += ch;
    }
  }
  return token;
}

void TQXParser::Parse() {
  // The input restarts from its first character, but List keeps whatever it held, so calling Parse
  // twice lists every token twice.
  Input->Reset();
  ListPos = 0;
  while (!Input->EndOfInput()) List.push_back(ReadToken());
}

void TQXParser::ParseToList(std::vector<std::string>& AList) {
  Parse();
  AList = List;
}

bool TQXParser::First(std::string& token) {
  ListPos = 0;
  return Next(token);
}

bool TQXParser::Next(std::string& token) {
  if (EndOfTokens()) return false;
  token = List[static_cast<std::size_t>(ListPos)];
  ++ListPos;
  return true;
}

bool TQXParser::PeekNext(std::string& token) {
  if (!Next(token)) return false;
  // Next moved one place past the token, so stepping back leaves the position where it was.
  --ListPos;
  return true;
}

void TQXParser::Reset() {
  Input->Reset();
  ListPos = 0;
  List.clear();
}

}  // namespace norvo
