#pragma once
// Conversion between the program's UTF-8 texts and the ANSI code page that files and envelopes
// are written in (Windows-1252 unless the AnsiCodePage setting names another iconv charset).
#include <optional>
#include <string>
#include <string_view>

namespace norvo {

// The iconv name of the ANSI code page: the registry setting "AnsiCodePage" under the settings
// key when present, else "WINDOWS-1252". Read once; SetAnsiCodePage replaces it.
std::string AnsiCodePage();
void SetAnsiCodePage(const std::string& Charset);
// Forgets the chosen code page so the next call reads the setting again.
void ResetAnsiCodePage();

// The declaration an XML file written in the ANSI code page begins with, naming the code page in
// lower case (<?xml version="1.0" encoding="windows-1252"?>); empty when the code page is UTF-8,
// which an XML reader takes without one.
std::string AnsiXmlDeclaration();

// True when every byte is 7-bit ASCII, which every code page used here keeps as it is: such a
// text needs no conversion either way.
bool IsAscii(std::string_view Text);

// UTF-8 to the ANSI code page. A character the code page lacks becomes its closest
// transliteration or "?"; an invalid UTF-8 byte becomes "?".
std::string Utf8ToAnsi(const std::string& Text);
// The same, appended to Out: a large text is converted without a copy of either side.
void AppendUtf8ToAnsi(std::string& Out, std::string_view Text);
// The ANSI code page to UTF-8. A byte the code page leaves undefined becomes U+FFFD.
std::string AnsiToUtf8(const std::string& Text);

// Same conversions with an explicit charset (iconv names: "WINDOWS-1252", "ISO-8859-1"...).
std::string Utf8ToCharset(const std::string& Text, const std::string& Charset);
std::string CharsetToUtf8(const std::string& Text, const std::string& Charset);

// Conversions that lose nothing, for a file that is read and written back (the configuration
// file). In a single-byte charset every byte reads as one character and writes back as that
// byte: a byte the charset leaves undefined reads as the character of its own number, as Windows
// reads it (0x81 of Windows-1252 is U+0081), or as the private-use character U+F7xx where the
// charset has the character of that number at another byte. A charset of more bytes a character
// (UTF-8, Shift-JIS) reads as CharsetToUtf8 does.
std::string CharsetToUtf8Lossless(std::string_view Bytes, const std::string& Charset);
// The text in Charset, or nothing when the charset has no place for one of its characters (never
// a transliteration or "?"); what CharsetToUtf8Lossless read comes back byte for byte.
std::optional<std::string> Utf8ToCharsetLossless(std::string_view Text, const std::string& Charset);

}  // namespace norvo
