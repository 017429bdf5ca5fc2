// The shared test servers: each starts, answers a real client and is gone when its object goes.
#include <pwd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "testsupport/ftp_test_server.h"
#include "testsupport/http_test_server.h"
#include "testsupport/sftp_test_server.h"

namespace norvo::testing {
namespace {

bool PortAnswers(int port) {
  int fd = ConnectToLocalPort(port);
  if (fd < 0) return false;
  close(fd);
  return true;
}

// Sends raw bytes to the port and returns everything the server answers until it closes.
std::string Exchange(int port, const std::string& request) {
  int fd = ConnectToLocalPort(port);
  if (fd < 0) return "";
  send(fd, request.data(), request.size(), 0);
  std::string answer;
  char buf[4096];
  ssize_t n;
  while ((n = recv(fd, buf, sizeof(buf), 0)) > 0) answer.append(buf, static_cast<size_t>(n));
  close(fd);
  return answer;
}

TEST(TestServers, HttpReceiverRecordsRawRequestsAndAnswersAsTold) {
  int port;
  {
    HttpTestServer http;
    port = http.port();
    const std::string chunked =
        "POST /in?x=1 HTTP/1.1\r\nHost: h\r\nTransfer-Encoding: chunked\r\nX-A: 1\r\n\r\n"
        "3\r\nabc\r\n2\r\n\r\n\r\n0\r\n\r\n";
    std::string answer = Exchange(port, chunked);
    EXPECT_EQ(answer.rfind("HTTP/1.1 200 OK\r\n", 0), 0u) << answer;

    http.SetResponse(503, "busy \"now\"", {}, {"Retry-After: 7"});
    const std::string plain = "PUT /p HTTP/1.1\r\nContent-Length: 4\r\n\r\nab\r\n";
    answer = Exchange(port, plain);
    EXPECT_EQ(answer.rfind("HTTP/1.1 503 Service Unavailable\r\n", 0), 0u) << answer;
    EXPECT_NE(answer.find("Retry-After: 7\r\n"), std::string::npos);
    EXPECT_EQ(answer.substr(answer.find("\r\n\r\n") + 4), "busy \"now\"");

    auto got = http.Requests();
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].raw, chunked);
    EXPECT_EQ(got[0].method, "POST");
    EXPECT_EQ(got[0].target, "/in?x=1");
    EXPECT_EQ(got[0].body, "abc\r\n");
    EXPECT_EQ(got[0].Header("x-a"), "1");
    EXPECT_FALSE(got[0].HasHeader("Content-Length"));
    EXPECT_EQ(got[1].raw, plain);
    EXPECT_EQ(got[1].body, "ab\r\n");
  }
  EXPECT_FALSE(PortAnswers(port));
}

TEST(TestServers, FtpServerAcceptsItsUserAndStops) {
  int port;
  {
    FtpTestServer ftp("alice", "pw1");
    port = ftp.port();
    std::string answer = Exchange(port, "USER alice\r\nPASS pw1\r\nQUIT\r\n");
    EXPECT_NE(answer.find("230"), std::string::npos) << answer;
    ftp.WriteFile("sub/x.txt", "x");
    EXPECT_TRUE(ftp.Exists("sub/x.txt"));
    EXPECT_NE(ftp.log().find("USER 'alice' logged in"), std::string::npos) << ftp.log();
  }
  EXPECT_FALSE(PortAnswers(port));
}

TEST(TestServers, SftpServerMakesAndRemovesItsUser) {
  std::string user;
  int port;
  {
    SftpTestServer sftp;
    user = sftp.user();
    port = sftp.port();
    EXPECT_NE(getpwnam(user.c_str()), nullptr);
    EXPECT_EQ(Exchange(port, "SSH-2.0-probe\r\nnot a key exchange\r\n").rfind("SSH-2.0-", 0), 0u);
    EXPECT_EQ(sftp.hostPublicKey().rfind("ssh-ed25519 AAAA", 0), 0u);
    const std::string oldKey = sftp.hostPublicKey();
    sftp.RestartWithNewHostKey();
    EXPECT_EQ(sftp.port(), port);
    EXPECT_NE(sftp.hostPublicKey(), oldKey);
    sftp.MakeDir("out/deep");
    EXPECT_TRUE(sftp.Exists("out/deep"));
  }
  EXPECT_EQ(getpwnam(user.c_str()), nullptr);
  EXPECT_FALSE(PortAnswers(port));
}

}  // namespace
}  // namespace norvo::testing
