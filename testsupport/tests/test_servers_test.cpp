// The shared test servers: each starts, answers a real client and is gone when its object goes.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <pwd.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <thread>

#include "testsupport/exim_test_server.h"
#include "testsupport/ftp_test_server.h"
#include "testsupport/http_test_server.h"
#include "testsupport/mariadb_test_server.h"
#include "testsupport/postgres_test_server.h"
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

TEST(TestServers, HttpReceiverRefusesTheBodiesItIsToldOf) {
  HttpTestServer http;
  http.SetRouteResponse("/in", 201);
  http.RefuseBodiesWith("name=\"b_", 507);
  const auto post = [&](const std::string& body) {
    return Exchange(http.port(), "POST /in HTTP/1.1\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body);
  };
  EXPECT_EQ(post("name=\"a_1\"").rfind("HTTP/1.1 201 ", 0), 0u);
  EXPECT_EQ(post("x name=\"b_1\"").rfind("HTTP/1.1 507 ", 0), 0u);
  http.ClearRefusals();
  EXPECT_EQ(post("name=\"b_1\"").rfind("HTTP/1.1 201 ", 0), 0u);
  // A refused request is recorded as it arrived, like every other.
  const auto got = http.Requests();
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[1].body, "x name=\"b_1\"");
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

// Another server took the port the SFTP server is to listen on (a port picked free is free only
// until some process binds it, and other test processes pick ports too): its answer is never taken
// for this server's start.
TEST(TestServers, SftpServerTakesNoOtherServersAnswerForItsOwnStart) {
  SftpTestServer sftp;
  const int port = sftp.port();
  sftp.Stop();
  // Another SSH server on that port, answering every connection with its banner.
  const int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(listener, 0);
  const int on = 1;
  setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<uint16_t>(port));
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0) << std::strerror(errno);
  ASSERT_EQ(listen(listener, 16), 0);
  std::atomic<bool> done{false};
  std::thread other([&] {
    while (!done) {
      pollfd p{listener, POLLIN, 0};
      if (poll(&p, 1, 50) <= 0) continue;
      const int fd = accept(listener, nullptr, nullptr);
      if (fd < 0) continue;
      const std::string banner = "SSH-2.0-AnotherServer\r\n";
      send(fd, banner.data(), banner.size(), MSG_NOSIGNAL);
      close(fd);
    }
  });
  EXPECT_THROW(sftp.RestartWithNewHostKey(), std::runtime_error) << "the other server's answer was taken for sshd's";
  done = true;
  other.join();
  close(listener);
}

// How many processes have the text in their command line.
int ProcessesMentioning(const std::string& text) {
  int n = 0;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
    std::string cmdline = ReadWholeFile((entry.path() / "cmdline").string());
    for (char& c : cmdline)
      if (c == '\0') c = ' ';
    if (cmdline.find(text) != std::string::npos && ReadWholeFile((entry.path() / "stat").string()).find(") Z ") ==
                                                       std::string::npos)
      ++n;
  }
  return n;
}

// The database servers answer their clients and leave no process behind.
TEST(TestServers, DatabaseServersAnswerAndLeaveNothingRunning) {
  int port;
  {
    PostgresTestServer pg;
    port = pg.port();
    EXPECT_EQ(pg.Query("select 40 + 2"), std::vector<std::string>{"42"});
    EXPECT_THROW(pg.Execute("select * from no_such_table"), std::runtime_error);
    EXPECT_GT(ProcessesMentioning("-p " + std::to_string(port)), 0);
  }
  EXPECT_FALSE(PortAnswers(port));
  EXPECT_EQ(ProcessesMentioning("-p " + std::to_string(port)), 0);
  {
    MariaDbTestServer maria;
    port = maria.port();
    EXPECT_EQ(maria.Query("select 40 + 2, 'x'"), std::vector<std::string>{"42|x"});
    EXPECT_THROW(maria.Execute("select * from no_such_table"), std::runtime_error);
  }
  EXPECT_FALSE(PortAnswers(port));
  EXPECT_EQ(ProcessesMentioning("--port=" + std::to_string(port)), 0);
}

// Exim is set-user-ID and so does not die with its test process: a server whose test process died
// is ended by the next one.
TEST(TestServers, MailServerLeftByADeadTestProcessIsEndedByTheNext) {
  // the dead process's server comes to this one, which reaps it (nothing is left as a zombie)
  prctl(PR_SET_CHILD_SUBREAPER, 1);
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    close(fds[0]);
    int port = 0;
    try {
      auto* leaked = new EximTestServer(EximTestServer::Options{});  // never stopped: this process "dies"
      port = leaked->plainPort();
    } catch (...) {
    }
    if (write(fds[1], &port, sizeof port) != sizeof port) _exit(2);
    _exit(0);
  }
  close(fds[1]);
  int port = 0;
  ASSERT_EQ(read(fds[0], &port, sizeof port), static_cast<ssize_t>(sizeof port));
  close(fds[0]);
  waitpid(child, nullptr, 0);
  ASSERT_GT(port, 0);
  EXPECT_TRUE(PortAnswers(port));
  {
    EximTestServer next(EximTestServer::Options{});
    EXPECT_TRUE(PortAnswers(next.startTlsPort()));
    EXPECT_TRUE(WaitUntil([&] { return !PortAnswers(port); }, std::chrono::seconds(10)));
    port = next.plainPort();
  }
  EXPECT_FALSE(PortAnswers(port));
  EXPECT_TRUE(WaitUntil([] { return waitpid(-1, nullptr, WNOHANG) < 0 && errno == ECHILD; }, std::chrono::seconds(10)));
  prctl(PR_SET_CHILD_SUBREAPER, 0);
}

}  // namespace
}  // namespace norvo::testing
