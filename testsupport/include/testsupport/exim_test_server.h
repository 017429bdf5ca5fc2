#pragma once
// A real mail server for the tests: Debian's exim (exim4-daemon-light) with a configuration of its
// own, on 127.0.0.1 on three ports the system picked: one offering STARTTLS, one speaking TLS from
// the first byte, one offering no TLS at all. Over TLS it takes a login (PLAIN or LOGIN) with the
// given user and password and then relays mail for the domain "example.test"; on the port without
// TLS it takes mail for that domain without a login. Recipients whose local part is listed as
// unknown are refused ("550 Unknown user"); messages above the size limit are refused with 552.
// Every accepted message is delivered, once per recipient, into a Maildir; Messages() reads them
// back (one record per message, with all its recipients) through maildir_reader.py.
//
//   norvo::testing::EximTestServer exim({"mailer", "s3cret"});
//   ... send to 127.0.0.1:exim.startTlsPort() ...
//   auto got = exim.WaitForMessages(1);
//
// Needs root (it runs exim as root, which hands the work to exim's own user).
#include <chrono>
#include <string>
#include <vector>

#include "testsupport/server_process.h"
#include "testsupport/smtp_test_server.h"
#include "testsupport/temp_dir.h"

namespace norvo::testing {

class EximTestServer {
 public:
  struct Options {
    std::string user = "mailer";
    std::string password;
    std::vector<std::string> unknownLocalParts = {"nobody"};
    long sizeLimit = 10 * 1024 * 1024;  // bytes
  };

  // Starts exim; throws std::runtime_error with its log when it does not start.
  explicit EximTestServer(const Options& options);
  ~EximTestServer();
  EximTestServer(const EximTestServer&) = delete;
  EximTestServer& operator=(const EximTestServer&) = delete;

  int startTlsPort() const { return startTlsPort_; }
  int implicitTlsPort() const { return implicitTlsPort_; }
  int plainPort() const { return plainPort_; }

  // The messages delivered so far, in order of delivery (exim delivers in the background: two
  // messages sent one after the other may arrive the other way round).
  std::vector<SmtpRecordedMessage> Messages() const;
  // Waits until `count` deliveries (one per recipient) are in the Maildir, or 30 s pass, then
  // answers Messages(). Exim delivers in the background after it has accepted a message.
  std::vector<SmtpRecordedMessage> WaitForDeliveries(size_t count) const;
  // Exim's main log (what it accepted, refused and delivered).
  std::string log() const;

 private:
  size_t DeliveryCount() const;
  void WriteConfiguration(const Options& options);

  TempDir dir_;
  ServerProcess process_;
  int startTlsPort_ = 0, implicitTlsPort_ = 0, plainPort_ = 0;
};

}  // namespace norvo::testing
