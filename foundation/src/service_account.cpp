#include "foundation/service_account.h"

#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <thread>
#include <vector>

#include "foundation/account_names.h"
#include "foundation/exception.h"
#include "foundation/log_routines.h"
#include "foundation/logging.h"
#include "foundation/no_follow.h"

namespace norvo {

namespace {

namespace fs = std::filesystem;

// Runs a program with its arguments (no shell); its exit status, or -1.
int RunProgram(const std::vector<std::string>& AArgs) {
  std::vector<char*> argv;
  for (const auto& a : AArgs) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  const pid_t pid = ::fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    ::execvp(argv[0], argv.data());
    ::_exit(127);
  }
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::optional<uid_t> ServiceUserId() {
  const auto user = FindUserByName(ServiceAccountName);
  if (!user) return std::nullopt;
  return user->Uid;
}

// Who a folder handed over belongs to, and the modes it takes.
struct THandover {
  uid_t Uid;
  gid_t Gid;
  mode_t FolderMode;
  bool GroupWrites;  // files become writable by the group; otherwise the group may only read
  bool OwnerKeepsFiles;  // files keep their owner's rights; otherwise they are 0640
};

// "user:group" of the handover, for messages.
std::string OwnerText(const THandover& AHandover) {
  return UserNameOf(AHandover.Uid) + ":" + GroupNameOf(AHandover.Gid);
}

// Owner and mode of what the descriptor holds (a regular file or a folder; anything else is left).
// A file with a second name is left as well: that name may be outside the folder (a hard link its
// users made to a file of the system), and the file is that one too.
void Give(int AFd, const std::string& APath, const THandover& AHandover) {
  struct stat st {};
  if (::fstat(AFd, &st) != 0) throw EInOutError("Cannot read \"" + APath + "\": " + std::strerror(errno));
  if (!S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) return;
  if (S_ISREG(st.st_mode) && st.st_nlink > 1) {
    LogMsg(0, "\"" + APath + "\" has a second name (a hard link); its owner and mode are left as they are",
           LogTagWarning, "");
    return;
  }
  mode_t mode = 0;
  if (S_ISDIR(st.st_mode)) {
    mode = AHandover.FolderMode;
  } else if (AHandover.OwnerKeepsFiles) {
    mode = st.st_mode & 0777 & ~static_cast<mode_t>(0007);
    if (AHandover.GroupWrites) mode |= 0660;
  } else {
    mode = 0640;
  }
  if (::fchown(AFd, AHandover.Uid, AHandover.Gid) != 0)
    throw EInOutError("Cannot give \"" + APath + "\" to " + OwnerText(AHandover) + ": " + std::strerror(errno));
  if (::fchmod(AFd, mode) != 0) throw EInOutError("Cannot set the mode of \"" + APath + "\": " + std::strerror(errno));
}

// Hands over everything in the open folder ADir. Each entry is opened from the folder's
// descriptor without following links, and its owner and mode are set on what was opened: a
// name swapped for a link between listing and changing (a sub-folder too) is passed over, and
// nothing outside the folder changes hands.
void GiveContents(int ADir, const std::string& APath, const THandover& AHandover, int ADepth) {
  if (ADepth > 64) throw EInOutError("The folder \"" + APath + "\" is nested too deep");
  for (const auto& [name, isFolder] : ListFolder(ADir)) {
    const std::string path = APath + "/" + name;
    TFileHandle fd(isFolder ? OpenFolder(ADir, name)
                            : ::openat(ADir, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!fd.Valid()) {
      // A link is not followed; gone, swapped or a socket is passed over.
      if (errno == ELOOP || errno == ENOENT || errno == ENXIO || errno == ENOTDIR) continue;
      throw EInOutError("Cannot open \"" + path + "\": " + std::strerror(errno));
    }
    Give(fd.Get(), path, AHandover);
    struct stat st {};
    if (::fstat(fd.Get(), &st) == 0 && S_ISDIR(st.st_mode)) GiveContents(fd.Get(), path, AHandover, ADepth + 1);
  }
}

void HandOver(const std::string& AFolder, const THandover& AHandover) {
  std::error_code ec;
  fs::create_directories(AFolder, ec);
  std::string folder = AFolder;
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  // The folder's own name is the administrator's: a link made there by the administrator is
  // followed. Below it nothing is.
  TFileHandle top(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!top.Valid()) throw EInOutError("Cannot open the folder \"" + folder + "\": " + std::strerror(errno));
  Give(top.Get(), folder, AHandover);
  GiveContents(top.Get(), folder, AHandover, 0);
}

}  // namespace

std::optional<gid_t> ServiceGroupId() { return FindGroupId(ServiceAccountName); }

void EnsureServiceAccount() {
  // A second installer at the same moment may create them first: what counts is that they exist.
  // groupadd and useradd give up while another of them holds the password files' lock.
  if (!ServiceGroupId()) {
    for (int attempt = 0; attempt < 5 && !ServiceGroupId(); ++attempt) {
      if (attempt > 0) std::this_thread::sleep_for(std::chrono::milliseconds(200));
      RunProgram({"groupadd", "--system", ServiceAccountName});
    }
    if (!ServiceGroupId())
      throw EInOutError(std::string("Cannot create the system group \"") + ServiceAccountName +
                        "\" (groupadd --system; installing needs root)");
    LogMsg(1, std::string("System group \"") + ServiceAccountName + "\" created", LogTagInfo, "");
  }
  if (!ServiceUserId()) {
    for (int attempt = 0; attempt < 5 && !ServiceUserId(); ++attempt) {
      if (attempt > 0) std::this_thread::sleep_for(std::chrono::milliseconds(200));
      RunProgram({"useradd", "--system", "--gid", ServiceAccountName, "--no-create-home", "--home-dir", "/nonexistent",
                  "--shell", "/usr/sbin/nologin", "--comment", "Norvo connector service", ServiceAccountName});
    }
    if (!ServiceUserId())
      throw EInOutError(std::string("Cannot create the system user \"") + ServiceAccountName +
                        "\" (useradd --system; installing needs root)");
    LogMsg(1, std::string("System user \"") + ServiceAccountName + "\" created", LogTagInfo, "");
  }
}

bool GiveNewFileToService(int AFolder, int AFd) {
  if (::geteuid() != 0) return true;
  struct stat folder {};
  struct stat file {};
  if (::fstat(AFolder, &folder) != 0 || ::fstat(AFd, &file) != 0) return false;
  const auto uid = ServiceUserId();
  const auto gid = ServiceGroupId();
  if (!uid || !gid || folder.st_uid != *uid || !S_ISREG(file.st_mode)) return true;
  return SetOwnerAndMode(AFd, *uid, *gid, file.st_mode & 0770);
}

bool RunsAsServiceAccount() {
  const auto uid = ServiceUserId();
  return uid && ::geteuid() == *uid;
}

std::string OwnerAndModeText(const std::string& APath) {
  struct stat st {};
  if (::stat(APath.c_str(), &st) != 0) return std::strerror(errno);
  char mode[8];
  std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
  return "owner " + UserNameOf(st.st_uid) + ", group " + GroupNameOf(st.st_gid) + ", mode " + mode;
}

std::string ServiceAccountAccessFailure(const std::vector<TServiceAccessNeed>& ANeeds) {
  const auto user = FindUserByName(ServiceAccountName);
  if (!user) return std::string("The system user \"") + ServiceAccountName + "\" is missing";
  const uid_t uid = user->Uid;
  const gid_t gid = user->Gid;
  int count = 64;
  std::vector<gid_t> groups(static_cast<std::size_t>(count));
  if (::getgrouplist(ServiceAccountName, gid, groups.data(), &count) < 0) {
    groups.resize(static_cast<std::size_t>(count));
    ::getgrouplist(ServiceAccountName, gid, groups.data(), &count);
  }
  groups.resize(static_cast<std::size_t>(std::max(count, 0)));
  // A link in place of what the service needs is followed by the service only when root or its
  // own user made it (a configuration, a "Batch" folder on another disk): one another user made
  // stops it whatever it points to, and is to be removed, never changed through.
  for (const TServiceAccessNeed& need : ANeeds) {
    std::string path = need.Path;
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    struct stat link {};
    if (::lstat(path.c_str(), &link) != 0 || !S_ISLNK(link.st_mode) || IsFollowedLink(link.st_uid, uid)) continue;
    return "\"" + path + "\" is a symbolic link that the user " + UserNameOf(link.st_uid) +
           " made; the service follows a link only when root or its own user " + ServiceAccountName +
           " made it, so it cannot use it. Remove the link (rm \"" + path +
           "\") and run install again; chown or chmod on it would change what it points to.";
  }
  // Every step the service takes, in order: each folder above a path (passed through), then the
  // path itself. Made before the fork: the child of a threaded program only makes system calls.
  struct TStep {
    std::string Path;
    int Mode;
  };
  std::vector<TStep> steps;
  for (const TServiceAccessNeed& need : ANeeds) {
    std::error_code ec;
    if (!fs::exists(need.Path, ec)) continue;
    const fs::path path = fs::path(need.Path).lexically_normal();
    fs::path above;
    for (auto it = path.begin(); it != path.end(); ++it) {
      if (std::next(it) == path.end() || std::next(it)->empty()) break;  // the path itself
      above /= *it;
      steps.push_back({above.string(), X_OK});
    }
    std::string self = path.string();
    while (self.size() > 1 && self.back() == '/') self.pop_back();
    const int mode = need.Access == TServiceAccess::Read         ? R_OK
                     : need.Access == TServiceAccess::ReadFolder ? R_OK | X_OK
                     : need.Access == TServiceAccess::Run        ? X_OK
                                                                 : W_OK | X_OK;
    steps.push_back({self, mode});
  }
  int channel[2];
  if (::pipe2(channel, O_CLOEXEC) != 0) return std::string("Cannot check the service's rights: ") + std::strerror(errno);
  const pid_t pid = ::fork();
  if (pid < 0) {
    ::close(channel[0]);
    ::close(channel[1]);
    return std::string("Cannot check the service's rights: ") + std::strerror(errno);
  }
  if (pid == 0) {
    ::close(channel[0]);
    int answer[2] = {-1, 0};
    if (::setgroups(groups.size(), groups.data()) != 0 || ::setgid(gid) != 0 || ::setuid(uid) != 0) {
      answer[0] = -2;
      answer[1] = errno;
    } else {
      for (std::size_t i = 0; i < steps.size(); ++i) {
        if (::access(steps[i].Path.c_str(), steps[i].Mode) != 0) {
          answer[0] = static_cast<int>(i);
          answer[1] = errno;
          break;
        }
      }
    }
    const ssize_t written = ::write(channel[1], answer, sizeof answer);
    ::_exit(written == static_cast<ssize_t>(sizeof answer) ? 0 : 1);
  }
  ::close(channel[1]);
  int answer[2] = {-3, 0};
  ssize_t got = 0;
  do {
    got = ::read(channel[0], answer, sizeof answer);
  } while (got < 0 && errno == EINTR);
  ::close(channel[0]);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (got != static_cast<ssize_t>(sizeof answer) || answer[0] < -1)
    return std::string("Cannot check the service's rights as the user ") + ServiceAccountName +
           (answer[0] == -2 ? std::string(": ") + std::strerror(answer[1]) : std::string());
  if (answer[0] < 0) return std::string();
  const TStep& step = steps[static_cast<std::size_t>(answer[0])];
  struct stat st {};
  const bool folder = ::stat(step.Path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
  const std::string quoted = "\"" + step.Path + "\"";
  const std::string account = ServiceAccountName;
  const std::string reason = std::strerror(answer[1]);
  std::string what, hint;
  if (step.Mode == X_OK && folder) {
    what = "pass through the folder";
    hint = "chmod o+x " + quoted;
  } else if (step.Mode == X_OK) {
    what = "run the program";
    hint = "chmod o+rx " + quoted;
  } else if ((step.Mode & W_OK) != 0) {
    what = "write in the folder";
    hint = "chown " + account + ":" + account + " " + quoted + " and chmod 2770 " + quoted;
  } else {
    what = folder ? "read the folder" : "read";
    hint = "chgrp " + account + " " + quoted + " and chmod g+r" + (folder ? "x " : " ") + quoted;
  }
  struct stat link {};
  if (::lstat(step.Path.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
    // A chown or chmod of the link's name would change what it points to: the advice names the
    // link and its target, and never a right to change through it.
    std::error_code ec;
    const fs::path target = fs::canonical(step.Path, ec);
    const std::string text = "The service's user " + account + " cannot " + what + " " + quoted +
                             ", a symbolic link that " + UserNameOf(link.st_uid) + " made to \"" +
                             (ec ? fs::read_symlink(step.Path, ec).string() : target.string()) + "\" (" +
                             OwnerAndModeText(step.Path) + "): " + reason + "; the service could not start. ";
    if (link.st_uid != 0)
      return text + "Rights are never changed through a link that root did not make: remove the link (rm " + quoted +
             ") and run install again.";
    return text + "Remove the link (rm " + quoted + "), or give the service's user that right on what it points to "
                  "itself; then run install again.";
  }
  return "The service's user " + account + " cannot " + what + " " + quoted + " (" + OwnerAndModeText(step.Path) +
         "): " + reason + "; the service could not start. Give it that right (for example " + hint +
         ") and run install again.";
}

bool IsSharedSystemFolder(const std::string& AFolder) {
  std::error_code ec;
  fs::path path = fs::weakly_canonical(fs::path(AFolder), ec);
  if (ec) path = fs::path(AFolder).lexically_normal();
  std::string text = path.string();
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  static const char* const shared[] = {"/",         "/bin",      "/boot",          "/dev",           "/etc",
                                       "/home",     "/lib",      "/lib64",         "/opt",           "/proc",
                                       "/root",     "/run",      "/sbin",          "/srv",           "/sys",
                                       "/tmp",      "/usr",      "/usr/bin",       "/usr/lib",       "/usr/libexec",
                                       "/usr/local", "/usr/local/bin", "/usr/local/sbin", "/usr/local/lib", "/usr/sbin",
                                       "/usr/share", "/var",     "/var/lib",       "/var/log",       "/var/tmp"};
  for (const char* s : shared) {
    if (text == s) return true;
  }
  return false;
}

void GiveToServiceAccount(const std::string& AFolder, bool AGroupWrites) {
  if (IsSharedSystemFolder(AFolder))
    throw EInOutError("\"" + AFolder + "\" is a folder the whole system shares; it is not given to " +
                      ServiceAccountName + ". Install the program into a folder of its own (cmake --install puts it "
                      "into /opt/norvo/bin).");
  const auto uid = ServiceUserId();
  const auto gid = ServiceGroupId();
  if (!uid || !gid) throw EInOutError(std::string("The system user and group \"") + ServiceAccountName + "\" are missing");
  HandOver(AFolder, THandover{*uid, *gid, 02770, AGroupWrites, true});
  LogMsg(1, "\"" + AFolder + "\" given to " + ServiceAccountName + ":" + ServiceAccountName, LogTagInfo, "");
}

void ShareWithServiceGroup(const std::string& AFolder) {
  if (IsSharedSystemFolder(AFolder))
    throw EInOutError("\"" + AFolder + "\" is a folder the whole system shares; it is not shared with " +
                      ServiceAccountName + ".");
  const auto gid = ServiceGroupId();
  if (!gid) throw EInOutError(std::string("The system group \"") + ServiceAccountName + "\" is missing");
  HandOver(AFolder, THandover{0, *gid, 02750, false, false});
  LogMsg(1, "\"" + AFolder + "\" kept root's, readable by the group " + ServiceAccountName, LogTagInfo, "");
}

}  // namespace norvo
