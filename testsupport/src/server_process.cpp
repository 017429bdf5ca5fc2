/*
 * Provides the process and port helpers the test servers share. ServerProcess starts a child
 * through Spawn (fork and execve) in its own process group, killed when this process dies, and
 * stops it with SIGTERM, then SIGKILL two seconds later. RunCommand also uses Spawn, but runs the
 * command to the end and feeds it input through a pipe. PickFreePort, WaitForPort, WaitUntil and
 * WaitForLineInFile poll at 5 ms steps against a deadline, and these are the building blocks for
 * starting a server on a free port and waiting until it answers.
 */
#include "testsupport/server_process.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace norvo::testing {

namespace {

using Clock = std::chrono::steady_clock;

// Polling step while waiting on a condition outside this process.
constexpr auto kPollStep = std::chrono::milliseconds(5);

// The pointers point into texts, so texts must outlive the result and must not change size. The
// trailing null ends the list, as execve requires.
std::vector<char*> CStrings(std::vector<std::string>& texts) {
  std::vector<char*> out;
  for (auto& t : texts) out.push_back(t.data());
  out.push_back(nullptr);
  return out;
}

// Forks and execs; everything the child needs is prepared before the fork.
pid_t Spawn(const std::vector<std::string>& argvIn, const std::string& outputFile, int stdinFd,
            const std::map<std::string, std::string>& extraEnv, bool dieWithParent) {
  // Copied, since the pointers handed to execve must be mutable.
  std::vector<std::string> args = argvIn;
  std::vector<char*> argv = CStrings(args);
  std::vector<std::string> envTexts;
  for (char** e = environ; *e; ++e) {
    std::string entry = *e;
    auto eq = entry.find('=');
    // An inherited variable whose name is in extraEnv is dropped here and re-added below, so
    // extraEnv overrides: with PATH in extraEnv, only its value reaches the child.
    if (eq != std::string::npos && extraEnv.count(entry.substr(0, eq))) continue;
    envTexts.push_back(entry);
  }
  for (const auto& [k, v] : extraEnv) envTexts.push_back(k + "=" + v);
  std::vector<char*> envp = CStrings(envTexts);
  // No output file means the child's output is discarded.
  const char* out = outputFile.empty() ? "/dev/null" : outputFile.c_str();
  const pid_t parent = getpid();

  pid_t pid = fork();
  if (pid < 0) throw std::runtime_error(std::string("fork failed: ") + std::strerror(errno));
  if (pid == 0) {
    if (dieWithParent) {
      // If the parent died between fork and prctl, the signal would never come; the ppid check
      // catches that case and exits with 126.
      prctl(PR_SET_PDEATHSIG, SIGKILL);
      if (getppid() != parent) _exit(126);
    }
    // Its own process group keeps signals meant for the parent's group, such as one from the
    // terminal, away from the child.
    setpgid(0, 0);
    // Stdout and stderr both append to the one file, so successive starts on the same log keep
    // earlier text.
    int fd = open(out, O_WRONLY | O_CREAT | O_APPEND, 0600);
    if (fd >= 0) {
      dup2(fd, 1);
      dup2(fd, 2);
      if (fd > 2) close(fd);
    }
    if (stdinFd >= 0) {
      // dup2 leaves fd 0 without close-on-exec, so the pipe's read end survives execve as standard
      // input while the original descriptor is closed.
      dup2(stdinFd, 0);
      close(stdinFd);
    } else {
      int nul = open("/dev/null", O_RDONLY);
      if (nul >= 0) dup2(nul, 0);
    }
    // execve does no PATH search, so argv[0] must be an absolute path; if it fails, the child
    // exits with 127.
    execve(argv[0], argv.data(), envp.data());
    _exit(127);
  }
  return pid;
}

}  // namespace

ServerProcess::~ServerProcess() { Stop(); }

void ServerProcess::Start(const std::vector<std::string>& argv, const std::string& logFile,
                          const std::map<std::string, std::string>& extraEnv) {
  // Any earlier child is stopped first, so one ServerProcess never owns two children.
  Stop();
  pid_ = Spawn(argv, logFile, -1, extraEnv, true);
}

// With no child this does nothing. Otherwise it sends SIGTERM, polls up to two seconds, then sends
// SIGKILL and waits, so the child is always reaped before pid_ becomes -1.
void ServerProcess::Stop() {
  if (pid_ <= 0) return;
  kill(pid_, SIGTERM);
  const auto deadline = Clock::now() + std::chrono::seconds(2);
  int status = 0;
  while (waitpid(pid_, &status, WNOHANG) == 0) {
    if (Clock::now() > deadline) {
      kill(pid_, SIGKILL);
      waitpid(pid_, &status, 0);
      break;
    }
    std::this_thread::sleep_for(kPollStep);
  }
  pid_ = -1;
}

// Not const, because a child that has ended is reaped here and pid_ is cleared; after that, Stop
// does nothing.
bool ServerProcess::Running() {
  if (pid_ <= 0) return false;
  int status = 0;
  pid_t r = waitpid(pid_, &status, WNOHANG);
  if (r == 0) return true;
  pid_ = -1;  // exited (or not ours any more)
  return false;
}

namespace {

sockaddr_in LoopbackAddress(int port) {
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(static_cast<uint16_t>(port));
  return addr;
}

// A TCP socket bound to 127.0.0.1 on a port the OS picks, and that port; throws when it fails.
int BindLoopbackSocket(int& port) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) throw std::runtime_error("socket failed");
  sockaddr_in addr = LoopbackAddress(0);
  socklen_t len = sizeof(addr);
  if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    close(fd);
    throw std::runtime_error("cannot bind a socket to 127.0.0.1");
  }
  port = ntohs(addr.sin_port);
  return fd;
}

}  // namespace

// The socket is closed before returning, so the port is only free until some other process binds
// it.
int PickFreePort() {
  int port = 0;
  close(BindLoopbackSocket(port));
  return port;
}

// Returns a connected descriptor, which the caller must close, or -1 when nothing accepts on the
// port.
int ConnectToLocalPort(int port) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  const sockaddr_in addr = LoopbackAddress(port);
  if (connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof(addr)) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

SilentListener::SilentListener() {
  // The backlog of 16 lets connections complete in the kernel's queue, although this code never
  // accepts them.
  fd_ = BindLoopbackSocket(port_);
  if (listen(fd_, 16) != 0) {
    close(fd_);
    throw std::runtime_error("listen failed");
  }
}

SilentListener::~SilentListener() { close(fd_); }

// The condition is checked before the deadline, so it runs at least once even with a zero timeout,
// and a condition that is already true returns at once.
bool WaitUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  while (!condition()) {
    if (Clock::now() > deadline) return false;
    std::this_thread::sleep_for(kPollStep);
  }
  return true;
}

// Tries up to five free ports; returns the port ready answered true for, or 0 after stopping the
// last failed start.
int StartOnFreePort(ServerProcess& process, const std::function<std::vector<std::string>(int port)>& argvFor,
                    const std::string& logFile, const std::function<bool(int port)>& ready,
                    const std::map<std::string, std::string>& extraEnv) {
  for (int attempt = 0; attempt < 5; ++attempt) {
    const int port = PickFreePort();
    process.Start(argvFor(port), logFile, extraEnv);
    if (ready(port)) return port;
    process.Stop();
  }
  return 0;
}

std::vector<std::string> AsSystemUser(const std::string& user, const std::vector<std::string>& command) {
  std::vector<std::string> argv = {"/usr/bin/setpriv", "--reuid=" + user, "--regid=" + user, "--init-groups",
                                   "--pdeathsig", "KILL", "--"};
  argv.insert(argv.end(), command.begin(), command.end());
  return argv;
}

// The engine is seeded once per thread. The alphabet must not be empty, because size() - 1 would
// wrap around.
std::string RandomText(size_t length, const std::string& alphabet) {
  static thread_local std::mt19937_64 rng{std::random_device{}()};
  std::uniform_int_distribution<size_t> pick(0, alphabet.size() - 1);
  std::string out;
  for (size_t i = 0; i < length; ++i) out += alphabet[pick(rng)];
  return out;
}

std::string RandomPassword() { return RandomText(20, "ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz23456789"); }

// With an empty banner, any accepted connection means ready. Otherwise it reads, waiting 200 ms
// per poll, until it has as many bytes as the banner and compares the start: for "SSH-", four
// bytes must match. A closed connection leaves got short, so the comparison fails and the loop
// tries again.
bool WaitForPort(int port, ServerProcess& process, std::chrono::milliseconds timeout,
                 const std::string& banner) {
  const auto deadline = Clock::now() + timeout;
  while (Clock::now() < deadline) {
    if (!process.Running()) return false;
    int fd = ConnectToLocalPort(port);
    bool ok = fd >= 0;
    if (ok && !banner.empty()) {
      std::string got;
      while (got.size() < banner.size() && Clock::now() < deadline) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 200) <= 0) continue;
        char buf[256];
        ssize_t n = recv(fd, buf, sizeof(buf), 0);
        if (n <= 0) break;
        got.append(buf, static_cast<size_t>(n));
      }
      ok = got.compare(0, banner.size(), banner) == 0;
    }
    if (fd >= 0) close(fd);
    if (ok) return true;
    std::this_thread::sleep_for(kPollStep);
  }
  return false;
}

// A file that cannot be opened gives an empty string, since nothing is copied from the unopened
// stream.
std::string ReadWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Sorted names; a missing or unreadable folder gives an empty list because the error goes to ec.
std::vector<std::string> NamesInFolder(const std::string& folder) {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(folder, ec))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// Readers see either the old or the new whole content, because rename replaces the target in one
// step; the stream is closed by the end of the block before the rename.
void ReplaceFileContent(const std::string& path, const std::string& content) {
  const std::string temp = path + ".tmp";
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    out << content;
  }
  std::filesystem::rename(temp, path);
}

// Returns the first line without its newline. The file is read before the liveness check, so a
// line written just before the process ended still counts; a timeout or an ended process gives "".
std::string WaitForLineInFile(const std::string& path, ServerProcess& process,
                              std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  while (Clock::now() < deadline) {
    std::string text = ReadWholeFile(path);
    auto nl = text.find('\n');
    if (nl != std::string::npos) return text.substr(0, nl);
    if (!process.Running()) return "";
    std::this_thread::sleep_for(kPollStep);
  }
  return "";
}

int RunCommand(const std::vector<std::string>& argv, const std::string& outputFile,
               const std::string& input) {
  int fds[2] = {-1, -1};
  // A pipe is made only when there is input; with none, the child reads /dev/null.
  if (!input.empty() && pipe2(fds, O_CLOEXEC) != 0) return -1;
  // This stays in force for the whole process after the call.
  if (!input.empty()) signal(SIGPIPE, SIG_IGN);  // a child that stops reading must not kill us
  pid_t pid;
  try {
    // The pipe is close-on-exec, so the child keeps only its standard input. Once the write end is
    // closed below, the child reads end of file.
    pid = Spawn(argv, outputFile, input.empty() ? -1 : fds[0], {}, true);
  } catch (...) {
    // The command could not start: the caller sees -1, as for any failed command.
    if (fds[0] >= 0) close(fds[0]), close(fds[1]);
    return -1;
  }
  if (!input.empty()) {
    // Closing the read end here means that a child that exits early makes write fail with EPIPE
    // instead of blocking forever.
    close(fds[0]);
    size_t done = 0;
    while (done < input.size()) {
      ssize_t n = write(fds[1], input.data() + done, input.size() - done);
      if (n <= 0) break;
      done += static_cast<size_t>(n);
    }
    close(fds[1]);
  }
  int status = 0;
  // Retries only when a signal interrupts the wait. A command killed by a signal gives -1, like
  // one that could not start.
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  return -1;
}

// The server must write its port as the first line of folder + "port"; folder must end with a
// slash. A first line that is not a number makes std::stoi throw.
int StartServerWithPortFile(ServerProcess& process, const std::vector<std::string>& argv, const std::string& folder,
                            const std::string& what) {
  process.Start(argv, folder + "stderr.log");
  const std::string line = WaitForLineInFile(folder + "port", process, std::chrono::seconds(15));
  const int port = line.empty() ? 0 : std::stoi(line);
  if (port <= 0) {
    const std::string err = ReadWholeFile(folder + "stderr.log");
    process.Stop();
    throw std::runtime_error("the test " + what + " server did not start: " + err);
  }
  return port;
}

// Writes an unencrypted key and a self-signed certificate valid for two days to folder, for the
// name localhost and the address 127.0.0.1.
void MakeLocalhostCertificate(const std::string& folder) {
  // EC keys are made in no time.
  int rc = RunCommand({"/usr/bin/openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt",
                       "ec_paramgen_curve:prime256v1", "-nodes", "-keyout", (folder + "key.pem"), "-out",
                       (folder + "cert.pem"), "-days", "2", "-subj", "/CN=localhost", "-addext",
                       "subjectAltName=DNS:localhost,IP:127.0.0.1"},
                      (folder + "openssl.log"));
  if (rc != 0)
    throw std::runtime_error("openssl could not make a certificate: " + ReadWholeFile((folder + "openssl.log")));
}

}  // namespace norvo::testing
