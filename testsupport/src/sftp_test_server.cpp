/*
 * Runs a private sshd, needing root, that offers only SFTP, locked into a root folder, to one
 * throwaway system user with a random name and password. The constructor clears leftovers of dead
 * test processes, then makes a server folder holding an owner file. It creates and names the user,
 * sets its password, makes a host key and starts sshd. Cleanup, run by the destructor or a failed
 * constructor, stops the tracer and sshd, kills the user's sessions, deletes the user and removes
 * the folder. Later calls restart sshd on the same port, deny requests, delay renames through
 * strace, or place files under root() owned by the user.
 */
#include "testsupport/sftp_test_server.h"

#include <pwd.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace fs = std::filesystem;

namespace norvo::testing {

namespace {

constexpr const char* kBaseDir = "/var/lib/norvo-test-sftp";

// useradd, chpasswd and userdel lock the account files; tests running side by side take turns.
int RunWithRetries(const std::vector<std::string>& argv, const std::string& log,
                   const std::string& input = "", int noRetryCode = -2) {
  // The default noRetryCode of -2 never comes from RunCommand, which returns -1 or an exit code,
  // so by default every failure is retried. The waits grow from 20 ms to 515 ms, about 27 seconds
  // over all 100 tries.
  int rc = -1;
  for (int attempt = 0; attempt < 100; ++attempt) {
    rc = RunCommand(argv, log, input);
    if (rc == 0 || rc == noRetryCode) return rc;
    std::this_thread::sleep_for(std::chrono::milliseconds(20 + 5 * attempt));
  }
  return rc;
}

void KillProcessesOfUser(unsigned uid) {
  for (int round = 0; round < 50; ++round) {
    bool found = false;
    // Entries that vanish while being read yield no lines and are passed over.
    for (const auto& entry : fs::directory_iterator("/proc")) {
      const std::string name = entry.path().filename().string();
      if (name.find_first_not_of("0123456789") != std::string::npos) continue;
      std::ifstream status(entry.path() / "status");
      std::string line;
      while (std::getline(status, line)) {
        // State precedes Uid in the status file, so a zombie is passed over before its uid is
        // read: it cannot be killed and only waits to be reaped.
        if (line.rfind("State:", 0) == 0 && line.find('Z') != std::string::npos) break;  // a zombie
        if (line.rfind("Uid:", 0) != 0) continue;
        // The first number after "Uid:" is the real user id.
        std::istringstream fields(line.substr(4));
        unsigned real = 0;
        fields >> real;
        if (real == uid) {
          kill(std::stoi(name), SIGKILL);
          found = true;
        }
        break;
      }
    }
    // Rounds repeat, 10 ms apart and at most 50, until one finds no process of the user.
    if (!found) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

// Removes what servers of test processes that died without cleaning up left behind: their
// throwaway user and their folder (each folder names its owner's process and user).
void SweepLeftovers() {
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(kBaseDir, ec)) {
    std::istringstream owner(ReadWholeFile((entry.path() / "owner").string()));
    long pid = 0;
    std::string user;
    // An owner file holds "pid user". Entries without one, or with a bad pid, are left alone.
    if (!(owner >> pid >> user) || pid <= 0) continue;
    // Signal 0 only probes: a process counts as gone only when the probe fails with ESRCH; any
    // other error counts as alive.
    if (kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH) continue;  // still alive
    // Only users with the nvsftp prefix this class makes are deleted.
    if (user.rfind("nvsftp", 0) == 0 && getpwnam(user.c_str()))
      RunWithRetries({"/usr/sbin/userdel", "-f", user}, "", "", 6);
    fs::remove_all(entry.path(), ec);
  }
}

}  // namespace

SftpTestServer::SftpTestServer(long long fileSizeLimit) : fileSizeLimit_(fileSizeLimit) {
  if (geteuid() != 0) throw std::runtime_error("the test SFTP server needs root (it makes a user)");
  fs::create_directories(kBaseDir);
  chmod(kBaseDir, 0755);
  fs::create_directories("/run/sshd");  // sshd's privilege separation folder
  SweepLeftovers();
  std::string tmpl = std::string(kBaseDir) + "/srv-XXXXXX";
  // mkdtemp replaces the XXXXXX with a unique suffix and creates the folder.
  if (!mkdtemp(tmpl.data())) throw std::runtime_error("cannot make the SFTP server folder");
  chmod(tmpl.c_str(), 0755);
  // dir_ ends with a slash, and every path below is built by concatenation.
  dir_ = tmpl + "/";
  try {
    fs::create_directories(dir_ + "etc");
    // etc holds the host key and sshd_config, so it is closed to other users.
    chmod((dir_ + "etc").c_str(), 0700);
    fs::create_directories(root());
    // sshd's ChrootDirectory needs the root owned by root and not writable by others, so the user
    // cannot create entries directly in it.
    chmod(root().c_str(), 0755);

    password_ = RandomPassword();
    for (int attempt = 0; attempt < 20 && !userMade_; ++attempt) {
      user_ = "nvsftp" + RandomText(8, "abcdefghijklmnopqrstuvwxyz0123456789");
      // The owner file exists before the user does, so a sweep finds the user even if this process
      // dies right after useradd.
      std::ofstream(dir_ + "owner", std::ios::trunc) << getpid() << " " << user_ << "\n";
      // -M makes no home folder and -N no group of the user's own; the login shell blocks
      // interactive logins.
      int rc = RunWithRetries({"/usr/sbin/useradd", "-M", "-N", "-g", "nogroup", "-d", "/", "-s",
                               "/usr/sbin/nologin", user_},
                              dir_ + "useradd.log", "", 9 /* name in use */);
      if (rc == 0) userMade_ = true;
      else if (rc != 9) break;
    }
    if (!userMade_)
      throw std::runtime_error("useradd failed: " + ReadWholeFile(dir_ + "useradd.log"));
    // chpasswd reads "user:password" lines from standard input.
    if (RunWithRetries({"/usr/sbin/chpasswd"}, dir_ + "chpasswd.log", user_ + ":" + password_ + "\n") != 0)
      throw std::runtime_error("chpasswd failed: " + ReadWholeFile(dir_ + "chpasswd.log"));
    passwd* pw = getpwnam(user_.c_str());
    if (!pw) throw std::runtime_error("the new user " + user_ + " is not known");
    uid_ = pw->pw_uid;
    gid_ = pw->pw_gid;

    MakeHostKey();
    StartSshd();
  } catch (...) {
    // A throwing constructor runs no destructor, so the user and folder made so far are removed
    // here before rethrowing.
    Cleanup();
    throw;
  }
}

SftpTestServer::~SftpTestServer() { Cleanup(); }

// Each part is marked done, by clearing userMade_ and dir_, so a second call does nothing more.
void SftpTestServer::Cleanup() {
  tracer_.Stop();
  process_.Stop();
  if (userMade_) {
    // The user's sessions are killed first, so userdel finds no running processes of the user.
    KillProcessesOfUser(uid_);
    RunWithRetries({"/usr/sbin/userdel", "-f", user_}, dir_ + "userdel.log", "", 6 /* no such user */);
    userMade_ = false;
  }
  if (!dir_.empty()) {
    std::error_code ec;
    fs::remove_all(dir_, ec);
    dir_.clear();
  }
}

// Old key files are removed first, so ssh-keygen writes new ones without asking to overwrite. -N
// "" gives the key no passphrase.
void SftpTestServer::MakeHostKey() {
  const std::string key = dir_ + "etc/host_ed25519_key";
  fs::remove(key);
  fs::remove(key + ".pub");
  if (RunCommand({"/usr/bin/ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-C", "norvo-test", "-f", key},
                 dir_ + "ssh-keygen.log") != 0)
    throw std::runtime_error("ssh-keygen failed: " + ReadWholeFile(dir_ + "ssh-keygen.log"));
}

void SftpTestServer::StartSshd() {
  // A port already set is kept, so restarts keep the address clients use; only the first start
  // picks ports.
  const bool fixedPort = port_ != 0;
  for (int attempt = 0; attempt < 5; ++attempt) {
    if (!fixedPort) port_ = PickFreePort();
    const std::string config = dir_ + "etc/sshd_config";
    // deniedRequests_ is passed unchanged to internal-sftp's -P; empty means nothing is denied.
    const std::string sftpServer = "internal-sftp" + (deniedRequests_.empty() ? "" : " -P " + deniedRequests_);
    {
      // The stream is closed at the end of the block, so the config is complete before sshd reads
      // it.
      std::ofstream out(config, std::ios::trunc);
      out << "ListenAddress 127.0.0.1:" << port_ << "\n"
          << "HostKey " << dir_ << "etc/host_ed25519_key\n"
          << "PidFile none\n"
          << "UsePAM no\n"
          << "PasswordAuthentication yes\n"
          << "PermitEmptyPasswords no\n"
          << "KbdInteractiveAuthentication no\n"
          << "PubkeyAuthentication no\n"
          << "AuthorizedKeysFile none\n"
          << "PermitRootLogin no\n"
          << "AllowUsers " << user_ << "\n"
          << "StrictModes no\n"
          << "ChrootDirectory " << root() << "\n"
          << "Subsystem sftp " << sftpServer << "\n"
          << "ForceCommand " << sftpServer << "\n"
          << "AllowTcpForwarding no\n"
          << "AllowAgentForwarding no\n"
          << "X11Forwarding no\n"
          << "PermitTTY no\n"
          << "LoginGraceTime 30\n"
          << "MaxStartups 100\n"
          << "LogLevel VERBOSE\n";
    }
    std::vector<std::string> argv{"/usr/sbin/sshd", "-D", "-e", "-f", config};
    if (fileSizeLimit_ > 0) {
      // The limit and the ignored signal pass on to every session; a write past the limit then
      // fails with EFBIG instead of killing the session.
      argv.insert(argv.begin(), {"/bin/sh", "-c", "trap '' XFSZ; ulimit -f \"$0\" && exec \"$@\"",
                                 std::to_string(fileSizeLimit_ / 512)});
    }
    // The search below starts after this offset, so an earlier start's "listening" line cannot be
    // mistaken for this one's.
    const std::size_t logBefore = log().size();  // the log of an earlier start on this port stays
    process_.Start(argv, dir_ + "sshd.log");
    // A port picked free is free only until some process binds it, and other test processes pick
    // ports too: what answers on the port is this server only once its own sshd says that it
    // listens there (an sshd that cannot bind the port says so and ends).
    const std::string listening = "Server listening on 127.0.0.1 port " + std::to_string(port_) + ".";
    const auto saysListening = [&] { return log().find(listening, logBefore) != std::string::npos; };
    const bool ours =
        WaitUntil([&] { return saysListening() || !process_.Running(); }, std::chrono::seconds(10)) && saysListening();
    // The "SSH-" banner shows that an SSH server answers on the port, beyond the log line.
    if (ours && WaitForPort(port_, process_, std::chrono::seconds(10), "SSH-")) return;
    process_.Stop();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  throw std::runtime_error("sshd did not start: " + log());
}

// port_ is already set, so sshd comes back on the same port with the new key.
void SftpTestServer::RestartWithNewHostKey() {
  tracer_.Stop();
  process_.Stop();
  MakeHostKey();
  StartSshd();
}

// The tracer is stopped because it is attached to the sshd being replaced.
void SftpTestServer::DenyRequests(const std::string& ARequests) {
  tracer_.Stop();
  process_.Stop();
  deniedRequests_ = ARequests;
  StartSshd();
}

void SftpTestServer::HoldRenames(std::chrono::milliseconds ADelay) {
  tracer_.Stop();
  // strace follows sshd and the sessions it forks from now on; sshd's sftp renames a file by
  // link() and unlink(), or by rename(), and each of those calls ends ADelay late. sshd stays the
  // server's own process: it outlives the tracer, and the tracer ends with it.
  const std::string calls = "link,linkat,rename,renameat,renameat2";
  const std::string log = dir_ + "strace.log";
  // -o /dev/null discards the trace itself, so the log gets only strace's own messages, such as
  // the one that it attached. delay_exit is in microseconds: 250 ms becomes 250000.
  tracer_.Start({"/usr/bin/strace", "-f", "-o", "/dev/null", "-e", "trace=" + calls, "-e",
                 "inject=" + calls + ":delay_exit=" + std::to_string(ADelay.count() * 1000), "-p",
                 std::to_string(process_.pid())},
                log);
  if (WaitForLineInFile(log, tracer_, std::chrono::seconds(10)).find("attached") == std::string::npos)
    throw std::runtime_error("strace did not attach to sshd: " + ReadWholeFile(log));
}

// Only sshd stops; the user, the folder and running sessions stay.
void SftpTestServer::Stop() { process_.Stop(); }

// sshd runs as root, not as the user, so it keeps running while the sessions are killed.
void SftpTestServer::DropSessions() {
  if (userMade_) KillProcessesOfUser(uid_);
}

std::string SftpTestServer::log() const { return ReadWholeFile(dir_ + "sshd.log"); }

// Returns the key type and the key with the trailing comment dropped.
std::string SftpTestServer::hostPublicKey() const {
  std::istringstream in(ReadWholeFile(dir_ + "etc/host_ed25519_key.pub"));
  std::string type, key;
  in >> type >> key;
  return type + " " + key;
}

void SftpTestServer::ChownToUser(const std::string& path) const {
  if (chown(path.c_str(), uid_, gid_) != 0)
    throw std::runtime_error("cannot hand " + path + " to the test user");
}

// Skipping "/" and empty parts makes "/a/b" and "a/b" the same path under root(). Only folders
// made here are given to the user; existing ones keep their owner.
void SftpTestServer::MakeDir(const std::string& relativePath) const {
  fs::path p = root();
  for (const auto& part : fs::path(relativePath)) {
    if (part.empty() || part == "/") continue;
    p /= part;
    if (!fs::exists(p)) {
      fs::create_directory(p);
      ChownToUser(p.string());
    }
  }
}

// The user cannot create files in root() itself, so an empty file owned by the user is made there
// for it to write.
void SftpTestServer::AllowRootFile(const std::string& name) const {
  WriteFile(name, "");
}

// Missing parent folders are made through MakeDir and so belong to the user, as does the file;
// existing content is replaced.
void SftpTestServer::WriteFile(const std::string& relativePath, const std::string& content) const {
  fs::path p = fs::path(root()) / relativePath;
  if (p.has_parent_path() && !fs::exists(p.parent_path()))
    MakeDir(fs::relative(p.parent_path(), root()).string());
  std::ofstream(p, std::ios::binary | std::ios::trunc) << content;
  ChownToUser(p.string());
}

// root() and the path are joined by plain concatenation, unlike the path join in WriteFile; a
// missing file reads as "".
std::string SftpTestServer::ReadFile(const std::string& relativePath) const {
  return ReadWholeFile(root() + relativePath);
}

bool SftpTestServer::Exists(const std::string& relativePath) const {
  return fs::exists(root() + relativePath);
}

// A missing folder gives an empty list.
std::vector<std::string> SftpTestServer::List(const std::string& relativeFolder) const {
  return NamesInFolder(root() + relativeFolder);
}

}  // namespace norvo::testing
