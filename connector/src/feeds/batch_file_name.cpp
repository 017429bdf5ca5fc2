#include "connector/batch_file_name.h"

#include <algorithm>
#include <filesystem>
#include <regex>
#include <tuple>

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

std::string BatchFileExtension(TExportFormatType AFormat) {
  switch (AFormat) {
    case etCSV: return ".csv";
    case etXML: return ".xml";
    case etJSON: return ".json";
    case etXSLT: return "-temp.xml";
  }
  return ".csv";
}

namespace {

// The text as a regular expression that matches exactly that text.
std::string Literal(const std::string& AText) {
  static const std::string special = "\\^$.|?*+()[]{}";
  std::string result;
  for (char c : AText) {
    if (special.find(c) != std::string::npos) result += '\\';
    result += c;
  }
  return result;
}

// The pattern as an expression over whole file names: tokens replaced as BuildBatchFileName does,
// "[DATE]" and "[TIME]" standing for their digits, everything else literal.
std::string NamePattern(const std::string& AFileNameSpec, const std::string& AClientID,
                        const std::string& ADescription) {
  const std::pair<std::string, std::string> tokens[] = {
      {"[CLIENTID]", Literal(SafeFileNameToken(AClientID))},
      {"[DESCRIPTION]", Literal(SafeFileNameToken(ADescription))},
      {"[DATE]", "[0-9]{8}"},
      {"[TIME]", "[0-9]{6}"},
  };
  std::string result;
  std::string::size_type pos = 0;
  while (pos < AFileNameSpec.size()) {
    bool replaced = false;
    for (const auto& [token, pattern] : tokens) {
      if (AFileNameSpec.compare(pos, token.size(), token) == 0) {
        result += pattern;
        pos += token.size();
        replaced = true;
        break;
      }
    }
    if (!replaced) result += Literal(PlainName(std::string(1, AFileNameSpec[pos++])));
  }
  return result;
}

}  // namespace

std::vector<std::string> FindLastRunFiles(const std::string& AFolder, const std::string& AFileNameSpec,
                                          const std::string& AClientID, const std::string& ADescription,
                                          const std::string& AEnding) {
  namespace fs = std::filesystem;
  const std::regex pattern(NamePattern(AFileNameSpec, AClientID, ADescription) + "(_([0-9]+))?" + Literal(AEnding));
  struct TFound {
    fs::file_time_type Written;
    std::string Name;
    long Chunk;  // 0: no chunk number
  };
  std::vector<TFound> found;
  std::error_code ec;
  for (fs::directory_iterator it(AFolder, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code kindError;
    if (!it->is_regular_file(kindError) || it->is_symlink(kindError)) continue;
    const std::string name = it->path().filename().string();
    std::smatch m;
    if (!std::regex_match(name, m, pattern)) continue;
    const long chunk = m[2].matched ? std::stol(m[2].str().substr(0, 9)) : 0;
    const auto written = it->last_write_time(kindError);
    if (kindError) continue;
    found.push_back({written, name, chunk});
  }
  if (found.empty()) return {};
  std::sort(found.begin(), found.end(), [](const TFound& a, const TFound& b) {
    return std::tie(a.Written, a.Chunk, a.Name) < std::tie(b.Written, b.Chunk, b.Name);
  });
  const std::string folder = (fs::path(AFolder) / "").string();
  std::vector<std::string> run;
  // From the newest file back: each earlier chunk number, the newest file of it written before.
  long next = found.back().Chunk;
  for (auto it = found.rbegin(); it != found.rend(); ++it) {
    if (it->Chunk != next) continue;
    run.push_back(folder + it->Name);
    if (next <= 1) break;
    --next;
  }
  std::reverse(run.begin(), run.end());
  return run;
}

}  // namespace norvo
