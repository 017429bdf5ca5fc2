#include "feeds/batch_folder.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <random>

#include "connector/connector_common.h"
#include "foundation/exception.h"
#include "foundation/no_follow.h"
#include "foundation/string_utils.h"

namespace norvo {

namespace {

constexpr const char* kTemporaryEnding = ".part";
// A temporary adds ".", "." + 6 characters and ".part" to the final name, and the writers of a
// temporary (the XSLT step, the zip library) put their own files beside it under its name and a
// few more characters; no name may pass 255.
constexpr std::size_t kMaxName = 255;
constexpr std::size_t kTemporaryExtra = 1 + 7 + 5 + 16;

std::string RandomSuffix() {
  static constexpr char kChars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  thread_local std::mt19937_64 generator{std::random_device{}()};
  std::uniform_int_distribution<std::size_t> pick(0, sizeof kChars - 2);
  std::string suffix(6, 'x');
  for (char& c : suffix) c = kChars[pick(generator)];
  return suffix;
}

std::string Reason() { return std::strerror(errno); }

// Whether AName is a file that a writer of a temporary puts beside it under the temporary's name:
// the atomic write of the stylesheet step (".tmp-" and 6 characters) or the zip library ("." and
// 6 characters). A batch file's name ends in its format's ending or ".zip", never so.
bool IsWritersFileName(const std::string& AName) {
  const std::string ending = std::string(kTemporaryEnding) + ".";
  const auto at = AName.rfind(ending);
  if (at == std::string::npos) return false;
  const std::string temporary = AName.substr(0, at + ending.size() - 1);
  const std::string added = AName.substr(at + ending.size() - 1);
  auto random = [&](const std::string& APrefix) {
    return added.size() == APrefix.size() + 6 && added.compare(0, APrefix.size(), APrefix) == 0 &&
           added.find('.', 1) == std::string::npos;
  };
  return TBatchFolder::IsTemporaryName(temporary) && (random(".tmp-") || random("."));
}

}  // namespace

TBatchFolder::TBatchFolder(const std::string& APath) : FPath(APath) {
  while (FPath.size() > 1 && FPath.back() == '/') FPath.pop_back();
  // A link in the folder's place is followed only when root or this program's own user made it
  // (an admin who put the batch files on another disk); one that another user made is refused.
  bool linkRefused = false;
  FFolder = OpenFolderFollowingOwnLink(FPath, linkRefused);
  if (linkRefused) {
    throw EInOutError("Cannot open the batch folder " + Quoted(FPath) +
                      ". It is a symbolic link that another user made.");
  }
  if (FFolder < 0) throw EInOutError("Cannot open the batch folder " + Quoted(FPath) + ". " + Reason());
}

TBatchFolder::~TBatchFolder() {
  Discard();
  if (FFolder >= 0) ::close(FFolder);
}

std::string TBatchFolder::NameOf(const std::string& APath) {
  const auto slash = APath.rfind('/');
  return slash == std::string::npos ? APath : APath.substr(slash + 1);
}

bool TBatchFolder::IsTemporaryName(const std::string& AName) {
  const std::size_t ending = std::strlen(kTemporaryEnding);
  return AName.size() > ending + 1 && AName[0] == '.' &&
         AName.compare(AName.size() - ending, ending, kTemporaryEnding) == 0;
}

std::string TBatchFolder::TemporaryName(const std::string& AFinalName) const {
  std::string stem = AFinalName;
  if (stem.size() + kTemporaryExtra > kMaxName) stem.resize(kMaxName - kTemporaryExtra);
  return "." + stem + "." + RandomSuffix() + kTemporaryEnding;
}

int TBatchFolder::CreateTemporary(const std::string& AFinalName, std::string& ATempPath) {
  for (int attempt = 0;; ++attempt) {
    const std::string name = TemporaryName(AFinalName);
    // Made fresh: an existing file or a link of that name is never opened.
    const int fd = CreateNewFile(FFolder, name, BatchFileMode);
    if (fd < 0) {
      if (errno == EEXIST && attempt < 100) continue;
      throw EInOutError("Cannot create file " + Quoted(FPath + "/" + AFinalName) + ". " + Reason());
    }
    FPending.emplace_back(name, AFinalName);
    ATempPath = FPath + "/" + name;
    return fd;
  }
}

std::string TBatchFolder::ReserveTemporary(const std::string& AFinalName) {
  const std::string name = TemporaryName(AFinalName);
  FPending.emplace_back(name, AFinalName);
  return FPath + "/" + name;
}

void TBatchFolder::SetTemporaryMode(const std::string& ATempPath) {
  TFileHandle file(OpenRegularFile(FFolder, NameOf(ATempPath), O_RDONLY));
  if (!file.Valid()) {
    const int error = errno;
    throw EInOutError("Cannot open " + Quoted(ATempPath) + ". " + OpenFailureReason(ATempPath, error));
  }
  if (::fchmod(file.Get(), BatchFileMode) != 0)
    throw EInOutError("Cannot set the mode of " + Quoted(ATempPath) + ". " + Reason());
}

std::string TBatchFolder::WithFinalNames(const std::string& AText) const {
  std::string text = AText;
  for (const auto& [temp, final] : FPending) {
    for (std::size_t at = text.find(temp); at != std::string::npos; at = text.find(temp, at + final.size())) {
      text.replace(at, temp.size(), final);
    }
  }
  return text;
}

void TBatchFolder::Publish() {
  for (std::size_t i = 0; i < FPending.size(); ++i) {
    const auto& [temp, final] = FPending[i];
    if (::renameat(FFolder, temp.c_str(), FFolder, final.c_str()) != 0) {
      const std::string message =
          "Cannot give the finished file " + Quoted(FPath + "/" + final) + " its name. " + Reason();
      // A part of a set is no batch file either: the files of this set renamed so far go too.
      for (std::size_t k = 0; k < i; ++k) ::unlinkat(FFolder, FPending[k].second.c_str(), 0);
      FPending.erase(FPending.begin(), FPending.begin() + static_cast<std::ptrdiff_t>(i));
      Discard();
      throw EInOutError(message);
    }
  }
  FPending.clear();
}

int TBatchFolder::RemoveStaleTemporaries(std::chrono::seconds AUnchangedFor) {
  const int fd = ::dup(FFolder);
  if (fd < 0) return 0;
  DIR* dir = ::fdopendir(fd);
  if (dir == nullptr) {
    ::close(fd);
    return 0;
  }
  const auto now = std::chrono::system_clock::now();
  int removed = 0;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    if (!IsTemporaryName(name) && !IsWritersFileName(name)) continue;
    struct stat st {};
    if (::fstatat(FFolder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) continue;
    const auto changed = std::chrono::system_clock::from_time_t(st.st_mtime);
    if (now - changed < AUnchangedFor) continue;
    if (::unlinkat(FFolder, name.c_str(), 0) == 0) ++removed;
  }
  ::closedir(dir);
  return removed;
}

void TBatchFolder::Discard() {
  if (FFolder >= 0) {
    for (const auto& entry : FPending) ::unlinkat(FFolder, entry.first.c_str(), 0);
  }
  FPending.clear();
}

}  // namespace norvo
