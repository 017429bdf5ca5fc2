/*
 * Builds test files whose description and password are written in a chosen encoding. Bytes fills
 * marks in a template with the encoded texts and puts the file's leading bytes in front.
 * EncodedValuesFiles lists the encodings.
 */
#include "testsupport/encoded_values.h"

#include <string_view>

namespace norvo::testing {

namespace {

// Only the first occurrence is replaced; a missing mark leaves the text as it was.
void ReplaceOnce(std::string& AText, std::string_view AMark, const std::string& AValue) {
  const auto at = AText.find(AMark);
  if (at != std::string::npos) AText.replace(at, AMark.size(), AValue);
}

}  // namespace

std::string EncodedValuesFile::Bytes(std::string AText) const {
  // The description goes in first, so a password mark inside the inserted description would be
  // filled as well.
  ReplaceOnce(AText, kDescriptionMark, Description);
  ReplaceOnce(AText, kPasswordMark, Password);
  return Head + AText;
}

const std::vector<EncodedValuesFile>& EncodedValuesFiles() {
  static const std::vector<EncodedValuesFile> files = {
      {"UTF-8 with a byte-order mark", "\xEF\xBB\xBF",
       "\xD0\xA1\xD0\xBA\xD0\xBB\xD0\xB0\xD0\xB4 \xE6\x9D\xB1\xE4\xBA\xAC",  // "Склад 東京"
       "\xD0\xBF\xD0\xB0\xD1\x80\xD0\xBE\xD0\xBB\xD1\x8C"},                   // "пароль"
      {"ANSI", "", "Caf\xE9 \x81\x8D\x8F\x90\x9D", "p\x81\x8D\x8F\x90\x9D\x80"},
  };
  return files;
}

}  // namespace norvo::testing
