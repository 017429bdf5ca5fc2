#pragma once
// Path, fixed-width, Boolean, hexadecimal, number and command-line routines.
// Texts are UTF-8; paths use "/" as separator.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/exception.h"

namespace norvo {

// ---- paths ----

// Joins the parts in order: for each part after the first, one leading "/" is removed and a "/"
// is put between (also when the result so far is empty). Nothing else is normalized.
std::string PathCombine(const std::vector<std::string>& parts);
template <class... Rest>
std::string PathCombine(std::string_view first, const Rest&... rest) {
  return PathCombine(std::vector<std::string>{std::string(first), std::string(rest)...});
}

// S with a "/" appended unless it is empty or already ends with one.
std::string AddTrailingBackslash(const std::string& S);

// ---- fixed-width texts (lengths in characters) ----

// Raised by LPad: "Exception in LPad: " followed by the inner message.
class ELPadException : public Exception {
 public:
  using Exception::Exception;
  std::string ClassName() const override { return "ELPadException"; }
};

// A requested length beyond 65535.
class ERangeError : public Exception {
 public:
  using Exception::Exception;
  std::string ClassName() const override { return "ERangeError"; }
};

// The first Len characters of S when S is longer, else S with Ch put in front up to Len.
std::string LPad(const std::string& S, int Len, char Ch);
// The first Len characters of S when S is longer, else S with Ch appended up to Len.
std::string RPad(const std::string& S, int Len, char Ch);
// RPad with blanks.
std::string Pad(const std::string& S, int Len);
std::string RepeatChar(char Ch, int Count);
void ZeroFill(void* Buffer, std::size_t Count);

// ---- character filters ----

std::string StripNonPrintable(const std::string& S);
std::string RemoveDoubleQuotes(const std::string& S);
// S between double quotes, as log lines and script values show a text (nothing inside escaped).
std::string Quoted(std::string_view S);
// Every backslash that precedes a double or single quote removed, the rest kept as it is.
std::string RemoveQuoteEscapes(const std::string& S);
// RemoveQuoteEscapes, then trimmed.
std::string UnescapeQuotes(const std::string& S);
// The first Ch in the zero-terminated text P, nullptr when there is none (or P is nullptr).
const char* StrScanChar(const char* P, char Ch);
// A text of N characters, one per byte of Bytes (bytes of 0x80 and above taken as Windows-1252).
std::string CharArrayToText(const char* Bytes, int N);

// ---- general text helpers ----

// Removes blanks and control characters (<= ' ') at both ends / one end.
std::string Trim(std::string_view S);
std::string TrimLeft(std::string_view S);
std::string TrimRight(std::string_view S);
std::string UpperCase(std::string_view S);  // ASCII letters only
std::string LowerCase(std::string_view S);  // ASCII letters only
bool SameText(std::string_view A, std::string_view B);  // ASCII case-insensitive
bool StartsText(std::string_view Prefix, std::string_view S);
bool EndsText(std::string_view Suffix, std::string_view S);
// Every occurrence of From replaced by To (From not empty).
std::string ReplaceAll(std::string S, std::string_view From, std::string_view To);
// Splits at each Sep; empty fields are kept.
std::vector<std::string> SplitString(std::string_view S, char Sep);
// Number of characters (UTF-8 code points) of S.
std::size_t Utf8Length(std::string_view S);
// The first Count characters (code points) of S.
std::string Utf8Left(std::string_view S, std::size_t Count);
// S made fit for one line of a log, at most AMaxBytes bytes before the note of a cut: each run of
// blanks, tabs and line breaks (CR, LF, VT, FF, NEL, U+2028, U+2029) becomes one blank, the other
// control characters (C0, DEL, C1) and bytes that are no UTF-8 are written as "\xNN", and a text
// that does not fit is cut between characters, followed by " [cut: N bytes in all]". Blanks at
// either end go.
std::string OneLineExcerpt(std::string_view S, std::size_t AMaxBytes);
// S on one line exactly as it stands, for a value whose every byte counts (a Location a client
// refuses or follows): blanks kept, every control character (tabs and line breaks included),
// U+2028, U+2029 and each byte that is no UTF-8 written as "\xNN"; cut as OneLineExcerpt cuts.
std::string ExactOneLineExcerpt(std::string_view S, std::size_t AMaxBytes);

// ---- Booleans ----

std::string BoolToText(bool B);
// "True"/"False" when UseBoolStrs, else "-1"/"0".
std::string BoolToText(bool B, bool UseBoolStrs);
// Trimmed and upper-cased: empty is False, "-1" is True, else True when the first character is
// "1", "T" or "Y".
bool StrToBoolean(const std::string& S);
bool StrToBooleanDef(const std::string& S, bool Default);
std::string IfThenStr(bool Flag, const std::string& A, const std::string& B);

// ---- hexadecimal (upper case, most significant digit first) ----

std::string ByteToHex(std::uint8_t B);
std::string WordToHex(std::uint16_t W);
std::string DWordToHex(std::uint32_t D);
std::string BufferToHex(const void* Buffer, std::size_t Len);

// ---- numbers, independent of the machine's locale ----

// Decimal whole number, optional sign, blanks around allowed. False on anything else or overflow.
bool TryStrToInt(std::string_view S, int& Value);
bool TryStrToInt64(std::string_view S, std::int64_t& Value);
int StrToIntDef(std::string_view S, int Default);
std::int64_t StrToInt64Def(std::string_view S, std::int64_t Default);
// Raises EConvertError "'S' is not a valid integer value".
int StrToInt(std::string_view S);
// Floating point with "." or "," as decimal separator, optional exponent, blanks around allowed.
bool TryStrToFloat(std::string_view S, double& Value);
double StrToFloatDef(std::string_view S, double Default);
// Raises EConvertError "'S' is not a valid floating point value".
double StrToFloat(std::string_view S);
// Up to 15 significant digits, "." as decimal separator, no exponent for ordinary magnitudes.
std::string FloatToStr(double Value);
// Value with exactly Decimals digits after ".".
std::string FloatToStrF(double Value, int Decimals);

// ---- database driver ----

enum class TSQLDatabaseDriver {
  ddNone,
  ddMSSQL7,
  ddMySQL,
  ddMySQL5,
  ddPervasive7,
  ddMSAccess,
  ddMSExcel,
  ddInformix,
  ddOracle,
  ddSQLBase,
  ddPostgreSQL
};
// The enumeration names without regard to case ("ddOracle", "DDORACLE"); anything else ddNone.
TSQLDatabaseDriver StrToDatabaseDriver(const std::string& S);

// ---- command line ----

// The program's arguments without the program path. Read from /proc/self/cmdline unless a
// program (or a test) sets them.
std::vector<std::string> CommandLineArgs();
void SetCommandLineArgs(const std::vector<std::string>& Args);
void SetCommandLineArgs(int argc, char** argv);  // skips argv[0]
void ClearCommandLineArgs();                     // back to /proc/self/cmdline

// The value of a switch written as a switch character, the name, ":" or "=" and the value
// ("-loglevel:5", "/loglevel=5"). The first matching argument wins; an argument without a
// separator or without a value is skipped. Returns whether a value was found; Value is empty
// otherwise. An empty SwitchChars accepts any first character.
bool GetCmdLineSwitchValue(const std::string& ASwitch, const std::string& SwitchChars, bool IgnoreCase,
                           std::string& Value);
bool GetCmdLineSwitchValue(const std::string& ASwitch, const std::string& SwitchChars, bool IgnoreCase,
                           std::string& Value, const std::vector<std::string>& Args);
// Whether a switch without value is given: "-console" or "/console" (and "console" itself when
// AllowBare).
bool FindCmdLineSwitch(const std::string& ASwitch, const std::string& SwitchChars = "-/",
                       bool IgnoreCase = true, bool AllowBare = false);
bool FindCmdLineSwitch(const std::string& ASwitch, const std::string& SwitchChars, bool IgnoreCase,
                       bool AllowBare, const std::vector<std::string>& Args);

}  // namespace norvo
