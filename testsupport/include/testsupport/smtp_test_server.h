#pragma once
// A real SMTP server for the tests (aiosmtpd, testsupport/servers/smtp_server.py, run by
// /usr/bin/python3) on 127.0.0.1, on a port the system picks. It offers STARTTLS (and requires it),
// speaks TLS from the first byte, or offers no TLS at all; it may require a login, reject
// recipients or drop the connection once the message data has arrived. Every accepted message is
// recorded with its envelope, its headers (encoded words decoded) and its leaf parts decoded.
//
//   norvo::testing::SmtpTestServer::Options o; o.user = "mailer"; o.password = "s3cret";
//   norvo::testing::SmtpTestServer smtp(o);          // STARTTLS, certificate for localhost/127.0.0.1
//   ... send to 127.0.0.1:smtp.port() ...
//   auto got = smtp.Messages();
//   EXPECT_EQ(got[0].Header("Subject"), "Hello");
#include <string>
#include <vector>

#include "testsupport/server_process.h"
#include "testsupport/temp_dir.h"

namespace norvo::testing {

struct SmtpRecordedPart {
  std::string contentType;  // "text/plain"
  std::string fileName;     // the attachment's name, "" when none
  std::string body;         // decoded
};

struct SmtpRecordedMessage {
  std::string mailFrom;
  std::vector<std::string> recipients;
  bool tls = false;
  bool authenticated = false;
  std::vector<std::pair<std::string, std::string>> headers;  // in order, values decoded
  std::vector<SmtpRecordedPart> parts;                        // leaf parts in order
  std::string raw;                                            // the data as received

  // The first header of that name (compared without regard to case), "" when absent.
  std::string Header(const std::string& name) const;
};

// The records of messages written into a folder ("N.txt", "N.eml", "N.partK", from 1) by
// smtp_server.py or maildir_reader.py.
std::vector<SmtpRecordedMessage> ReadRecordedMessages(const std::string& folder);

class SmtpTestServer {
 public:
  enum class Mode { StartTls, ImplicitTls, Plain };
  struct Options {
    Mode mode = Mode::StartTls;
    std::string user;        // with a password: a login is required
    std::string password;
    std::string rejectRecipient;  // recipients containing this text get 550
    bool dropDuringData = false;  // the connection closes before the message is answered
  };

  // Starts the server; throws std::runtime_error when it does not start within a few seconds.
  SmtpTestServer();
  explicit SmtpTestServer(const Options& options);
  ~SmtpTestServer();
  SmtpTestServer(const SmtpTestServer&) = delete;
  SmtpTestServer& operator=(const SmtpTestServer&) = delete;

  int port() const { return port_; }
  std::string certificateFile() const { return dir_.file("cert.pem"); }
  // The messages accepted so far, in arrival order.
  std::vector<SmtpRecordedMessage> Messages() const;

 private:
  TempDir dir_;
  ServerProcess process_;
  int port_ = 0;
};

}  // namespace norvo::testing
