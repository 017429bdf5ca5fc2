#pragma once
// A real FTP server for the tests (python3-pyftpdlib run by /usr/bin/python3) on 127.0.0.1, on a
// port the system picks, with one user, a password and a home folder in a temporary folder.
//
//   norvo::testing::FtpTestServer ftp;                   // started and answering when this returns
//   client.Host = ftp.host(); client.Port = ftp.port(); // or ftp.hostAndPort() as "127.0.0.1:NNNN"
//   client.Username = ftp.user(); client.Password = ftp.password();
//   ... upload "a.csv" ...
//   EXPECT_EQ(ftp.ReadFile("a.csv"), expectedBytes);     // path relative to the login folder
//
// The login folder is home(); a file the client stores as "x" lands at home() + "x". Every command
// and reply the server saw is in log() (passwords masked). The server stops when the object goes,
// also when the test fails, and dies with the test process if that aborts.
#include <string>
#include <utility>
#include <vector>

#include "testsupport/server_process.h"
#include "testsupport/temp_dir.h"

namespace norvo::testing {

// How a server differs from the plain one.
struct FtpServerOptions {
  // pyftpdlib's permission letters of the user: "elradfmwMT" is all; without "f" the server
  // refuses every rename.
  std::string permissions = "elradfmwMT";
  // Every write past this size of a file fails as on a full disk (0: no limit).
  long long maxFileBytes = 0;
  // Uploads arrive at no more than this rate (0: as fast as they come).
  long long uploadBytesPerSecond = 0;
  // Storing a file whose name begins with a dot is refused ("553 Prohibited file name.").
  bool refuseHiddenNames = false;
  // A rename onto a file that exists is refused ("550 File exists.").
  bool noRenameOverFiles = false;
  // A rename is done at once but answered only this long after (0: answered at once).
  long long renameAnswerDelayMs = 0;
  // A wrong login is refused with the password it was given ("530 Login incorrect for norvo with
  // password ...").
  bool echoPassword = false;
  // More users (name and password) of the same server, each with all permissions and a login
  // folder of its own (homeOf).
  std::vector<std::pair<std::string, std::string>> moreUsers = {};
};

class FtpTestServer {
 public:
  // Starts the server; throws std::runtime_error when it does not answer within a few seconds.
  explicit FtpTestServer(const std::string& user = "norvo", const std::string& password = "s3cret-Pw",
                         const FtpServerOptions& options = {});
  explicit FtpTestServer(const FtpServerOptions& options) : FtpTestServer("norvo", "s3cret-Pw", options) {}
  ~FtpTestServer();
  FtpTestServer(const FtpTestServer&) = delete;
  FtpTestServer& operator=(const FtpTestServer&) = delete;

  std::string host() const { return "127.0.0.1"; }
  int port() const { return port_; }
  std::string hostAndPort() const { return host() + ":" + std::to_string(port_); }
  const std::string& user() const { return user_; }
  const std::string& password() const { return password_; }
  // The user's login folder, with a trailing "/".
  std::string home() const { return dir_.path() + "home/"; }
  // The login folder of a user of FtpServerOptions::moreUsers, with a trailing "/".
  std::string homeOf(const std::string& user) const { return dir_.path() + "home-" + user + "/"; }

  // A file under the login folder ("" when missing), and whether it exists.
  std::string ReadFile(const std::string& relativePath) const;
  bool Exists(const std::string& relativePath) const;
  // The names in a folder under the login folder ("" for the login folder itself), sorted.
  std::vector<std::string> List(const std::string& relativeFolder = "") const;
  // Puts a file (or an empty folder when relativePath ends in "/") under the login folder.
  void WriteFile(const std::string& relativePath, const std::string& content) const;
  // The server's log: every command it received and every reply, one a line.
  std::string log() const;

  // Stops the server now (the destructor does it otherwise); later connections are refused.
  void Stop() { process_.Stop(); }

 private:
  TempDir dir_;
  std::string user_;
  std::string password_;
  ServerProcess process_;
  int port_ = 0;
};

}  // namespace norvo::testing
