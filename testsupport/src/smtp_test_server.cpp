/*
 * Starts a Python SMTP test server as a child process and reads back the messages it recorded in
 * its temporary directory. The constructor turns Options into command-line flags, writing a
 * localhost certificate first for either TLS mode. StartServerWithPortFile then launches the
 * script and takes the listening port from the port file. Messages reads the numbered files the
 * script leaves under messages/, and the destructor stops the process.
 */
#include "testsupport/smtp_test_server.h"

#include <strings.h>

#include <filesystem>
#include <sstream>
#include <stdexcept>

namespace norvo::testing {

// Returns the value of the first header whose name matches ignoring case; with no match the result
// looks the same as a header with an empty value.
std::string SmtpRecordedMessage::Header(const std::string& name) const {
  for (const auto& [k, v] : headers)
    if (strcasecmp(k.c_str(), name.c_str()) == 0) return v;
  return "";
}

SmtpTestServer::SmtpTestServer() : SmtpTestServer(Options{}) {}

SmtpTestServer::SmtpTestServer(const Options& options) {
  const std::string script = std::string(NORVO_SOURCE_DIR) + "/testsupport/servers/smtp_server.py";
  const char* mode = options.mode == Mode::StartTls ? "starttls" : options.mode == Mode::ImplicitTls ? "implicit" : "plain";
  std::vector<std::string> argv = {"/usr/bin/python3", "-u", script, "--dir", dir_.path(), "--port-file",
                                   dir_.file("port"), "--mode", mode};
  // Only the two TLS modes need a certificate, written as cert.pem and key.pem into the server's
  // own directory.
  if (options.mode != Mode::Plain) {
    MakeLocalhostCertificate(dir_.path());
    argv.insert(argv.end(), {"--cert", dir_.file("cert.pem"), "--key", dir_.file("key.pem")});
  }
  if (!options.user.empty()) argv.insert(argv.end(), {"--user", options.user, "--password", options.password});
  if (!options.rejectRecipient.empty()) argv.insert(argv.end(), {"--reject-rcpt", options.rejectRecipient});
  if (options.dropDuringData) argv.push_back("--drop-data");
  port_ = StartServerWithPortFile(process_, argv, dir_.path(), "SMTP");
}

SmtpTestServer::~SmtpTestServer() { process_.Stop(); }

std::vector<SmtpRecordedMessage> SmtpTestServer::Messages() const { return ReadRecordedMessages(dir_.file("messages/")); }

std::vector<SmtpRecordedMessage> ReadRecordedMessages(const std::string& folder) {
  std::vector<SmtpRecordedMessage> out;
  // Numbering starts at 1 and stops at the first missing summary file, so with 1.txt and 3.txt
  // only message 1 is returned.
  for (int n = 1;; ++n) {
    const std::string base = folder + std::to_string(n);
    if (!std::filesystem::exists(base + ".txt")) break;
    SmtpRecordedMessage m;
    m.raw = ReadWholeFile(base + ".eml");
    // Each summary line is "key<TAB>value"; lines with no tab and unknown keys are skipped, and
    // every rcpt line adds one recipient.
    std::istringstream summary(ReadWholeFile(base + ".txt"));
    std::string line;
    while (std::getline(summary, line)) {
      const auto tab = line.find('\t');
      if (tab == std::string::npos) continue;
      const std::string key = line.substr(0, tab), value = line.substr(tab + 1);
      if (key == "from") m.mailFrom = value;
      else if (key == "rcpt") m.recipients.push_back(value);
      else if (key == "tls") m.tls = value == "1";
      else if (key == "auth") m.authenticated = value == "1";
      else if (key == "header") {
        // Splits at the first ": ", so "Subject: a: b" gives name Subject and value "a: b".
        const auto colon = value.find(": ");
        if (colon != std::string::npos) m.headers.emplace_back(value.substr(0, colon), value.substr(colon + 2));
      } else if (key == "part") {
        // The value is "index<TAB>type<TAB>file"; "2<TAB>text/plain<TAB>a.txt" reads its body from
        // the file named base plus ".part2".
        const auto t1 = value.find('\t'), t2 = value.find('\t', t1 + 1);
        SmtpRecordedPart part;
        part.contentType = value.substr(t1 + 1, t2 - t1 - 1);
        part.fileName = value.substr(t2 + 1);
        part.body = ReadWholeFile(base + ".part" + value.substr(0, t1));
        m.parts.push_back(std::move(part));
      }
    }
    out.push_back(std::move(m));
  }
  return out;
}

}  // namespace norvo::testing
