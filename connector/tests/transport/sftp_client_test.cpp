#include "connector/sftp_client.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <random>
#include <thread>

#include "testsupport/sftp_test_server.h"
#include "support/transport_test_support.h"

namespace norvo::testing {
namespace {

class SftpClient : public TransportTest {
 protected:
  SftpTestServer server;

  std::unique_ptr<TSFTP> Connected() {
    auto sftp = std::make_unique<TSFTP>(server.host(), server.port());
    EXPECT_TRUE(sftp->Connect(server.user(), server.password())) << sftp->LastErrorMessage();
    return sftp;
  }
};

TEST_F(SftpClient, UploadsByteForByteReplacesListsDownloadsAndCleansUp) {
  server.MakeDir("out");
  auto sftp = Connected();
  EXPECT_EQ(sftp->LastStatus(), 1);
  EXPECT_TRUE(sftp->Connected());

  const std::string first = BinaryBytes(100000);  // several write chunks
  ASSERT_TRUE(sftp->Put(LocalFile("a.bin", first), "/out/C7_20240309_140509.xml")) << sftp->LastErrorMessage();
  EXPECT_EQ(sftp->LastStatus(), 1);
  EXPECT_EQ(server.ReadFile("out/C7_20240309_140509.xml"), first);

  ASSERT_TRUE(sftp->Put(LocalFile("b.bin", "short"), "/out/C7_20240309_140509.xml"));
  EXPECT_EQ(server.ReadFile("out/C7_20240309_140509.xml"), "short");  // replaced, not appended

  ASSERT_TRUE(sftp->MkDir("/out/sub")) << sftp->LastErrorMessage();
  ASSERT_TRUE(sftp->ChDir("/out"));
  std::vector<std::string> names{"stale"};
  ASSERT_TRUE(sftp->List(names));
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"C7_20240309_140509.xml", "sub"}));
  ASSERT_TRUE(sftp->List(names));  // a second listing reads the folder again
  EXPECT_EQ(names.size(), 2u);

  const std::string back = work_.file("back.bin");
  ASSERT_TRUE(sftp->Get("/out/C7_20240309_140509.xml", back));
  EXPECT_EQ(ReadWholeFile(back), "short");

  EXPECT_TRUE(sftp->RmDir("/out/sub"));
  EXPECT_TRUE(sftp->Delete("/out/C7_20240309_140509.xml"));
  EXPECT_FALSE(server.Exists("out/C7_20240309_140509.xml"));
  EXPECT_FALSE(server.Exists("out/sub"));

  sftp->Disconnect();
  EXPECT_FALSE(sftp->Connected());
}

// Sizes around the amount an upload keeps in flight (1 MiB) and the 30000-byte write requests:
// every byte must land at its own offset, however the data is cut and handed on.
TEST_F(SftpClient, UploadsOfEverySizeArriveWhole) {
  server.MakeDir("out");
  auto sftp = Connected();
  std::mt19937 random(7);
  for (size_t size : {size_t{0}, size_t{1}, size_t{29999}, size_t{1048576}, size_t{1048577},
                      size_t{2 * 1048576 + 30001}, size_t{5000011}}) {
    std::string content(size, '\0');
    for (char& c : content) c = static_cast<char>(random());
    ASSERT_TRUE(sftp->Put(LocalFile("big.bin", content), "/out/big.bin")) << size << ": " << sftp->LastErrorMessage();
    const std::string got = server.ReadFile("out/big.bin");
    EXPECT_EQ(got.size(), size);
    EXPECT_TRUE(got == content) << size;
  }
}

TEST_F(SftpClient, RelativeNamesLandInTheLoginFolderAndTheRootFileCanBeReplaced) {
  server.AllowRootFile("C7.xml");
  auto sftp = Connected();
  ASSERT_TRUE(sftp->Put(LocalFile("x", "root file"), "/C7.xml")) << sftp->LastErrorMessage();
  EXPECT_EQ(server.ReadFile("C7.xml"), "root file");
}

TEST_F(SftpClient, WrongPasswordFailsTheLoginStep) {
  TSFTP sftp(server.host(), server.port());
  EXPECT_FALSE(sftp.Connect(server.user(), "not-the-password"));
  EXPECT_EQ(sftp.LastStatus(), 0);
  EXPECT_NE(sftp.LastErrorMessage().find("Authentication failed"), std::string::npos) << sftp.LastErrorMessage();
  EXPECT_EQ(sftp.LastErrorMessage().find("not-the-password"), std::string::npos);
  EXPECT_FALSE(sftp.Put(LocalFile("x", "x"), "/x"));  // no SFTP session
  EXPECT_EQ(sftp.LastStatus(), 0);
}

TEST_F(SftpClient, RefusedConnectionFailsTheConnectStep) {
  const int port = server.port();
  server.Stop();
  TSFTP sftp(server.host(), port);
  EXPECT_FALSE(sftp.Connect(server.user(), server.password()));
  EXPECT_EQ(sftp.LastStatus(), 0);
  EXPECT_NE(sftp.LastErrorMessage().find("Connection refused"), std::string::npos) << sftp.LastErrorMessage();
  EXPECT_FALSE(sftp.Connected());
}

TEST_F(SftpClient, ASilentServerCannotHoldTheConnectStep) {
  // A listener that never speaks: the handshake must give up after the connect time-out.
  SilentListener silent;
  TSFTP sftp("127.0.0.1", silent.port());
  EXPECT_EQ(sftp.ConnectTimeout(), 15000);
  EXPECT_EQ(sftp.IdleTimeout(), 15000);
  sftp.SetConnectTimeout(300);
  EXPECT_FALSE(sftp.Connect("u", "p"));
  EXPECT_EQ(sftp.LastStatus(), 0);
  EXPECT_NE(sftp.LastErrorMessage().find("handshake"), std::string::npos) << sftp.LastErrorMessage();
}

TEST_F(SftpClient, FailedOpensGiveStatusMinusTwoAndTouchNothing) {
  server.MakeDir("out");
  server.WriteFile("out/keep.xml", "precious");
  auto sftp = Connected();

  EXPECT_FALSE(sftp->Put(LocalFile("a", "a"), "/missing/a.xml"));  // no such remote folder
  EXPECT_EQ(sftp->LastStatus(), -2);
  EXPECT_NE(sftp->LastErrorMessage().find("no such file"), std::string::npos) << sftp->LastErrorMessage();

  EXPECT_FALSE(sftp->Put(LocalFile("a", "a"), "/not-allowed.xml"));  // "/" is not writable here
  EXPECT_EQ(sftp->LastStatus(), -2);
  EXPECT_NE(sftp->LastErrorMessage().find("permission denied"), std::string::npos) << sftp->LastErrorMessage();

  // A local file that cannot be read fails before the remote file is opened (and truncated).
  EXPECT_FALSE(sftp->Put(work_.file("no-such-local-file"), "/out/keep.xml"));
  EXPECT_EQ(sftp->LastStatus(), 0);
  EXPECT_EQ(server.ReadFile("out/keep.xml"), "precious");

  const std::string local = work_.file("got");
  EXPECT_FALSE(sftp->Get("/out/none.xml", local));
  EXPECT_EQ(sftp->LastStatus(), -2);
  EXPECT_FALSE(std::filesystem::exists(local));

  EXPECT_TRUE(sftp->Get("/out/keep.xml", local));
  EXPECT_EQ(sftp->LastStatus(), 1);
  EXPECT_TRUE(sftp->Connected());  // failures did not end the session
}

TEST_F(SftpClient, ConnectedTurnsFalseWhenTheServerDropsTheSession) {
  auto sftp = Connected();
  ASSERT_TRUE(sftp->Connected());
  server.DropSessions();
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (sftp->Connected() && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_FALSE(sftp->Connected());
  EXPECT_FALSE(sftp->Put(LocalFile("a", "a"), "/a"));  // fails, without hanging or raising
  EXPECT_NE(sftp->LastStatus(), 1);
}

TEST_F(SftpClient, ListNeedsAFolderOpenedByChDir) {
  auto sftp = Connected();
  std::vector<std::string> names{"x"};
  EXPECT_FALSE(sftp->List(names));
  EXPECT_TRUE(names.empty());
  const int status = sftp->LastStatus();
  EXPECT_FALSE(sftp->ChDir("/nowhere"));
  names = {"x"};
  EXPECT_FALSE(sftp->List(names));
  EXPECT_TRUE(names.empty());
  EXPECT_EQ(sftp->LastStatus(), status);  // ChDir and List leave the status alone
}

TEST_F(SftpClient, HostCanCarryItsOwnPort) {
  server.MakeDir("in");
  TSFTP sftp(server.hostAndPort(), 22);
  ASSERT_TRUE(sftp.Connect(server.user(), server.password())) << sftp.LastErrorMessage();
  EXPECT_TRUE(sftp.Put(LocalFile("p", "via host:port"), "/in/p.txt"));
  EXPECT_EQ(server.ReadFile("in/p.txt"), "via host:port");
}

TEST_F(SftpClient, FirstConnectionRecordsTheHostKeyAndAChangedKeyIsRefused) {
  const std::string knownHosts = AppDir + "known_hosts";
  EXPECT_EQ(TSFTP::KnownHostsFile(), knownHosts);
  EXPECT_FALSE(std::filesystem::exists(knownHosts));

  Connected()->Disconnect();
  const std::string recorded = ReadWholeFile(knownHosts);
  EXPECT_NE(recorded.find("[127.0.0.1]:" + std::to_string(server.port()) + " " + server.hostPublicKey()),
            std::string::npos)
      << recorded;
  EXPECT_NE(LogText().find("its host key (ssh-ed25519 SHA256:"), std::string::npos);

  Connected()->Disconnect();  // the same key again: accepted, the file unchanged
  EXPECT_EQ(ReadWholeFile(knownHosts), recorded);

  server.RestartWithNewHostKey();
  const size_t logBefore = server.log().size();
  TSFTP sftp(server.host(), server.port());
  EXPECT_FALSE(sftp.Connect(server.user(), server.password()));
  EXPECT_EQ(sftp.LastStatus(), 0);
  EXPECT_NE(sftp.LastErrorMessage().find("Host key verification failed"), std::string::npos)
      << sftp.LastErrorMessage();
  EXPECT_NE(sftp.LastErrorMessage().find(knownHosts), std::string::npos);
  EXPECT_EQ(ReadWholeFile(knownHosts), recorded);  // the recorded key stays
  EXPECT_NE(LogText().find("Host key verification failed"), std::string::npos);
  // The password never reached the impostor: no login was attempted after the key change.
  const std::string log = server.log().substr(logBefore);
  EXPECT_EQ(log.find("password for " + server.user()), std::string::npos) << log;
}

// The program folder may be written by the service's group: root, recording a new host key,
// never writes through a link put in place of the temporary file, and the file it writes has the
// mode files made under the umask have.
TEST_F(SftpClient, RecordingAHostKeyWritesAFreshFileNeverThroughALink) {
  const std::string knownHosts = AppDir + "known_hosts";
  TempDir elsewhere;
  const std::string victim = elsewhere.file("shadow");
  const std::string secret = "root:$6$only-root-reads-this:19000:0:99999:7:::\n";
  std::ofstream(victim, std::ios::binary) << secret;
  ASSERT_EQ(::symlink(victim.c_str(), (knownHosts + ".tmp").c_str()), 0);
  const std::string earlier = "[127.0.0.9]:2222 " + server.hostPublicKey() + "\n";
  std::ofstream(knownHosts, std::ios::binary) << earlier;

  const mode_t savedMask = ::umask(027);
  Connected()->Disconnect();
  ::umask(savedMask);

  EXPECT_EQ(ReadWholeFile(victim), secret);
  const std::string recorded = ReadWholeFile(knownHosts);
  EXPECT_EQ(recorded, earlier + "[127.0.0.1]:" + std::to_string(server.port()) + " " + server.hostPublicKey() + "\n");
  struct stat st {};
  ASSERT_EQ(::lstat(knownHosts.c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_NE(LogText().find("its host key (ssh-ed25519 SHA256:"), std::string::npos);
  EXPECT_EQ(LogText().find("could not be recorded"), std::string::npos) << LogText();
}

// A link put in place of known_hosts is not read (what it points to would be copied into the file
// the service writes) and the host key cannot be checked.
TEST_F(SftpClient, ALinkInPlaceOfTheKnownHostsFileIsRefused) {
  const std::string knownHosts = AppDir + "known_hosts";
  TempDir elsewhere;
  const std::string target = elsewhere.file("root_known_hosts");
  const std::string secret = "private.example.com " + server.hostPublicKey() + "\n";
  std::ofstream(target, std::ios::binary) << secret;
  ASSERT_EQ(::symlink(target.c_str(), knownHosts.c_str()), 0);

  TSFTP sftp(server.host(), server.port());
  EXPECT_FALSE(sftp.Connect(server.user(), server.password()));
  EXPECT_EQ(sftp.LastErrorMessage(), "Cannot read the known hosts file " + knownHosts + ": \"" + knownHosts +
                                         "\" is not a regular file; the host key of [127.0.0.1]:" +
                                         std::to_string(server.port()) + " cannot be checked");
  EXPECT_TRUE(std::filesystem::is_symlink(knownHosts));
  EXPECT_EQ(ReadWholeFile(target), secret);
}

}  // namespace
}  // namespace norvo::testing
