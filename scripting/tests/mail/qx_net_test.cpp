/*
 * Tests the mail-sending layer directly against a local SMTP test server running in StartTls,
 * ImplicitTls or Plain mode. It covers SendMailMessage and SendMail for TLS choice, login,
 * headers, MIME parts, attachments and the exceptions thrown. It also covers the helpers that name
 * error codes, split recipients, encode header text, decode Base64 and turn texts into UTF-8. The
 * MailTest fixture gives each test its own registry root, log capture and folders, and resets the
 * mail configuration around it. TrustServer must be called before a send whose server certificate
 * should be accepted, and server.Messages() then shows what the server accepted.
 */
#include "mail/qx_net.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "foundation/registry.h"
#include "foundation/string_utils.h"
#include "foundation/tls_policy.h"
#include "mail/base64_text.h"
#include "mail/mail_message.h"
#include "mail/quilbo_config.h"
#include "testsupport/log_capture.h"
#include "testsupport/server_process.h"
#include "testsupport/smtp_test_server.h"
#include "testsupport/temp_dir.h"

namespace norvo {
namespace {

using testing::SmtpTestServer;

// The password the test server's Login options require; tests also check it is absent from the
// log.
const std::string kPassword = "Pa55-w0rd!";

// A registry, a log and an attachment folder of the test's own; the mail settings at their start.
class MailTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("NORVO_REGISTRY_ROOT", registry_.path().c_str(), 1);
    log_.emplace("MailTest");
    ResetQuilboConfig();
  }
  void TearDown() override {
    ResetQuilboConfig();
    log_.reset();
    unsetenv("NORVO_REGISTRY_ROOT");
  }

  // The test server's self-signed certificate is accepted for its port only.
  void TrustServer(const SmtpTestServer& server) {
    ASSERT_TRUE(RegistryWriteString(SettingsKey, TLSNoVerifySetting, "127.0.0.1:" + std::to_string(server.port())));
  }

  // Also points SMTPAttachmentFolder at the test's folder, writes the content in binary mode and
  // answers the full path.
  std::string AttachmentFile(const std::string& name, const std::string& content) {
    SMTPAttachmentFolder = attachments_.path();
    std::ofstream(attachments_.file(name), std::ios::binary) << content;
    return attachments_.file(name);
  }

  // Wraps SendMailMessage with the test server's port, a fixed sender and a two-line body, so a
  // test varies only recipients, subject, attachments, password and display name.
  static void Send(const SmtpTestServer& server, const std::string& to, const std::string& subject = "Hello",
                   const std::vector<std::string>* attachments = nullptr, const std::string& password = kPassword,
                   const std::string& fromName = "Shop") {
    SendMailMessage("127.0.0.1", "mailer", password, "shop@example.test", fromName, to, subject, {"line one", "line two"},
                    false, attachments, true, server.port(), false);
  }

  std::string LogText() { return log_->Text(); }

  testing::TempDir registry_;
  testing::TempDir attachments_;
  testing::TempDir outside_;
  std::optional<testing::LogCapture> log_;
};

// StartTls by default; every test using these options must log in as mailer with kPassword.
SmtpTestServer::Options Login(SmtpTestServer::Mode mode = SmtpTestServer::Mode::StartTls) {
  SmtpTestServer::Options o;
  o.mode = mode;
  o.user = "mailer";
  o.password = kPassword;
  return o;
}

TEST_F(MailTest, GoodSendOverStartTlsWithLoginHeadersPartsAndAttachment) {
  SmtpTestServer server(Login());
  TrustServer(server);
  // The explicit length keeps the embedded NUL, which would otherwise end the literal, so binary
  // bytes and a dot line reach the attachment.
  const std::string bytes = std::string("a;b\r\n\0\xFF.\r\n.end", 13);
  // gone.txt is never created, so the second attachment is missing.
  const std::vector<std::string> attachments = {AttachmentFile("report.csv", bytes), attachments_.file("gone.txt")};
  // A trailing comma adds no empty recipient; the subject is ANSI text (u-umlaut as 0xFC).
  Send(server, " first@example.test , second@example.test,", "Gr\xFC\xDF" "e from the shop", &attachments,
       kPassword, "Shop, Main");

  auto got = server.Messages();
  ASSERT_EQ(got.size(), 1u);
  const auto& m = got[0];
  EXPECT_TRUE(m.tls);
  EXPECT_TRUE(m.authenticated);
  EXPECT_EQ(m.mailFrom, "shop@example.test");
  EXPECT_EQ(m.recipients, (std::vector<std::string>{"first@example.test", "second@example.test"}));
  EXPECT_EQ(m.Header("Subject"), "Gr\xC3\xBC\xC3\x9F" "e from the shop");
  // A display name containing a comma is put in quotes in the From field.
  EXPECT_EQ(m.Header("From"), "\"Shop, Main\" <shop@example.test>");
  EXPECT_EQ(m.Header("To"), "first@example.test, second@example.test");
  EXPECT_FALSE(m.Header("Date").empty());
  ASSERT_EQ(m.parts.size(), 2u);
  EXPECT_EQ(m.parts[0].contentType, "text/plain");
  // Each body line ends in CR LF, with no extra empty line.
  EXPECT_EQ(m.parts[0].body, "line one\r\nline two\r\n");
  EXPECT_EQ(m.parts[1].fileName, "report.csv");
  EXPECT_EQ(m.parts[1].body, bytes);
  // The missing attachment is left out with a warning; the password is nowhere in the log.
  EXPECT_NE(LogText().find("Attachment not found, the mail is sent without it: " + attachments_.file("gone.txt")),
            std::string::npos);
  EXPECT_EQ(LogText().find(kPassword), std::string::npos);
}

TEST_F(MailTest, HtmlBodyIsMultipartAlternative) {
  // Default options: this server asks for no login, matching the empty username and password
  // below.
  SmtpTestServer server;
  TrustServer(server);
  SendMailMessage("127.0.0.1", "", "", "shop@example.test", "", "a@example.test", "Html", {"<p>Hi</p>"}, true,
                  nullptr, false, server.port(), true);
  auto got = server.Messages();
  ASSERT_EQ(got.size(), 1u);
  // rfind with position 0 is a prefix check on the Content-Type value.
  EXPECT_EQ(got[0].Header("Content-Type").rfind("multipart/alternative;", 0), 0u) << got[0].Header("Content-Type");
  ASSERT_EQ(got[0].parts.size(), 1u);
  EXPECT_EQ(got[0].parts[0].contentType, "text/html");
  EXPECT_EQ(got[0].parts[0].body, "<p>Hi</p>\r\n");
  // With no display name, From holds the bare address.
  EXPECT_EQ(got[0].Header("From"), "shop@example.test");
}

TEST_F(MailTest, ImplicitTlsFromTheFirstByte) {
  SmtpTestServer server(Login(SmtpTestServer::Mode::ImplicitTls));
  TrustServer(server);
  TMailMessage message;
  message.FromAddress = "shop@example.test";
  message.Recipients = {"a@example.test"};
  message.Subject = "Implicit";
  message.Body = {"x"};
  // The fields are host, port, security mode, username and password.
  SendMail({"127.0.0.1", server.port(), TMailSecurity::ImplicitTls, "mailer", kPassword}, message);
  auto got = server.Messages();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_TRUE(got[0].tls);
  EXPECT_TRUE(got[0].authenticated);
}

TEST_F(MailTest, SecurityFollowsPortAndSettings) {
  // Port 465 gives implicit TLS. For 587, and for 25 with the second argument true, STARTTLS is
  // used. For 25 with false, the answer changes from StartTls to Plain once SMTPAllowPlainText is
  // set, and back to StartTls once SMTPForceTLS is set.
  EXPECT_EQ(MailSecurityFor(465, false), TMailSecurity::ImplicitTls);
  EXPECT_EQ(MailSecurityFor(587, false), TMailSecurity::StartTls);
  EXPECT_EQ(MailSecurityFor(25, true), TMailSecurity::StartTls);
  SMTPAllowPlainText = true;
  EXPECT_EQ(MailSecurityFor(25, false), TMailSecurity::Plain);
  EXPECT_EQ(MailSecurityFor(25, true), TMailSecurity::StartTls);
  SMTPForceTLS = true;
  EXPECT_EQ(MailSecurityFor(25, false), TMailSecurity::StartTls);
}

// A server that offers no STARTTLS gets nothing; plain SMTP only through the setting, logged.
TEST_F(MailTest, NoStartTlsOfferedMeansNoMailUnlessPlainTextIsAllowed) {
  SmtpTestServer::Options plain;
  plain.mode = SmtpTestServer::Mode::Plain;
  SmtpTestServer server(plain);
  try {
    // Send has no plain-text setting to rely on, so an EMailError is expected and nothing is
    // delivered.
    Send(server, "a@example.test");
    ADD_FAILURE() << "sent without TLS";
  } catch (const EMailError&) {
  }
  EXPECT_TRUE(server.Messages().empty());

  SMTPAllowPlainText = true;
  // Empty username and password, so no login is attempted on the plain server.
  SendMailMessage("127.0.0.1", "", "", "shop@example.test", "", "a@example.test", "Plain", {"x"}, false, nullptr,
                  false, server.port(), false);
  auto got = server.Messages();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_FALSE(got[0].tls);
  EXPECT_NE(LogText().find("is sent without TLS (setting SMTPAllowPlainText)"), std::string::npos);
}

TEST_F(MailTest, UntrustedCertificateIsRefused) {
  // TrustServer is not called, so the server's self-signed certificate fails verification; the
  // message is compared in lower case.
  SmtpTestServer server(Login());
  try {
    Send(server, "a@example.test");
    ADD_FAILURE() << "sent to an unverified server";
  } catch (const EMailError& e) {
    EXPECT_NE(LowerCase(e.Message()).find("certificate"), std::string::npos) << e.Message();
  }
  EXPECT_TRUE(server.Messages().empty());
}

TEST_F(MailTest, ServerRepliesAndConnectionFailuresCarryTheirCodes) {
  {
    SmtpTestServer server(Login());
    TrustServer(server);
    try {
      // A wrong password draws 535, which SMTPReplyErrorName turns into AUTHREJECTED.
      Send(server, "a@example.test", "x", nullptr, "wrong");
      ADD_FAILURE();
    } catch (const ESMTPReplyError& e) {
      EXPECT_EQ(e.ReplyCode, 535);
      EXPECT_EQ(SMTPReplyErrorName(e.ReplyCode), "AUTHREJECTED");
    }
    EXPECT_TRUE(server.Messages().empty());
  }
  {
    SmtpTestServer::Options o = Login();
    o.rejectRecipient = "nobody";
    SmtpTestServer server(o);
    TrustServer(server);
    try {
      // One refused recipient out of two fails the whole send with 550, and nothing is delivered.
      Send(server, "a@example.test, nobody@example.test");
      ADD_FAILURE() << "a mail with a refused recipient counted as sent";
    } catch (const ESMTPReplyError& e) {
      EXPECT_EQ(e.ReplyCode, 550);
      EXPECT_EQ(SMTPReplyErrorName(e.ReplyCode), "INVALIDADDRESS");
    }
    EXPECT_TRUE(server.Messages().empty());
  }
  // A free port picked for the test, with nothing listening, so connecting gives the code named
  // CONNECTIONREFUSED.
  const int closedPort = testing::PickFreePort();
  try {
    SendMailMessage("127.0.0.1", "", "", "s@example.test", "", "a@example.test", "x", {"x"}, false, nullptr, true,
                    closedPort, false);
    ADD_FAILURE();
  } catch (const ESocketError& e) {
    EXPECT_EQ(SocketErrorName(e.ErrorCode), "CONNECTIONREFUSED");
  }
}

TEST_F(MailTest, ConnectionDroppedDuringDataIsAFailureWithItsFrame) {
  SmtpTestServer::Options o = Login();
  o.dropDuringData = true;
  SmtpTestServer server(o);
  TrustServer(server);
  try {
    Send(server, "a@example.test", "Dropped");
    ADD_FAILURE() << "a mail the server never accepted counted as sent";
  } catch (const EQXException& e) {
    const std::string text = e.RawMessage();
    // rfind at position 0 checks that the raw message starts with this fixed text.
    EXPECT_EQ(text.rfind("Mail send failed, probably due to an invalid mail configuration.\r"
                         "The mail fu_nction returned the message, \"", 0),
              0u)
        << text;
    // The frame lists sender, recipient, subject and timeout on lines separated by a bare CR and
    // indented ten blanks. It ends with 354, the last reply, which the server gave before dropping
    // the connection during the data.
    EXPECT_NE(text.find("\r\r          From: Shop <shop@example.test>\r          To: a@example.test\r"
                        "          Subj: Dropped\r          Timeout: 60000          Transaction reply: 354"),
              std::string::npos)
        << text;
  }
  EXPECT_TRUE(server.Messages().empty());
}

TEST_F(MailTest, HeaderFieldsWithLineBreaksOrNulAreRefused) {
  SmtpTestServer server;
  TrustServer(server);
  // Each case puts a CR, an LF or a NUL into one field: subject, display name, recipient or
  // sender.
  struct Case {
    std::string from, name, to, subject;
  } cases[] = {
      {"shop@example.test", "Shop", "a@example.test", "Hi\r\nBcc: victim@example.test"},
      {"shop@example.test", "Shop\nX: 1", "a@example.test", "Hi"},
      {"shop@example.test", "Shop", "a@example.test\r\nRCPT TO:<victim@example.test>", "Hi"},
      {std::string("shop@example.test\0x", 19), "Shop", "a@example.test", "Hi"},
      {"shop@example.test", "Shop", "a@example.test", std::string("Hi\0there", 8)},
  };
  // Each call must throw EMailError before anything is delivered, as the empty message list
  // afterwards confirms.
  for (const auto& c : cases) {
    EXPECT_THROW(SendMailMessage("127.0.0.1", "", "", c.from, c.name, c.to, c.subject, {"x"}, false, nullptr, false,
                                 server.port(), false),
                 EMailError);
  }
  EXPECT_TRUE(server.Messages().empty());
}

TEST_F(MailTest, AttachmentsOnlyFromInsideTheAttachmentFolder) {
  SmtpTestServer server;
  TrustServer(server);
  std::ofstream(outside_.file("secret.txt")) << "secret";
  const std::string inside = AttachmentFile("ok.txt", "ok");
  // A link inside the folder pointing at the file outside it.
  ASSERT_EQ(symlink(outside_.file("secret.txt").c_str(), attachments_.file("link.txt").c_str()), 0);
  ASSERT_EQ(mkdir(attachments_.file("sub").c_str(), 0700), 0);
  // A way out through "..", wherever the temporary folders lie.
  const std::string climb =
      attachments_.file(std::filesystem::relative(outside_.file("secret.txt"), attachments_.path()).string());
  const std::vector<std::string> refused = {outside_.file("secret.txt"), climb, "/etc/passwd",
                                            attachments_.file("link.txt"), attachments_.file("sub")};
  for (const auto& path : refused) {
    // Every list also holds a valid file, yet one refused path fails the whole send, unlike a
    // missing file, which is only skipped with a warning.
    const std::vector<std::string> list = {inside, path};
    EXPECT_THROW(SendMailMessage("127.0.0.1", "", "", "s@example.test", "", "a@example.test", "x", {"x"}, false, &list,
                                 false, server.port(), false),
                 EMailError)
        << path;
  }
  // Without a folder every attachment is refused.
  SMTPAttachmentFolder.clear();
  const std::vector<std::string> list = {inside};
  EXPECT_THROW(SendMailMessage("127.0.0.1", "", "", "s@example.test", "", "a@example.test", "x", {"x"}, false, &list,
                               false, server.port(), false),
               EMailError);
  EXPECT_TRUE(server.Messages().empty());
  // A name relative to the folder is found in it.
  SMTPAttachmentFolder = attachments_.path();
  // A bare name is looked up in SMTPAttachmentFolder.
  const std::vector<std::string> relative = {"ok.txt"};
  SendMailMessage("127.0.0.1", "", "", "s@example.test", "", "a@example.test", "x", {"x"}, false, &relative, false,
                  server.port(), false);
  auto got = server.Messages();
  ASSERT_EQ(got.size(), 1u);
  ASSERT_EQ(got[0].parts.size(), 2u);
  EXPECT_EQ(got[0].parts[1].body, "ok");
}

TEST_F(MailTest, EmptyHostSendsNothingAndAPortBeyondRangeFailsFirst) {
  // An empty host returns without an exception.
  EXPECT_NO_THROW(SendMailMessage("", "u", "p", "s@example.test", "", "a@example.test", "x", {"x"}, false, nullptr,
                                  false, 587, false));
  // 70000 is above the largest TCP port, 65535, and gives ERangeError.
  EXPECT_THROW(SendMailMessage("127.0.0.1", "u", "p", "s@example.test", "", "a@example.test", "x", {"x"}, false,
                               nullptr, false, 70000, false),
               ERangeError);
  // A recipient text of only blanks and commas splits into no addresses and gives EMailError.
  EXPECT_THROW(SendMailMessage("127.0.0.1", "u", "p", "s@example.test", "", " , ", "x", {"x"}, false, nullptr, false,
                               587, false),
               EMailError);
}

TEST(MailNames, SocketAndReplyErrorNames) {
  // Known codes map to fixed names. Any other code gets UNKNOWNSOCKETERROR followed by the number,
  // so 10000 gives UNKNOWNSOCKETERROR10000 and -1 gives UNKNOWNSOCKETERROR-1.
  const std::pair<int, const char*> cases[] = {
      {10004, "SOCKETCLOSED"},     {10054, "CONNECTIONRESETBYPEER"}, {10060, "CONNECTIONTIMEDOUT"},
      {10061, "CONNECTIONREFUSED"}, {10101, "DISCONNECT"},            {11001, "HOSTNOTFOUND"},
      {11004, "VALIDNAMENODATARECORDOFREQUESTEDTYPE"},                 {10000, "UNKNOWNSOCKETERROR10000"},
      {-1, "UNKNOWNSOCKETERROR-1"},
  };
  for (const auto& [code, name] : cases) EXPECT_EQ(SocketErrorName(code), name) << code;
  EXPECT_EQ(SMTPReplyErrorName(535), "AUTHREJECTED");
  EXPECT_EQ(SMTPReplyErrorName(550), "INVALIDADDRESS");
  // 554 has no name of its own, so it falls back to UNKNOWNREPLYERROR.
  EXPECT_EQ(SMTPReplyErrorName(554), "UNKNOWNREPLYERROR");
}

TEST(MailText, RecipientsHeadersAndBase64) {
  // Addresses are trimmed and empty entries between or after commas are dropped.
  EXPECT_EQ(SplitRecipients("a@x, b@x"), (std::vector<std::string>{"a@x", "b@x"}));
  EXPECT_EQ(SplitRecipients("a@x,"), (std::vector<std::string>{"a@x"}));
  EXPECT_TRUE(SplitRecipients(" , ,").empty());
  // Pure ASCII stays as it is, while non-ASCII text becomes one UTF-8 Base64 encoded word.
  EXPECT_EQ(EncodeHeaderText("plain text"), "plain text");
  EXPECT_EQ(EncodeHeaderText("\xE9t\xE9"), "=?UTF-8?B?w6l0w6k=?=");
  // A long text is cut into several words, never inside a character.
  const std::string longText(60, '\xE9');
  const std::string encoded = EncodeHeaderText(longText);
  EXPECT_NE(encoded.find("?=\r\n =?UTF-8?B?"), std::string::npos);
  // Folds ("\r\n ") are replaced by '|' to split the words. substr then strips the 10-character
  // "=?UTF-8?B?" prefix and the 2-character "?=" suffix. An even byte count in every word shows
  // that no two-byte character was cut.
  for (const std::string& word : SplitString(ReplaceAll(encoded, "\r\n ", "|"), '|')) {
    const std::string bytes = DecodeBase64(word.substr(10, word.size() - 12));
    EXPECT_EQ(bytes.size() % 2, 0u) << word;
  }
  EXPECT_EQ(DecodeBase64("aGVsbG8="), "hello");
  // Line breaks inside Base64 text are skipped.
  EXPECT_EQ(DecodeBase64("aGVs\r\nbG8="), "hello");
  EXPECT_EQ(DecodeBase64(""), "");
  EXPECT_THROW(DecodeBase64("a*b="), EConvertError);
  // Seven characters without padding are not a whole Base64 group and are refused.
  EXPECT_THROW(DecodeBase64("aGVsbG8"), EConvertError);
  // 200 bytes encode over several lines and decode back unchanged.
  EXPECT_EQ(DecodeBase64(EncodeBase64Lines(std::string(200, '\x01'))), std::string(200, '\x01'));
}

// The program's texts are UTF-8; a legacy single-byte text is taken in the ANSI code page.
TEST(MailText, TextsAreUtf8AndLegacyBytesAreConvertedOnce) {
  const std::pair<std::string, std::string> cases[] = {
      {"plain", "plain"},
      {"f\xC3\xBCr 5 \xE2\x82\xAC", "f\xC3\xBCr 5 \xE2\x82\xAC"},       // UTF-8 stays as it is
      {"f\xFCr 5 \x80", "f\xC3\xBCr 5 \xE2\x82\xAC"},                     // Windows-1252
      {"\xC3", "\xC3\x83"},                                                 // a cut character
      {"\xC0\xAF", "\xC3\x80\xC2\xAF"},                                     // an overlong form
      {"\xED\xA0\x80", "\xC3\xAD\xC2\xA0\xE2\x82\xAC"},                    // a surrogate
      {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},                             // four bytes
  };
  // Valid UTF-8, including a four-byte character, is kept. Anything else is converted byte by
  // byte, so a lone "\xC3" becomes two bytes, and the overlong and surrogate forms are converted
  // rather than passed through.
  for (const auto& [text, expected] : cases) EXPECT_EQ(MailTextAsUtf8(text), expected) << text;
}

}  // namespace
}  // namespace norvo
