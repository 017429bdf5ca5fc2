#include "connector/delivery.h"

#include <unistd.h>

#include <optional>
#include <vector>

#include "connector/norvo_http.h"
#include "foundation/log_routines.h"
#include "foundation/secret_mask.h"
#include "foundation/tls_policy.h"
#include "support/transport_test_support.h"
#include "testsupport/ftp_test_server.h"
#include "testsupport/http_test_server.h"
#include "testsupport/sftp_test_server.h"

namespace norvo::testing {
namespace {

const std::string kName = "C7_20240309_140509.xml";
const std::string kWrongPassword = "Wr0ng-Secret-77";
std::string M() { return std::string(PasswordMask); }

class Delivery : public TransportTest {
 protected:
  // The failure a delivery raised; fails the test when it raised none.
  EDeliveryFailed Failure(const TDeliveryEndpoint& AEndpoint, const std::string& ALocalPath) {
    try {
      DeliverFile(AEndpoint, ALocalPath);
    } catch (const EDeliveryFailed& e) {
      return e;
    }
    ADD_FAILURE() << "no EDeliveryFailed for " << AEndpoint.Address;
    return EDeliveryFailed(AEndpoint.Kind, "", "", "", "");
  }

  // The failure names what failed, where and which file, and holds no password.
  static void ExpectUseful(const EDeliveryFailed& e, TDeliveryKind kind, const std::string& where,
                           const std::string& what, const std::string& secret) {
    const std::string text = e.Message();
    EXPECT_EQ(e.Kind, kind) << text;
    EXPECT_EQ(e.Where, where) << text;
    EXPECT_EQ(e.File, kName) << text;
    EXPECT_NE(text.find(what), std::string::npos) << text;
    EXPECT_NE(text.find("[" + DeliveryKindName(kind) + " " + where + ", file " + kName + "]"), std::string::npos) << text;
    EXPECT_EQ(text.find(secret), std::string::npos) << text;
  }

  std::string Batch(const std::string& content) { return LocalFile(kName, content); }
};

TEST_F(Delivery, FtpStoresTheFileInTheLoginFolderOrRaisesWithoutThePassword) {
  FtpTestServer ftp;
  const std::string content = BinaryBytes(70000);
  TDeliveryEndpoint to{TDeliveryKind::FTP, ftp.hostAndPort(), ftp.user(), ftp.password(), "ignored"};
  std::vector<std::string> steps;
  int delivered = 0;
  TDeliveryEvents events{[&](const std::string& s) { steps.push_back(s); }, [&](const std::string&) { ++delivered; }};
  DeliverFile(to, Batch(content), events);
  EXPECT_EQ(ftp.ReadFile(kName), content);
  EXPECT_EQ(delivered, 1);
  EXPECT_EQ(steps, (std::vector<std::string>{"creating stream", "connecting to FTP server", "rewinding stream",
                                             "calling FTP Put", "disconnecting from FTP server"}));

  to.Password = kWrongPassword;
  const auto e = Failure(to, Batch(content));
  ExpectUseful(e, TDeliveryKind::FTP, ftp.hostAndPort(), "Unable to connect to FTP host", kWrongPassword);
  EXPECT_NE(e.Reason.find("EFTPError"), std::string::npos) << e.Reason;

  // A refused password that is one letter, or stands in the host's address, leaves the rest of
  // the reason as it is: only a password where it stands is masked.
  for (const std::string password : {"p", "127", "0.0"}) {
    to.Password = password;
    const auto refused = Failure(to, Batch(content));
    EXPECT_NE(refused.Reason.find("Connecting to ftp://" + ftp.hostAndPort() + "/ failed"), std::string::npos)
        << refused.Reason;
    EXPECT_EQ(refused.Reason.find("********"), std::string::npos) << refused.Reason;
  }

  // A refused password that is a word of the server's reply is masked there too: the reply is the
  // partner's text, and whatever of it repeats the password goes.
  to.Password = "Authentication";
  const auto echoed = Failure(to, Batch(content));
  EXPECT_NE(echoed.Reason.find("530 ******** failed"), std::string::npos) << echoed.Reason;

  to.Address = "127.0.0.1:" + std::to_string(PickFreePort());
  to.Password = ftp.password();
  ExpectUseful(Failure(to, Batch(content)), TDeliveryKind::FTP, to.Address, "Unable to connect to FTP host",
               ftp.password());
}

TEST_F(Delivery, SftpStoresTheFileInTheDirectoryOrRaisesWithoutThePassword) {
  SftpTestServer sftp;
  sftp.MakeDir("out");
  const std::string content = BinaryBytes(70000);
  TDeliveryEndpoint to{TDeliveryKind::SFTP, sftp.hostAndPort(), sftp.user(), sftp.password(), "out"};
  DeliverFile(to, Batch(content));
  EXPECT_EQ(sftp.ReadFile("out/" + kName), content);

  struct Case {
    const char* name;
    std::string password;
    std::string directory;
    std::string what;
  } cases[] = {
      {"wrong password", kWrongPassword, "out", "Unable to connect to SFTP host"},
      {"folder missing", sftp.password(), "missing", "SFTP upload of " + kName + " failed"},
  };
  for (const auto& c : cases) {
    to.Password = c.password;
    to.Directory = c.directory;
    const auto e = Failure(to, Batch(content));
    ExpectUseful(e, TDeliveryKind::SFTP, sftp.hostAndPort(), c.what, c.password);
    EXPECT_EQ(e.What, c.what) << c.name;
    EXPECT_FALSE(e.Reason.empty()) << c.name;
  }
  EXPECT_FALSE(sftp.Exists("missing"));
}

TEST_F(Delivery, HttpPostsPlainOrVrgAndRaisesOnARefusalOrNoAnswer) {
  HttpTestServer http;
  const std::string content = "<Items/>";
  std::string answer;
  TDeliveryEvents events{nullptr, [&](const std::string& r) { answer = r; }};
  DeliverFile({TDeliveryKind::HTTP, http.url("/in"), "", "", ""}, Batch(content), events);
  DeliverFile({TDeliveryKind::VRG, http.url("/vrg"), "", "", ""}, Batch(content));
  EXPECT_EQ(answer, "OK");
  const auto got = http.Requests();
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].target, "/in");
  EXPECT_NE(got[0].body.find("filename=\"" + kName + "\""), std::string::npos);
  EXPECT_NE(got[0].body.find(content), std::string::npos);
  EXPECT_EQ(got[1].body, TNorvoHTTP::BuildVRGBody(kName, content));

  // A password in the URL is masked in the failure, in the address and in the server's answer.
  const std::string secretUrl = "http://user:" + kWrongPassword + "@127.0.0.1:" + std::to_string(http.port()) + "/in";
  const std::string maskedUrl = "http://user:********@127.0.0.1:" + std::to_string(http.port()) + "/in";
  http.SetResponse(500, "refused for " + secretUrl + "\n{\"user\":\"user\",\"password\":\"" + kWrongPassword + "\"}");
  auto e = Failure({TDeliveryKind::HTTP, secretUrl, "", "", ""}, Batch(content));
  ExpectUseful(e, TDeliveryKind::HTTP, maskedUrl, "did not accept " + kName + " (HTTP status 500)", kWrongPassword);
  e = Failure({TDeliveryKind::VRG, secretUrl, "", "", ""}, Batch(content));
  ExpectUseful(e, TDeliveryKind::VRG, maskedUrl, "(HTTP status 500)", kWrongPassword);

  http.Stop();
  e = Failure({TDeliveryKind::HTTP, http.url("/in"), "", "", ""}, Batch(content));
  ExpectUseful(e, TDeliveryKind::HTTP, http.url("/in"), "(no answer)", kWrongPassword);
  EXPECT_NE(e.Reason.find("EHTTPConnectionError"), std::string::npos) << e.Reason;
}

// A 303 counts as delivered, and its line at log level 0 says where it pointed: a result page and
// a log-in page look the same to any client, the Location is what tells them apart.
TEST_F(Delivery, ASeeOtherCountsAsDeliveredAndItsLineAtLevelZeroSaysWhereItPointed) {
  SetGlobalLogLevel(0);
  HttpTestServer http;
  const std::string port = std::to_string(http.port());
  struct Case {
    std::vector<std::string> headers;
    std::string shown;  // where the line says it pointed
  } cases[] = {
      {{"Location: /login"}, "to /login"},
      {{"Location: http://user:" + kWrongPassword + "@127.0.0.1:" + port + "/result?id=7"},
       "to http://user:********@127.0.0.1:" + port + "/result?id=7"},
      {{"Location: /a\x1B[2Jb"}, "to /a\\x1B[2Jb"},  // a terminal escape, made harmless
      {{"Location: /a\tb c"}, "to /a\\x09b c"},       // a tab is shown as such, a blank as a blank
      {{}, "without a Location"},
  };
  for (const Case& c : cases) {
    http.SetRouteResponse("/upload", 303, c.headers, false, "see elsewhere");
    for (auto kind : {TDeliveryKind::HTTP, TDeliveryKind::VRG}) {
      const size_t before = http.Requests().size();
      std::string answer;
      TDeliveryEvents events{nullptr, [&](const std::string& r) { answer = r; }};
      EXPECT_NO_THROW(DeliverFile({kind, http.url("/upload"), "", "", ""}, Batch("<Items/>"), events)) << c.shown;
      EXPECT_EQ(answer, "see elsewhere") << c.shown;
      EXPECT_EQ(http.Requests().size(), before + 1) << c.shown;
    }
    const std::string line = kName + ": the HTTP endpoint " + http.url("/upload") + " answered 303 See Other, " + c.shown +
                             "; counted as delivered";
    const std::string log = LogText();
    size_t count = 0;
    for (size_t at = log.find(line); at != std::string::npos; at = log.find(line, at + 1)) {
      EXPECT_TRUE(log.compare(at + line.size(), 2, "\r\n") == 0 || log.compare(at + line.size(), 1, "\n") == 0)
          << log.substr(at, 200);
      ++count;
    }
    EXPECT_EQ(count, 2u) << c.shown << "\n" << log;
    EXPECT_EQ(log.find(kWrongPassword), std::string::npos);
  }
}

// A partner's page goes into the failure, the answer and so into the log as one line of bounded
// size, the cut said: a page of 1 MiB, with line breaks, terminal escapes and a forged log line.
TEST_F(Delivery, APartnersPageComesBackAsOneBoundedLine) {
  HttpTestServer http;
  std::string page = "<html>\r\n<h1>Refused</h1>\x1B[2J\r\n2030-01-02 03:04:05.000 ERROR forged line\r\n";
  while (page.size() < (1u << 20)) page += "<p>padding padding padding padding padding padding padding</p>\r\n";
  const std::string all = "[cut: " + std::to_string(page.size()) + " bytes in all]";
  for (int status : {500, 200}) {
    http.SetResponse(status, page);
    for (auto kind : {TDeliveryKind::HTTP, TDeliveryKind::VRG}) {
      std::string text;
      if (status == 200) {
        TDeliveryEvents events{nullptr, [&](const std::string& r) { text = r; }};
        DeliverFile({kind, http.url("/in"), "", "", ""}, Batch("<Items/>"), events);
      } else {
        const auto e = Failure({kind, http.url("/in"), "", "", ""}, Batch("<Items/>"));
        EXPECT_EQ(e.Reason.rfind("EHTTPProtocolException: HTTP/1.1 500 Internal Server Error -- <html> <h1>Refused</h1>", 0), 0u)
            << e.Reason.substr(0, 200);
        text = e.Message();
      }
      EXPECT_LT(text.size(), 2500u) << status;
      EXPECT_EQ(text.find_first_of("\r\n\x1B"), std::string::npos) << status;
      EXPECT_NE(text.find("<h1>Refused</h1>\\x1B[2J 2030-01-02 03:04:05.000 ERROR forged line <p>padding"), std::string::npos)
          << text.substr(0, 300);
      EXPECT_EQ(text.substr(text.size() - all.size()), all) << status;
    }
  }
}

// Sets environment variables while it lives and puts back what they were.
class ScopedEnvironment {
 public:
  ScopedEnvironment(std::initializer_list<std::pair<std::string, std::string>> AValues) {
    for (const auto& [name, value] : AValues) {
      const char* was = ::getenv(name.c_str());
      saved_.emplace_back(name, was ? std::optional<std::string>(was) : std::nullopt);
      ::setenv(name.c_str(), value.c_str(), 1);
    }
  }
  ~ScopedEnvironment() {
    for (const auto& [name, was] : saved_) {
      if (was) {
        ::setenv(name.c_str(), was->c_str(), 1);
      } else {
        ::unsetenv(name.c_str());
      }
    }
  }

 private:
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// FTP and SFTP go straight to their server whatever proxy the environment names (an HTTP proxy
// would be handed the login and password); HTTP goes through the proxy libcurl's variables name.
TEST_F(Delivery, OnlyHttpGoesThroughAProxyTheEnvironmentNames) {
  HttpTestServer proxy;  // records what reaches it, as a proxy's log would
  FtpTestServer ftp;
  SftpTestServer sftp;
  sftp.MakeDir("out");
  const std::string content = BinaryBytes(5000);
  const std::string at = proxy.url("");
  ScopedEnvironment environment{{"ftp_proxy", at}, {"FTP_PROXY", at},   {"all_proxy", at},
                                {"ALL_PROXY", at}, {"http_proxy", at},  {"https_proxy", at},
                                {"no_proxy", ""},  {"NO_PROXY", ""}};
  EXPECT_NO_THROW(DeliverFile({TDeliveryKind::FTP, ftp.hostAndPort(), ftp.user(), ftp.password(), ""}, Batch(content)));
  EXPECT_EQ(ftp.ReadFile(kName), content);
  EXPECT_NO_THROW(
      DeliverFile({TDeliveryKind::SFTP, sftp.hostAndPort(), sftp.user(), sftp.password(), "out"}, Batch(content)));
  EXPECT_EQ(sftp.ReadFile("out/" + kName), content);
  for (const auto& got : proxy.Requests()) ADD_FAILURE() << "through the proxy: " << got.head;

  // HTTP: the partner's name is resolved by the proxy, which takes the upload.
  std::string answer;
  TDeliveryEvents events{nullptr, [&](const std::string& r) { answer = r; }};
  DeliverFile({TDeliveryKind::HTTP, "http://partner.invalid/in", "", "", ""}, Batch(content), events);
  EXPECT_EQ(answer, "OK");
  const auto got = proxy.Requests();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].target, "http://partner.invalid/in");
  EXPECT_NE(got[0].body.find(content), std::string::npos);
}

// A one-letter password is masked where a password stands, never in the transport's own words:
// the host, the port and the library's message of a failed transfer read as the transport wrote them.
TEST_F(Delivery, AOneLetterPasswordLeavesTheTransportsTextAsWritten) {
  const std::string content = BinaryBytes(1000);
  const int closedPort = PickFreePort();  // nothing listens there
  const std::string port = std::to_string(closedPort);
  struct Case {
    TDeliveryEndpoint to;
    std::string written;  // what the transport wrote, which must stand as it is
  } cases[] = {
      {{TDeliveryKind::FTP, "127.0.0.1:" + port, "u", "1", ""}, "Failed to connect to 127.0.0.1 port " + port},
      {{TDeliveryKind::FTP, "127.0.0.1:" + port, "u", "t", ""}, "Couldn't connect to server"},
      {{TDeliveryKind::HTTP, "http://u:t@127.0.0.1:" + port + "/in", "", "", ""}, "Couldn't connect to server"},
      {{TDeliveryKind::HTTP, "http://u:1@127.0.0.1:" + port + "/in", "", "", ""},
       "Failed to connect to 127.0.0.1 port " + port},
      {{TDeliveryKind::SFTP, "127.0.0.1:" + port, "u", "1", ""}, "Failed to connect to 127.0.0.1:" + port},
  };
  for (const auto& c : cases) {
    const auto e = Failure(c.to, Batch(content));
    EXPECT_NE(e.Reason.find(c.written), std::string::npos) << e.Reason;
    EXPECT_EQ(e.Reason.find("********"), std::string::npos) << e.Reason;
  }

  // A real server that refuses the login: its reply stands as written, the password nowhere.
  FtpTestServer ftp;
  const auto refused = Failure({TDeliveryKind::FTP, ftp.hostAndPort(), ftp.user(), "1", ""}, Batch(content));
  EXPECT_NE(refused.Reason.find("Connecting to ftp://" + ftp.hostAndPort() + "/ failed"), std::string::npos)
      << refused.Reason;
  EXPECT_EQ(refused.Message().find("********"), std::string::npos) << refused.Message();
}

TEST_F(Delivery, AMissingLocalFileOrAddressIsAFailureOfEveryKind) {
  const std::string missing = work_.file(kName);
  for (auto kind : {TDeliveryKind::FTP, TDeliveryKind::SFTP, TDeliveryKind::HTTP, TDeliveryKind::VRG}) {
    const bool web = kind == TDeliveryKind::HTTP || kind == TDeliveryKind::VRG;
    // Nothing listens there: the file (FTP, HTTP) or the connection (SFTP) fails first.
    const std::string address = web ? "http://127.0.0.1:" + std::to_string(PickFreePort()) + "/" : "127.0.0.1:" + std::to_string(PickFreePort());
    const auto e = Failure({kind, address, "u", kWrongPassword, ""}, missing);
    EXPECT_EQ(e.Kind, kind);
    EXPECT_EQ(e.File, kName);
    EXPECT_EQ(e.Message().find(kWrongPassword), std::string::npos) << e.Message();
    const auto blank = Failure({kind, "  ", "u", "pw-1", ""}, missing);
    EXPECT_NE(blank.Message().find("No endpoint address"), std::string::npos) << blank.Message();
  }
}

// The batch folder may be written by the service's group: a member who puts a link in place of a
// batch file must not make the service send what the link points to (any file root may read).
TEST_F(Delivery, ALinkInPlaceOfTheBatchFileIsRefusedAndNothingBehindItIsSent) {
  const std::string secret = "root:$6$only-root-reads-this:19000:0:99999:7:::";
  const std::string target = app_.file("shadow");
  std::ofstream(target, std::ios::binary) << secret;
  const std::string link = work_.file(kName);
  ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0);

  FtpTestServer ftp;
  SftpTestServer sftp;
  sftp.MakeDir("out");
  HttpTestServer http;
  const struct {
    TDeliveryEndpoint to;
    std::string what;
  } cases[] = {
      {{TDeliveryKind::FTP, ftp.hostAndPort(), ftp.user(), ftp.password(), ""}, "Cannot open file \"" + link + "\""},
      {{TDeliveryKind::SFTP, sftp.hostAndPort(), sftp.user(), sftp.password(), "out"}, "SFTP upload of " + kName + " failed"},
      {{TDeliveryKind::HTTP, http.url("/in"), "", "", ""}, "Cannot open file \"" + link + "\""},
      {{TDeliveryKind::VRG, http.url("/vrg"), "", "", ""}, "Cannot open file \"" + link + "\""},
  };
  for (const auto& c : cases) {
    const auto e = Failure(c.to, link);
    EXPECT_EQ(e.What, c.what) << e.Message();
    EXPECT_NE(e.Reason.find("\"" + link + "\" is not a regular file"), std::string::npos) << e.Message();
  }
  EXPECT_TRUE(ftp.List().empty());
  EXPECT_TRUE(sftp.List("out").empty());
  EXPECT_TRUE(http.Requests().empty());
  EXPECT_EQ(ReadWholeFile(target), secret);
}

// A partner that repeats the endpoint's own password (a page, a status line, a Location, an FTP
// reply) is shown without it: in the failure, the answer and the log. A short password is masked
// where it stands as a word of its own, so the rest of the partner's text (HTTP/1.1, 530, the
// port) reads as written.
TEST_F(Delivery, APartnersTextThatRepeatsThePasswordShowsTheMaskInstead) {
  SetGlobalLogLevel(0);
  const std::string content = BinaryBytes(1000);
  HttpTestServer http;
  const struct {
    std::string inUrl;  // as the URL writes it
    std::string sent;   // as the partner received it
  } passwords[] = {{kWrongPassword, kWrongPassword}, {"secret", "secret"}, {"1", "1"}, {"p%40ss%20w", "p@ss w"}};
  for (const auto& pw : passwords) {
    SCOPED_TRACE(pw.inUrl);
    const std::string url = "http://norvo:" + pw.inUrl + "@127.0.0.1:" + std::to_string(http.port());
    const std::string echo = "pw=" + pw.sent + " (" + pw.inUrl + ") via HTTP/1.1";
    const std::string masked = "pw=" + M() + " (" + M() + ") via HTTP/1.1";
    for (auto kind : {TDeliveryKind::HTTP, TDeliveryKind::VRG}) {
      // A refusal: its status line and its page.
      http.SetResponse(500, "refused: " + echo, {}, {}, "Refused " + pw.sent);
      const auto e = Failure({kind, url + "/in", "", "", ""}, Batch(content));
      EXPECT_NE(e.Reason.find("HTTP/1.1 500 Refused " + M() + " -- refused: " + masked), std::string::npos) << e.Reason;
      // An answer, and a Location of a 303.
      http.SetResponse(200, "stored: " + echo);
      http.SetRouteResponse("/see", 303, {"Location: /result?" + echo.substr(0, echo.find(' '))}, false, "see: " + echo);
      for (const char* path : {"/in", "/see"}) {
        std::string answer;
        TDeliveryEvents events{nullptr, [&](const std::string& r) { answer = r; }};
        DeliverFile({kind, url + path, "", "", ""}, Batch(content), events);
        EXPECT_EQ(answer, std::string(path == std::string("/in") ? "stored: " : "see: ") + masked);
      }
    }
    const std::string log = LogText();
    EXPECT_NE(log.find("answered 303 See Other, to /result?pw=" + M() + "; counted as delivered"), std::string::npos) << log;
    EXPECT_EQ(log.find("pw=" + pw.sent), std::string::npos) << log;
    EXPECT_EQ(log.find("pw=" + pw.inUrl), std::string::npos) << log;
  }

  // An FTP server that refuses a wrong login with the password it was given.
  FtpTestServer ftp(FtpServerOptions{.echoPassword = true});
  for (const std::string& password : {kWrongPassword, std::string("1")}) {
    const auto e = Failure({TDeliveryKind::FTP, ftp.hostAndPort(), ftp.user(), password, ""}, Batch(content));
    EXPECT_NE(e.Reason.find("Connecting to ftp://" + ftp.hostAndPort() + "/ failed"), std::string::npos) << e.Reason;
    EXPECT_NE(e.Reason.find("530 Login incorrect for " + ftp.user() + " with password " + M() + ")"), std::string::npos)
        << e.Reason;
  }
}

// A delivery that went otherwise than configured says so at every log level: at log level 0 too,
// the only level whose warnings also go to the journal.
TEST_F(Delivery, WarningsThatADeliveryWentOtherwiseAreWrittenAtLogLevelZero) {
  SetGlobalLogLevel(0);
  const std::string content = BinaryBytes(1000);
  FtpTestServer noRename(FtpServerOptions{.permissions = "elradmwMT"});
  FtpTestServer noHiddenNames(FtpServerOptions{.refuseHiddenNames = true});
  SftpTestServer sftp;
  sftp.AllowRootFile(kName);
  HttpTestServer::Options tls;
  tls.tls = true;
  HttpTestServer https(tls);
  ASSERT_TRUE(RegistryWriteString(SettingsKey, TLSNoVerifySetting, "127.0.0.1"));
  const std::string appDir = AppDir;
  struct Case {
    const char* name;
    TDeliveryEndpoint to;
    std::string warning;
    std::string appDir;  // the program folder (known_hosts) during the delivery
  } cases[] = {
      {"FTP server without rename", {TDeliveryKind::FTP, noRename.hostAndPort(), noRename.user(), noRename.password(), ""},
       "The FTP server 127.0.0.1:" + std::to_string(noRename.port()) + " refused the rename of", appDir},
      {"FTP server without hidden names",
       {TDeliveryKind::FTP, noHiddenNames.hostAndPort(), noHiddenNames.user(), noHiddenNames.password(), ""},
       "The FTP server 127.0.0.1:" + std::to_string(noHiddenNames.port()) + " refused the temporary file", appDir},
      {"SFTP folder where only the file may be written",
       {TDeliveryKind::SFTP, sftp.hostAndPort(), sftp.user(), sftp.password(), ""},
       "The SFTP server " + sftp.hostAndPort() + " refused the temporary file", appDir},
      {"SFTP host key that cannot be recorded", {TDeliveryKind::SFTP, sftp.hostAndPort(), sftp.user(), sftp.password(), ""},
       "could not be recorded in " + appDir + "gone/known_hosts; it will be accepted again on trust next time",
       appDir + "gone/"},
      {"HTTPS endpoint not verified", {TDeliveryKind::HTTP, https.url("/in"), "", "", ""},
       "TLS certificate verification is switched off for 127.0.0.1:" + std::to_string(https.port()), appDir},
  };
  for (const Case& c : cases) {
    AppDir = c.appDir;
    EXPECT_NO_THROW(DeliverFile(c.to, Batch(content))) << c.name;
    AppDir = appDir;
    const std::string log = LogText();
    const auto at = log.find(c.warning);
    ASSERT_NE(at, std::string::npos) << c.name << "\n" << log;
    const std::string line = log.substr(log.rfind('\n', at) + 1, log.find('\n', at) - log.rfind('\n', at));
    EXPECT_NE(line.find(" WARNING "), std::string::npos) << c.name << ": " << line;
  }
}

}  // namespace
}  // namespace norvo::testing
