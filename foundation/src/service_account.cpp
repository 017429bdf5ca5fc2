#include "foundation/service_account.h"

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <thread>
#include <vector>

#include "foundation/exception.h"
#include "foundation/log_routines.h"
#include "foundation/logging.h"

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
  const struct passwd* pw = ::getpwnam(ServiceAccountName);
  if (pw == nullptr) return std::nullopt;
  return pw->pw_uid;
}

void Give(const fs::path& APath, uid_t AUid, gid_t AGid, bool AGroupWrites) {
  // Owner and mode are set on what was opened, never by name: a file swapped for a link between
  // looking and changing would otherwise hand the link's target over.
  const int fd = ::open(APath.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ELOOP || errno == ENOENT || errno == ENXIO) return;  // links are not followed; gone or a socket
    throw EInOutError("Cannot open \"" + APath.string() + "\": " + std::strerror(errno));
  }
  struct stat st {};
  std::string failure;
  if (::fstat(fd, &st) != 0) {
    failure = "Cannot read \"" + APath.string() + "\": " + std::strerror(errno);
  } else if (S_ISREG(st.st_mode) || S_ISDIR(st.st_mode)) {
    mode_t mode = st.st_mode & 0777 & ~static_cast<mode_t>(0007);
    if (S_ISDIR(st.st_mode)) {
      mode = 02770;
    } else if (AGroupWrites) {
      mode |= 0660;
    }
    if (::fchown(fd, AUid, AGid) != 0) {
      failure = "Cannot give \"" + APath.string() + "\" to " + ServiceAccountName + ": " + std::strerror(errno);
    } else if (::fchmod(fd, mode) != 0) {
      failure = "Cannot set the mode of \"" + APath.string() + "\": " + std::strerror(errno);
    }
  }
  ::close(fd);
  if (!failure.empty()) throw EInOutError(failure);
}

}  // namespace

std::optional<gid_t> ServiceGroupId() {
  const struct group* gr = ::getgrnam(ServiceAccountName);
  if (gr == nullptr) return std::nullopt;
  return gr->gr_gid;
}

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
  std::error_code ec;
  fs::create_directories(AFolder, ec);
  Give(AFolder, *uid, *gid, AGroupWrites);
  for (fs::recursive_directory_iterator it(AFolder, ec), end; !ec && it != end; it.increment(ec))
    Give(it->path(), *uid, *gid, AGroupWrites);
  if (ec) throw EInOutError("Cannot read the folder \"" + AFolder + "\": " + ec.message());
  LogMsg(1, "\"" + AFolder + "\" given to " + ServiceAccountName + ":" + ServiceAccountName, LogTagInfo, "");
}

}  // namespace norvo
