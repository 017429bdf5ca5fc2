#pragma once
// A test parameter printed as a plain label: letters, digits and blanks kept, every other
// character shown as "_" and its code in hexadecimal (the labels become test names, where quotes
// and ";" do harm); a blank text is shown as "blank" and its length.
#include <cctype>
#include <ostream>
#include <string>

namespace norvo::testing {

inline void PrintLabel(const std::string& Text, std::ostream* os) {
  std::string label;
  static const char* kHex = "0123456789ABCDEF";
  for (unsigned char c : Text.substr(0, 60)) {
    if (std::isalnum(c) || c == ' ') {
      label += static_cast<char>(c);
    } else {
      label += '_';
      label += kHex[c >> 4];
      label += kHex[c & 15];
    }
  }
  if (label.find_first_not_of(' ') == std::string::npos) label = "blank " + std::to_string(Text.size());
  *os << label;
}

}  // namespace norvo::testing
