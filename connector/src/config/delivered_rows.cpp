#include "config/delivered_rows.h"

#include <unistd.h>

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

namespace norvo {

namespace {

constexpr char kMagic[8] = {'N', 'O', 'R', 'V', 'O', 'D', 'R', '1'};
constexpr const char* kInfix = ".delivered-";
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
    // Only finished record files here; the temporaries of their writes follow.
    if (name.rfind(prefix, 0) != 0 || name.size() != prefix.size() + 16) continue;
    const std::string path = (config.parent_path() / name).string();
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
      [&prefix](const std::string& ATarget) {
        return ATarget.size() == prefix.size() + 16 && ATarget.compare(0, prefix.size(), prefix) == 0;
      },
      std::chrono::minutes(10));
}

TDeliveredRows::TDeliveredRows(std::string AFilePath, std::string AIdentity)
    : FFilePath(std::move(AFilePath)), FIdentity(RowVersionOf(AIdentity)) {}

void TDeliveredRows::Load(TDateTime ALastRun) {
  FEntries.clear();
  std::string bytes;
  try {
    bytes = ReadWholeFile(FFilePath);
  } catch (const std::exception&) {
    if (::access(FFilePath.c_str(), F_OK) != 0 && errno == ENOENT) return;
    LogMsg(0, "The record of delivered rows \"" + FFilePath + "\" cannot be read; this run sends every row it reads",
           LogTagWarning, "DeliveredRows");
    return;
  }
  if (!Parse(bytes, ALastRun)) {
    FEntries.clear();
    LogMsg(1, "The record of delivered rows \"" + FFilePath +
                  "\" does not belong to this feed and its last-run; it is dropped",
           LogTagInfo, "DeliveredRows");
    Drop();
  }
}

void TDeliveredRows::Drop() {
  FEntries.clear();
  if (::unlink(FFilePath.c_str()) != 0 && errno != ENOENT) {
    LogMsg(0, "Cannot remove the record of delivered rows \"" + FFilePath + "\": " + std::strerror(errno),
           LogTagWarning, "DeliveredRows");
  }
}

bool TDeliveredRows::Parse(const std::string& ABytes, TDateTime ALastRun) {
  // The smallest record: the magic, identity, both last-runs, the count of entries and the checksum.
  constexpr std::size_t kSmallest = sizeof kMagic + 16 + 8 + 8 + 4 + 16;
  if (ABytes.size() < kSmallest || std::memcmp(ABytes.data(), kMagic, sizeof kMagic) != 0) return false;
  const std::size_t body = ABytes.size() - 16;
  const TRowVersion sum = RowVersionOf(std::string_view(ABytes.data(), body));
  TRowVersion stored;
  std::memcpy(&stored.Low, ABytes.data() + body, 8);
  std::memcpy(&stored.High, ABytes.data() + body + 8, 8);
  if (!(sum == stored)) return false;
  std::size_t at = sizeof kMagic;
  TRowVersion identity;
  std::uint32_t entries = 0;
  if (!Get(ABytes, body, at, identity.Low) || !Get(ABytes, body, at, identity.High) || !Get(ABytes, body, at, FBase) ||
      !Get(ABytes, body, at, FNew) || !Get(ABytes, body, at, entries)) {
    return false;
  }
  if (!(identity == FIdentity)) return false;
  // The record is of the run that moved the feed to its last-run (which is saved, so a read from it
  // meets again only the versions of its overlap), or of one that began there and did not complete
  // or whose last-run did not reach the file (its retry reads from there again: every version counts).
  const bool saved = WholeSeconds(ALastRun) == WholeSeconds(FNew);
  if (!saved && WholeSeconds(ALastRun) != WholeSeconds(FBase)) return false;
  for (std::uint32_t e = 0; e < entries; ++e) {
    std::uint32_t nameLength = 0;
    std::uint64_t count = 0, window = 0;
    if (!Get(ABytes, body, at, nameLength) || body - at < nameLength) return false;
    std::string name(ABytes.data() + at, nameLength);
    at += nameLength;
    if (!Get(ABytes, body, at, count) || !Get(ABytes, body, at, window) || window > count || (body - at) / 16 < count) return false;
    TEntryVersions& entry = FEntries[name];
    entry.Window = static_cast<std::size_t>(window);
    const std::size_t kept = static_cast<std::size_t>(saved ? window : count);
    entry.Versions.resize(kept);
    if (kept > 0) std::memcpy(entry.Versions.data(), ABytes.data() + at, kept * 16);
    at += static_cast<std::size_t>(count) * 16;
  }
  return at == body;
}

std::string TDeliveredRows::Serialize() const {
  std::size_t size = sizeof kMagic + 16 + 16 + 4 + 16;
  for (const auto& [name, entry] : FEntries) size += 4 + name.size() + 16 + entry.Versions.size() * 16;
  std::string out;
  out.reserve(size);
  out.append(kMagic, sizeof kMagic);
  Put(out, FIdentity.Low);
  Put(out, FIdentity.High);
  Put(out, FBase);
  Put(out, FNew);
  Put(out, static_cast<std::uint32_t>(FEntries.size()));
  for (const auto& [name, entry] : FEntries) {
    Put(out, static_cast<std::uint32_t>(name.size()));
    out += name;
    Put(out, static_cast<std::uint64_t>(entry.Versions.size()));
    Put(out, static_cast<std::uint64_t>(entry.Window));
    if (!entry.Versions.empty()) {
      out.append(reinterpret_cast<const char*>(entry.Versions.data()), entry.Versions.size() * 16);
    }
  }
  const TRowVersion sum = RowVersionOf(out);
  Put(out, sum.Low);
  Put(out, sum.High);
  return out;
}

void TDeliveredRows::BeginEntry(const std::string& AEntry) {
  FEntry = AEntry;
  FRead.clear();
  FReadOutside.clear();
  FSkipped = 0;
  FSlots.clear();
  FUsed.clear();
  FSlotMask = 0;
  FPrevious = nullptr;
  const auto it = FEntries.find(AEntry);
  if (it == FEntries.end() || it->second.Versions.empty() || it->second.Versions.size() >= 0xffffffffu) return;
  FPrevious = &it->second.Versions;
  std::size_t capacity = 16;
  while (capacity < FPrevious->size() * 3) capacity *= 2;
  FSlots.assign(capacity, 0);
  FSlotMask = capacity - 1;
  FUsed.assign(FPrevious->size(), 0);
  for (std::size_t k = 0; k < FPrevious->size(); ++k) {
    const TRowVersion& v = (*FPrevious)[k];
    std::size_t i = static_cast<std::size_t>(v.Low) & FSlotMask;
    while (FSlots[i] != 0) i = (i + 1) & FSlotMask;
    FSlots[i] = ((v.High >> 32) << 32) | (k + 1);
  }
}

bool TDeliveredRows::Take(std::string_view ARowText, bool AInWindow) {
  const TRowVersion v = RowVersionOf(ARowText);
  (AInWindow ? FRead : FReadOutside).push_back(v);
  if (FSlots.empty()) return true;
  const std::uint64_t print = (v.High >> 32) << 32;
  // Every copy of the version has its own slot: the first one not skipped yet is taken.
  for (std::size_t i = static_cast<std::size_t>(v.Low) & FSlotMask;; i = (i + 1) & FSlotMask) {
    const std::uint64_t slot = FSlots[i];
    if (slot == 0) return true;
    if ((slot & 0xffffffff00000000ULL) != print) continue;
    const std::size_t k = static_cast<std::size_t>(slot & 0xffffffffu) - 1;
    if (FUsed[k] == 0 && (*FPrevious)[k] == v) {
      FUsed[k] = 1;
      ++FSkipped;
      return false;
    }
  }
}

void TDeliveredRows::CommitEntry(TDateTime ABaseLastRun, TDateTime ANewLastRun) {
  FPrevious = nullptr;
  FSlots.clear();
  FUsed.clear();
  TEntryVersions& entry = FEntries[FEntry];
  entry.Window = FRead.size();
  entry.Versions = std::move(FRead);
  entry.Versions.insert(entry.Versions.end(), FReadOutside.begin(), FReadOutside.end());
  FRead.clear();
  FReadOutside.clear();
  FBase = ABaseLastRun;
  FNew = ANewLastRun;
  // A tick writes many records: the temporaries of writes that died are looked for once a tick
  // (RemoveOrphanedDeliveredRows), not after each write.
  WriteFileAtomicallyUnswept(FFilePath, Serialize(), kRecordMode);
}

std::size_t TDeliveredRows::EntryCount(const std::string& AEntry) const {
  const auto it = FEntries.find(AEntry);
  return it == FEntries.end() ? 0 : it->second.Versions.size();
}

}  // namespace norvo
