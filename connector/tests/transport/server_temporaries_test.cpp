// An upload broken off (the uploading process killed, the connection cut, cut by a stopping service)
// leaves its hidden temporary on the FTP or SFTP server. The temporary is remembered beside the
// configuration from before its first byte, and the next connection to that server and folder
// removes it; nothing else there is touched, and an upload still running keeps its temporary.
#include "connector/server_temporaries.h"

#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <thread>

#include "config/atomic_file.h"
#include "connector/delivery.h"
#include "foundation/service_account.h"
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

enum class TBreak { Kill, Cut, CutConnection };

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
    if (AHow == TBreak::Cut) CutTransfers();  // a stop alone lets the upload complete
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
      {"SFTP, cut at a stop", true, TBreak::Cut},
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

// The records lie in a folder others may write. One that is not as this program writes it is
// removed unused and logged, and nothing of it reaches the server: not a command hidden in a name
// by line breaks (which would delete the partner's victim.csv), nor a name of another form, nor
// a field given twice or unknown. The delivery that finds it goes on as usual.
TEST_F(ServerTemporaries, RecordsNotAsThisProgramWritesThemAreRemovedUnused) {
  struct Case {
    const char* name;
    bool sftp;
    std::string fields;  // after the first line; the server's own protocol, host, port and user go first
  } cases[] = {
      {"FTP, commands hidden by escaped line breaks", false,
       "folder=\nname=.a%0D%0ADELE victim.csv%0D%0ANOOP .part\n"},
      {"FTP, a tab in the name", false, "folder=\nname=.a\tb.part\n"},
      {"FTP, two dots in the name", false, "folder=\nname=..victim.csv.part\n"},
      {"FTP, the name given twice", false, "folder=\nname=.x.part\nname=.victim.csv.part\n"},
      {"FTP, a field this program does not write", false, "folder=\nname=.x.part\nsite=CHMOD 777 victim.csv\n"},
      {"SFTP, an escaped line break in the name", true, "folder=/out/\nname=.a%0D%0Ab.part\n"},
  };
  int planted = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Server server = c.sftp ? Sftp() : Ftp();
    // What the planted record points at: the partner's file, and for SFTP a file of exactly that name.
    server.Write("victim.csv", "the partner's own");
    if (c.sftp) server.Write(".a\r\nb.part", "the partner's own too");
    const std::string record = "NorvoConnector.xml.upload-00000000000000b" + std::to_string(++planted);
    {
      const int port = c.sftp ? server.sftp->port() : server.ftp->port();
      const std::string user = c.sftp ? server.sftp->user() : server.ftp->user();
      std::ofstream(AppDir + record, std::ios::binary)
          << "Norvo server temporary 1\nprotocol=" << (c.sftp ? "SFTP" : "FTP") << "\nhost=127.0.0.1\nport=" << port
          << "\nuser=" << user << "\n"
          << c.fields;
    }
    const std::vector<std::string> before = server.Names();

    DeliverFile(server.Endpoint(), Batch(kNext, "<Items/>"));
    std::vector<std::string> expected = before;
    expected.push_back(kNext);
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(server.Names(), expected);
    EXPECT_TRUE(server.ftp == nullptr || server.ftp->ReadFile("victim.csv") == "the partner's own");
    if (server.ftp) {
      EXPECT_EQ(server.ftp->log().find("DELE"), std::string::npos) << server.ftp->log();
    }
    EXPECT_TRUE(ServerTemporaryRecords().empty());
    EXPECT_NE(LogText().find("The record \"" + record + "\" of a temporary file on a server was removed unused: "),
              std::string::npos)
        << LogText();
    EXPECT_EQ(LogText().find("Removed "), std::string::npos) << LogText();
  }
}

// The configurator's "Push Last" run by root records its temporaries in the service's folder:
// the record is the service's, as install leaves the files there, so that the service reads and
// removes it should that upload break off.
TEST_F(ServerTemporaries, ARecordRootWritesInTheServicesFolderIsTheServices) {
  EnsureServiceAccount();
  const struct passwd* pw = ::getpwnam(ServiceAccountName);
  ASSERT_NE(pw, nullptr);
  const gid_t group = *ServiceGroupId();
  ASSERT_EQ(::chown(AppDir.c_str(), pw->pw_uid, group), 0);
  ASSERT_EQ(::chmod(AppDir.c_str(), 02770), 0);
  TRememberedTemporary remembered({"FTP", "127.0.0.1", 2121, "norvo", ""}, kPart);
  const std::vector<std::string> records = ServerTemporaryRecords();
  ASSERT_EQ(records.size(), 1u);
  struct stat st {};
  ASSERT_EQ(::stat((AppDir + records[0]).c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, pw->pw_uid);
  EXPECT_EQ(st.st_gid, group);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  remembered.Forget();
  EXPECT_TRUE(ServerTemporaryRecords().empty());
}

// A record's own temporary file, whose write died, goes once it is old; a fresh one may still be
// on its way and stays. A record a power cut left empty under its name goes at once: a record
// takes its name only when whole.
TEST_F(ServerTemporaries, RecordsWhoseWriteDiedAreClearedAway) {
  FtpTestServer ftp;
  const std::string prefix = AppDir + "NorvoConnector.xml.upload-";
  const std::string old = prefix + "00000000000000a2.tmp-Ab12Cd";
  const std::string emptied = prefix + "00000000000000a1";
  const std::string fresh = prefix + "00000000000000a3.tmp-Ef34Gh";
  for (const std::string& path : {old, emptied, fresh}) std::ofstream(path) << "";
  const timespec hourAgo[2] = {{time(nullptr) - 3600, 0}, {time(nullptr) - 3600, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, old.c_str(), hourAgo, 0), 0);
  DeliverFile({TDeliveryKind::FTP, ftp.hostAndPort(), ftp.user(), ftp.password(), ""}, Batch(kNext, "<Items/>"));
  EXPECT_FALSE(std::filesystem::exists(old));
  EXPECT_FALSE(std::filesystem::exists(emptied));
  EXPECT_TRUE(std::filesystem::exists(fresh));
  EXPECT_EQ(ftp.List(), std::vector<std::string>{kNext});
}

}  // namespace
}  // namespace norvo::testing
