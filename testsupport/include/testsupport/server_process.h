#pragma once
// A child process that runs one test server. The child dies with the test process (also when the
// test aborts), and the object stops it when it goes: SIGTERM, a short wait, then SIGKILL.
#include <sys/types.h>

#include <chrono>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace norvo::testing {

class ServerProcess {
 public:
  ServerProcess() = default;
  ~ServerProcess();
  ServerProcess(const ServerProcess&) = delete;
  ServerProcess& operator=(const ServerProcess&) = delete;

  // Starts argv[0] (an absolute path) with the given arguments. The child's stdout and stderr go
  // to logFile; extraEnv is added to the environment. Throws std::runtime_error when fork fails.
  void Start(const std::vector<std::string>& argv, const std::string& logFile,
             const std::map<std::string, std::string>& extraEnv = {});
  // Stops the child (SIGTERM, then SIGKILL after two seconds) and reaps it. Safe to call twice.
  void Stop();
  // True while the child has not exited.
  bool Running();
  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
};

// A port on 127.0.0.1 that was free a moment ago (the OS picks it).
int PickFreePort();

// A TCP connection to 127.0.0.1:port: the socket, or -1 when it cannot be made.
int ConnectToLocalPort(int port);

// A listener on 127.0.0.1, on a port the OS picks, that takes connections and never sends a byte:
// a server that hangs. It closes when the object goes.
class SilentListener {
 public:
  SilentListener();  // throws std::runtime_error when it cannot listen
  ~SilentListener();
  SilentListener(const SilentListener&) = delete;
  SilentListener& operator=(const SilentListener&) = delete;
  int port() const { return port_; }

 private:
  int fd_ = -1;
  int port_ = 0;
};

// Checks the condition until it holds (true) or the time runs out (false).
bool WaitUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout);

// Starts a server on a port picked for it: argvFor(port) is its command line (its output going to
// logFile), ready(port) whether it came up there. A picked port may be taken before the server
// binds it, so up to five ports are tried, each failed start stopped. Returns the port, or 0 when
// no start came up.
int StartOnFreePort(ServerProcess& process, const std::function<std::vector<std::string>(int port)>& argvFor,
                    const std::string& logFile, const std::function<bool(int port)>& ready,
                    const std::map<std::string, std::string>& extraEnv = {});

// The command line that runs command as the system user (with the user's groups); the command
// dies with this process.
std::vector<std::string> AsSystemUser(const std::string& user, const std::vector<std::string>& command);

// A random text of length characters taken from alphabet.
std::string RandomText(size_t length, const std::string& alphabet);
// A password for a login made for one test server: 20 letters and digits (none easily confused).
std::string RandomPassword();

// Waits until a TCP connection to 127.0.0.1:port succeeds, or the time runs out, or the process
// ends. With banner set, the server must also send data starting with it.
bool WaitForPort(int port, ServerProcess& process, std::chrono::milliseconds timeout,
                 const std::string& banner = "");

// Waits until path exists and holds a line ending in "\n"; returns that first line (without it),
// or "" when the time runs out or the process ends.
std::string WaitForLineInFile(const std::string& path, ServerProcess& process,
                              std::chrono::milliseconds timeout);

// Starts a server that writes the port it listens on into folder + "port" (folder ends in "/"),
// its stdout and stderr going to folder + "stderr.log", and answers that port; throws
// std::runtime_error with the server's output when no port comes within 15 seconds.
int StartServerWithPortFile(ServerProcess& process, const std::vector<std::string>& argv, const std::string& folder,
                            const std::string& what);

// Makes a throwaway self-signed certificate for localhost and 127.0.0.1 (cert.pem and key.pem in
// the folder, a path ending in "/"); throws std::runtime_error when openssl fails.
void MakeLocalhostCertificate(const std::string& folder);

// Whole content of a file ("" when it cannot be read).
std::string ReadWholeFile(const std::string& path);
// The names in a folder (files and folders alike), sorted; none when it cannot be read.
std::vector<std::string> NamesInFolder(const std::string& folder);
// Replaces a file's content at once (written beside it, then renamed over it), so that a server
// process reading it sees the old or the new content, never a part.
void ReplaceFileContent(const std::string& path, const std::string& content);

// Runs a command to its end and returns its exit status (-1 when it could not run); output goes
// to the given file, or is discarded when empty. input, when given, is written to its stdin.
int RunCommand(const std::vector<std::string>& argv, const std::string& outputFile = "",
               const std::string& input = "");

}  // namespace norvo::testing
