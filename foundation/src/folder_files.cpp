/*
 * Reads a whole file only when its resolved path lies inside a given folder. It reports whether
 * the file was read, missing, outside the folder or not a regular file.
 */
#include "foundation/folder_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <memory>

#include "foundation/exception.h"
#include "foundation/string_utils.h"

namespace norvo {

namespace {

// The canonical form of a path, empty when it does not resolve.
std::string RealPath(const std::string& APath) {
  std::unique_ptr<char, void (*)(void*)> resolved(realpath(APath.c_str(), nullptr), std::free);
  return resolved ? std::string(resolved.get()) : std::string();
}

}  // namespace

TFolderFileStatus ReadFileInsideFolder(const std::string& AFolder, const std::string& APath, std::string& AContent) {
  AContent.clear();
  // Empty input, or an embedded NUL that would cut the C string short, counts as outside.
  if (AFolder.empty() || APath.empty() || APath.find('\0') != std::string::npos) return TFolderFileStatus::Outside;
  const std::string root = RealPath(AFolder);
  if (root.empty()) return TFolderFileStatus::Outside;
  const std::string named = APath.front() == '/' ? APath : PathCombine(AFolder, APath);
  errno = 0;
  const std::string path = RealPath(named);
  // errno was cleared before resolving, so ENOENT here means a path component does not exist; any
  // other failure counts as outside.
  if (path.empty()) return errno == ENOENT ? TFolderFileStatus::Missing : TFolderFileStatus::Outside;
  // The root plus a slash must be a prefix: with root /data, /data/x passes, while /database/x and
  // /data itself do not.
  if (path.compare(0, root.size() + 1, root + "/") != 0) return TFolderFileStatus::Outside;
  // O_NONBLOCK keeps a FIFO from blocking the open; fstat then turns it away as not regular.
  const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return errno == ENOENT ? TFolderFileStatus::Missing : TFolderFileStatus::NotRegular;
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    return TFolderFileStatus::NotRegular;
  }
  char buffer[65536];
  for (;;) {
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n == 0) break;
    if (n < 0) {
      close(fd);
      throw EInOutError("Unable to read " + path);
    }
    AContent.append(buffer, static_cast<std::size_t>(n));
  }
  close(fd);
  return TFolderFileStatus::Read;
}

}  // namespace norvo
