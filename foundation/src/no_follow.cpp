/*
 * Opens, creates, replaces, lists and renames entries relative to an open directory descriptor,
 * using *at calls with O_NOFOLLOW so that a symbolic link at the final name is refused rather than
 * followed. ReplaceFileAt builds on CreateNewFile and WriteAll: it writes a uniquely named hidden
 * temporary beside the target, syncs it, then renames it over the target, so a reader sees either
 * the old or the new content. OpenFolderFollowingOwnLink is the only function here that follows a
 * link, and it does so only when IsFollowedLink accepts the link's owner. TFileHandle closes the
 * descriptor it holds when it is reset or destroyed.
 */
#include "foundation/no_follow.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <stdio.h>

#include <cerrno>
#include <climits>
#include <cstring>

#include "foundation/service_account.h"
#include "foundation/string_utils.h"

namespace norvo {

// O_CREAT is stripped, so this never creates a file. A link at AName fails with ELOOP and any
// other non-regular entry fails with EINVAL, which are the two codes OpenFailureReason reports as
// "not a regular file".
int OpenRegularFile(int ADir, const std::string& AName, int AFlags) {
  // O_NONBLOCK: a FIFO planted under the name must not hang the open; it is refused below.
  const int fd = ::openat(ADir, AName.c_str(), (AFlags & ~O_CREAT) | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return -1;
  struct stat st {};
  // The fstat errno is kept first, because close below may overwrite errno before it is restored.
  const int err = ::fstat(fd, &st) != 0 ? errno : S_ISREG(st.st_mode) ? 0 : EINVAL;
  if (err != 0) {
    ::close(fd);
    errno = err;
    return -1;
  }
  // Blocking mode is restored unless the caller asked for O_NONBLOCK itself.
  if ((AFlags & O_NONBLOCK) == 0) ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return fd;
}

std::string OpenFailureReason(const std::string& APath, int AError) {
  if (AError == ELOOP || AError == EINVAL) return Quoted(APath) + " is not a regular file";
  return std::strerror(AError);
}

int CreateNewFile(int ADir, const std::string& AName, mode_t AMode) {
  // O_EXCL makes this fail with EEXIST whenever the name already exists, even as a dangling link,
  // so an existing entry is never opened or truncated.
  const int fd = ::openat(ADir, AName.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, AMode);
  // The explicit fchmod sets AMode exactly, including bits that the umask would have cleared at
  // creation.
  if (fd >= 0 && ::fchmod(fd, AMode) != 0) {
    const int err = errno;
    ::close(fd);
    ::unlinkat(ADir, AName.c_str(), 0);
    errno = err;
    return -1;
  }
  return fd;
}

bool WriteAll(int AFd, std::string_view ABytes) {
  for (std::size_t done = 0; done < ABytes.size();) {
    const ssize_t n = ::write(AFd, ABytes.data() + done, ABytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    // A write that returns 0 is treated as a failure so that the loop cannot spin forever.
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

bool ReplaceFileAt(int ADir, const std::string& AName, std::string_view ABytes, mode_t AMode) {
  std::string temporary;
  TFileHandle file;
  // Up to 100 names are tried. For example, AName "report.txt" in process 1234 gives
  // ".report.txt.1234-0.part", then "-1", and so on.
  for (int n = 0; n < 100 && !file.Valid(); ++n) {
    temporary = "." + AName + "." + std::to_string(::getpid()) + "-" + std::to_string(n) + ".part";
    file.Reset(CreateNewFile(ADir, temporary, AMode));
    // Only a name collision moves on to the next number; any other creation error ends the
    // attempt.
    if (!file.Valid() && errno != EEXIST) return false;
  }
  if (!file.Valid()) return false;
  // The first step that fails supplies its errno, and the later steps are skipped.
  int err = !GiveNewFileToService(ADir, file.Get()) ? errno : !WriteAll(file.Get(), ABytes) ? errno : ::fsync(file.Get()) != 0 ? errno : 0;
  // The descriptor is closed before the rename so the file is complete and released when it
  // appears under AName.
  file.Reset();
  if (err == 0 && ::renameat(ADir, temporary.c_str(), ADir, AName.c_str()) != 0) err = errno;
  if (err == 0) return true;
  ::unlinkat(ADir, temporary.c_str(), 0);
  errno = err;
  return false;
}

int OpenFolder(int ADir, const std::string& AName) {
  return ::openat(ADir, AName.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

bool IsFollowedLink(uid_t AOwner, uid_t AUser) { return AOwner == 0 || AOwner == AUser; }

int OpenFolderFollowingOwnLink(const std::string& APath, bool& ALinkRefused) {
  ALinkRefused = false;
  std::string path = APath;
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  // ELOOP or ENOTDIR can mean the last component is a link. Success and every other error are
  // returned as they are.
  if (fd >= 0 || (errno != ELOOP && errno != ENOTDIR)) return fd;
  // The link itself is opened once; its owner and its target are read from that descriptor.
  const auto slash = path.rfind('/');
  // For example, "/srv/data" gives parent "/srv" and name "data", "/data" gives "/" and "data",
  // and "data" gives "." and "data".
  const std::string parent = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  TFileHandle folder(::open(parent.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (!folder.Valid()) return -1;
  TFileHandle link(::openat(folder.Get(), name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
  struct stat st {};
  if (!link.Valid() || ::fstat(link.Get(), &st) != 0) return -1;
  if (!S_ISLNK(st.st_mode)) {
    errno = ENOTDIR;
    return -1;
  }
  if (!IsFollowedLink(st.st_uid, ::geteuid())) {
    ALinkRefused = true;
    errno = ELOOP;
    return -1;
  }
  std::string target(PATH_MAX, '\0');
  const ssize_t length = ::readlinkat(link.Get(), "", target.data(), target.size());
  if (length < 0) return -1;
  // A result that fills the whole buffer may be truncated, so it is refused.
  if (static_cast<std::size_t>(length) == target.size()) {
    errno = ENAMETOOLONG;
    return -1;
  }
  target.resize(static_cast<std::size_t>(length));
  // A relative target is resolved from the link's own folder, as the kernel would do. Without
  // O_NOFOLLOW, links inside the target are followed.
  return ::openat(folder.Get(), target.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

std::vector<std::pair<std::string, bool>> ListFolder(int ADir) {
  std::vector<std::pair<std::string, bool>> entries;
  // fdopendir takes ownership of fd on success, so the closedir call below also closes it.
  const int fd = ::openat(ADir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);  // ADir may be an O_PATH descriptor
  if (fd < 0) return entries;
  DIR* dir = ::fdopendir(fd);
  if (dir == nullptr) {
    ::close(fd);
    return entries;
  }
  while (const dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    struct stat st {};
    // The folder flag is false when the stat fails, and a link to a folder counts as not a folder.
    const bool folder = ::fstatat(ADir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode);
    entries.emplace_back(name, folder);
  }
  ::closedir(dir);
  return entries;
}

int OpenFolderPath(int ADir, const std::string& AName) {
  return ::openat(ADir, AName.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

std::string MoveAside(int ADir, const std::string& AName) {
  for (int n = 1; n <= 100; ++n) {
    // The names tried are "x.aside", then "x.aside-2", up to "x.aside-100".
    const std::string aside = AName + ".aside" + (n > 1 ? "-" + std::to_string(n) : std::string());
    if (::renameat2(ADir, AName.c_str(), ADir, aside.c_str(), RENAME_NOREPLACE) == 0) return aside;
    if (errno == EEXIST) continue;
    // EINVAL or ENOSYS means the file system lacks RENAME_NOREPLACE, so the fallback below is
    // used. Any other error gives an empty result.
    if (errno != EINVAL && errno != ENOSYS) return std::string();
    // A file system without the no-replace rename: a second name for the entry itself (a link
    // stays a link), then the first name goes.
    if (::linkat(ADir, AName.c_str(), ADir, aside.c_str(), 0) != 0) {
      if (errno == EEXIST) continue;
      return std::string();
    }
    if (::unlinkat(ADir, AName.c_str(), 0) != 0) return std::string();
    return aside;
  }
  errno = EEXIST;
  return std::string();
}

bool SetOwnerAndMode(int AFd, uid_t AUid, gid_t AGid, mode_t AMode) {
  // A value of -1 leaves that id unchanged, so fchown is skipped when both ids are -1.
  if ((AUid != static_cast<uid_t>(-1) || AGid != static_cast<gid_t>(-1)) && ::fchown(AFd, AUid, AGid) != 0) return false;
  return ::fchmod(AFd, AMode) == 0;
}

TFileHandle::~TFileHandle() { Reset(); }

TFileHandle& TFileHandle::operator=(TFileHandle&& AOther) noexcept {
  // The self-move check keeps the handle from closing its own descriptor.
  if (this != &AOther) Reset(AOther.Release());
  return *this;
}

void TFileHandle::Reset(int AFd) {
  if (fd_ >= 0) ::close(fd_);
  fd_ = AFd;
}

}  // namespace norvo
