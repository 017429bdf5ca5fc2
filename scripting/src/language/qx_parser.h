#pragma once
// A token reader driven by four character sets (break, token, quote and include characters)
// over an input of single-byte characters.
#include <bitset>
#include <string>
#include <vector>

namespace norvo {

using TAnsiCharSet = std::bitset<256>;

// The characters of Chars, and every character from First to Last.
TAnsiCharSet CharSetOf(const std::string& Chars);
TAnsiCharSet CharRange(unsigned char First, unsigned char Last);

class TQXBaseParserInput {
 public:
  virtual ~TQXBaseParserInput() = default;
  virtual bool EndOfInput() = 0;
  virtual bool NextChar(char& ch) = 0;
  virtual void Reset() = 0;
  // relativeto -1: from the start, 0: forward, 1: backward; the position stays within
  // 1..length (only Reset goes back before the first character).
  virtual void Seek(int bytes, int relativeto) = 0;
};

class TQXStringParserInput : public TQXBaseParserInput {
 public:
  // The text is trimmed of blanks and control characters at both ends.
  explicit TQXStringParserInput(const std::string& Abuff);
  bool EndOfInput() override;
  bool NextChar(char& ch) override;
  void Reset() override { buffpos = 0; }
  void Seek(int bytes, int relativeto) override;
  void SetBuff(const std::string& Value);
  const std::string& Buff() const { return fbuff; }
  int Position() const { return buffpos; }

 private:
  std::string fbuff;
  int buffpos = 0;
};

class TQXParser {
 public:
  // The input is not owned.
  TQXParser(TQXBaseParserInput* AInput, const TAnsiCharSet& ABreakChars, const TAnsiCharSet& ATokenChars,
            const TAnsiCharSet& AIncludeChars, const TAnsiCharSet& AQuoteChars);
  // The usual sets: breaks #0-#13, blank, #127-#255; tokens ( ) * + , - . / = [ \ ] |; quotes
  // " and '; include blank, quotes, the token characters, digits, letters and "_".
  static TQXParser CreateUsual(TQXBaseParserInput* AInput);
  virtual ~TQXParser() = default;

  virtual bool ReadChar(char& ch) { return Input->NextChar(ch); }
  virtual std::string ReadToken();
  // Reads every token from the start of the input into List (List is not emptied first).
  virtual void Parse();
  void ParseToList(std::vector<std::string>& AList);
  virtual bool First(std::string& token);
  virtual bool Next(std::string& token);
  virtual bool PeekNext(std::string& token);
  virtual bool EndOfTokens() const { return ListPos >= static_cast<int>(List.size()); }
  virtual bool EndOfInput() { return Input->EndOfInput(); }
  virtual void Reset();

  std::vector<std::string> List;

 private:
  TQXBaseParserInput* Input;
  TAnsiCharSet BreakChars, TokenChars, QuoteChars, IncludeChars;
  int ListPos = 0;
};

}  // namespace norvo
