// A file stands under its final name on an FTP or SFTP server only when the server has all of it:
// a transfer that breaks off (a full disk, a cut at a stop) leaves no cut-off file there, and a partner
// polling the folder during an upload never finds a part of it under that name.
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include "connector/delivery.h"
#include "connector/server_temporaries.h"
#include "foundation/log_routines.h"
#include "foundation/stop_request.h"
#include "support/transport_test_support.h"
#include "testsupport/ftp_test_server.h"
#include "testsupport/sftp_test_server.h"

namespace norvo::testing {
namespace {

const std::string kName = "C7_20240309_140509.xml";
const std::string kPart = "." + kName + ".part";
constexpr std::chrono::seconds kPatience(60);

// One server of either kind, with the folder the delivery stores into seen from the test.
struct Server {
  std::unique_ptr<FtpTestServer> ftp;
  std::unique_ptr<SftpTestServer> sftp;
  TDeliveryEndpoint endpoint;

  std::string Folder() const { return ftp ? ftp->home() : sftp->root() + "out/"; }
  std::vector<std::string> Names() const { return ftp ? ftp->List() : sftp->List("out"); }
  std::string Read(const std::string& name) const { return ftp ? ftp->ReadFile(name) : sftp->ReadFile("out/" + name); }
  void Write(const std::string& name, const std::string& content) const {
    if (ftp) ftp->WriteFile(name, content);
    else sftp->WriteFile("out/" + name, content);
  }
  // The size of a file in the folder, -1 when it is not there.
  long long Size(const std::string& name) const {
    struct stat st {};
    return stat((Folder() + name).c_str(), &st) == 0 ? static_cast<long long>(st.st_size) : -1;
  }
};

Server Ftp(const FtpServerOptions& options) {
  Server s;
  s.ftp = std::make_unique<FtpTestServer>(options);
  s.endpoint = {TDeliveryKind::FTP, s.ftp->hostAndPort(), s.ftp->user(), s.ftp->password(), ""};
  return s;
}

Server Sftp(long long fileSizeLimit = 0) {
  Server s;
  s.sftp = std::make_unique<SftpTestServer>(fileSizeLimit);
  s.sftp->MakeDir("out");
  s.endpoint = {TDeliveryKind::SFTP, s.sftp->hostAndPort(), s.sftp->user(), s.sftp->password(), "out"};
  return s;
}

class WholeFileUpload : public TransportTest {
 protected:
  void TearDown() override {
    if (delivery_.joinable()) delivery_.join();
    ResetStopRequest();
    TransportTest::TearDown();
  }

  std::string Batch(const std::string& content) { return LocalFile(kName, content); }

  // Delivers on a thread of its own; Finish() waits for it and tells whether it raised.
  void StartDelivery(const TDeliveryEndpoint& AEndpoint, const std::string& APath) {
    delivery_ = std::thread([this, AEndpoint, APath] {
      try {
        DeliverFile(AEndpoint, APath);
      } catch (const EDeliveryFailed& e) {
        failure_ = e.Message();
        failed_ = true;
      }
      finished_ = true;
    });
  }
  bool Finish() {
    delivery_.join();
    return failed_;
  }

  // Watches the folder until a part of the file stands in it (more than nothing, less than all);
  // returns the names it then held, or nothing when the upload ended first.
  std::vector<std::string> NamesWhileAPartStands(const Server& AServer, long long AWhole) {
    std::vector<std::string> seen;
    WaitUntil(
        [&] {
          for (const std::string& name : AServer.Names()) {
            const long long size = AServer.Size(name);
            if (size > 0 && size < AWhole) {
              seen = AServer.Names();
              return true;
            }
          }
          return finished_.load();
        },
        kPatience);
    return seen;
  }

  std::thread delivery_;
  std::atomic<bool> finished_{false};
  std::atomic<bool> failed_{false};
  std::string failure_;
};

// A server that takes only the first 64 KiB of a file (a full disk): the delivery fails, the
// earlier file of that name stays whole, and no part is left in the folder.
TEST_F(WholeFileUpload, AFullDiskLeavesNoCutOffFileAndTheDeliveryFails) {
  const long long limit = 64 * 1024;
  const std::string content = BinaryBytes(1024 * 1024);
  const std::string earlier = "<Items>earlier, whole</Items>";
  for (bool sftp : {false, true}) {
    SCOPED_TRACE(sftp ? "SFTP" : "FTP");
    Server server = sftp ? Sftp(limit) : Ftp({.maxFileBytes = limit});
    server.Write(kName, earlier);
    bool failed = false;
    try {
      DeliverFile(server.endpoint, Batch(content));
    } catch (const EDeliveryFailed& e) {
      failed = true;
      EXPECT_NE(e.Message().find(kName), std::string::npos) << e.Message();
    }
    EXPECT_TRUE(failed);
    EXPECT_EQ(server.Read(kName), earlier);
    EXPECT_EQ(server.Names(), std::vector<std::string>{kName});  // the part was removed

    // Below the limit the file replaces the earlier one and nothing else stays.
    const std::string small = BinaryBytes(1000);
    DeliverFile(server.endpoint, Batch(small));
    EXPECT_EQ(server.Read(kName), small);
    EXPECT_EQ(server.Names(), std::vector<std::string>{kName});
  }
}

// A file of the final name that is there already is replaced, also on servers that do not rename
// onto an existing file (SFTP version 3 servers such as OpenSSH; FTP servers that refuse it).
TEST_F(WholeFileUpload, AFileOfTheFinalNameIsReplaced) {
  for (int kind = 0; kind < 3; ++kind) {
    SCOPED_TRACE(kind);
    Server server = kind == 0 ? Ftp({}) : kind == 1 ? Ftp({.noRenameOverFiles = true}) : Sftp();
    server.Write(kName, "<Items>earlier</Items>");
    const std::string content = BinaryBytes(300000);
    DeliverFile(server.endpoint, Batch(content));
    EXPECT_TRUE(server.Read(kName) == content);
    EXPECT_EQ(server.Names(), std::vector<std::string>{kName});
  }
  EXPECT_EQ(LogText().find(" WARNING "), std::string::npos) << LogText();
}

// A partner polling the folder while a file goes up finds the part under a hidden name only,
// and the whole file under its final name once it is there.
TEST_F(WholeFileUpload, APartnerPollingTheFolderNeverSeesAPartUnderTheFinalName) {
  for (bool sftp : {false, true}) {
    SCOPED_TRACE(sftp ? "SFTP" : "FTP");
    // The FTP server takes 1 MiB a second; the SFTP file is large enough to be watched going up.
    Server server = sftp ? Sftp() : Ftp({.uploadBytesPerSecond = 1024 * 1024});
    const std::string content = BinaryBytes(sftp ? 48 * 1024 * 1024 : 512 * 1024);
    finished_ = false;
    failed_ = false;
    StartDelivery(server.endpoint, Batch(content));
    const std::vector<std::string> seen = NamesWhileAPartStands(server, static_cast<long long>(content.size()));
    EXPECT_FALSE(Finish()) << failure_;
    EXPECT_EQ(seen, std::vector<std::string>{kPart});
    EXPECT_TRUE(server.Read(kName) == content);
    EXPECT_EQ(server.Names(), std::vector<std::string>{kName});
  }
}

// The service stopped in the middle of a file: the upload goes on and the file arrives whole,
// as the delivery says. Cut in the middle of a file (the stop's grace ran out, a second stop
// signal), the delivery fails and no file of the final name stands; the part is removed where
// the connection still allows (an SFTP session ends with the cut, and its part stays under the
// hidden name).
TEST_F(WholeFileUpload, AStopInTheMiddleOfAFileLetsItArriveWholeAndACutLeavesNoCutOffFile) {
  for (bool cut : {false, true}) {
    for (bool sftp : {false, true}) {
      SCOPED_TRACE(std::string(sftp ? "SFTP" : "FTP") + (cut ? ", cut" : ", stop"));
      Server server = sftp ? Sftp() : Ftp({.uploadBytesPerSecond = 1024 * 1024});
      const std::string content = BinaryBytes(sftp ? 48 * 1024 * 1024 : 1024 * 1024);
      finished_ = false;
      failed_ = false;
      StartDelivery(server.endpoint, Batch(content));
      const std::vector<std::string> seen = NamesWhileAPartStands(server, static_cast<long long>(content.size()));
      RequestStop();
      if (cut) CutTransfers();
      EXPECT_EQ(Finish(), cut) << failure_;
      ResetStopRequest();
      EXPECT_FALSE(seen.empty()) << "the upload ended before the stop";
      const auto names = server.Names();
      if (!cut) {
        EXPECT_EQ(names, std::vector<std::string>{kName});
        EXPECT_TRUE(server.Read(kName) == content) << "the file arrived cut or changed";
        continue;
      }
      EXPECT_EQ(server.Size(kName), -1) << "a file of the final name stands";
      // The part goes where the connection still allows; a server still busy with the broken-off
      // transfer may keep it, under its hidden name only.
      EXPECT_TRUE(names.empty() || names == std::vector<std::string>{kPart}) << ::testing::PrintToString(names);
    }
  }
}

// The server renamed the file and holds its answer: a stop waits for the answer and the delivery
// succeeds; a cut ends the wait, and the failure says that all of the file went through and only
// the rename's answer is missing (the file may stand under either name), not that storing the
// hidden file failed.
TEST_F(WholeFileUpload, ARenameWhoseAnswerIsHeldCompletesAtAStopAndIsNamedAsSuchWhenCut) {
  for (bool cut : {false, true}) {
    SCOPED_TRACE(cut ? "cut" : "stop");
    Server server = Ftp({.renameAnswerDelayMs = cut ? 600000 : 2000});
    const std::string content = BinaryBytes(64 * 1024);
    finished_ = false;
    failed_ = false;
    failure_.clear();
    StartDelivery(server.endpoint, Batch(content));
    // The rename is done on the server; its answer is held.
    ASSERT_TRUE(WaitUntil([&] { return server.Size(kName) >= 0 || finished_.load(); }, kPatience));
    ASSERT_FALSE(finished_.load()) << failure_;
    RequestStop();
    if (cut) CutTransfers();
    EXPECT_EQ(Finish(), cut) << failure_;
    ResetStopRequest();
    EXPECT_TRUE(server.Read(kName) == content);
    if (!cut) continue;
    EXPECT_NE(failure_.find("All of " + kName + " went through to the FTP server 127.0.0.1:"), std::string::npos)
        << failure_;
    EXPECT_NE(failure_.find("as " + kPart + ", but the answer to its rename to " + kName +
                            " is missing: Transfer cut: the service is stopping"),
              std::string::npos)
        << failure_;
    EXPECT_EQ(failure_.find("Storing " + kPart + " failed"), std::string::npos) << failure_;
  }
}

// A server that will not rename (FTP without the rename right), or will not take the temporary
// file (an FTP server that refuses hidden names, a chroot folder where only the file itself may
// be written), still gets the file under its final name, and the log says once that it was sent
// so.
TEST_F(WholeFileUpload, AServerThatWillNotRenameStillGetsTheFileLoggedOnce) {
  const std::string content = BinaryBytes(100000);
  {
    FtpTestServer ftp(FtpServerOptions{.permissions = "elradmwMT"});  // no "f": no rename
    DeliverFile({TDeliveryKind::FTP, ftp.hostAndPort(), ftp.user(), ftp.password(), ""}, Batch(content));
    EXPECT_TRUE(ftp.ReadFile(kName) == content);
    EXPECT_EQ(ftp.List(), std::vector<std::string>{kName});
  }
  {
    FtpTestServer ftp(FtpServerOptions{.refuseHiddenNames = true});
    DeliverFile({TDeliveryKind::FTP, ftp.hostAndPort(), ftp.user(), ftp.password(), ""}, Batch(content));
    EXPECT_TRUE(ftp.ReadFile(kName) == content);
    EXPECT_EQ(ftp.List(), std::vector<std::string>{kName});
  }
  {
    SftpTestServer sftp;
    sftp.AllowRootFile(kName);  // "/" itself is not writable
    DeliverFile({TDeliveryKind::SFTP, sftp.hostAndPort(), sftp.user(), sftp.password(), ""}, Batch(content));
    EXPECT_TRUE(sftp.ReadFile(kName) == content);
  }
  const std::string log = LogText();
  const auto count = [&](const std::string& text) {
    std::size_t n = 0;
    for (std::size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) ++n;
    return n;
  };
  EXPECT_EQ(count("the file is sent under its final name"), 3u) << log;
  EXPECT_EQ(count("refused the rename of " + kPart + " to " + kName), 1u) << log;
  EXPECT_EQ(count("refused the temporary file " + kPart), 1u) << log;
  EXPECT_EQ(count("refused the temporary file /" + kPart), 1u) << log;
  EXPECT_EQ(count(" WARNING "), 3u) << log;
}

// A server that refuses the rename and then the removal of the temporary file (FTP without the
// rename and delete rights, SFTP refusing both requests) still gets the file under its final name.
// The temporary stays there for good: the log says so at every level, and that the partner must
// remove it; no record of it is kept, and the next delivery does not try to remove it.
TEST_F(WholeFileUpload, ATemporaryTheServerWillNeitherRenameNorRemoveIsLeftToThePartner) {
  SetGlobalLogLevel(0);
  const std::string content = BinaryBytes(100000);
  for (bool sftp : {false, true}) {
    SCOPED_TRACE(sftp ? "SFTP" : "FTP");
    Server server = sftp ? Sftp() : Ftp({.permissions = "elramwMT"});  // no "d", no "f"
    if (sftp) server.sftp->DenyRequests("rename,posix-rename,remove");
    const size_t logBefore = LogText().size();
    for (int delivery = 0; delivery < 2; ++delivery) {
      DeliverFile(server.endpoint, Batch(content));
      EXPECT_TRUE(server.Read(kName) == content);
      EXPECT_EQ(server.Names(), (std::vector<std::string>{kPart, kName}));
      EXPECT_TRUE(ServerTemporaryRecords().empty());
    }
    const std::string log = LogText().substr(logBefore);
    const std::string stays = "The temporary file " + (sftp ? "/out/" + kPart : kPart) + " stays on the " +
                              (sftp ? "SFTP server " + server.sftp->hostAndPort() : "FTP server " + server.ftp->hostAndPort()) +
                              ": the server refused to remove it (";
    size_t lines = 0;
    for (size_t at = log.find(stays); at != std::string::npos; at = log.find(stays, at + 1)) {
      const std::string line = log.substr(log.rfind('\n', at) + 1, log.find('\n', at) - log.rfind('\n', at) - 1);
      EXPECT_NE(line.find(" WARNING "), std::string::npos) << line;
      EXPECT_NE(line.find(") as it refused the rename; the partner must remove it"), std::string::npos) << line;
      ++lines;
    }
    EXPECT_EQ(lines, 2u) << log;
    for (const char* untrue : {"next connection", "failed upload", "did not remove"}) {
      EXPECT_EQ(log.find(untrue), std::string::npos) << untrue << "\n" << log;
    }
  }
}

}  // namespace
}  // namespace norvo::testing
