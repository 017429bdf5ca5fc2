#include "config/delivered_rows.h"

#include <sys/stat.h>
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
#include "connector/delivery_endpoint.h"
#include "foundation/exception.h"
#include "foundation/log_routines.h"
#include "foundation/logging.h"
#include "foundation/no_follow.h"
#include "foundation/secret_mask.h"
#include "foundation/string_utils.h"

namespace norvo {

namespace {

// The single file of a feed's record, for all its store entries and endpoints, that earlier
// versions wrote.
constexpr char kSingleMagic[8] = {'N', 'O', 'R', 'V', 'O', 'D', 'R', '1'};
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

TRowVersion ChainedChecksum(TRowVersion ASum, std::string_view APiece) {
  const TRowVersion h = RowVersionOf(APiece);
  return {Mix(ASum.Low ^ h.Low) + h.High, Mix(ASum.High + h.High) ^ h.Low};
}

namespace {

// The file of one store entry's record for one endpoint:
//   the magic, the feed's identity (16), the key (its length, 4, then the key: the store entry and
//   the endpoint's address), blocks of up to 64 versions (their count, 4; a mask of those in the
//   next run's window, 8; the versions, 16 each; every block but the last holds 64), the names of
//   the files the endpoint took (each its length, 4, then the name), and the end: the number of
//   versions (8), the number of names (4; kNamesUnknown when they are not known) and their bytes
//   (4), the last-run the run began at and the one it moves to (8 each), and a checksum (16) over
//   the pieces before it. The end and the key give the size of every piece.
constexpr char kEntryMagic[8] = {'N', 'O', 'R', 'V', 'O', 'D', 'R', '3'};
// The file of an entry's record as earlier versions wrote it: the same up to the blocks, whose
// last is followed by a count 0 (4), the number of versions (8), both last-runs and the checksum;
// the key is the entry and "ftp", "http" or "".
constexpr char kEarlierEntryMagic[8] = {'N', 'O', 'R', 'V', 'O', 'D', 'R', '2'};
constexpr std::uint32_t kBlock = 64;
constexpr std::uint32_t kNamesUnknown = 0xffffffffu;
constexpr std::size_t kEndBytes = 8 + 4 + 4 + 8 + 8;


bool SameSecond(TDateTime A, TDateTime B) { return WholeSeconds(A) == WholeSeconds(B); }

// Each part with its length ahead of it, so no value can imitate the boundary of another.
void AddPart(std::string& AText, std::string_view APart) {
  AText += std::to_string(APart.size());
  AText += ':';
  AText += APart;
}

std::string EntryKey(const std::string& AEntry, const std::string& AAddress) {
  std::string key;
  AddPart(key, AEntry);
  AddPart(key, AAddress);
  return key;
}

// What identified a feed's record before records were kept per feed and per account, apart from
// its place among its equals.
std::string EarlierOwnIdentityText(const TFeedConfig& AFeed) {
  std::string text = RowSelectionText(AFeed);
  for (const std::string* part : {&AFeed.Description, &AFeed.FTPHost, &AFeed.FTPDirectory, &AFeed.RESTEndpoint}) {
    text += std::to_string(part->size()) + ':' + *part;
  }
  text += AFeed.SFTP ? "S" : "-";
  text += AFeed.VRGUpload ? "V" : "-";
  return text;
}

// The bytes of a store entry's record in blocks, as the file holds them.
std::size_t BlockBytes(std::uint64_t ACount) {
  const std::uint64_t full = ACount / kBlock, rest = ACount % kBlock;
  return static_cast<std::size_t>(full * (4 + 8 + kBlock * 16) + (rest > 0 ? 4 + 8 + rest * 16 : 0));
}

// The most a record file may be: about 130 million row versions, far more than a store entry's
// read gives. A larger one is not the service's, and is not read.
constexpr std::uint64_t kRecordFileLimit = std::uint64_t(2) << 30;

// What a store entry's record file holds: its versions (those of the next run's window only, when
// asked; none when only their digest was asked for), with whether each lies in that window, a
// digest of them whatever their order, both last-runs and the names of the files the endpoint took.
struct TEntryContent {
  std::vector<TRowVersion> Versions;
  std::vector<std::uint8_t> InWindow;
  std::uint64_t Count = 0;
  TRowVersion Digest;
  TDateTime Base = 0, Moved = 0;
  bool NamesKnown = false;
  std::vector<std::string> Names;
};

// A store entry's record file, read through one descriptor: its size first, then its head and its
// end, which give the size of every piece between them; only when these fit is the rest read, as
// it streams, and its checksum checked last. AEarlier: of the form earlier versions wrote.
class TEntryFile {
 public:
  TEntryFile(const std::string& APath, bool AEarlier, TRowVersion AIdentity, const std::string& AKey)
      : FEarlier(AEarlier) {
    Open(APath, AIdentity, AKey);
  }

  bool Missing() const { return FMissing; }
  // Why the file cannot be used so far; empty: its head and end fit.
  const std::string& Why() const { return FWhy; }
  // It is there but could not be read at all.
  bool Unreadable() const { return FUnreadable; }
  TDateTime Base() const { return FBase; }
  TDateTime Moved() const { return FMoved; }

  // Reads the versions into AOut (AWindowOnly: only those in the next run's window; AKeep: false
  // to take only their count and digest) and the names; false when the file is damaged.
  bool ReadBody(TEntryContent& AOut, bool AWindowOnly, bool AKeep);

 private:
  void Open(const std::string& APath, TRowVersion AIdentity, const std::string& AKey) {
    int fd = -1;
    try {
      fd = OpenFileForReading(APath);
    } catch (const std::exception& e) {
      FMissing = ::access(APath.c_str(), F_OK) != 0 && errno == ENOENT;
      FUnreadable = !FMissing;
      FWhy = "cannot be read (" + ExceptionMessage(e) + ")";
      return;
    }
    FFile.Reset(fd);
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
      FUnreadable = true;
      FWhy = std::string("cannot be read (") + std::strerror(errno) + ")";
      return;
    }
    const std::uint64_t size = static_cast<std::uint64_t>(st.st_size);
    if (size > kRecordFileLimit) {
      FWhy = "is " + std::to_string(size) + " bytes, more than the " + std::to_string(kRecordFileLimit) +
             " a record of delivered rows may be";
      return;
    }
    // The head: the magic, the identity, the key's length and the key.
    const std::size_t endBytes = FEarlier ? 4 + 8 + 8 + 8 : kEndBytes;
    std::string head(sizeof kEntryMagic + 16 + 4, '\0');
    std::uint32_t keyLength = 0;
    TRowVersion identity;
    std::size_t at = sizeof kEntryMagic;
    if (size < head.size() + endBytes + 16 || !ReadAt(0, head)) return Damaged();
    Get(head, head.size(), at, identity.Low);
    Get(head, head.size(), at, identity.High);
    Get(head, head.size(), at, keyLength);
    if (std::memcmp(head.data(), FEarlier ? kEarlierEntryMagic : kEntryMagic, sizeof kEntryMagic) != 0 ||
        keyLength > size - head.size() - endBytes - 16) {
      return Damaged();
    }
    std::string key(keyLength, '\0');
    if (!ReadAt(head.size(), key)) return Damaged();
    if (!(identity == AIdentity) || key != AKey) {
      FWhy = "does not belong to this feed, store entry and endpoint";
      return;
    }
    FSum = ChainedChecksum(TRowVersion(), head + key);
    FBodyAt = head.size() + key.size();
    // The end: the count of versions (and of the names and their bytes), both last-runs and the
    // checksum.
    FEnd.assign(endBytes, '\0');
    std::string sum(16, '\0');
    if (!ReadAt(size - 16 - endBytes, FEnd) || !ReadAt(size - 16, sum)) return Damaged();
    std::memcpy(&FStored.Low, sum.data(), 8);
    std::memcpy(&FStored.High, sum.data() + 8, 8);
    at = 0;
    if (FEarlier) {
      std::uint32_t zero = 0;
      Get(FEnd, endBytes, at, zero);
      Get(FEnd, endBytes, at, FCount);
      if (zero != 0) return Damaged();
    } else {
      Get(FEnd, endBytes, at, FCount);
      Get(FEnd, endBytes, at, FNames);
      Get(FEnd, endBytes, at, FNamesBytes);
      if (FNames == kNamesUnknown && FNamesBytes != 0) return Damaged();
    }
    Get(FEnd, endBytes, at, FBase);
    Get(FEnd, endBytes, at, FMoved);
    const std::uint64_t room = size - 16 - endBytes - FBodyAt;
    if (FCount > room / 16 || FNamesBytes > room || BlockBytes(FCount) + FNamesBytes != room) return Damaged();
  }
  void Damaged() { FWhy = "is damaged"; }
  // Reads AInto.size() bytes at AAt; false when the file has fewer, or cannot be read.
  bool ReadAt(std::uint64_t AAt, std::string& AInto) {
    for (std::size_t done = 0; done < AInto.size();) {
      const ssize_t n = ::pread(FFile.Get(), AInto.data() + done, AInto.size() - done, static_cast<off_t>(AAt + done));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      done += static_cast<std::size_t>(n);
    }
    return true;
  }

  bool FEarlier;
  TFileHandle FFile;
  bool FMissing = false, FUnreadable = false;
  std::string FWhy;
  std::uint64_t FBodyAt = 0, FCount = 0;
  std::uint32_t FNames = 0, FNamesBytes = 0;
  TDateTime FBase = 0, FMoved = 0;
  std::string FEnd;
  TRowVersion FSum, FStored;
};

bool TEntryFile::ReadBody(TEntryContent& AOut, bool AWindowOnly, bool AKeep) {
  AOut.Base = FBase;
  AOut.Moved = FMoved;
  if (AKeep && !AWindowOnly) {
    AOut.Versions.reserve(static_cast<std::size_t>(FCount));
    AOut.InWindow.reserve(static_cast<std::size_t>(FCount));
  }
  // Whole blocks, a run of them at a time.
  std::string chunk;
  std::uint64_t done = 0, at = FBodyAt;
  while (done < FCount) {
    const std::uint64_t versions = std::min<std::uint64_t>(FCount - done, std::uint64_t(kBlock) * 64);
    chunk.resize(BlockBytes(done + versions) - BlockBytes(done));
    if (!ReadAt(at, chunk)) return false;
    at += chunk.size();
    for (std::size_t pos = 0; pos < chunk.size();) {
      std::uint32_t count = 0;
      std::uint64_t mask = 0;
      const std::size_t start = pos;
      Get(chunk, chunk.size(), pos, count);
      Get(chunk, chunk.size(), pos, mask);
      // Every block but the last is full; no mark beyond its versions.
      if (count != std::min<std::uint64_t>(FCount - done, kBlock) || (count < 64 && (mask >> count) != 0)) {
        return false;
      }
      for (std::uint32_t k = 0; k < count; ++k) {
        const bool inWindow = ((mask >> k) & 1) != 0;
        if (AWindowOnly && !inWindow) continue;
        TRowVersion v;
        std::memcpy(&v, chunk.data() + pos + k * 16, 16);
        ++AOut.Count;
        AOut.Digest.Low += Mix(v.Low ^ 0x9e3779b97f4a7c15ULL) ^ v.High;
        AOut.Digest.High += Mix(v.High + 0x632be59bd9b4e019ULL) ^ v.Low;
        if (AKeep) {
          AOut.Versions.push_back(v);
          AOut.InWindow.push_back(static_cast<std::uint8_t>(inWindow));
        }
      }
      pos += count * 16;
      done += count;
      FSum = ChainedChecksum(FSum, std::string_view(chunk.data() + start, pos - start));
    }
  }
  // The names, each one whole and inside the piece that holds them.
  AOut.NamesKnown = !FEarlier && FNames != kNamesUnknown;
  if (FNamesBytes > 0) {
    std::string names(FNamesBytes, '\0');
    if (!ReadAt(at, names)) return false;
    std::size_t pos = 0;
    for (std::uint32_t k = 0; k < FNames; ++k) {
      std::uint32_t length = 0;
      if (!Get(names, names.size(), pos, length) || names.size() - pos < length) return false;
      AOut.Names.emplace_back(names.data() + pos, length);
      pos += length;
    }
    if (pos != names.size()) return false;
    FSum = ChainedChecksum(FSum, names);
  } else if (AOut.NamesKnown && FNames != 0) {
    return false;
  }
  return ChainedChecksum(FSum, FEnd) == FStored;
}

// Where the rows of a store entry's record for an endpoint go again, as a line that drops it says.
std::string EndpointText(const std::string& AEntry, const std::string& AEndpoint) {
  const char* to = AEndpoint == DeliveredToFileServer ? " to the feed's FTP or SFTP server"
                   : AEndpoint == DeliveredToHTTP     ? " to the feed's HTTP endpoint"
                                                      : "";
  return to + std::string(" (store entry ") + Quoted(AEntry) + ")";
}

// Drops the record file: it cannot be used, and the rows it holds go again (AWhy says why, ATo to
// whom). Said at level 0: a record dropped sends rows again, as one used leaves them out.
void DropRecordFile(const std::string& APath, const std::string& AWhy, const std::string& ATo) {
  LogMsg(0, "The record of delivered rows \"" + APath + "\" " + AWhy + "; it is dropped, and the rows it holds go " +
                "again" + ATo,
         LogTagWarning, "DeliveredRows");
  if (::unlink(APath.c_str()) != 0 && errno != ENOENT) {
    LogMsg(0, "Cannot remove the record of delivered rows \"" + APath + "\": " + std::strerror(errno), LogTagWarning,
           "DeliveredRows");
  }
}

}  // namespace

// The new record of a store entry for one endpoint, streamed to its temporary file.
class TDeliveredEntryWriter {
 public:
  TDeliveredEntryWriter(const std::string& APath, TRowVersion AIdentity, const std::string& AKey) : FFile(APath) {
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
  // The record, for a run from ABase that moves to ANew, takes its name; ANames: the files the
  // endpoint took (null: not known).
  void Commit(TDateTime ABase, TDateTime ANew, const std::vector<std::string>* ANames) {
    Flush();
    std::string names;
    for (const std::string& name : ANames ? *ANames : std::vector<std::string>()) {
      Put(names, static_cast<std::uint32_t>(name.size()));
      names += name;
    }
    if (!names.empty()) Emit(names);
    std::string end;
    Put(end, FTotal);
    Put(end, ANames ? static_cast<std::uint32_t>(ANames->size()) : kNamesUnknown);
    Put(end, static_cast<std::uint32_t>(names.size()));
    Put(end, ABase);
    Put(end, ANew);
    Emit(end);
    std::string sum;
    Put(sum, FSum.Low);
    Put(sum, FSum.High);
    FFile.Append(sum);
    FFile.Commit(kRecordMode);
  }

 private:
  void Emit(std::string_view APiece) {
    FSum = ChainedChecksum(FSum, APiece);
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

std::string DeliveredRowsIdentity(const TFeedConfig& AFeed) {
  std::string text = "feed ";
  AddPart(text, AFeed.Identity);
  AddPart(text, RowSelectionText(AFeed));
  return text;
}

std::vector<std::string> EarlierDeliveredRowsIdentities(const TConfig& AConfig) {
  std::vector<std::string> identities;
  identities.reserve(static_cast<std::size_t>(AConfig.Feeds.Count()));
  std::unordered_map<std::string, int> seen;
  for (int i = 0; i < AConfig.Feeds.Count(); ++i) {
    std::string text = EarlierOwnIdentityText(AConfig.Feeds[i]);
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

std::vector<std::string> DeliveredRowsEndpoints(const TFeedConfig& AFeed) {
  std::vector<std::string> endpoints;
  if (!AFeed.FTPHost.empty()) endpoints.emplace_back(DeliveredToFileServer);
  if (!Trim(AFeed.RESTEndpoint).empty()) endpoints.emplace_back(DeliveredToHTTP);
  if (endpoints.empty()) endpoints.emplace_back();
  return endpoints;
}

namespace {

// The whole address of one of the feed's endpoints, as a record is kept for it: "ftp" or "sftp",
// the host (with its port when it names one), the user and the folder of the FTP or SFTP server;
// "http" or "vrg" and the URL of the HTTP endpoint, a password in it masked; "" for none. Never a
// password.
std::string DeliveredRowsAddress(const TFeedConfig& AFeed, const std::string& AEndpoint) {
  std::string address;
  if (AEndpoint == DeliveredToFileServer) {
    const TDeliveryEndpoint to = FileServerEndpoint(AFeed);
    address = to.Kind == TDeliveryKind::SFTP ? "sftp" : "ftp";
    for (const std::string* part : {&to.Address, &to.Username, &to.Directory}) AddPart(address, *part);
  } else if (AEndpoint == DeliveredToHTTP) {
    const TDeliveryEndpoint to = HTTPEndpoint(AFeed);
    address = to.Kind == TDeliveryKind::VRG ? "vrg" : "http";
    AddPart(address, MaskSecrets(to.Address));
  }
  return address;
}

// The addresses of the feed's endpoints, in their order.
std::vector<std::string> AddressesOf(const TFeedConfig& AFeed, const std::vector<std::string>& AEndpoints) {
  std::vector<std::string> addresses;
  for (const std::string& endpoint : AEndpoints) addresses.push_back(DeliveredRowsAddress(AFeed, endpoint));
  return addresses;
}

}  // namespace

std::vector<std::string> DeliveredRowsFiles(const std::string& AConfigPath, const TFeedConfig& AFeed) {
  const std::vector<std::string> endpoints = DeliveredRowsEndpoints(AFeed);
  const TDeliveredRows record(AConfigPath, AFeed);
  std::vector<std::string> files;
  for (int i = 0; i < AFeed.ClientIDs.Count(); ++i) {
    for (const std::string& endpoint : endpoints) files.push_back(record.EntryPath(AFeed.ClientIDs[i], endpoint));
  }
  return files;
}

void RemoveOrphanedDeliveredRows(const std::string& AConfigPath, const TConfig& AConfig) {
  namespace fs = std::filesystem;
  std::unordered_set<std::string> keep;
  for (int i = 0; i < AConfig.Feeds.Count(); ++i) {
    const TFeedConfig& feed = AConfig.Feeds[i];
    for (std::string& file : DeliveredRowsFiles(AConfigPath, feed)) {
      keep.insert(fs::path(file).filename().string());
    }
  }
  const fs::path config(AConfigPath);
  const std::string prefix = config.filename().string() + kInfix;
  std::error_code ec;
  for (fs::directory_iterator it(config.parent_path().empty() ? fs::path(".") : config.parent_path(), ec), end;
       !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    // Only finished record files here (a store entry's: the feed's 16 hexadecimal digits, "." and
    // 16 more; and the single file of a feed's record of before); the temporaries of their writes
    // follow.
    if (!IsRecordName(name, prefix) || keep.count(name) != 0) continue;
    std::error_code removeError;
    fs::remove(it->path(), removeError);
    if (removeError) {
      LogMsg(0, "Cannot remove the record of delivered rows \"" + it->path().string() + "\": " + removeError.message(),
             LogTagWarning, "RemoveOrphanedDeliveredRows");
    } else {
      LogMsg(2, "Removed the record of delivered rows of a feed, store entry or endpoint that no longer exists: \"" +
                    it->path().string() + "\"",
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

namespace {

// An entry of the single file of a feed's record of before: its name, where its versions begin,
// how many there are and how many of them (the first) lie in the window.
struct TSingleFileEntry {
  std::string Name;
  std::size_t At = 0, Count = 0, Window = 0;
};

// Reads the single file of a feed's record of before (of that identity): its entries, and the
// last-runs it was written for. False when it is not one, or damaged.
bool ParseSingleFile(const std::string& ABytes, TRowVersion AIdentity, std::vector<TSingleFileEntry>& AEntries,
                     TDateTime& ABase, TDateTime& AMoved) {
  // The magic, identity, both last-runs, the count of entries, the entries and the checksum.
  constexpr std::size_t kSmallest = sizeof kSingleMagic + 16 + 8 + 8 + 4 + 16;
  if (ABytes.size() < kSmallest || std::memcmp(ABytes.data(), kSingleMagic, sizeof kSingleMagic) != 0) return false;
  const std::size_t body = ABytes.size() - 16;
  TRowVersion stored;
  std::memcpy(&stored.Low, ABytes.data() + body, 8);
  std::memcpy(&stored.High, ABytes.data() + body + 8, 8);
  if (!(RowVersionOf(std::string_view(ABytes.data(), body)) == stored)) return false;
  std::size_t at = sizeof kSingleMagic;
  TRowVersion identity;
  std::uint32_t entries = 0;
  if (!Get(ABytes, body, at, identity.Low) || !Get(ABytes, body, at, identity.High) || !Get(ABytes, body, at, ABase) ||
      !Get(ABytes, body, at, AMoved) || !Get(ABytes, body, at, entries) || !(identity == AIdentity)) {
    return false;
  }
  for (std::uint32_t e = 0; e < entries; ++e) {
    std::uint32_t nameLength = 0;
    std::uint64_t count = 0, window = 0;
    if (!Get(ABytes, body, at, nameLength) || body - at < nameLength) return false;
    TSingleFileEntry entry;
    entry.Name.assign(ABytes.data() + at, nameLength);
    at += nameLength;
    if (!Get(ABytes, body, at, count) || !Get(ABytes, body, at, window) || window > count || (body - at) / 16 < count) {
      return false;
    }
    entry.At = at;
    entry.Count = static_cast<std::size_t>(count);
    entry.Window = static_cast<std::size_t>(window);
    at += entry.Count * 16;
    AEntries.push_back(std::move(entry));
  }
  return at == body;
}

// The take-over of the record files of one feed of before (the files starting AEarlierPath, of
// identity AEarlier), as the record of the feed AFeed.
class TEarlierRecord {
 public:
  TEarlierRecord(const std::string& AConfigPath, const TFeedConfig& AFeed, const std::string& AEarlier)
      : FFeed(AFeed),
        FRecord(AConfigPath, AFeed),
        FEarlierPath(DeliveredRowsPathFor(AConfigPath, AEarlier)),
        FEarlierIdentity(RowVersionOf(AEarlier)),
        FIdentity(RowVersionOf(DeliveredRowsIdentity(AFeed))) {}

  // The earlier file of the store entry for the endpoint, taken over or dropped.
  void TakeEntryFile(const std::string& AEntry, const std::string& AEndpoint) {
    const std::string path = FEarlierPath + '.' + Hex16(RowVersionOf(AEntry + '\n' + AEndpoint).Low);
    if (::access(path.c_str(), F_OK) != 0) return;
    if (!Owned(path, AEntry, AEndpoint)) return;
    TEntryFile file(path, true, FEarlierIdentity, AEntry + '\n' + AEndpoint);
    TEntryContent content;
    if (file.Missing()) return;
    if (!file.Why().empty() || !file.ReadBody(content, false, true)) {
      const std::string why = file.Why().empty() ? std::string("is damaged") : file.Why();
      DropRecordFile(path, why, EndpointText(AEntry, AEndpoint));
      return;
    }
    if (Write(path, AEntry, AEndpoint, content)) ::unlink(path.c_str());
  }

  // The single file of the feed's record of before: each of its entries taken over or dropped.
  void TakeSingleFile() {
    if (::access(FEarlierPath.c_str(), F_OK) != 0) return;
    std::vector<TSingleFileEntry> entries;
    TEntryContent content;
    std::string bytes;
    try {
      bytes = ReadWholeFile(FEarlierPath, kRecordFileLimit);
    } catch (const std::exception& e) {
      DropRecordFile(FEarlierPath, "cannot be read (" + ExceptionMessage(e) + ")", " to every endpoint of the feed");
      return;
    }
    if (!ParseSingleFile(bytes, FEarlierIdentity, entries, content.Base, content.Moved)) {
      DropRecordFile(FEarlierPath, "is damaged", " to every endpoint of the feed");
      return;
    }
    bool whole = true;
    for (const TSingleFileEntry& entry : entries) {
      content.Versions.resize(entry.Count);
      if (entry.Count > 0) std::memcpy(content.Versions.data(), bytes.data() + entry.At, entry.Count * 16);
      content.InWindow.assign(entry.Count, 0);
      std::fill(content.InWindow.begin(), content.InWindow.begin() + static_cast<std::ptrdiff_t>(entry.Window), 1);
      for (const std::string& endpoint : DeliveredRowsEndpoints(FFeed)) {
        // A record an endpoint has of its own already is newer.
        if (::access(FRecord.EntryPath(entry.Name, endpoint).c_str(), F_OK) == 0) continue;
        if (!Owned(FEarlierPath, entry.Name, endpoint)) continue;
        whole = Write(FEarlierPath, entry.Name, endpoint, content) && whole;
      }
    }
    if (!whole) return;
    if (::unlink(FEarlierPath.c_str()) != 0 && errno != ENOENT) {
      LogMsg(0, "Cannot remove the record of delivered rows \"" + FEarlierPath + "\": " + std::strerror(errno),
             LogTagWarning, "DeliveredRows");
    }
  }

 private:
  // Whether the record of before, of a store entry for the endpoint, tells whose rows it holds: the
  // FTP or SFTP server's does not say which user took them (it is dropped, said once for each).
  bool Owned(const std::string& APath, const std::string& AEntry, const std::string& AEndpoint) {
    if (AEndpoint != DeliveredToFileServer) return true;
    const std::string why = "was written before records were kept for each account and does not say which user of " +
                            Quoted(FFeed.FTPHost) + " took the rows of store entry " + Quoted(AEntry);
    if (APath == FEarlierPath) {
      LogMsg(0, "The record of delivered rows \"" + APath + "\" " + why + "; that part of it is dropped, and those " +
                    "rows go again to that server",
             LogTagWarning, "DeliveredRows");
    } else {
      DropRecordFile(APath, why, " to that server");
    }
    return false;
  }
  // Writes the content as the feed's record of the store entry for the endpoint; false (said) when
  // it cannot.
  bool Write(const std::string& AFrom, const std::string& AEntry, const std::string& AEndpoint,
             const TEntryContent& AContent) {
    try {
      TDeliveredEntryWriter writer(FRecord.EntryPath(AEntry, AEndpoint), FIdentity,
                                   EntryKey(AEntry, DeliveredRowsAddress(FFeed, AEndpoint)));
      for (std::size_t k = 0; k < AContent.Versions.size(); ++k) {
        writer.Add(AContent.Versions[k], AContent.InWindow[k] != 0);
      }
      writer.Commit(AContent.Base, AContent.Moved, nullptr);
      return true;
    } catch (const std::exception& e) {
      DropRecordFile(AFrom, "cannot be taken over (" + ExceptionMessage(e) + ")", EndpointText(AEntry, AEndpoint));
      return false;
    }
  }

  const TFeedConfig& FFeed;
  TDeliveredRows FRecord;
  std::string FEarlierPath;
  TRowVersion FEarlierIdentity, FIdentity;
};

}  // namespace

void TakeOverEarlierDeliveredRows(const std::string& AConfigPath, const TConfig& AConfig,
                                  std::unordered_map<std::string, TDateTime>& ASavedLastRuns) {
  namespace fs = std::filesystem;
  const fs::path config(AConfigPath);
  const std::string prefix = config.filename().string() + kInfix;
  // The feeds (their 16 hexadecimal digits) that have record files: most configurations have none
  // of before, and one look at the folder tells.
  std::unordered_set<std::string> recorded;
  std::error_code ec;
  for (fs::directory_iterator it(config.parent_path().empty() ? fs::path(".") : config.parent_path(), ec), end;
       !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (IsRecordName(name, prefix)) recorded.insert(name.substr(prefix.size(), 16));
  }
  if (recorded.empty()) return;
  const std::vector<std::string> earlier = EarlierDeliveredRowsIdentities(AConfig);
  std::unordered_map<std::string, int> alike;
  for (int i = 0; i < AConfig.Feeds.Count(); ++i) ++alike[EarlierOwnIdentityText(AConfig.Feeds[i])];
  for (int i = 0; i < AConfig.Feeds.Count(); ++i) {
    const TFeedConfig& feed = AConfig.Feeds[i];
    const std::string& identity = earlier[static_cast<std::size_t>(i)];
    const std::string key = DeliveredRowsKey(identity);
    if (recorded.count(key) == 0 || key == DeliveredRowsKey(DeliveredRowsIdentity(feed))) continue;
    const std::string earlierPath = DeliveredRowsPathFor(AConfigPath, identity);
    const int equals = alike[EarlierOwnIdentityText(feed)];
    if (equals == 1) {
      TEarlierRecord record(AConfigPath, feed, identity);
      record.TakeSingleFile();
      for (int e = 0; e < feed.ClientIDs.Count(); ++e) {
        for (const std::string& endpoint : DeliveredRowsEndpoints(feed)) {
          record.TakeEntryFile(feed.ClientIDs[e], endpoint);
        }
      }
      // What the service saved for the feed follows its record.
      if (const auto saved = ASavedLastRuns.find(key); saved != ASavedLastRuns.end()) {
        ASavedLastRuns[DeliveredRowsKey(DeliveredRowsIdentity(feed))] = saved->second;
        ASavedLastRuns.erase(key);
      }
    }
    // What is left of it (all of it, for a feed with others alike: whose is whose cannot be told;
    // store entries it no longer has) goes.
    const std::string why = equals == 1 ? "was written before records were kept for each feed, for a store entry or "
                                          "endpoint feed " + Quoted(feed.Description) + " no longer has"
                                        : "was written before records were kept for each feed, for one of " +
                                              std::to_string(equals) + " feeds alike (" + Quoted(feed.Description) +
                                              "), and whose it is cannot be told";
    const std::string start = fs::path(earlierPath).filename().string();
    for (fs::directory_iterator it(config.parent_path().empty() ? fs::path(".") : config.parent_path(), ec), end;
         !ec && it != end; it.increment(ec)) {
      const std::string name = it->path().filename().string();
      if (IsRecordName(name, prefix) && name.compare(0, start.size(), start) == 0) {
        DropRecordFile(it->path().string(), why, std::string());
      }
    }
  }
}

std::string DeliveredRowsKey(const std::string& AIdentity) { return Hex16(RowVersionOf(AIdentity).Low); }

std::unordered_map<std::string, TDateTime> ReadSavedLastRuns(const std::string& AConfigPath) {
  std::unordered_map<std::string, TDateTime> lastRuns;
  const std::string path = AConfigPath + kSavedLastRuns;
  std::string text;
  try {
    text = ReadWholeFile(path, kSavedLastRunsLimit);
  } catch (const std::exception& e) {
    if (::access(path.c_str(), F_OK) != 0 && errno == ENOENT) return lastRuns;
    LogMsg(0, "The last-runs the service saved, \"" + path + "\", are passed over (" + ExceptionMessage(e) +
                  "): until it notes its saves there again, a last-run set back by hand to exactly the value a run "
                  "began at is taken as that run's retry, whose rows are not sent again",
           LogTagWarning, "DeliveredRows");
    return lastRuns;
  }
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

TDeliveredRows::TDeliveredRows(const std::string& AConfigPath, const TFeedConfig& AFeed)
    : TDeliveredRows(DeliveredRowsPath(AConfigPath, AFeed), DeliveredRowsIdentity(AFeed), DeliveredRowsEndpoints(AFeed),
                     AddressesOf(AFeed, DeliveredRowsEndpoints(AFeed))) {}

TDeliveredRows::TDeliveredRows(std::string AFilePath, std::string AIdentity, std::vector<std::string> AEndpoints,
                               std::vector<std::string> AAddresses)
    : FFilePath(std::move(AFilePath)),
      FIdentity(RowVersionOf(AIdentity)),
      FEndpoints(std::move(AEndpoints)),
      FAddresses(std::move(AAddresses)) {
  if (FEndpoints.empty()) FEndpoints.emplace_back();
  if (FAddresses.size() != FEndpoints.size()) FAddresses = FEndpoints;
}

TDeliveredRows::~TDeliveredRows() = default;

std::string TDeliveredRows::KeyOf(const std::string& AEntry, const std::string& AEndpoint) const {
  const auto at = std::find(FEndpoints.begin(), FEndpoints.end(), AEndpoint);
  const std::size_t place = static_cast<std::size_t>(at - FEndpoints.begin());
  return EntryKey(AEntry, at == FEndpoints.end() ? AEndpoint : FAddresses[place]);
}

std::string TDeliveredRows::EntryPath(const std::string& AEntry, const std::string& AEndpoint) const {
  return FFilePath + '.' + Hex16(RowVersionOf(KeyOf(AEntry, AEndpoint)).Low);
}

void TDeliveredRows::Load(TDateTime ALastRun, TDateTime ASavedLastRun) {
  FLastRun = ALastRun;
  FSavedLastRun = ASavedLastRun;
}

void TDeliveredRows::Drop(const std::vector<std::string>& AEntries) {
  for (const std::string& entry : AEntries) {
    for (const std::string& endpoint : FEndpoints) {
      const std::string path = EntryPath(entry, endpoint);
      if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
        LogMsg(0, "Cannot remove the record of delivered rows \"" + path + "\": " + std::strerror(errno),
               LogTagWarning, "DeliveredRows");
      }
    }
  }
}

TDeliveredRows::TKept TDeliveredRows::ReadEntry(const std::string& AEntry, const std::string& AEndpoint,
                                                bool ARemoveRejected, bool AKeep) const {
  TKept kept;
  const std::string path = EntryPath(AEntry, AEndpoint);
  // Most entries have none: one look, no failed open.
  if (::access(path.c_str(), F_OK) != 0 && errno == ENOENT) return kept;
  TEntryFile file(path, false, FIdentity, KeyOf(AEntry, AEndpoint));
  if (file.Missing()) return kept;
  std::string rejected = file.Why();
  if (file.Unreadable()) {
    // Left as it is: what keeps it from being read may pass.
    if (ARemoveRejected) {
      LogMsg(0, "The record of delivered rows \"" + path + "\" " + rejected + "; this run sends every row it reads" +
                    EndpointText(AEntry, AEndpoint),
             LogTagWarning, "DeliveredRows");
    }
    return kept;
  }
  // The last-runs first: a record this run cannot use is not read.
  const bool moved = rejected.empty() && SameSecond(FLastRun, file.Moved());
  if (rejected.empty() && !moved) {
    if (!SameSecond(FLastRun, file.Base())) {
      rejected = "was written for another last-run than the feed's";
    } else if (FSavedLastRun > 0 && SameSecond(FSavedLastRun, file.Moved())) {
      // The service saved the run's last-run, and the file now holds the one it began at again:
      // the user set it back, and the rows since go again.
      rejected = "is of a run whose last-run was saved and set back since";
    }
  }
  // A record of the run that moved the feed to its last-run, which is saved: a read from it meets
  // again only the versions of its overlap.
  TEntryContent content;
  if (rejected.empty() && !file.ReadBody(content, moved, AKeep)) rejected = "is damaged";
  if (!rejected.empty()) {
    if (ARemoveRejected) DropRecordFile(path, rejected, EndpointText(AEntry, AEndpoint));
    return kept;
  }
  kept.Found = true;
  kept.Count = content.Count;
  kept.Digest = content.Digest;
  kept.Versions = std::move(content.Versions);
  kept.Retry = !moved;
  kept.NamesKnown = content.NamesKnown;
  kept.Names = std::move(content.Names);
  return kept;
}

std::vector<TDeliveredGroup> TDeliveredRows::EntryGroups(const std::string& AEntry) {
  // The digests of their versions tell the records apart: none is held whole here.
  std::vector<TDeliveredGroup> groups;
  std::vector<TKept> kept;
  for (const std::string& endpoint : FEndpoints) {
    TKept mine = ReadEntry(AEntry, endpoint, true, false);
    bool joined = false;
    for (std::size_t g = 0; g < groups.size() && !joined; ++g) {
      const TKept& theirs = kept[g];
      // Without a record, or with one of no rows, nothing is left out: alike.
      const bool none = theirs.Count == 0 && mine.Count == 0 && !theirs.Retry && !mine.Retry;
      if (none || (theirs.Found == mine.Found && theirs.Count == mine.Count && theirs.Digest == mine.Digest &&
                   theirs.Retry == mine.Retry && theirs.NamesKnown == mine.NamesKnown && theirs.Names == mine.Names)) {
        groups[g].Endpoints.push_back(endpoint);
        joined = true;
      }
    }
    if (!joined) {
      TDeliveredGroup group;
      group.Endpoints = {endpoint};
      group.HeldRows = mine.Count > 0;
      group.Took = mine.Found && mine.Retry;
      group.NamesKnown = mine.NamesKnown;
      group.Names = mine.Names;
      groups.push_back(std::move(group));
      kept.push_back(std::move(mine));
    }
  }
  return groups;
}

void TDeliveredRows::BeginEntry(const std::string& AEntry, const std::vector<std::string>& AEndpoints, bool AKeepAll) {
  FEntry = AEntry;
  FCurrent = AEndpoints.empty() ? FEndpoints : AEndpoints;
  FKeepAll = AKeepAll;
  FSkipped = 0;
  FNew = 0;
  FSlots.clear();
  FUsed.clear();
  FSlotMask = 0;
  FWriters.clear();
  // The endpoints of one group hold the same versions: the first one's are those to skip.
  TKept first = ReadEntry(AEntry, FCurrent.front(), true, true);
  FPrevious = std::move(first.Versions);
  for (std::size_t i = 1; i < FCurrent.size(); ++i) {
    const TKept other = ReadEntry(AEntry, FCurrent[i], true, false);
    if (other.Count != first.Count || !(other.Digest == first.Digest)) FPrevious.clear();
  }
  for (const std::string& endpoint : FCurrent) {
    FWriters.push_back(
        std::make_unique<TDeliveredEntryWriter>(EntryPath(AEntry, endpoint), FIdentity, KeyOf(AEntry, endpoint)));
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
  if (FSlots.empty()) {
    ++FNew;
    return true;
  }
  const std::uint64_t print = (v.High >> 32) << 32;
  // Every copy of the version has its own slot: the first one not met yet is taken.
  for (std::size_t i = static_cast<std::size_t>(v.Low) & FSlotMask;; i = (i + 1) & FSlotMask) {
    const std::uint64_t slot = FSlots[i];
    if (slot == 0) {
      ++FNew;
      return true;
    }
    if ((slot & 0xffffffff00000000ULL) != print) continue;
    const std::size_t k = static_cast<std::size_t>(slot & 0xffffffffu) - 1;
    if (FUsed[k] == 0 && FPrevious[k] == v) {
      FUsed[k] = 1;
      if (FKeepAll) return true;
      ++FSkipped;
      return false;
    }
  }
}

void TDeliveredRows::CommitEntry(TDateTime ABaseLastRun, TDateTime ANewLastRun) {
  CommitEntry(ABaseLastRun, ANewLastRun, FCurrent);
}

void TDeliveredRows::CommitEntry(TDateTime ABaseLastRun, TDateTime ANewLastRun, const std::vector<std::string>& ATook,
                                 const std::vector<std::string>* ANames, bool AKeptBack) {
  std::vector<std::unique_ptr<TDeliveredEntryWriter>> writers = std::move(FWriters);
  FWriters.clear();
  FSlots.clear();
  // A run that read from another last-run than the file's (it could not be read, and the run went
  // on from the one in memory) met only some of the record's versions again: the others stay, so
  // that a run from the file's last-run, once it is read again, still skips them. The record is
  // then of a run from the file's last-run. Files kept back stay at the endpoints as they were,
  // with every row the record says they hold, the rows this read no longer gives too.
  const bool elsewhere = !SameSecond(ABaseLastRun, FLastRun);
  for (std::size_t i = 0; i < writers.size(); ++i) {
    if (std::find(ATook.begin(), ATook.end(), FCurrent[i]) == ATook.end()) continue;
    if (elsewhere || AKeptBack) {
      for (std::size_t k = 0; k < FPrevious.size(); ++k) {
        if (FUsed.empty() || FUsed[k] == 0) writers[i]->Add(FPrevious[k], false);
      }
    }
    writers[i]->Commit(elsewhere ? FLastRun : ABaseLastRun, ANewLastRun, ANames);
  }
  FUsed.clear();
  FPrevious.clear();
}

std::size_t TDeliveredRows::EntryCount(const std::string& AEntry, const std::string& AEndpoint) const {
  return static_cast<std::size_t>(ReadEntry(AEntry, AEndpoint, false, false).Count);
}

}  // namespace norvo
