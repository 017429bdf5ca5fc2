// An upload broken off (the uploading process killed, the connection cut, the service stopped)
// leaves its hidden temporary on the FTP or SFTP server. The temporary is remembered beside the
// configuration from before its first byte, and the next connection to that server and folder
// removes it; nothing else there is touched, and an upload still running keeps its temporary.
#include "connector/server_temporaries.h"

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>

#include <atomic>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <thread>

#include "config/atomic_file.h"
#include "connector/delivery.h"
#include "foundation/stop_request.h"
#include "support/transport_test_support.h"
#include "testsupport/ftp_test_server.h"
#include "testsupport/sftp_test_server.h"

namespace norvo::testing {
namespace {

const std::string kName = "C7_20240309_140509.xml";
const std::string kPart = "." + kName + ".part";
const std::string kNext = "C7_20240309_140600.xml";
const std::string kForeign = ".partner_inbox.xml.part";  // a file of the same form nobody of ours made
constexpr std::chrono::seconds kPatience(60);

// A server of either kind and the folder a delivery stores into; Other() is a neighbour that must
// not be tidied by it: another FTP server, or another folder of the same SFTP server.
struct Server {
  std::unique_ptr<FtpTestServer> ftp;
  std::unique_ptr<FtpTestServer> otherFtp;
  std::unique_ptr<SftpTestServer> sftp;

  TDeliveryEndpoint Endpoint() const {
    return ftp ? TDeliveryEndpoint{TDeliveryKind::FTP, ftp->hostAndPort(), ftp->user(), ftp->password(), ""}
               : TDeliveryEndpoint{TDeliveryKind::SFTP, sftp->hostAndPort(), sftp->user(), sftp->password(), "out"};
  }
  TDeliveryEndpoint Other() const {
    return ftp ? TDeliveryEndpoint{TDeliveryKind::FTP, otherFtp->hostAndPort(), otherFtp->user(),
                                   otherFtp->password(), ""}
               : TDeliveryEndpoint{TDeliveryKind::SFTP, sftp->hostAndPort(), sftp->user(), sftp->password(), "in"};
  }
  std::vector<std::string> Names() const { return ftp ? ftp->List() : sftp->List("out"); }
  std::vector<std::string> OtherNames() const { return ftp ? otherFtp->List() : sftp->List("in"); }
  void Write(const std::string& name, const std::string& content) const {
    if (ftp) ftp->WriteFile(name, content);
    else sftp->WriteFile("out/" + name, content);
  }
  void WriteOther(const std::string& name, const std::string& content) const {
    if (ftp) otherFtp->WriteFile(name, content);
    else sftp->WriteFile("in/" + name, content);
  }
  long long Size(const std::string& name) const {
    struct stat st {};
    const std::string path = ftp ? ftp->home() + name : sftp->root() + "out/" + name;
    return stat(path.c_str(), &st) == 0 ? static_cast<long long>(st.st_size) : -1;
  }
  std::string Password() const { return ftp ? ftp->password() : sftp->password(); }
};

Server Ftp() {
  Server s;
  // 1 MiB a second: an upload is slow enough to be broken off in the middle.
  s.ftp = std::make_unique<FtpTestServer>(FtpServerOptions{.uploadBytesPerSecond = 1024 * 1024});
  s.otherFtp = std::make_unique<FtpTestServer>();
  return s;
}

Server Sftp() {
  Server s;
  s.sftp = std::make_unique<SftpTestServer>();
  s.sftp->MakeDir("out");
  s.sftp->MakeDir("in");
  return s;
}

enum class TBreak { Kill, Stop, CutConnection };

class ServerTemporaries : public TransportTest {
 protected:
  void TearDown() override {
    ResetStopRequest();
    TransportTest::TearDown();
  }

  std::string Batch(const std::string& name, const std::string& content) { return LocalFile(name, content); }

  // Waits until a part of the file stands on the server under its hidden name.
  static bool PartStands(const Server& AServer, long long AWhole) {
    return WaitUntil(
        [&] {
          const long long size = AServer.Size(kPart);
          return size > 0 && size < AWhole;
        },
        kPatience);
  }

  // Delivers kName and breaks the upload off in the middle; true when the break came in time.
  bool BreakAnUpload(const Server& AServer, TBreak AHow) {
    const std::string content = BinaryBytes(AServer.ftp ? 4 * 1024 * 1024 : 48 * 1024 * 1024);
    const std::string path = Batch(kName, content);
    const long long whole = static_cast<long long>(content.size());
    if (AHow == TBreak::Kill) {
      // The uploading process dies as kill -9 ends it: nothing of it runs after the signal.
      const pid_t pid = ::fork();
      if (pid == 0) {
        try {
          DeliverFile(AServer.Endpoint(), path);
        } catch (...) {
        }
        ::_exit(0);
      }
      if (pid < 0) return false;
      const bool stands = PartStands(AServer, whole);
      ::kill(pid, SIGKILL);
      int status = 0;
      ::waitpid(pid, &status, 0);
      return stands && WIFSIGNALED(status);
    }
    std::atomic<bool> failed{false};
    std::thread delivery([&] {
      try {
        DeliverFile(AServer.Endpoint(), path);
      } catch (const EDeliveryFailed&) {
        failed = true;
      }
    });
    const bool stands = PartStands(AServer, whole);
    if (AHow == TBreak::Stop) RequestStop();
    else AServer.sftp->DropSessions();
    delivery.join();
    ResetStopRequest();
    return stands && failed;
  }
};

TEST_F(ServerTemporaries, ABrokenUploadsTemporaryGoesAtTheNextConnectionToThatFolder) {
  struct Case {
    const char* name;
    bool sftp;
    TBreak how;
  } cases[] = {
      {"FTP, uploading process killed", false, TBreak::Kill},
      {"SFTP, uploading process killed", true, TBreak::Kill},
      {"SFTP, service stopped", true, TBreak::Stop},
      {"SFTP, connection cut by the server", true, TBreak::CutConnection},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Server server = c.sftp ? Sftp() : Ftp();
    // A delivery that goes well leaves no record (it also records the SFTP server's host key).
    DeliverFile(server.Endpoint(), Batch("keep.xml", "<Items/>"));
    EXPECT_TRUE(ServerTemporaryRecords().empty());
    // Files of the same hidden form that this service did not make: a partner's, and one of the
    // same name in the neighbouring folder.
    server.Write(kForeign, "the partner's own");
    server.WriteOther(kPart, "made by someone else");

    ASSERT_TRUE(BreakAnUpload(server, c.how)) << "the upload was not broken off in the middle";
    EXPECT_GT(server.Size(kPart), 0) << "the broken upload left no temporary";
    const std::vector<std::string> records = ServerTemporaryRecords();
    ASSERT_EQ(records.size(), 1u);
    const std::string record = ReadWholeFile(AppDir + records[0]);
    EXPECT_NE(record.find(kPart), std::string::npos) << record;
    EXPECT_EQ(record.find(server.Password()), std::string::npos) << record;

    // A connection to another server or folder leaves the record and the temporary alone.
    DeliverFile(server.Other(), Batch("other.xml", "<Other/>"));
    EXPECT_EQ(server.OtherNames(), (std::vector<std::string>{kPart, "other.xml"}));
    EXPECT_EQ(ServerTemporaryRecords(), records);
    EXPECT_GT(server.Size(kPart), 0);

    // The next connection to that folder removes it, and only it.
    const std::string next = BinaryBytes(5000);
    DeliverFile(server.Endpoint(), Batch(kNext, next));
    EXPECT_EQ(server.Names(), (std::vector<std::string>{kForeign, kNext, "keep.xml"}));
    EXPECT_TRUE(ServerTemporaryRecords().empty());
    EXPECT_NE(LogText().find("Removed " + std::string(c.sftp ? "/out/" : "") + kPart), std::string::npos);
    EXPECT_EQ(server.OtherNames(), (std::vector<std::string>{kPart, "other.xml"}));
  }
}

// Two uploads into one folder at once (the service, and the configurator's "Push Last"): the
// second connection does not take the first one's temporary for a leftover.
TEST_F(ServerTemporaries, AnUploadStillRunningKeepsItsTemporary) {
  Server server = Ftp();
  const std::string content = BinaryBytes(3 * 1024 * 1024);
  const std::string path = Batch(kName, content);
  std::atomic<bool> failed{false};
  std::thread first([&] {
    try {
      DeliverFile(server.Endpoint(), path);
    } catch (const EDeliveryFailed&) {
      failed = true;
    }
  });
  const bool stands = PartStands(server, static_cast<long long>(content.size()));
  EXPECT_EQ(ServerTemporaryRecords().size(), 1u);
  DeliverFile(server.Endpoint(), Batch(kNext, "<Items/>"));
  first.join();
  ASSERT_TRUE(stands) << "the first upload ended before the second began";
  EXPECT_FALSE(failed);
  EXPECT_TRUE(server.ftp->ReadFile(kName) == content);
  EXPECT_EQ(server.Names(), (std::vector<std::string>{kName, kNext}));
  EXPECT_TRUE(ServerTemporaryRecords().empty());
  // It went up and was renamed as planned: nothing was removed under it.
  EXPECT_EQ(LogText().find("Removed "), std::string::npos) << LogText();
  EXPECT_EQ(LogText().find(" WARNING "), std::string::npos) << LogText();
}

// Records whose write died (the record's own temporary file, or a record left empty by a power
// cut) go once they are old; a fresh one may still be on its way and stays.
TEST_F(ServerTemporaries, RecordsWhoseWriteDiedAreClearedAwayOnceOld) {
  FtpTestServer ftp;
  const std::string prefix = AppDir + "NorvoConnector.xml.upload-";
  const std::vector<std::string> old = {prefix + "00000000000000a1", prefix + "00000000000000a2.tmp-Ab12Cd"};
  const std::string fresh = prefix + "00000000000000a3";
  for (const std::string& path : old) {
    std::ofstream(path) << "";
    const timespec hourAgo[2] = {{time(nullptr) - 3600, 0}, {time(nullptr) - 3600, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), hourAgo, 0), 0);
  }
  std::ofstream(fresh) << "";
  DeliverFile({TDeliveryKind::FTP, ftp.hostAndPort(), ftp.user(), ftp.password(), ""}, Batch(kNext, "<Items/>"));
  for (const std::string& path : old) EXPECT_FALSE(std::filesystem::exists(path)) << path;
  EXPECT_TRUE(std::filesystem::exists(fresh));
  EXPECT_EQ(ftp.List(), std::vector<std::string>{kNext});
}

}  // namespace
}  // namespace norvo::testing
