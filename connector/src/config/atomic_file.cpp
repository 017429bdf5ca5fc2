#include "config/atomic_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <vector>

#include "foundation/exception.h"
#include "foundation/no_follow.h"
#include "foundation/service_account.h"
#include "foundation/string_utils.h"

namespace norvo {
namespace {

std::atomic<TAtomicWriteHook> g_hook{nullptr};

// A temporary file is named after its target: target + ".tmp-" + six characters (mkostemp's).
constexpr char kTempSuffix[] = ".tmp-XXXXXX";
constexpr char kTempMark[] = ".tmp-";
constexpr std::size_t kTempRandomLength = 6;
// A temporary file left this long unchanged, and locked by no one, belongs to a write that died.
constexpr time_t kStaleTempSeconds = 10 * 60;

void Notify(TAtomicWriteStage stage, const std::string& tempPath) {
  if (TAtomicWriteHook hook = g_hook.load()) hook(stage, tempPath);
}

[[noreturn]] void RaiseIO(const std::string& what, const std::string& path, int err) {
  throw EInOutError(what + " \"" + path + "\": " + std::strerror(err));
}

std::string FolderOf(const std::string& path) {
  const auto slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string NameOf(const std::string& path) {
  const auto slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  ~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  int get() const { return fd_; }
  // Closes now and reports the outcome (a late write error shows here).
  int Close() {
    const int fd = fd_;
    fd_ = -1;
    return ::close(fd);
  }

 private:
  int fd_;
};

// A temporary file beside the target that removes itself unless it was renamed. It stays
// locked (flock) until it is renamed or removed, so that the sweep of stale temporary files
// passes over it while its write is under way, in this process or another.
class TempFile {
 public:
  explicit TempFile(const std::string& target) {
    std::vector<char> name(target.begin(), target.end());
    name.insert(name.end(), kTempSuffix, kTempSuffix + sizeof(kTempSuffix));  // with the NUL
    const int fd = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0) RaiseIO("Cannot create a temporary file for", target, errno);
    path_.assign(name.data());
    fd_ = fd;
    ::flock(fd_, LOCK_EX);
    // The lock belongs to the open file; this second descriptor keeps it once fd_ is closed.
    lockFd_ = ::fcntl(fd_, F_DUPFD_CLOEXEC, 0);
  }
  ~TempFile() {
    if (fd_ >= 0) ::close(fd_);
    if (!path_.empty()) ::unlink(path_.c_str());
    if (lockFd_ >= 0) ::close(lockFd_);
  }
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;

  const std::string& Path() const { return path_; }

  // The new file takes the owner and group of the file it replaces, when there is one (a save by
  // root must not take the file away from the service's user); a user who may not give a file
  // away keeps it as its own. A first one root makes in a folder of the service's is the service's.
  void WriteAndSync(const std::string& bytes, mode_t mode, const struct stat* replaced) {
    Write(bytes);
    Finish(mode, replaced);
  }

  void SetOwnerAndMode(mode_t mode, const struct stat* replaced) {
    if (replaced && (replaced->st_uid != ::geteuid() || replaced->st_gid != ::getegid())) {
      if (::fchown(fd_, replaced->st_uid, replaced->st_gid) != 0 && errno != EPERM)
        RaiseIO("Cannot set the owner of", path_, errno);
    }
    if (::fchmod(fd_, mode) != 0) RaiseIO("Cannot set the mode of", path_, errno);
    if (!replaced) {
      FileDescriptor folder(::open(FolderOf(path_).c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
      if (folder.get() >= 0 && !GiveNewFileToService(folder.get(), fd_)) RaiseIO("Cannot set the owner of", path_, errno);
    }
  }

  // Writes the bytes at the file's end (no flush).
  void Write(std::string_view bytes) {
    if (!WriteAll(fd_, bytes)) RaiseIO("Cannot write", path_, errno);
  }

  // Takes the owner and group of the file it replaces, or the service's (as WriteAndSync), sets the
  // mode, flushes the file to disk and closes it.
  void Finish(mode_t mode, const struct stat* replaced) {
    SetOwnerAndMode(mode, replaced);
    if (::fsync(fd_) != 0) RaiseIO("Cannot flush", path_, errno);
    const int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0) RaiseIO("Cannot close", path_, errno);
  }

  void RenameTo(const std::string& target) {
    if (::rename(path_.c_str(), target.c_str()) != 0) RaiseIO("Cannot rename the new file to", target, errno);
    path_.clear();
  }

 private:
  std::string path_;
  int fd_ = -1;
  int lockFd_ = -1;
};

void SyncFolder(const std::string& folder) {
  // Makes the rename itself durable; a file system that cannot flush a folder is left as it is.
  FileDescriptor fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd.get() >= 0) ::fsync(fd.get());
}

// The bytes of the descriptor up to its end, or until they are more than ALimit.
std::string ReadAll(int fd, const std::string& path, std::size_t ALimit = SIZE_MAX) {
  std::string out;
  char buf[65536];
  while (out.size() <= ALimit) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      RaiseIO("Cannot read", path, errno);
    }
    if (n == 0) break;
    out.append(buf, static_cast<std::size_t>(n));
  }
  return out;
}

// Links followed on the way to the file read, at most (as the system's own limit).
constexpr int kMaxLinksFollowed = 40;

// The regular file APath, open for reading. The folder may be shared with other users (the
// service's group): a link under the name is followed only when the link itself is root's or
// this process's user's (an administrator's link keeps working); one another user made could
// point root at any file of the system, and is refused. The link is held open while its owner is
// checked and its text read, so a link swapped in meanwhile is never the one followed. AShown:
// the name the caller asked for, for messages.
int OpenForReading(const std::string& APath, const std::string& AShown, int ALinks) {
  const int fd = OpenRegularFile(AT_FDCWD, APath, O_RDONLY);
  if (fd >= 0) return fd;
  if (errno != ELOOP) {
    const int err = errno;
    if (err == EINVAL) throw EInOutError("Cannot open file \"" + AShown + "\": " + OpenFailureReason(APath, err));
    RaiseIO("Cannot open file", AShown, err);
  }
  if (ALinks >= kMaxLinksFollowed) RaiseIO("Cannot open file", AShown, ELOOP);
  FileDescriptor link(::open(APath.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
  struct stat st {};
  if (link.get() < 0 || ::fstat(link.get(), &st) != 0) RaiseIO("Cannot open file", AShown, errno);
  if (!S_ISLNK(st.st_mode)) return OpenForReading(APath, AShown, ALinks + 1);  // replaced meanwhile: looked at again
  if (!IsFollowedLink(st.st_uid, ::geteuid()))
    throw EInOutError(Quoted(APath) + " is a link another user made; it is not read");
  std::vector<char> text(static_cast<std::size_t>(st.st_size > 0 ? st.st_size : 255) + 2);
  const ssize_t n = ::readlinkat(link.get(), "", text.data(), text.size());
  if (n < 0) RaiseIO("Cannot open file", AShown, errno);
  if (static_cast<std::size_t>(n) >= text.size()) RaiseIO("Cannot open file", AShown, ENAMETOOLONG);
  std::string target(text.data(), static_cast<std::size_t>(n));
  if (target.empty()) RaiseIO("Cannot open file", AShown, ENOENT);
  if (target[0] != '/') target = FolderOf(APath) + "/" + target;
  return OpenForReading(target, AShown, ALinks + 1);
}

// What a write tells the test hook: the target's own steps, the backup's, or nothing.
enum class TNotified { Nothing, Target, Backup };

// The folder may be shared with other users (the service's group): the file replaced and the
// one kept as the backup are read, and their owners taken, only when they are regular files
// under their own names. A link there is replaced like any file, never followed.
void ReplaceFile(const std::string& path, const std::string& bytes, mode_t mode, bool keepBackup, TNotified notify) {
  TempFile temp(path);
  struct stat replaced {};
  const bool exists = ::lstat(path.c_str(), &replaced) == 0 && S_ISREG(replaced.st_mode);
  temp.WriteAndSync(bytes, mode, exists ? &replaced : nullptr);
  if (notify == TNotified::Target) Notify(TAtomicWriteStage::TempFileWritten, temp.Path());
  if (notify == TNotified::Backup) Notify(TAtomicWriteStage::BackupTempFileWritten, temp.Path());

  if (keepBackup) {
    FileDescriptor fd(OpenRegularFile(AT_FDCWD, path, O_RDONLY));
    if (fd.get() < 0 && errno != ENOENT && errno != ELOOP && errno != EINVAL) RaiseIO("Cannot read", path, errno);
    if (fd.get() >= 0)
      ReplaceFile(path + ".bak", ReadAll(fd.get(), path), mode, false,
                  notify == TNotified::Target ? TNotified::Backup : TNotified::Nothing);
    if (notify == TNotified::Target) Notify(TAtomicWriteStage::BackupWritten, temp.Path());
  }

  temp.RenameTo(path);
  SyncFolder(FolderOf(path));
  if (notify == TNotified::Target) Notify(TAtomicWriteStage::Renamed, std::string());
}

}  // namespace

int RemoveStaleTempFiles(const std::string& AFolder, const std::function<bool(const std::string&)>& ATargetName,
                         std::chrono::seconds AUnchangedFor) {
  DIR* dir = ::opendir(AFolder.c_str());
  if (!dir) return 0;
  const time_t now = ::time(nullptr);
  const std::size_t mark = std::strlen(kTempMark);
  int removed = 0;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    if (name.size() <= mark + kTempRandomLength) continue;
    const std::size_t target = name.size() - kTempRandomLength - mark;
    if (name.compare(target, mark, kTempMark) != 0 || !ATargetName(name.substr(0, target))) continue;
    const std::string path = AFolder + "/" + name;
    FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat opened {};
    struct stat named {};
    if (fd.get() < 0 || ::fstat(fd.get(), &opened) != 0 || !S_ISREG(opened.st_mode)) continue;
    if (now - opened.st_mtime < AUnchangedFor.count()) continue;
    if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) continue;  // a write is still under way
    if (::lstat(path.c_str(), &named) != 0 || named.st_ino != opened.st_ino || named.st_dev != opened.st_dev)
      continue;
    if (::unlink(path.c_str()) == 0) ++removed;
  }
  ::closedir(dir);
  return removed;
}

void SetAtomicWriteHook(TAtomicWriteHook Hook) { g_hook.store(Hook); }

std::string ReadWholeFile(const std::string& FilePath) {
  FileDescriptor fd(OpenForReading(FilePath, FilePath, 0));
  return ReadAll(fd.get(), FilePath);
}

std::string ReadWholeFile(const std::string& FilePath, std::size_t AMaxBytes) {
  FileDescriptor fd(OpenForReading(FilePath, FilePath, 0));
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) RaiseIO("Cannot read", FilePath, errno);
  const auto tooLarge = [&](unsigned long long ASize) {
    throw EInOutError(Quoted(FilePath) + " is " + std::to_string(ASize) + " bytes, more than the " +
                      std::to_string(AMaxBytes) + " it may hold");
  };
  if (static_cast<unsigned long long>(st.st_size) > AMaxBytes) tooLarge(static_cast<unsigned long long>(st.st_size));
  std::string out = ReadAll(fd.get(), FilePath, AMaxBytes);
  // A file that grew after its size was taken.
  if (out.size() > AMaxBytes) tooLarge(out.size());
  return out;
}

int OpenFileForReading(const std::string& FilePath) { return OpenForReading(FilePath, FilePath, 0); }

void WriteFileAtomically(const std::string& FilePath, const std::string& Bytes, mode_t Mode, bool KeepBackup) {
  ReplaceFile(FilePath, Bytes, Mode, KeepBackup, TNotified::Target);
  // One look at the folder for the temporaries of the file and of its backup.
  const std::string name = NameOf(FilePath);
  const std::string backup = name + ".bak";
  norvo::RemoveStaleTempFiles(
      FolderOf(FilePath),
      [&](const std::string& ATarget) { return ATarget == name || (KeepBackup && ATarget == backup); },
      std::chrono::seconds(kStaleTempSeconds));
}

void WriteFileAtomicallyUnswept(const std::string& FilePath, const std::string& Bytes, mode_t Mode) {
  ReplaceFile(FilePath, Bytes, Mode, false, TNotified::Target);
}

namespace {
constexpr std::size_t kWriterBuffer = 64 * 1024;
}  // namespace

struct TAtomicFileWriter::TState {
  explicit TState(const std::string& APath) : Path(APath), Temp(APath) {}
  std::string Path;
  TempFile Temp;
  std::string Buffer;
};

TAtomicFileWriter::TAtomicFileWriter(const std::string& AFilePath) : F(std::make_unique<TState>(AFilePath)) {
  F->Buffer.reserve(kWriterBuffer);
}

TAtomicFileWriter::~TAtomicFileWriter() = default;

void TAtomicFileWriter::Append(std::string_view ABytes) {
  if (F->Buffer.size() + ABytes.size() > kWriterBuffer) {
    F->Temp.Write(F->Buffer);
    F->Buffer.clear();
    if (ABytes.size() >= kWriterBuffer) {
      F->Temp.Write(ABytes);
      return;
    }
  }
  F->Buffer.append(ABytes);
}

void TAtomicFileWriter::Commit(mode_t AMode) {
  F->Temp.Write(F->Buffer);
  F->Buffer.clear();
  F->Buffer.shrink_to_fit();
  // As ReplaceFile: only a regular file under the name is taken as the one replaced.
  struct stat replaced {};
  const bool exists = ::lstat(F->Path.c_str(), &replaced) == 0 && S_ISREG(replaced.st_mode);
  F->Temp.Finish(AMode, exists ? &replaced : nullptr);
  Notify(TAtomicWriteStage::TempFileWritten, F->Temp.Path());
  F->Temp.RenameTo(F->Path);
  SyncFolder(FolderOf(F->Path));
  Notify(TAtomicWriteStage::Renamed, std::string());
}

}  // namespace norvo
