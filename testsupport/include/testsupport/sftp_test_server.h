#pragma once
// A real SFTP server for the tests: OpenSSH's sshd with its own configuration file and host key,
// on 127.0.0.1 and a port the system picks, for one throwaway user with a password. The user is
// created when the server starts and removed when it stops (this needs root, which the tests
// run as).
//
//   norvo::testing::SftpTestServer sftp;              // started and answering when this returns
//   TSFTP client(sftp.host(), sftp.port());
//   client.Connect(sftp.user(), sftp.password());
//   sftp.MakeDir("out");                              // a folder the user may write into
//   client.Put(local, "/out/a.csv");
//   EXPECT_EQ(sftp.ReadFile("out/a.csv"), bytes);
//
// The session is locked into the server's own folder (ChrootDirectory): the client's "/" is
// root(), so "/out/a.csv" is root() + "out/a.csv" here. As on many hosted SFTP servers, "/" itself
// is not writable by the user (sshd demands that of a chroot folder); MakeDir makes writable
// folders, and AllowRootFile lets the user write one named file directly under "/". The login
// folder is "/".
//
// The server stops when the object goes, also when the test fails, and dies with the test process
// if that aborts. Its folder lives under /var/lib/norvo-test-sftp (a chroot folder must not lie
// below a world-writable folder such as /tmp).
#include <chrono>
#include <string>
#include <vector>

#include "testsupport/server_process.h"

namespace norvo::testing {

class SftpTestServer {
 public:
  // Starts the server; throws std::runtime_error when it cannot (not root, sshd missing...). With
  // a file size limit (bytes, whole 512-byte blocks), every write past that size of a file fails
  // on the server (RLIMIT_FSIZE, SIGXFSZ ignored), and the server answers it with an error; the
  // server's own log is held to the limit too.
  explicit SftpTestServer(long long fileSizeLimit = 0);
  ~SftpTestServer();
  SftpTestServer(const SftpTestServer&) = delete;
  SftpTestServer& operator=(const SftpTestServer&) = delete;

  std::string host() const { return "127.0.0.1"; }
  int port() const { return port_; }
  std::string hostAndPort() const { return host() + ":" + std::to_string(port_); }
  const std::string& user() const { return user_; }
  const std::string& password() const { return password_; }
  // The folder the client sees as "/", with a trailing "/".
  std::string root() const { return dir_ + "root/"; }
  // The names in a folder below "/" ("" for "/" itself), sorted.
  std::vector<std::string> List(const std::string& relativeFolder = "") const;
  // The server's public host key, one line of OpenSSH's format ("ssh-ed25519 AAAA...").
  std::string hostPublicKey() const;

  // Makes a folder (and its parents) below "/" that the user owns.
  void MakeDir(const std::string& relativePath) const;
  // Lets the user write the named file directly under "/" (an empty file the user owns).
  void AllowRootFile(const std::string& name) const;
  // Puts a file below "/" (owned by the user).
  void WriteFile(const std::string& relativePath, const std::string& content) const;
  // A file below "/" ("" when missing) and whether it exists.
  std::string ReadFile(const std::string& relativePath) const;
  bool Exists(const std::string& relativePath) const;

  // Stops sshd, makes a new host key and starts sshd again on the same port: a client that saw
  // the old key now meets a changed one.
  void RestartWithNewHostKey();
  // Starts sshd again (same port, same key) with the SFTP requests named refused, as sftp-server's
  // "-P" names them ("rename,posix-rename,remove": a server that lets files be written only).
  void DenyRequests(const std::string& ARequests);
  // From now on every rename sshd does is held for ADelay before it answers: the file stands under
  // its new name meanwhile, and the client waits for the answer (strace, attached to sshd, delays
  // the end of the rename's system calls; RestartWithNewHostKey ends the hold).
  void HoldRenames(std::chrono::milliseconds ADelay);
  // Stops sshd now (the destructor does it otherwise); later connections are refused. Sessions
  // already open live on until DropSessions or the destructor.
  void Stop();
  // Ends every open session at once, as a server that drops its clients would.
  void DropSessions();
  // The sshd log (authentication failures, sftp requests).
  std::string log() const;

 private:
  void Cleanup();
  void MakeHostKey();
  void StartSshd();
  void ChownToUser(const std::string& path) const;

  std::string dir_;  // the server's folder, with a trailing "/"
  std::string user_;
  std::string password_;
  unsigned uid_ = 0;
  unsigned gid_ = 0;
  bool userMade_ = false;
  ServerProcess process_;
  ServerProcess tracer_;  // holds the renames (HoldRenames)
  int port_ = 0;
  long long fileSizeLimit_ = 0;
  std::string deniedRequests_;  // sftp-server's "-P" list; empty: none
};

}  // namespace norvo::testing
