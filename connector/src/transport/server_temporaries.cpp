#include "connector/server_temporaries.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <map>
#include <mutex>

#include "connector/config_file.h"  // ConfigFileName
#include "foundation/log_routines.h"
#include "foundation/no_follow.h"
#include "foundation/paths_and_flags.h"
#include "foundation/service_account.h"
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

bool HasControlCharacter(const std::string& AValue) {
  for (char c : AValue)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return true;
  return false;
}

// Reads a record's text into the server folder and the temporary's name it holds. A record is
// read back from a folder others may write, and only what this program itself writes is taken:
// the first line, each of the six fields once and nothing else, no control character in any of
// them (escaped or not), a protocol this program uploads by, a port in range, and a name of the
// exact temporary form in that folder. Anything else is the reason it is not taken, for the log;
// empty when it is taken.
std::string ReadRecord(const std::string& AText, TServerFolder& AWhere, std::string& AName) {
  static const char* const kKeys[] = {"protocol", "host", "port", "user", "folder", "name"};
  if (AText.empty()) return "it is empty";
  if (AText.back() != '\n') return "it is cut short";
  std::vector<std::string> lines = SplitString(AText, '\n');
  while (!lines.empty() && lines.back().empty()) lines.pop_back();
  if (lines.empty() || lines[0] != kFirstLine) return "its first line is not \"" + std::string(kFirstLine) + "\"";
  std::map<std::string, std::string> values;
  for (std::size_t i = 1; i < lines.size(); ++i) {
    const auto eq = lines[i].find('=');
    const std::string key = lines[i].substr(0, eq);
    if (eq == std::string::npos || std::find(std::begin(kKeys), std::end(kKeys), key) == std::end(kKeys))
      return "line " + std::to_string(i + 1) + " is no field of a record";
    const std::string value = Unescape(lines[i].substr(eq + 1));
    if (HasControlCharacter(lines[i]) || HasControlCharacter(value))
      return "its " + key + " holds a line break or another control character";
    if (!values.emplace(key, value).second) return "its " + key + " is given twice";
  }
  for (const char* key : kKeys)
    if (values.count(key) == 0) return std::string("it has no ") + key;
  AWhere.Protocol = values["protocol"];
  AWhere.Host = values["host"];
  AWhere.User = values["user"];
  AWhere.Folder = values["folder"];
  AName = values["name"];
  const std::string& port = values["port"];
  AWhere.Port = port.size() <= 5 && !port.empty() && port.find_first_not_of("0123456789") == std::string::npos
                    ? std::stoi(port)
                    : -1;
  if (AWhere.Protocol != "FTP" && AWhere.Protocol != "SFTP") return "its protocol is neither FTP nor SFTP";
  if (AWhere.Host.empty()) return "it names no host";
  if (AWhere.Port < 1 || AWhere.Port > 65535) return "its port is no port number";
  if (!IsUploadPartName(AName) || AName.find("..") != std::string::npos)
    return "its name is not that of a temporary file in the folder (\".NAME.part\", no \"/\" or \"..\")";
  return std::string();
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
  const std::string text = RecordText(AWhere, AName);
  // Only a record the removal would take is written (a name of the temporary form...).
  TServerFolder where;
  std::string name;
  const std::string refused = ReadRecord(text, where, name);
  if (!refused.empty()) {
    LogMsg(1,
           "The temporary file " + AName + " on " + Where(AWhere) + " is not recorded (" + refused +
               "); should the upload break off, it is not removed later",
           LogTagWarning, kArea);
    return;
  }
  std::string temp = path + kTempMark + "XXXXXX";
  const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
  int err = fd < 0 ? errno : 0;
  TFileHandle dir(fd < 0 ? -1 : OpenFolderPath(AT_FDCWD, folder));
  if (fd >= 0) {
    // Fresh under a name of its own, whole and locked before it takes its name, so that no other
    // connection ever finds it half written or acts on it while this upload runs. It is not
    // flushed to disk: that would cost each upload more than the upload of a small file, and a
    // record a power cut loses only leaves its temporary on the server, as before there were
    // records. One root's "Push Last" makes is the service's, which removes it when it is left.
    if (::fchmod(fd, kRecordMode) != 0 || !dir.Valid() || !GiveNewFileToService(dir.Get(), fd) || !WriteAll(fd, text) || ::flock(fd, LOCK_EX) != 0 ||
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

void TRememberedTemporary::Stays(const std::string& AServer, const std::string& ATemporary, bool AUploadFailed,
                                 const std::string& ARefusal) {
  const std::string stays =
      "The temporary file " + ATemporary + " stays on the " + AServer + (AUploadFailed ? " after the failed upload" : "");
  if (ARefusal.empty()) {
    LogMsg(1, stays + "; it is removed at the next connection", LogTagWarning, kArea);
  } else if (AUploadFailed) {
    LogMsg(1, stays + ": the server refused to remove it (" + ARefusal + "); the next connection tries once more",
           LogTagWarning, kArea);
  } else {
    // The next connection would be refused as well; nothing of the programs removes it now.
    Forget();
    LogMsg(0,
           stays + ": the server refused to remove it (" + ARefusal +
               ") as it refused the rename; the partner must remove it",
           LogTagWarning, kArea);
  }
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
    // A record's write that died before the record took its name.
    if (entry.find(kTempMark) != std::string::npos) {
      if (stale) ::unlinkat(dir.Get(), entry.c_str(), 0);
      continue;
    }
    // A record takes its name only when whole: one that is not what this program writes (planted,
    // or emptied by a power cut) goes at once, and nothing of it reaches a server.
    TServerFolder where;
    std::string name;
    const std::string refused = ReadRecord(ReadAll(fd.Get()), where, name);
    if (!refused.empty()) {
      if (StillNamed(dir.Get(), entry, fd.Get())) ::unlinkat(dir.Get(), entry.c_str(), 0);
      LogMsg(0, "The record " + Quoted(entry) + " of a temporary file on a server was removed unused: " + refused,
             LogTagWarning, kArea);
      continue;
    }
    if (!SameServerFolder(where, AWhere)) continue;
    if (!ARemove(name)) continue;
    if (StillNamed(dir.Get(), entry, fd.Get())) ::unlinkat(dir.Get(), entry.c_str(), 0);
  }
}

}  // namespace norvo
