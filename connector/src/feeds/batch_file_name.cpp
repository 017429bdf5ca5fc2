#include "connector/batch_file_name.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <tuple>

#include "foundation/no_follow.h"

namespace norvo {

namespace {

// Path separators and control characters as "_": what stays is one plain name of a folder entry.
char PlainChar(char c) {
  const auto u = static_cast<unsigned char>(c);
  return c == '/' || c == '\\' || u < 0x20 || u == 0x7f ? '_' : c;
}

std::string PlainName(const std::string& AValue) {
  std::string result = AValue;
  for (char& c : result) c = PlainChar(c);
  return result;
}

// A name as the pattern gives it before the clock is read: characters, and the places of the
// date (eight digits) and the time (six digits).
constexpr int kDateSymbol = 256;
constexpr int kTimeSymbol = 257;
using TNameTemplate = std::vector<int>;

// Longer than any file name can be: a pattern that grows beyond it names no file.
constexpr std::size_t kTemplateLimit = 4096;
// The longest file name a folder entry can have.
constexpr std::size_t kMaxFileName = 255;

TNameTemplate Symbols(const std::string& AText) {
  TNameTemplate result;
  result.reserve(AText.size());
  for (char c : AText) result.push_back(static_cast<unsigned char>(c));
  return result;
}

// Every AToken (characters only, exact case) replaced by AValue, left to right, in one pass; the
// replaced text is not searched again. False (the template left cut) once it grows past the
// limit.
bool ReplaceAll(TNameTemplate& ATemplate, const std::string& AToken, const TNameTemplate& AValue) {
  TNameTemplate result;
  result.reserve(std::min(ATemplate.size(), kTemplateLimit + 1));
  std::size_t pos = 0;
  while (pos < ATemplate.size()) {
    bool match = pos + AToken.size() <= ATemplate.size();
    for (std::size_t k = 0; match && k < AToken.size(); ++k)
      match = ATemplate[pos + k] == static_cast<unsigned char>(AToken[k]);
    if (match) {
      result.insert(result.end(), AValue.begin(), AValue.end());
      pos += AToken.size();
    } else {
      result.push_back(ATemplate[pos++]);
    }
    if (result.size() > kTemplateLimit) {
      ATemplate = std::move(result);
      return false;
    }
  }
  ATemplate = std::move(result);
  return true;
}

// The pattern's tokens replaced one after another, as names are made: a token may appear only
// once an earlier one is replaced ("[DA[DESCRIPTION]TE]" with an empty description holds the
// date). False when the template grew past the limit.
bool NameTemplate(const std::string& AFileNameSpec, const std::string& AClientID, const std::string& ADescription,
                  TNameTemplate& ATemplate) {
  ATemplate = Symbols(AFileNameSpec);
  bool whole = ATemplate.size() <= kTemplateLimit;
  if (!whole) ATemplate.resize(kTemplateLimit + 1);
  whole = whole && ReplaceAll(ATemplate, "[CLIENTID]", Symbols(SafeFileNameToken(AClientID)));
  whole = whole && ReplaceAll(ATemplate, "[DESCRIPTION]", Symbols(SafeFileNameToken(ADescription)));
  whole = whole && ReplaceAll(ATemplate, "[DATE]", {kDateSymbol});
  whole = whole && ReplaceAll(ATemplate, "[TIME]", {kTimeSymbol});
  for (int& symbol : ATemplate)
    if (symbol < 256) symbol = static_cast<unsigned char>(PlainChar(static_cast<char>(symbol)));
  return whole;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Whether AName is the template's name for some date and time, at AName's start; the length of
// that name in ALength.
bool MatchesTemplate(const std::string& AName, const TNameTemplate& ATemplate, std::size_t& ALength) {
  std::size_t at = 0;
  for (int symbol : ATemplate) {
    const std::size_t width = symbol == kDateSymbol ? 8 : symbol == kTimeSymbol ? 6 : 1;
    if (at + width > AName.size()) return false;
    if (width == 1) {
      if (static_cast<unsigned char>(AName[at]) != symbol) return false;
    } else {
      for (std::size_t k = 0; k < width; ++k)
        if (!IsDigit(AName[at + k])) return false;
    }
    at += width;
  }
  ALength = at;
  return true;
}

std::size_t ShortestName(const TNameTemplate& ATemplate) {
  std::size_t length = 0;
  for (int symbol : ATemplate) length += symbol == kDateSymbol ? 8 : symbol == kTimeSymbol ? 6 : 1;
  return length;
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
  TNameTemplate symbols;
  NameTemplate(AFileNameSpec, AClientID, ADescription, symbols);
  const std::string date = FormatDateTime("yyyymmdd", ANow);
  const std::string time = FormatDateTime("hhnnss", ANow);
  std::string name;
  name.reserve(ShortestName(symbols));
  // The pattern is the user's text: whatever it holds, the name stays inside its folder.
  for (int symbol : symbols) {
    if (symbol == kDateSymbol)
      name += date;
    else if (symbol == kTimeSymbol)
      name += time;
    else
      name += static_cast<char>(symbol);
  }
  return name;
}

std::size_t BatchFileNameLength(const std::string& AFileNameSpec, const std::string& AClientID,
                                const std::string& ADescription) {
  TNameTemplate symbols;
  if (!NameTemplate(AFileNameSpec, AClientID, ADescription, symbols)) return kTemplateLimit + 1;
  return ShortestName(symbols);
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

TLastRunFiles FindLastRunFiles(int AFolder, const std::string& AFileNameSpec, const std::string& AClientID,
                               const std::string& ADescription, const std::string& AEnding) {
  TLastRunFiles result;
  TNameTemplate symbols;
  if (!NameTemplate(AFileNameSpec, AClientID, ADescription, symbols)) return result;
  if (ShortestName(symbols) + AEnding.size() > kMaxFileName) return result;
  struct TFound {
    std::pair<time_t, long> Written;
    std::string Name;
    long Chunk;  // 0: no chunk number
  };
  std::vector<TFound> found;
  for (const auto& [name, isFolder] : ListFolder(AFolder)) {
    if (isFolder) continue;
    std::size_t at = 0;
    if (!MatchesTemplate(name, symbols, at)) continue;
    // What follows the name: the ending, or "_", a chunk number and the ending.
    if (name.size() < at + AEnding.size() || name.compare(name.size() - AEnding.size(), AEnding.size(), AEnding) != 0)
      continue;
    const std::string middle = name.substr(at, name.size() - AEnding.size() - at);
    long chunk = 0;
    if (!middle.empty()) {
      if (middle.size() < 2 || middle[0] != '_' ||
          !std::all_of(middle.begin() + 1, middle.end(), [](char c) { return IsDigit(c); }))
        continue;
      chunk = std::stol(middle.substr(1, 9));
    }
    // The entry itself, never what a link there points to.
    struct stat st {};
    if (::fstatat(AFolder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (S_ISLNK(st.st_mode)) result.Links.push_back(name);
    if (!S_ISREG(st.st_mode)) continue;
    found.push_back({{st.st_mtim.tv_sec, st.st_mtim.tv_nsec}, name, chunk});
  }
  std::sort(result.Links.begin(), result.Links.end());
  if (found.empty()) return result;
  std::sort(found.begin(), found.end(), [](const TFound& a, const TFound& b) {
    return std::tie(a.Written, a.Chunk, a.Name) < std::tie(b.Written, b.Chunk, b.Name);
  });
  // From the newest file back: each earlier chunk number, the newest file of it written before.
  long next = found.back().Chunk;
  for (auto it = found.rbegin(); it != found.rend(); ++it) {
    if (it->Chunk != next) continue;
    result.Names.push_back(it->Name);
    if (next <= 1) break;
    --next;
  }
  std::reverse(result.Names.begin(), result.Names.end());
  return result;
}

std::vector<std::string> FindLastRunFiles(const std::string& AFolder, const std::string& AFileNameSpec,
                                          const std::string& AClientID, const std::string& ADescription,
                                          const std::string& AEnding) {
  TFileHandle folder(::open(AFolder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!folder.Valid()) return {};
  const std::string prefix = (std::filesystem::path(AFolder) / "").string();
  std::vector<std::string> run;
  for (const std::string& name : FindLastRunFiles(folder.Get(), AFileNameSpec, AClientID, ADescription, AEnding).Names)
    run.push_back(prefix + name);
  return run;
}

}  // namespace norvo
