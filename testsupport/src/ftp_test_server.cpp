/*
 * Starts a Python FTP server on a local port over a home folder in a temporary directory,
 * optionally with more users, each with their own home. The constructor passes options on the
 * command line and waits for the port file and a "220" greeting. The helper methods read and write
 * the home folder directly, so tests can set up and check files without FTP.
 */
#include "testsupport/ftp_test_server.h"

#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace norvo::testing {

FtpTestServer::FtpTestServer(const std::string& user, const std::string& password, const FtpServerOptions& options)
    : user_(user), password_(password) {
  std::filesystem::create_directories(home());
  const std::string portFile = dir_.file("port");
  const std::string script = std::string(NORVO_SOURCE_DIR) + "/testsupport/servers/ftp_server.py";
  // The main user's password is handed over in the environment rather than as an argument.
  std::vector<std::string> argv{"/usr/bin/python3", "-u", script, "--home", home(), "--user", user_,
                                "--port-file", portFile, "--log", dir_.file("ftp.log"), "--perm",
                                options.permissions, "--max-file-bytes", std::to_string(options.maxFileBytes),
                                "--upload-bytes-per-second", std::to_string(options.uploadBytesPerSecond)};
  if (options.refuseHiddenNames) argv.push_back("--refuse-hidden-names");
  if (options.noRenameOverFiles) argv.push_back("--no-rename-over-files");
  if (options.echoPassword) argv.push_back("--echo-password");
  if (options.renameAnswerDelayMs > 0) {
    argv.push_back("--rename-answer-delay-ms");
    argv.push_back(std::to_string(options.renameAnswerDelayMs));
  }
  if (!options.moreUsers.empty()) {
    std::string lines;
    // Each extra user gets a line "user<TAB>password<TAB>home" in a users file, and their home
    // folder is created first.
    for (const auto& [user, password] : options.moreUsers) {
      std::filesystem::create_directories(homeOf(user));
      lines += user + "\t" + password + "\t" + homeOf(user) + "\n";
    }
    std::ofstream(dir_.file("users")) << lines;
    argv.push_back("--more-users");
    argv.push_back(dir_.file("users"));
  }
  process_.Start(argv, dir_.file("stderr.log"), {{"NORVO_FTP_PASSWORD", password_}});
  // Waits up to 15 seconds for the server to write the port it bound.
  std::string line = WaitForLineInFile(portFile, process_, std::chrono::seconds(15));
  if (!line.empty()) port_ = std::stoi(line);
  // The port must be positive and the greeting must arrive within 5 seconds; otherwise the
  // server's error output goes into the exception.
  if (port_ <= 0 || !WaitForPort(port_, process_, std::chrono::seconds(5), "220")) {
    std::string err = ReadWholeFile(dir_.file("stderr.log"));
    process_.Stop();
    throw std::runtime_error("the test FTP server did not start: " + err);
  }
}

FtpTestServer::~FtpTestServer() { process_.Stop(); }

std::string FtpTestServer::ReadFile(const std::string& relativePath) const {
  return ReadWholeFile(home() + relativePath);
}

bool FtpTestServer::Exists(const std::string& relativePath) const {
  return std::filesystem::exists(home() + relativePath);
}

std::vector<std::string> FtpTestServer::List(const std::string& relativeFolder) const {
  return NamesInFolder(home() + relativeFolder);
}

void FtpTestServer::WriteFile(const std::string& relativePath, const std::string& content) const {
  std::filesystem::path p = home() + relativePath;
  // A path ending in "/" creates that folder instead of a file.
  if (!relativePath.empty() && relativePath.back() == '/') {
    std::filesystem::create_directories(p);
    return;
  }
  // Parent folders are created so that nested paths can be written in one call.
  std::filesystem::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary | std::ios::trunc) << content;
}

std::string FtpTestServer::log() const { return ReadWholeFile(dir_.file("ftp.log")); }

}  // namespace norvo::testing
