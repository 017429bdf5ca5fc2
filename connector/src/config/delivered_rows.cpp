#include "config/delivered_rows.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <unordered_map>
#include <unordered_set>

#include "config/atomic_file.h"
#include "config/row_selection.h"
#include "foundation/exception.h"
#include "foundation/log_routines.h"
#include "foundation/logging.h"
#include "foundation/string_utils.h"

namespace norvo {

namespace {

constexpr char kMagic[8] = {'N', 'O', 'R', 'V', 'O', 'D', 'R', '1'};
constexpr const char* kInfix = ".delivered-";
// The file of the last-runs the service saved, and the most of it that is read.
constexpr const char* kSavedLastRuns = ".delivered-saved";
constexpr std::size_t kSavedLastRunsLimit = 16 * 1024 * 1024;
constexpr mode_t kRecordMode = 0600;

inline std::uint64_t Rotl(std::uint64_t x, int r) { return (x << r) | (x >> (64 - r)); }

inline std::uint64_t Mix(std::uint64_t k) {
  k ^= k >> 33;
  k *= 0xff51afd7ed558ccdULL;
  k ^= k >> 33;
  k *= 0xc4ceb9fe1a85ec53ULL;
  k ^= k >> 33;
  return k;
}

inline std::uint64_t Load64(const unsigned char* p) {
  std::uint64_t v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

long long WholeSeconds(TDateTime AValue) { return std::llround(AValue * SecsPerDay); }

template <typename T>
void Put(std::string& AOut, const T& AValue) {
  AOut.append(reinterpret_cast<const char*>(&AValue), sizeof AValue);
}

// Reads the next value of a record's body (its bytes before AEnd); false when the body ends first.
template <typename T>
bool Get(const std::string& ABytes, std::size_t AEnd, std::size_t& AAt, T& AValue) {
  if (AAt > AEnd || AEnd - AAt < sizeof AValue) return false;
  std::memcpy(&AValue, ABytes.data() + AAt, sizeof AValue);
  AAt += sizeof AValue;
  return true;
}

std::string Hex16(std::uint64_t AValue) {
  static const char* digits = "0123456789abcdef";
  std::string text(16, '0');
  for (int i = 15; i >= 0; --i, AValue >>= 4) text[static_cast<std::size_t>(i)] = digits[AValue & 15];
  return text;
}

// A record file's name: APrefix and 16 hexadecimal digits (a feed's), maybe then "." and 16 more
// (one of its store entries' for an endpoint).
bool IsRecordName(const std::string& AName, const std::string& APrefix) {
  if (AName.size() != APrefix.size() + 16 && AName.size() != APrefix.size() + 33) return false;
  if (AName.compare(0, APrefix.size(), APrefix) != 0) return false;
  for (std::size_t i = APrefix.size(); i < AName.size(); ++i) {
    const char c = AName[i];
    if (i == APrefix.size() + 16) {
      if (c != '.') return false;
    } else if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) {
      return false;
    }
  }
  return true;
}

}  // namespace

// The 128-bit MurmurHash3 of the text (x64 form): fast over the short texts of rows, with
// collisions far too rare to matter for the rows of an overlap window.
TRowVersion RowVersionOf(std::string_view AText) {
  const auto* data = reinterpret_cast<const unsigned char*>(AText.data());
  const std::size_t len = AText.size();
  const std::size_t blocks = len / 16;
  std::uint64_t h1 = 0x9368e53c2f6af274ULL, h2 = 0x586dcd208f7cd3fdULL;
  const std::uint64_t c1 = 0x87c37b91114253d5ULL, c2 = 0x4cf5ad432745937fULL;
  for (std::size_t i = 0; i < blocks; ++i) {
    std::uint64_t k1 = Load64(data + i * 16);
    std::uint64_t k2 = Load64(data + i * 16 + 8);
    k1 *= c1;
    k1 = Rotl(k1, 31);
    k1 *= c2;
    h1 ^= k1;
    h1 = Rotl(h1, 27);
    h1 += h2;
    h1 = h1 * 5 + 0x52dce729;
    k2 *= c2;
    k2 = Rotl(k2, 33);
    k2 *= c1;
    h2 ^= k2;
    h2 = Rotl(h2, 31);
    h2 += h1;
    h2 = h2 * 5 + 0x38495ab5;
  }
  const unsigned char* tail = data + blocks * 16;
  std::uint64_t k1 = 0, k2 = 0;
  const std::size_t rest = len & 15;
  for (std::size_t i = rest; i > 8; --i) k2 ^= static_cast<std::uint64_t>(tail[i - 1]) << ((i - 9) * 8);
  if (rest > 8) {
    k2 *= c2;
    k2 = Rotl(k2, 33);
    k2 *= c1;
    h2 ^= k2;
  }
  for (std::size_t i = rest < 8 ? rest : 8; i > 0; --i) k1 ^= static_cast<std::uint64_t>(tail[i - 1]) << ((i - 1) * 8);
  if (rest > 0) {
    k1 *= c1;
    k1 = Rotl(k1, 31);
    k1 *= c2;
    h1 ^= k1;
  }
  h1 ^= len;
  h2 ^= len;
  h1 += h2;
  h2 += h1;
  h1 = Mix(h1);
  h2 = Mix(h2);
  h1 += h2;
  h2 += h1;
  return {h1, h2};
}

namespace {

// What identifies a feed's record apart from its place among its equals.
std::string OwnIdentityText(const TFeedConfig& AFeed) {
  std::string text = RowSelectionText(AFeed);
  for (const std::string* part : {&AFeed.Description, &AFeed.FTPHost, &AFeed.FTPDirectory, &AFeed.RESTEndpoint}) {
    text += std::to_string(part->size()) + ':' + *part;
  }
  text += AFeed.SFTP ? "S" : "-";
  text += AFeed.VRGUpload ? "V" : "-";
  return text;
}

}  // namespace

std::string DeliveredRowsIdentity(const TFeedConfig& AFeed) {
  const std::string text = OwnIdentityText(AFeed);
  int place = 0;
  if (const TConfig* config = AFeed.Owner()) {
    for (int i = 0; i < config->Feeds.Count() && config->Feeds.Items(i) != &AFeed; ++i) {
      if (OwnIdentityText(config->Feeds[i]) == text) ++place;
    }
  }
  return text + '#' + std::to_string(place);
}

std::vector<std::string> DeliveredRowsIdentities(const TConfig& AConfig) {
  std::vector<std::string> identities;
  identities.reserve(static_cast<std::size_t>(AConfig.Feeds.Count()));
  std::unordered_map<std::string, int> seen;
  for (int i = 0; i < AConfig.Feeds.Count(); ++i) {
    std::string text = OwnIdentityText(AConfig.Feeds[i]);
    const int place = seen[text]++;
    identities.push_back(std::move(text) + '#' + std::to_string(place));
  }
  return identities;
}

std::string DeliveredRowsPathFor(const std::string& AConfigPath, const std::string& AIdentity) {
  return AConfigPath + kInfix + Hex16(RowVersionOf(AIdentity).Low);
}

std::string DeliveredRowsPath(const std::string& AConfigPath, const TFeedConfig& AFeed) {
  return DeliveredRowsPathFor(AConfigPath, DeliveredRowsIdentity(AFeed));
}

void RemoveOrphanedDeliveredRows(const std::string& AConfigPath, const TConfig& AConfig) {
  namespace fs = std::filesystem;
  std::unordered_set<std::string> keep;
  for (const std::string& identity : DeliveredRowsIdentities(AConfig)) {
    keep.insert(DeliveredRowsPathFor(AConfigPath, identity));
  }
  const fs::path config(AConfigPath);
  const std::string prefix = config.filename().string() + kInfix;
  std::error_code ec;
  for (fs::directory_iterator it(config.parent_path().empty() ? fs::path(".") : config.parent_path(), ec), end;
       !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    // Only finished record files here (a feed's, and those of its store entries: the feed's name,
    // "." and 16 more hexadecimal digits); the temporaries of their writes follow.
    if (!IsRecordName(name, prefix)) continue;
    const std::string path = (config.parent_path() / name.substr(0, prefix.size() + 16)).string();
    if (keep.count(path) != 0) continue;
    std::error_code removeError;
    fs::remove(it->path(), removeError);
    if (removeError) {
      LogMsg(0, "Cannot remove the record of delivered rows \"" + it->path().string() + "\": " + removeError.message(),
             LogTagWarning, "RemoveOrphanedDeliveredRows");
    } else {
      LogMsg(2, "Removed the record of delivered rows of a feed that no longer exists: \"" + it->path().string() + "\"",
             LogTagInfo, "RemoveOrphanedDeliveredRows");
    }
  }
  // What writes of records that died (a kill) left behind, of any feed: looked for once here, not
  // after every write of a record. A write under way holds its temporary locked.
  const std::string folder = config.parent_path().empty() ? std::string(".") : config.parent_path().string();
  RemoveStaleTempFiles(
      folder,
      [&prefix, &config](const std::string& ATarget) {
        return IsRecordName(ATarget, prefix) || ATarget == config.filename().string() + kSavedLastRuns;
      },
      std::chrono::minutes(10));
}

std::vector<std::string> DeliveredRowsEndpoints(const TFeedConfig& AFeed) {
  std::vector<std::string> endpoints;
  if (!AFeed.FTPHost.empty()) endpoints.emplace_back(DeliveredToFileServer);
  if (!Trim(AFeed.RESTEndpoint).empty()) endpoints.emplace_back(DeliveredToHTTP);
  if (endpoints.empty()) endpoints.emplace_back();
  return endpoints;
}

namespace {

// The file of one store entry's record for one endpoint:
//   the magic, the feed's identity (16), the entry's key (its length, 4, then entry LF endpoint),
//   blocks of up to 64 versions (their count, 4; a mask of those in the next run's window, 8; the
//   versions, 16 each), a count 0 (4), the number of versions (8), the last-run the run began at
//   and the one it moves to (8 each), and a checksum (16) over the pieces before it.
constexpr char kEntryMagic[8] = {'N', 'O', 'R', 'V', 'O', 'D', 'R', '2'};
constexpr std::uint32_t kBlock = 64;

std::string EntryKey(const std::string& AEntry, const std::string& AEndpoint) { return AEntry + '\n' + AEndpoint; }

// The checksum of a record file so far, with the hash of its next piece.
TRowVersion Chained(TRowVersion ASum, std::string_view APiece) {
  const TRowVersion h = RowVersionOf(APiece);
  return {Mix(ASum.Low ^ h.Low) + h.High, Mix(ASum.High + h.High) ^ h.Low};
}

bool SameSecond(TDateTime A, TDateTime B) { return WholeSeconds(A) == WholeSeconds(B); }

}  // namespace

// The new record of a store entry for one endpoint, streamed to its temporary file.
class TDeliveredRows::TEntryWriter {
 public:
  TEntryWriter(const std::string& APath, TRowVersion AIdentity, const std::string& AKey) : FFile(APath) {
    std::string head(kEntryMagic, sizeof kEntryMagic);
    Put(head, AIdentity.Low);
    Put(head, AIdentity.High);
    Put(head, static_cast<std::uint32_t>(AKey.size()));
    head += AKey;
    Emit(head);
    FBlock.reserve(4 + 8 + kBlock * 16);
  }
  void Add(const TRowVersion& AVersion, bool AInWindow) {
    if (AInWindow) FMask |= std::uint64_t(1) << FCount;
    FVersions[FCount++] = AVersion;
    ++FTotal;
    if (FCount == kBlock) Flush();
  }
  void Commit(TDateTime ABase, TDateTime ANew) {
    Flush();
    std::string tail;
    Put(tail, std::uint32_t(0));
    Put(tail, FTotal);
    Put(tail, ABase);
    Put(tail, ANew);
    Emit(tail);
    std::string sum;
    Put(sum, FSum.Low);
    Put(sum, FSum.High);
    FFile.Append(sum);
    FFile.Commit(kRecordMode);
  }

 private:
  void Emit(std::string_view APiece) {
    FSum = Chained(FSum, APiece);
    FFile.Append(APiece);
  }
  void Flush() {
    if (FCount == 0) return;
    FBlock.clear();
    Put(FBlock, FCount);
    Put(FBlock, FMask);
    FBlock.append(reinterpret_cast<const char*>(FVersions), FCount * sizeof(TRowVersion));
    Emit(FBlock);
    FCount = 0;
    FMask = 0;
  }

  TAtomicFileWriter FFile;
  TRowVersion FSum;
  std::string FBlock;
  TRowVersion FVersions[kBlock];
  std::uint32_t FCount = 0;
  std::uint64_t FMask = 0;
  std::uint64_t FTotal = 0;
};

std::string DeliveredRowsKey(const std::string& AIdentity) { return Hex16(RowVersionOf(AIdentity).Low); }

std::unordered_map<std::string, TDateTime> ReadSavedLastRuns(const std::string& AConfigPath) {
  std::unordered_map<std::string, TDateTime> lastRuns;
  std::string text;
  try {
    text = ReadWholeFile(AConfigPath + kSavedLastRuns);
  } catch (const std::exception&) {
    return lastRuns;
  }
  if (text.size() > kSavedLastRunsLimit) return lastRuns;
  // Lines of 16 hexadecimal digits, a blank and whole seconds since 1899-12-30 (at most 12 digits);
  // any other line is passed over.
  for (std::size_t at = 0; at < text.size();) {
    std::size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    const std::string_view line(text.data() + at, end - at);
    at = end + 1;
    if (line.size() < 18 || line.size() > 29 || line[16] != ' ') continue;
    bool fits = true;
    for (std::size_t i = 0; i < line.size() && fits; ++i) {
      const char c = line[i];
      fits = i == 16 || (c >= '0' && c <= '9') || (i < 16 && c >= 'a' && c <= 'f');
    }
    if (!fits) continue;
    const long long seconds = std::stoll(std::string(line.substr(17)));
    lastRuns[std::string(line.substr(0, 16))] = static_cast<double>(seconds) / SecsPerDay;
  }
  return lastRuns;
}

void WriteSavedLastRuns(const std::string& AConfigPath, const std::unordered_map<std::string, TDateTime>& ALastRuns) {
  std::string text;
  text.reserve(ALastRuns.size() * 30);
  for (const auto& [key, lastRun] : ALastRuns) text += key + ' ' + std::to_string(WholeSeconds(lastRun)) + '\n';
  WriteFileAtomicallyUnswept(AConfigPath + kSavedLastRuns, text, kRecordMode);
}

std::vector<std::string> DeliveredRowsFiles(const std::string& AConfigPath, const std::string& AIdentity,
                                            const TFeedConfig& AFeed) {
  const TDeliveredRows record(DeliveredRowsPathFor(AConfigPath, AIdentity), AIdentity);
  std::vector<std::string> files = {DeliveredRowsPathFor(AConfigPath, AIdentity)};
  for (int i = 0; i < AFeed.ClientIDs.Count(); ++i) {
    for (const std::string& endpoint : DeliveredRowsEndpoints(AFeed)) {
      files.push_back(record.EntryPath(AFeed.ClientIDs[i], endpoint));
    }
  }
  return files;
}

TDeliveredRows::TDeliveredRows(std::string AFilePath, std::string AIdentity, std::vector<std::string> AEndpoints)
    : FFilePath(std::move(AFilePath)), FIdentity(RowVersionOf(AIdentity)), FEndpoints(std::move(AEndpoints)) {
  if (FEndpoints.empty()) FEndpoints.emplace_back();
}

TDeliveredRows::~TDeliveredRows() = default;

std::string TDeliveredRows::EntryPath(const std::string& AEntry, const std::string& AEndpoint) const {
  return FFilePath + '.' + Hex16(RowVersionOf(EntryKey(AEntry, AEndpoint)).Low);
}

void TDeliveredRows::Load(TDateTime ALastRun, TDateTime ASavedLastRun) {
  FLastRun = ALastRun;
  FSavedLastRun = ASavedLastRun;
  TakeOverSingleFile();
}

// The record as one file for all store entries and endpoints (written until the record became a
// file for each): its entries become the record of each endpoint, with the last-runs they were
// written for, and the file goes. A file that does not fit the feed and its last-run is dropped.
void TDeliveredRows::TakeOverSingleFile() {
  // Most feeds have none (any more): one look, no failed read.
  if (::access(FFilePath.c_str(), F_OK) != 0 && errno == ENOENT) return;
  std::string bytes;
  try {
    bytes = ReadWholeFile(FFilePath);
  } catch (const std::exception&) {
    if (::access(FFilePath.c_str(), F_OK) != 0 && errno == ENOENT) return;
    LogMsg(0, "The record of delivered rows \"" + FFilePath + "\" cannot be read; it is passed over", LogTagWarning,
           "DeliveredRows");
    return;
  }
  // The magic, identity, both last-runs, the count of entries, the entries and the checksum.
  constexpr std::size_t kSmallest = sizeof kMagic + 16 + 8 + 8 + 4 + 16;
  bool fits = bytes.size() >= kSmallest && std::memcmp(bytes.data(), kMagic, sizeof kMagic) == 0;
  const std::size_t body = fits ? bytes.size() - 16 : 0;
  if (fits) {
    const TRowVersion sum = RowVersionOf(std::string_view(bytes.data(), body));
    TRowVersion stored;
    std::memcpy(&stored.Low, bytes.data() + body, 8);
    std::memcpy(&stored.High, bytes.data() + body + 8, 8);
    fits = sum == stored;
  }
  std::size_t at = sizeof kMagic;
  TRowVersion identity;
  TDateTime base = 0, moved = 0;
  std::uint32_t entries = 0;
  fits = fits && Get(bytes, body, at, identity.Low) && Get(bytes, body, at, identity.High) &&
         Get(bytes, body, at, base) && Get(bytes, body, at, moved) && Get(bytes, body, at, entries) &&
         identity == FIdentity && (SameSecond(FLastRun, moved) || SameSecond(FLastRun, base));
  // Each entry: its name, the count of versions, how many of them (the first) lie in the window.
  struct TOldEntry {
    std::string Name;
    std::size_t At = 0, Count = 0, Window = 0;
  };
  std::vector<TOldEntry> found;
  for (std::uint32_t e = 0; fits && e < entries; ++e) {
    std::uint32_t nameLength = 0;
    std::uint64_t count = 0, window = 0;
    if (!Get(bytes, body, at, nameLength) || body - at < nameLength) {
      fits = false;
      break;
    }
    TOldEntry entry;
    entry.Name.assign(bytes.data() + at, nameLength);
    at += nameLength;
    if (!Get(bytes, body, at, count) || !Get(bytes, body, at, window) || window > count || (body - at) / 16 < count) {
      fits = false;
      break;
    }
    entry.At = at;
    entry.Count = static_cast<std::size_t>(count);
    entry.Window = static_cast<std::size_t>(window);
    at += entry.Count * 16;
    found.push_back(std::move(entry));
  }
  fits = fits && at == body;
  if (fits) {
    try {
      for (const TOldEntry& entry : found) {
        for (const std::string& endpoint : FEndpoints) {
          // A record an endpoint has of its own already is newer.
          const std::string path = EntryPath(entry.Name, endpoint);
          if (::access(path.c_str(), F_OK) == 0) continue;
          TEntryWriter writer(path, FIdentity, EntryKey(entry.Name, endpoint));
          for (std::size_t k = 0; k < entry.Count; ++k) {
            TRowVersion v;
            std::memcpy(&v, bytes.data() + entry.At + k * 16, 16);
            writer.Add(v, k < entry.Window);
          }
          writer.Commit(base, moved);
        }
      }
    } catch (const std::exception& e) {
      // The single file stays; the next run takes it over again.
      LogMsg(0, "The record of delivered rows \"" + FFilePath + "\" cannot be written as a file for each store entry (" +
                    ExceptionMessage(e) + "); this run sends every row it reads",
             LogTagWarning, "DeliveredRows");
      return;
    }
  } else {
    LogMsg(1, "The record of delivered rows \"" + FFilePath +
                  "\" does not belong to this feed and its last-run; it is dropped",
           LogTagInfo, "DeliveredRows");
  }
  if (::unlink(FFilePath.c_str()) != 0 && errno != ENOENT) {
    LogMsg(0, "Cannot remove the record of delivered rows \"" + FFilePath + "\": " + std::strerror(errno),
           LogTagWarning, "DeliveredRows");
  }
}

void TDeliveredRows::Drop(const std::vector<std::string>& AEntries) {
  std::vector<std::string> paths = {FFilePath};
  for (const std::string& entry : AEntries) {
    for (const std::string& endpoint : FEndpoints) paths.push_back(EntryPath(entry, endpoint));
  }
  for (const std::string& path : paths) {
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
      LogMsg(0, "Cannot remove the record of delivered rows \"" + path + "\": " + std::strerror(errno),
             LogTagWarning, "DeliveredRows");
    }
  }
}

TDeliveredRows::TKept TDeliveredRows::ReadEntry(const std::string& AEntry, const std::string& AEndpoint,
                                                bool ARemoveRejected) const {
  TKept kept;
  const std::string path = EntryPath(AEntry, AEndpoint);
  if (::access(path.c_str(), F_OK) != 0 && errno == ENOENT) return kept;
  std::string bytes;
  try {
    bytes = ReadWholeFile(path);
  } catch (const std::exception&) {
    if (::access(path.c_str(), F_OK) != 0 && errno == ENOENT) return kept;
    LogMsg(0, "The record of delivered rows \"" + path + "\" cannot be read; this run sends every row it reads",
           LogTagWarning, "DeliveredRows");
    return kept;
  }
  // Every piece is checked against the file's end before it is read; the checksum last.
  const std::string key = EntryKey(AEntry, AEndpoint);
  auto parse = [&](std::vector<TRowVersion>& AAll, std::vector<std::uint8_t>& AInWindow, TDateTime& ABase,
                   TDateTime& ANew) {
    if (bytes.size() < 16) return false;
    const std::size_t body = bytes.size() - 16;
    std::size_t at = 0;
    TRowVersion sum, identity;
    std::uint32_t keyLength = 0;
    if (body < sizeof kEntryMagic || std::memcmp(bytes.data(), kEntryMagic, sizeof kEntryMagic) != 0) return false;
    at = sizeof kEntryMagic;
    if (!Get(bytes, body, at, identity.Low) || !Get(bytes, body, at, identity.High) ||
        !Get(bytes, body, at, keyLength) || body - at < keyLength) {
      return false;
    }
    if (!(identity == FIdentity) || bytes.compare(at, keyLength, key) != 0 || keyLength != key.size()) return false;
    at += keyLength;
    sum = Chained(sum, std::string_view(bytes.data(), at));
    for (;;) {
      const std::size_t start = at;
      std::uint32_t count = 0;
      if (!Get(bytes, body, at, count) || count > kBlock) return false;
      if (count == 0) {
        std::uint64_t total = 0;
        if (!Get(bytes, body, at, total) || !Get(bytes, body, at, ABase) || !Get(bytes, body, at, ANew)) return false;
        if (at != body || total != AAll.size()) return false;
        sum = Chained(sum, std::string_view(bytes.data() + start, at - start));
        break;
      }
      std::uint64_t mask = 0;
      if (!Get(bytes, body, at, mask) || (body - at) / 16 < count) return false;
      const std::size_t first = AAll.size();
      AAll.resize(first + count);
      std::memcpy(AAll.data() + first, bytes.data() + at, count * 16);
      for (std::uint32_t k = 0; k < count; ++k) AInWindow.push_back(static_cast<std::uint8_t>((mask >> k) & 1));
      at += count * 16;
      sum = Chained(sum, std::string_view(bytes.data() + start, at - start));
    }
    TRowVersion stored;
    std::memcpy(&stored.Low, bytes.data() + body, 8);
    std::memcpy(&stored.High, bytes.data() + body + 8, 8);
    return sum == stored;
  };
  std::vector<TRowVersion> all;
  std::vector<std::uint8_t> inWindow;
  TDateTime base = 0, moved = 0;
  std::string rejected;
  if (!parse(all, inWindow, base, moved)) {
    rejected = "\" does not belong to this feed and store entry, or is damaged; it is dropped";
  } else if (SameSecond(FLastRun, moved)) {
    // The run that moved the feed to its last-run, which is saved: a read from it meets again only
    // the versions of its overlap.
    std::size_t n = 0;
    for (std::size_t k = 0; k < all.size(); ++k) {
      if (inWindow[k] != 0) all[n++] = all[k];
    }
    all.resize(n);
  } else if (!SameSecond(FLastRun, base)) {
    rejected = "\" was written for another last-run than the feed's; it is dropped";
  } else if (FSavedLastRun > 0 && SameSecond(FSavedLastRun, moved)) {
    // The service saved the run's last-run, and the file now holds the one it began at again: the
    // user set it back, and the rows since go again.
    rejected = "\" is of a run whose last-run was saved and set back since; it is dropped";
  }
  if (!rejected.empty()) {
    if (ARemoveRejected) {
      LogMsg(1, "The record of delivered rows \"" + path + rejected, LogTagInfo, "DeliveredRows");
      if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
        LogMsg(0, "Cannot remove the record of delivered rows \"" + path + "\": " + std::strerror(errno),
               LogTagWarning, "DeliveredRows");
      }
    }
    return kept;
  }
  kept.Found = true;
  kept.Versions = std::move(all);
  return kept;
}

std::vector<std::vector<std::string>> TDeliveredRows::EntryGroups(const std::string& AEntry) {
  std::vector<std::vector<std::string>> groups;
  if (FEndpoints.size() == 1) return {FEndpoints};
  std::vector<TKept> kept;
  for (const std::string& endpoint : FEndpoints) {
    TKept mine = ReadEntry(AEntry, endpoint, true);
    bool joined = false;
    for (std::size_t g = 0; g < groups.size() && !joined; ++g) {
      if (kept[g].Versions == mine.Versions) {
        groups[g].push_back(endpoint);
        joined = true;
      }
    }
    if (!joined) {
      groups.push_back({endpoint});
      kept.push_back(std::move(mine));
    }
  }
  return groups;
}

void TDeliveredRows::BeginEntry(const std::string& AEntry, const std::vector<std::string>& AEndpoints) {
  FEntry = AEntry;
  FCurrent = AEndpoints.empty() ? FEndpoints : AEndpoints;
  FSkipped = 0;
  FSlots.clear();
  FUsed.clear();
  FSlotMask = 0;
  FWriters.clear();
  // The endpoints of one group hold the same versions: the first one's are those to skip.
  FPrevious = ReadEntry(AEntry, FCurrent.front(), true).Versions;
  for (std::size_t i = 1; i < FCurrent.size(); ++i) {
    if (!(ReadEntry(AEntry, FCurrent[i], true).Versions == FPrevious)) FPrevious.clear();
  }
  for (const std::string& endpoint : FCurrent) {
    FWriters.push_back(std::make_unique<TEntryWriter>(EntryPath(AEntry, endpoint), FIdentity, EntryKey(AEntry, endpoint)));
  }
  if (FPrevious.empty() || FPrevious.size() >= 0xffffffffu) {
    FPrevious.clear();
    return;
  }
  std::size_t capacity = 16;
  while (capacity < FPrevious.size() * 3) capacity *= 2;
  FSlots.assign(capacity, 0);
  FSlotMask = capacity - 1;
  FUsed.assign(FPrevious.size(), 0);
  for (std::size_t k = 0; k < FPrevious.size(); ++k) {
    const TRowVersion& v = FPrevious[k];
    std::size_t i = static_cast<std::size_t>(v.Low) & FSlotMask;
    while (FSlots[i] != 0) i = (i + 1) & FSlotMask;
    FSlots[i] = ((v.High >> 32) << 32) | (k + 1);
  }
}

bool TDeliveredRows::Take(std::string_view ARowText, bool AInWindow) {
  const TRowVersion v = RowVersionOf(ARowText);
  for (const auto& writer : FWriters) writer->Add(v, AInWindow);
  if (FSlots.empty()) return true;
  const std::uint64_t print = (v.High >> 32) << 32;
  // Every copy of the version has its own slot: the first one not skipped yet is taken.
  for (std::size_t i = static_cast<std::size_t>(v.Low) & FSlotMask;; i = (i + 1) & FSlotMask) {
    const std::uint64_t slot = FSlots[i];
    if (slot == 0) return true;
    if ((slot & 0xffffffff00000000ULL) != print) continue;
    const std::size_t k = static_cast<std::size_t>(slot & 0xffffffffu) - 1;
    if (FUsed[k] == 0 && FPrevious[k] == v) {
      FUsed[k] = 1;
      ++FSkipped;
      return false;
    }
  }
}

void TDeliveredRows::CommitEntry(TDateTime ABaseLastRun, TDateTime ANewLastRun) {
  CommitEntry(ABaseLastRun, ANewLastRun, FCurrent);
}

void TDeliveredRows::CommitEntry(TDateTime ABaseLastRun, TDateTime ANewLastRun, const std::vector<std::string>& ATook) {
  std::vector<std::unique_ptr<TEntryWriter>> writers = std::move(FWriters);
  FWriters.clear();
  FSlots.clear();
  // A run that read from another last-run than the file's (it could not be read, and the run went
  // on from the one in memory) met only some of the record's versions again: the others stay, so
  // that a run from the file's last-run, once it is read again, still skips them. The record is
  // then of a run from the file's last-run.
  const bool elsewhere = !SameSecond(ABaseLastRun, FLastRun);
  for (std::size_t i = 0; i < writers.size(); ++i) {
    if (std::find(ATook.begin(), ATook.end(), FCurrent[i]) == ATook.end()) continue;
    if (elsewhere) {
      for (std::size_t k = 0; k < FPrevious.size(); ++k) {
        if (FUsed.empty() || FUsed[k] == 0) writers[i]->Add(FPrevious[k], false);
      }
    }
    writers[i]->Commit(elsewhere ? FLastRun : ABaseLastRun, ANewLastRun);
  }
  FUsed.clear();
  FPrevious.clear();
}

std::size_t TDeliveredRows::EntryCount(const std::string& AEntry, const std::string& AEndpoint) const {
  return ReadEntry(AEntry, AEndpoint, false).Versions.size();
}

}  // namespace norvo
