#pragma once
// What the fuzz targets share: the input as text, and the check of a property, which reports
// the broken property and aborts, so libFuzzer keeps the input that broke it.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace norvo::fuzz {

inline std::string InputText(const uint8_t* AData, size_t ASize) {
  return std::string(reinterpret_cast<const char*>(AData), ASize);
}

// A text shown in a report: at most 300 characters, control characters as \xNN.
inline std::string Shown(std::string_view AText) {
  std::string out;
  for (std::size_t i = 0; i < AText.size() && i < 300; ++i) {
    const unsigned char c = static_cast<unsigned char>(AText[i]);
    if (c < 0x20 || c == 0x7F) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\x%02X", c);
      out += buf;
    } else {
      out += static_cast<char>(c);
    }
  }
  if (AText.size() > 300) out += "...(" + std::to_string(AText.size()) + " characters)";
  return out;
}

[[noreturn]] inline void PropertyBroken(const std::string& AWhat) {
  std::fprintf(stderr, "\n==== PROPERTY BROKEN: %s\n", AWhat.c_str());
  std::fflush(stderr);
  std::abort();
}

inline void Check(bool ACondition, const std::string& AWhat) {
  if (!ACondition) PropertyBroken(AWhat);
}

// The input cut into fields at every line feed (the last field runs to the end); missing fields
// are empty. Seeds stay readable text files this way.
inline std::vector<std::string> Fields(const std::string& AText, std::size_t ACount) {
  std::vector<std::string> fields;
  std::size_t pos = 0;
  while (fields.size() + 1 < ACount) {
    const std::size_t lf = AText.find('\n', pos);
    if (lf == std::string::npos) break;
    fields.push_back(AText.substr(pos, lf - pos));
    pos = lf + 1;
  }
  fields.push_back(pos <= AText.size() ? AText.substr(pos) : std::string());
  fields.resize(ACount);
  return fields;
}

}  // namespace norvo::fuzz
