#include "connector/server_temporaries.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <map>
#include <mutex>

#include "connector/config_file.h"  // ConfigFileName
#include "foundation/log_routines.h"
#include "foundation/no_follow.h"
#include "foundation/paths_and_flags.h"
#include "foundation/string_utils.h"
#include "transport/upload_part_name.h"

namespace norvo {

namespace {

constexpr const char* kArea = "ServerTemporaries";
constexpr const char* kFirstLine = "Norvo server temporary 1";
constexpr const char* kTempMark = ".tmp-";
// A record's own temporary file, or a record that cannot be read, left this long unchanged and
// locked by no one, belongs to a write that died.
constexpr time_t kStaleSeconds = 10 * 60;
// Readable by the service's group (the folder's), so that the service and the configurator each
// find the other's records; they hold no secret.
constexpr mode_t kRecordMode = 0640;

std::mutex g_folderLock;
std::string g_folder;

std::string RecordPrefix() { return std::string(ConfigFileName) + ".upload-"; }

// A value on one line: "%", CR and LF written as "%25", "%0D", "%0A".
std::string Escape(const std::string& AValue) {
  std::string out;
  for (char c : AValue) {
    if (c == '%') out += "%25";
    else if (c == '\r') out += "%0D";
    else if (c == '\n') out += "%0A";
    else out += c;
  }
  return out;
}

std::string Unescape(const std::string& AValue) {
  std::string out;
  for (std::size_t i = 0; i < AValue.size(); ++i) {
    if (AValue[i] == '%' && i + 2 < AValue.size()) {
      const std::string code = AValue.substr(i + 1, 2);
      if (code == "25") out += '%';
      else if (code == "0D") out += '\r';
      else if (code == "0A") out += '\n';
      else {
        out += AValue[i];
        continue;
      }
      i += 2;
    } else {
      out += AValue[i];
    }
  }
  return out;
}

std::string RecordText(const TServerFolder& AWhere, const std::string& AName) {
  return std::string(kFirstLine) + "\n" + "protocol=" + Escape(AWhere.Protocol) + "\n" + "host=" +
         Escape(AWhere.Host) + "\n" + "port=" + std::to_string(AWhere.Port) + "\n" + "user=" + Escape(AWhere.User) +
         "\n" + "folder=" + Escape(AWhere.Folder) + "\n" + "name=" + Escape(AName) + "\n";
}

// The server folder and the temporary's name a record holds; false for a text that is no record.
bool ParseRecord(const std::string& AText, TServerFolder& AWhere, std::string& AName) {
  std::map<std::string, std::string> values;
  const std::vector<std::string> lines = SplitString(AText, '\n');
  if (lines.empty() || lines[0] != kFirstLine) return false;
  for (std::size_t i = 1; i < lines.size(); ++i) {
    if (lines[i].empty()) continue;
    const auto eq = lines[i].find('=');
    if (eq == std::string::npos) return false;
    values[lines[i].substr(0, eq)] = Unescape(lines[i].substr(eq + 1));
  }
  for (const char* key : {"protocol", "host", "port", "user", "folder", "name"})
    if (values.count(key) == 0) return false;
  AWhere.Protocol = values["protocol"];
  AWhere.Host = values["host"];
  AWhere.Port = StrToIntDef(values["port"], -1);
  AWhere.User = values["user"];
  AWhere.Folder = values["folder"];
  AName = values["name"];
  return AWhere.Port > 0 && IsUploadPartName(AName);
}

bool SameServerFolder(const TServerFolder& A, const TServerFolder& B) {
  return SameText(A.Protocol, B.Protocol) && SameText(A.Host, B.Host) && A.Port == B.Port && A.User == B.User &&
         A.Folder == B.Folder;
}

std::string Hex16() {
  unsigned char bytes[8];
  if (getrandom(bytes, sizeof bytes, 0) != static_cast<ssize_t>(sizeof bytes)) {
    const auto now = static_cast<unsigned long long>(std::time(nullptr)) ^ (static_cast<unsigned long long>(getpid()) << 32);
    std::memcpy(bytes, &now, sizeof bytes);
  }
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (unsigned char b : bytes) {
    out += digits[b >> 4];
    out += digits[b & 15];
  }
  return out;
}

std::string ReadAll(int AFd) {
  std::string out;
  char buffer[4096];
  for (;;) {
    const ssize_t n = ::read(AFd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    out.append(buffer, static_cast<std::size_t>(n));
    if (out.size() > 64 * 1024) break;  // no record is that long
  }
  return out;
}

// The descriptor still stands for the file of that name in the folder (not removed or replaced).
bool StillNamed(int ADir, const std::string& AName, int AFd) {
  struct stat opened {};
  struct stat named {};
  return ::fstat(AFd, &opened) == 0 && opened.st_nlink > 0 &&
         ::fstatat(ADir, AName.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 && named.st_ino == opened.st_ino &&
         named.st_dev == opened.st_dev;
}

std::string Where(const TServerFolder& AWhere) {
  return "the " + AWhere.Protocol + " server " + AWhere.Host + ":" + std::to_string(AWhere.Port) +
         (AWhere.Folder.empty() ? "" : " (folder " + AWhere.Folder + ")");
}

}  // namespace

void SetServerTemporariesFolder(const std::string& AFolder) {
  std::lock_guard<std::mutex> hold(g_folderLock);
  g_folder = AFolder;
}

std::string ServerTemporariesFolder() {
  std::lock_guard<std::mutex> hold(g_folderLock);
  return AddTrailingBackslash(g_folder.empty() ? AppDir : g_folder);
}

std::vector<std::string> ServerTemporaryRecords() {
  std::vector<std::string> out;
  TFileHandle dir(OpenFolderPath(AT_FDCWD, ServerTemporariesFolder()));
  if (!dir.Valid()) return out;
  const std::string prefix = RecordPrefix();
  for (const auto& [name, folder] : ListFolder(dir.Get()))
    if (!folder && name.rfind(prefix, 0) == 0 && name.find(kTempMark) == std::string::npos) out.push_back(name);
  return out;
}

TRememberedTemporary::TRememberedTemporary(const TServerFolder& AWhere, const std::string& AName) {
  const std::string folder = ServerTemporariesFolder();
  const std::string path = folder + RecordPrefix() + Hex16();
  std::string temp = path + kTempMark + "XXXXXX";
  const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
  int err = fd < 0 ? errno : 0;
  if (fd >= 0) {
    // Fresh under a name of its own, whole and locked before it takes its name, so that no other
    // connection ever finds it half written or acts on it while this upload runs. It is not
    // flushed to disk: that would cost each upload more than the upload of a small file, and a
    // record a power cut loses only leaves its temporary on the server, as before there were
    // records.
    if (::fchmod(fd, kRecordMode) != 0 || !WriteAll(fd, RecordText(AWhere, AName)) || ::flock(fd, LOCK_EX) != 0 ||
        ::rename(temp.c_str(), path.c_str()) != 0) {
      err = errno;
      ::close(fd);
      ::unlink(temp.c_str());
    } else {
      FPath = path;
      FLock = fd;
    }
  }
  if (FPath.empty()) {
    LogMsg(1,
           "The temporary file " + AName + " on " + Where(AWhere) + " could not be recorded in " + folder + " (" +
               std::strerror(err) + "); should the upload break off, it is not removed later",
           LogTagWarning, kArea);
  }
}

TRememberedTemporary::~TRememberedTemporary() {
  if (FLock >= 0) ::close(FLock);
}

void TRememberedTemporary::Forget() {
  if (FPath.empty()) return;
  const auto slash = FPath.find_last_of('/');
  TFileHandle dir(OpenFolderPath(AT_FDCWD, FPath.substr(0, slash + 1)));
  const std::string name = FPath.substr(slash + 1);
  if (dir.Valid() && StillNamed(dir.Get(), name, FLock)) ::unlinkat(dir.Get(), name.c_str(), 0);
  ::close(FLock);
  FLock = -1;
  FPath.clear();
}

void RemoveLeftTemporaries(const TServerFolder& AWhere, const std::function<bool(const std::string& AName)>& ARemove) {
  TFileHandle dir(OpenFolderPath(AT_FDCWD, ServerTemporariesFolder()));
  if (!dir.Valid()) return;
  const std::string prefix = RecordPrefix();
  const time_t now = ::time(nullptr);
  for (const auto& [entry, isFolder] : ListFolder(dir.Get())) {
    if (isFolder || entry.rfind(prefix, 0) != 0) continue;
    TFileHandle fd(OpenRegularFile(dir.Get(), entry, O_RDONLY));
    // Locked: its upload still runs (here or in another process).
    if (!fd.Valid() || ::flock(fd.Get(), LOCK_EX | LOCK_NB) != 0 || !StillNamed(dir.Get(), entry, fd.Get())) continue;
    struct stat st {};
    const bool stale = ::fstat(fd.Get(), &st) == 0 && now - st.st_mtime >= kStaleSeconds;
    TServerFolder where;
    std::string name;
    // A record's write that died before the record took its name, or one a power cut emptied.
    if (entry.find(kTempMark) != std::string::npos || !ParseRecord(ReadAll(fd.Get()), where, name)) {
      if (stale) ::unlinkat(dir.Get(), entry.c_str(), 0);
      continue;
    }
    if (!SameServerFolder(where, AWhere)) continue;
    if (!ARemove(name)) continue;
    if (StillNamed(dir.Get(), entry, fd.Get())) ::unlinkat(dir.Get(), entry.c_str(), 0);
  }
}

}  // namespace norvo
