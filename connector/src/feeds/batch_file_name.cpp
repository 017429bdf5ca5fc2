#include "connector/batch_file_name.h"

namespace norvo {

namespace {

void ReplaceAll(std::string& AText, const std::string& AToken, const std::string& AValue) {
  std::string::size_type pos = 0;
  while ((pos = AText.find(AToken, pos)) != std::string::npos) {
    AText.replace(pos, AToken.size(), AValue);
    pos += AValue.size();
  }
}

// Path separators and control characters as "_": what stays is one plain name of a folder entry.
std::string PlainName(const std::string& AValue) {
  std::string result = AValue;
  for (char& c : result) {
    const auto u = static_cast<unsigned char>(c);
    if (c == '/' || c == '\\' || u < 0x20 || u == 0x7f) c = '_';
  }
  return result;
}

}  // namespace

std::string SafeFileNameToken(const std::string& AValue) {
  std::string result = PlainName(AValue);
  for (char& c : result) {
    if (c == '*' || c == '?' || c == '[' || c == ']') c = '_';
  }
  return result;
}

std::string BuildBatchFileName(const std::string& AFileNameSpec, const std::string& AClientID,
                               const std::string& ADescription, TDateTime ANow) {
  std::string name = AFileNameSpec;
  ReplaceAll(name, "[CLIENTID]", SafeFileNameToken(AClientID));
  ReplaceAll(name, "[DESCRIPTION]", SafeFileNameToken(ADescription));
  ReplaceAll(name, "[DATE]", FormatDateTime("yyyymmdd", ANow));
  ReplaceAll(name, "[TIME]", FormatDateTime("hhnnss", ANow));
  // The pattern is the user's text: whatever it holds, the name stays inside its folder.
  return PlainName(name);
}

}  // namespace norvo
