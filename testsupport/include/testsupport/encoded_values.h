#pragma once
// Configuration files whose values survive only a reader and writer that lose no character: a
// UTF-8 file with a byte-order mark holding Cyrillic and CJK text, and an ANSI (Windows-1252) file
// holding the five bytes that code page leaves undefined.
#include <string>
#include <vector>

namespace norvo::testing {

// What a test puts into a feed's description and FTP password before it saves the configuration
// as text; EncodedValuesFile::Bytes puts the file's values in their place.
inline constexpr const char* kDescriptionMark = "DESCRIPTION";
inline constexpr const char* kPasswordMark = "PASSWORD";

struct EncodedValuesFile {
  std::string Name;
  std::string Head;         // what the file has before "<config "
  std::string Description;  // the description as the file holds it
  std::string Password;     // the FTP password as the file holds it
  // The file's bytes: the configuration text AText (UTF-8, of one feed carrying the two marks)
  // with the values in place of the marks, after Head.
  std::string Bytes(std::string AText) const;
};

const std::vector<EncodedValuesFile>& EncodedValuesFiles();

}  // namespace norvo::testing
