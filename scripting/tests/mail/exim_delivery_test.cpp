// Mail through a real mail server (exim, started by the test on 127.0.0.1), read back from the
// Maildir it delivered into.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "common/quilbo_script_language_common.h"
#include "foundation/registry.h"
#include "foundation/string_utils.h"
#include "foundation/tls_policy.h"
#include "mail/base64_text.h"
#include "mail/mail_message.h"
#include "mail/qx_net.h"
#include "mail/quilbo_config.h"
#include "testsupport/exim_test_server.h"
#include "testsupport/log_capture.h"
#include "testsupport/temp_dir.h"

namespace norvo {
namespace {

using testing::EximTestServer;
using testing::SmtpRecordedMessage;

// The password the exim account requires; the EMAIL( test checks that it never reaches the log.
const std::string kPassword = "Exim-Test-Pw-4711";
// UTF-8 texts with umlauts, sharp s and the euro sign.
const std::string kName = "J\xC3\xBCrgen M\xC3\xBCller \xE2\x82\xAC";
const std::string kSubject = "Gr\xC3\xBC\xC3\x9F" "e f\xC3\xBCr 5 \xE2\x82\xAC";

// sizeLimit is 200 KiB (204800 bytes). The "too large" refusal case sends a 400 KiB attachment,
// twice the limit, to get the 552 reply.
EximTestServer::Options Account() {
  EximTestServer::Options o;
  o.password = kPassword;
  o.sizeLimit = 200 * 1024;
  return o;
}

// The longest line of a text whose lines end in CR LF.
size_t LongestLine(const std::string& text) {
  size_t longest = 0;
  // CR LF is first turned into LF, so a bare LF also counts as a line end. For "ab\r\ncde" the
  // lines are "ab" and "cde", and the answer is 3.
  for (const std::string& line : SplitString(ReplaceAll(text, "\r\n", "\n"), '\n')) longest = std::max(longest, line.size());
  return longest;
}

// Every byte value, and lines that look like the end of the data.
std::string BinaryContent() {
  // Three rounds of all 256 byte values give 768 bytes. The 9-byte tail brings the content to 777
  // bytes, ending in a dot line, a doubled dot and a bare LF.
  std::string bytes;
  for (int round = 0; round < 3; ++round)
    for (int b = 0; b < 256; ++b) bytes += static_cast<char>(b);
  return bytes + "\r\n.\r\n..\n.";
}

class EximMail : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("NORVO_REGISTRY_ROOT", registry_.path().c_str(), 1);
    log_.emplace("EximMail");
    ResetQuilboConfig();
  }
  void TearDown() override {
    ResetQuilboConfig();
    log_.reset();
    unsetenv("NORVO_REGISTRY_ROOT");
  }

  // The server's self-signed certificate is trusted through the setting, for its TLS ports only.
  void Trust(const EximTestServer& exim) {
    // Two host:port entries joined by ';'. The plain port is left out because no TLS is used
    // there.
    ASSERT_TRUE(RegistryWriteString(SettingsKey, TLSNoVerifySetting,
                                    "127.0.0.1:" + std::to_string(exim.startTlsPort()) + ";127.0.0.1:" +
                                        std::to_string(exim.implicitTlsPort())));
  }

  static TMailMessage Message(const std::vector<std::string>& to, const std::string& subject) {
    TMailMessage m;
    m.FromAddress = "shop@example.test";
    m.FromName = kName;
    m.Recipients = to;
    m.Subject = subject;
    // The lone "." and ".." lines must survive the SMTP data phase; the received body is checked
    // for them, each followed by CR LF.
    m.Body = {"Preis f\xC3\xBCr heute: 5 \xE2\x82\xAC", ".", "..", "Ende"};
    return m;
  }

  testing::TempDir registry_;
  std::optional<testing::LogCapture> log_;
};

TEST_F(EximMail, SixtyRecipientsUtf8TextsAndAttachmentsArriveWholeWithFoldedHeaders) {
  // A fresh exim instance for this test; Trust must come before any TLS send to it.
  EximTestServer exim(Account());
  Trust(exim);
  std::vector<std::string> to;
  // Sixty recipients, customer1 to customer60, all in a single message.
  for (int i = 1; i <= 60; ++i) to.push_back("customer" + std::to_string(i) + "@example.test");
  TMailMessage m = Message(to, kSubject);
  const std::string longName = "Monatsbericht f\xC3\xBCr M\xC3\xA4rz mit einem sehr langen Namen, der nicht auf "
                               "eine Zeile passt \xE2\x82\xAC.csv";
  m.Attachments = {{"Bericht M\xC3\xA4rz \xE2\x82\xAC.bin", BinaryContent()},
                   {"plain name.txt", "a\r\n.\r\nb"},
                   {longName, "long"}};
  // StartTls on the STARTTLS port, logging in as mailer.
  SendMail({"127.0.0.1", exim.startTlsPort(), TMailSecurity::StartTls, "mailer", kPassword}, m);

  // The count passed equals the recipients, while a single recorded message carrying all of them
  // is expected.
  const auto got = exim.WaitForDeliveries(60);
  ASSERT_EQ(got.size(), 1u) << exim.log();
  const SmtpRecordedMessage& r = got[0];
  EXPECT_TRUE(r.tls);
  EXPECT_TRUE(r.authenticated);
  EXPECT_EQ(r.mailFrom, "shop@example.test");
  // Compared as sets because the envelope order of recipients is not checked.
  EXPECT_EQ(std::set<std::string>(r.recipients.begin(), r.recipients.end()),
            std::set<std::string>(to.begin(), to.end()));
  std::string toHeader;
  // The expected To field joins the recipients with ", " in the order given.
  for (const auto& a : to) toHeader += (toHeader.empty() ? "" : ", ") + a;
  EXPECT_EQ(r.Header("To"), toHeader);
  EXPECT_EQ(r.Header("Subject"), kSubject);
  EXPECT_EQ(r.Header("From"), kName + " <shop@example.test>");
  const std::string id = r.Header("Message-ID");
  EXPECT_EQ(id.front(), '<');
  EXPECT_NE(id.find("@example.test>"), std::string::npos) << id;
  // every line our program wrote within the recommended length
  EXPECT_LE(LongestLine(r.raw), 78u) << r.raw.substr(0, 3000);

  // One text part plus the three attachments. The loop compares each attachment's name, including
  // the UTF-8 and long names, and its exact bytes.
  ASSERT_EQ(r.parts.size(), 4u);
  EXPECT_EQ(r.parts[0].contentType, "text/plain");
  EXPECT_EQ(r.parts[0].body, "Preis f\xC3\xBCr heute: 5 \xE2\x82\xAC\r\n.\r\n..\r\nEnde\r\n");
  for (size_t i = 0; i < m.Attachments.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(r.parts[i + 1].fileName, m.Attachments[i].FileName);
    EXPECT_EQ(r.parts[i + 1].body, m.Attachments[i].Content);
  }
}

// Subjects that have to be folded or encoded to fit; each arrives as it was given.
TEST_F(EximMail, LongSubjectsAreFoldedOrEncodedAndArriveUnchanged) {
  EximTestServer exim(Account());
  Trust(exim);
  std::string words;
  while (words.size() < 1200) words += "word" + std::to_string(words.size()) + " ";
  words.pop_back();
  const std::string subjects[] = {
      words,                                       // plain ASCII with blanks to fold at
      std::string(1200, 'x'),                      // one word longer than any line
      std::string(150, 'a') + " " + kSubject,      // a long word beside UTF-8 text
      [] { std::string s; for (int i = 0; i < 80; ++i) s += "\xE2\x82\xAC\xC3\xA4"; return s; }(),
      "  leading and trailing blanks  ",
  };
  for (const std::string& subject : subjects) {
    TMailMessage m = Message({"a@example.test"}, subject);
    // The implicit TLS port, where TLS starts before the greeting.
    SendMail({"127.0.0.1", exim.implicitTlsPort(), TMailSecurity::ImplicitTls, "mailer", kPassword}, m);
  }
  // exim delivers each message separately, one per subject here.
  const auto got = exim.WaitForDeliveries(std::size(subjects));
  ASSERT_EQ(got.size(), std::size(subjects)) << exim.log();
  for (size_t i = 0; i < got.size(); ++i) {
    SCOPED_TRACE(got[i].Header("Subject").substr(0, 40));
    EXPECT_TRUE(got[i].tls);
    EXPECT_LE(LongestLine(got[i].raw), 78u);
    // the raw subject field holds no encoded word longer than 75 characters
    const std::string raw = got[i].raw;
    // Walks each encoded word from "=?" to its closing "?=". Starting the search for the end at at
    // + 10 skips the charset and encoding prefix, whose own '?' signs could otherwise match. The
    // measured length includes both delimiters, and setting at to end makes the next search start
    // after this word.
    for (size_t at = raw.find("=?"); at != std::string::npos; at = raw.find("=?", at + 2)) {
      const size_t end = raw.find("?=", at + 10);
      ASSERT_NE(end, std::string::npos);
      EXPECT_LE(end + 2 - at, 75u);
      at = end;
    }
  }
  // exim delivers in the background, not always in sending order; Python's reader keeps the
  // blanks of an unfolded field, so compare without the edges
  std::multiset<std::string> sent, arrived;
  // A multiset keeps duplicates and ignores order. Trim is applied to both sides because of how
  // the reader handles blanks.
  for (const std::string& subject : subjects) sent.insert(Trim(subject));
  for (const auto& message : got) arrived.insert(Trim(message.Header("Subject")));
  EXPECT_EQ(arrived, sent);
}

// What the server refuses reaches the caller with the refusal's own code and text.
TEST_F(EximMail, RefusalsCarryTheServersCodeAndText) {
  EximTestServer exim(Account());
  Trust(exim);
  // Each case names the exact reply code and text the exception must carry.
  struct Case {
    const char* what;
    std::vector<std::string> to;
    std::string password;
    size_t attachmentBytes;
    int code;
    const char* text;
  } cases[] = {
      {"unknown recipient", {"a@example.test", "nobody@example.test"}, kPassword, 0, 550, "550 Unknown user"},
      {"wrong password", {"a@example.test"}, "wrong-password", 0, 535, "535 Incorrect authentication data"},
      {"too large", {"a@example.test"}, kPassword, 400 * 1024, 552, "552 Message size exceeds maximum permitted"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TMailMessage m = Message(c.to, "Refused");
    // attachmentBytes of 0 means no attachment.
    if (c.attachmentBytes) m.Attachments = {{"big.bin", std::string(c.attachmentBytes, 'z')}};
    try {
      SendMail({"127.0.0.1", exim.startTlsPort(), TMailSecurity::StartTls, "mailer", c.password}, m);
      // ADD_FAILURE rather than FAIL, so the loop goes on to the remaining cases.
      ADD_FAILURE() << "accepted";
    } catch (const ESMTPReplyError& e) {
      EXPECT_EQ(e.ReplyCode, c.code);
      EXPECT_EQ(e.Message(), c.text);
    }
  }
  // a port that offers no STARTTLS gets nothing, unless plain text is allowed (then without login)
  try {
    // StartTls is asked for on the plain port; the EMailError message has to name STARTTLS.
    SendMail({"127.0.0.1", exim.plainPort(), TMailSecurity::StartTls, "", ""}, Message({"a@example.test"}, "x"));
    ADD_FAILURE() << "sent without TLS";
  } catch (const EMailError& e) {
    EXPECT_NE(e.Message().find("STARTTLS"), std::string::npos) << e.Message();
  }
  SMTPAllowPlainText = true;
  // Empty username and password mean no login; the send only goes through because
  // SMTPAllowPlainText was set just before.
  SendMailMessage("127.0.0.1", "", "", "shop@example.test", "", "b@example.test", "Plain", {"x"}, false, nullptr, false,
                  exim.plainPort(), false);
  const auto got = exim.WaitForDeliveries(1);
  ASSERT_EQ(got.size(), 1u) << exim.log();
  EXPECT_EQ(got[0].Header("Subject"), "Plain");
  // Delivered over the plain port, so the recorded message has no TLS.
  EXPECT_FALSE(got[0].tls);
  EXPECT_EQ(got[0].recipients, std::vector<std::string>{"b@example.test"});
}

// EMAIL( in a script, with the account in the settings.
class EximEmailBuiltin : public EximMail {
 protected:
  std::string Run(const std::string& call) {
    // A new interpreter for each call, kept in p_ so ErrorMessage of the last run can be read.
    p_ = std::make_unique<TQuilboScriptLanguageCommon>();
    p_->SetScript("SET R = " + call + "\r\n");
    p_->OpenScript();
    p_->Execute(true);
    return p_->ScriptVars().Value("R");
  }
  void UseServer(const EximTestServer& exim) {
    Trust(exim);
    SMTPHost = "127.0.0.1";
    // The STARTTLS port, which Trust covers.
    SMTPPort = exim.startTlsPort();
    SMTPUsername = "mailer";
    SMTPPassword = kPassword;
    SMTPFromAddress = "shop@example.test";
    SMTPFromName = kName;
    SMTPAttachmentFolder = attachments_.path();
  }
  static std::string Base64(const std::string& text) {
    // EncodeBase64Lines breaks its output into CR LF lines; these are removed so the text fits in
    // one quoted script argument.
    std::string b = EncodeBase64Lines(text);
    return ReplaceAll(b, "\r\n", "");
  }

  testing::TempDir attachments_;
  std::unique_ptr<TQuilboScriptLanguageCommon> p_;
};

TEST_F(EximEmailBuiltin, SendsUtf8TextsAndAnAttachmentAndAnswersRefusals) {
  EximTestServer exim(Account());
  UseServer(exim);
  const std::string fileName = "Z\xC3\xA4hlung \xE2\x82\xAC.dat";
  // Written in binary mode so every byte of BinaryContent reaches the file unchanged.
  std::ofstream(attachments_.file(fileName), std::ios::binary) << BinaryContent();
  const std::string body = "Hallo,\r\n.\r\nder Betrag f\xC3\xBCr M\xC3\xA4rz: 12 \xE2\x82\xAC";
  EXPECT_EQ(Run("EMAIL('TOADDR=a@example.test, b@example.test', 'Subject=" + kSubject + "', 'uubody=" + Base64(body) +
                "', 'uuattachment=" + Base64(fileName) + "')"),
            "SUCCESS")
      << p_->ErrorMessage;
  // Two recipients of one message, matching the single recorded message expected.
  const auto got = exim.WaitForDeliveries(2);
  ASSERT_EQ(got.size(), 1u) << exim.log();
  EXPECT_EQ(got[0].recipients.size(), 2u);
  EXPECT_EQ(got[0].Header("Subject"), kSubject);
  EXPECT_EQ(got[0].Header("From"), kName + " <shop@example.test>");
  EXPECT_FALSE(got[0].Header("Message-ID").empty());
  EXPECT_LE(LongestLine(got[0].raw), 78u);
  ASSERT_EQ(got[0].parts.size(), 2u);
  // The body's lines each end in CR LF, followed by one empty line, as in the EMAIL( test against
  // the other server.
  EXPECT_EQ(got[0].parts[0].body, body + "\r\n\r\n");
  EXPECT_EQ(got[0].parts[1].fileName, fileName);
  EXPECT_EQ(got[0].parts[1].body, BinaryContent());

  // Same settings as before; the recipient nobody is unknown to exim, giving 550 and
  // INVALIDADDRESS.
  EXPECT_EQ(Run("EMAIL('toaddr=nobody@example.test')"), "INVALIDADDRESS");
  SMTPPassword = "not-the-password";
  EXPECT_EQ(Run("EMAIL('toaddr=a@example.test')"), "AUTHREJECTED");
  // the log names the refusals, not the server's goodbye
  const std::string log = log_->Text();
  EXPECT_NE(log.find("550 Unknown user"), std::string::npos) << log;
  EXPECT_NE(log.find("535 Incorrect authentication data"), std::string::npos) << log;
  // The 221 goodbye must not be what gets logged in place of the refusal.
  EXPECT_EQ(log.find("221 localhost closing connection"), std::string::npos) << log;
  EXPECT_EQ(log.find(kPassword), std::string::npos);
  // Only the first mail was delivered; the two refused runs left nothing behind.
  EXPECT_EQ(exim.Messages().size(), 1u);
}

}  // namespace
}  // namespace norvo
