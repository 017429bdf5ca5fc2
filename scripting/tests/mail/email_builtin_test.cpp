/*
 * Runs the script built-in EMAIL( end to end. Each test sets the SMTP globals and registry
 * settings, runs a one-line script that stores the call's answer in R, and checks both R and what
 * the local SMTP test server received. SetUp points NORVO_REGISTRY_ROOT at a temporary folder,
 * starts a log capture and resets the mail configuration; TearDown undoes all three, so settings
 * do not carry from one test to the next. The answers are status names such as SUCCESS, NOHOST or
 * AUTHREJECTED, and the captured log is searched to confirm the password never appears in it.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "common/quilbo_script_language_common.h"
#include "foundation/registry.h"
#include "foundation/tls_policy.h"
#include "mail/quilbo_config.h"
#include "testsupport/log_capture.h"
#include "testsupport/server_process.h"
#include "testsupport/smtp_test_server.h"
#include "testsupport/temp_dir.h"

namespace norvo {
namespace {

using testing::SmtpTestServer;

const std::string kPassword = "Sc3ret-Mail-Pw";

// EMAIL( as a script calls it, against the real test server.
class EmailBuiltin : public ::testing::Test {
 protected:
  void SetUp() override {
    // Sets the registry root to this test's temporary folder, overwriting any value already there,
    // before the configuration is reset.
    setenv("NORVO_REGISTRY_ROOT", registry_.path().c_str(), 1);
    // Kept in an optional so the capture can start here and end in TearDown before the environment
    // variable is removed.
    log_.emplace("EmailBuiltin");
    ResetQuilboConfig();
  }
  void TearDown() override {
    ResetQuilboConfig();
    log_.reset();
    unsetenv("NORVO_REGISTRY_ROOT");
  }

  // The settings of an account on the server (its certificate trusted for its port).
  void UseServer(const SmtpTestServer& server) {
    // The value has the form host:port, and only this server's own port is listed.
    ASSERT_TRUE(RegistryWriteString(SettingsKey, TLSNoVerifySetting, "127.0.0.1:" + std::to_string(server.port())));
    SMTPHost = "127.0.0.1";
    SMTPPort = server.port();
    SMTPUsername = "mailer";
    SMTPPassword = kPassword;
    SMTPFromAddress = "shop@example.test";
    SMTPFromName = "The Shop";
  }

  // Runs "SET R = <call>" and answers R.
  std::string Run(const std::string& call) {
    // A new interpreter for each call, kept in p_ so a test can read the last run's ErrorMessage
    // afterwards.
    p_ = std::make_unique<TQuilboScriptLanguageCommon>();
    p_->SetScript("SET R = " + call + "\r\n");
    p_->OpenScript();
    p_->Execute(true);
    // When the line fails, R is never assigned and this answers an empty string; the Base64 test
    // relies on that.
    return p_->ScriptVars().Value("R");
  }

  testing::TempDir registry_;
  testing::TempDir attachments_;
  std::optional<testing::LogCapture> log_;
  std::unique_ptr<TQuilboScriptLanguageCommon> p_;
};

// UseServer sets the same user and kPassword, so login succeeds unless a test overrides
// SMTPPassword.
SmtpTestServer::Options Login() {
  SmtpTestServer::Options o;
  o.user = "mailer";
  o.password = kPassword;
  return o;
}

// Each step fills one more setting and the answer moves to the next missing one, so the checks run
// host, username, password, then recipient. The key's case does not matter, and an empty TOADDR
// value counts as no recipient.
TEST_F(EmailBuiltin, MissingSettingsOrRecipientSendNothing) {
  EXPECT_EQ(Run("EMAIL('toaddr=someone@example.test')"), "NOHOST");
  SMTPHost = "127.0.0.1";
  EXPECT_EQ(Run("EMAIL('toaddr=someone@example.test')"), "NOUSERNAME");
  SMTPUsername = "mailer";
  EXPECT_EQ(Run("EMAIL('toaddr=someone@example.test')"), "NOPASSWORD");
  SMTPPassword = kPassword;
  EXPECT_EQ(Run("EMAIL('subject=Hi')"), "NOTOADDR");
  EXPECT_EQ(Run("EMAIL('TOADDR=')"), "NOTOADDR");
  // These are answers placed in R, not script errors, so ErrorMessage stays empty.
  EXPECT_EQ(p_->ErrorMessage, "");
}

TEST_F(EmailBuiltin, SendsWithDefaultsDecodedBodyAndAttachmentAndKeepsThePasswordOutOfTheLog) {
  SmtpTestServer server(Login());
  UseServer(server);
  SMTPAttachmentFolder = attachments_.path();
  // The temporary ofstream closes at the end of the statement, so the file is complete before
  // EMAIL( reads it.
  std::ofstream(attachments_.file("note.txt")) << "attached";
  // "one\r\ntwo" and the attachment's name, in Base64.
  EXPECT_EQ(Run("EMAIL('TOADDR=a@example.test, b@example.test', 'Subject=Daily', 'uubody=b25lDQp0d28=', "
                "'uuattachment=bm90ZS50eHQ=')"),
            "SUCCESS")
      << p_->ErrorMessage;
  auto got = server.Messages();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].mailFrom, "shop@example.test");
  EXPECT_EQ(got[0].Header("From"), "The Shop <shop@example.test>");
  EXPECT_EQ(got[0].recipients, (std::vector<std::string>{"a@example.test", "b@example.test"}));
  EXPECT_EQ(got[0].Header("Subject"), "Daily");
  ASSERT_EQ(got[0].parts.size(), 2u);
  EXPECT_EQ(got[0].parts[0].body, "one\r\ntwo\r\n\r\n");  // the body's lines and an empty one
  EXPECT_EQ(got[0].parts[1].fileName, "note.txt");
  EXPECT_EQ(got[0].parts[1].body, "attached");
  // The log lists each variable indented by six blanks. The password is masked, and tmpBody shows
  // a length: 8 for "one", CR LF and "two" (3 + 2 + 3).
  const std::string log = log_->Text();
  EXPECT_EQ(log.find(kPassword), std::string::npos);
  EXPECT_NE(log.find("      SMTPPassword: ********"), std::string::npos);
  EXPECT_NE(log.find("      tmpToAddr: a@example.test, b@example.test"), std::string::npos);
  EXPECT_NE(log.find("      tmpBody: 8 characters"), std::string::npos);

  // A sender given by the script wins over the defaults; the plain body is taken as it is.
  EXPECT_EQ(Run("EMAIL('toaddr=c@example.test', 'fromaddr=me@example.test', 'fromname=Me', 'body=hello')"),
            "SUCCESS");
  got = server.Messages();
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[1].Header("From"), "Me <me@example.test>");
  EXPECT_EQ(got[1].parts[0].body, "hello\r\n\r\n");
}

// Never SUCCESS for a mail the server did not accept; each failure answers its own text.
TEST_F(EmailBuiltin, FailuresAnswerTheirNames) {
  {
    // Each block's server ends at its closing brace, so every case starts against a fresh server;
    // only the SMTP globals carry over.
    SmtpTestServer server(Login());
    UseServer(server);
    SMTPPassword = "wrong";
    EXPECT_EQ(Run("EMAIL('toaddr=a@example.test')"), "AUTHREJECTED");
  }
  {
    SmtpTestServer::Options o = Login();
    // The server refuses the recipient named nobody, and one refused recipient out of two fails
    // the whole mail.
    o.rejectRecipient = "nobody";
    SmtpTestServer server(o);
    UseServer(server);
    EXPECT_EQ(Run("EMAIL('toaddr=a@example.test,nobody@example.test')"), "INVALIDADDRESS");
    EXPECT_TRUE(server.Messages().empty());
  }
  {
    SmtpTestServer::Options o = Login();
    o.dropDuringData = true;
    SmtpTestServer server(o);
    UseServer(server);
    EXPECT_EQ(Run("EMAIL('toaddr=a@example.test')"), "EMAILSENDFAILED");
    EXPECT_TRUE(server.Messages().empty());
  }
  {
    SmtpTestServer server(Login());  // its certificate is not trusted
    // UseServer is not called here, so no TLSNoVerifySetting entry exists for this port and the
    // certificate check fails.
    SMTPHost = "127.0.0.1";
    SMTPPort = server.port();
    SMTPUsername = "mailer";
    SMTPPassword = kPassword;
    EXPECT_EQ(Run("EMAIL('toaddr=a@example.test')"), "EMAILSENDFAILED");
    EXPECT_TRUE(server.Messages().empty());
  }
  // Host, user and password from the last block remain; on a free port nothing is listening.
  SMTPPort = testing::PickFreePort();
  EXPECT_EQ(Run("EMAIL('toaddr=a@example.test')"), "CONNECTIONREFUSED");
  // No SMTPAttachmentFolder is set in this test, so the attachment is refused before any
  // connection is tried. That is why the answer is EMAILSENDFAILED and not CONNECTIONREFUSED as on
  // the line above.
  EXPECT_EQ(Run("EMAIL('toaddr=a@example.test', 'uuattachment=L2V0Yy9wYXNzd2Q=')"), "EMAILSENDFAILED");  // /etc/passwd
  EXPECT_EQ(log_->Text().find(kPassword), std::string::npos);
  EXPECT_NE(log_->Text().find(".Process_Email while sending email: "), std::string::npos);
}

TEST_F(EmailBuiltin, UndecodableBase64IsALineErrorAndSendsNothing) {
  SmtpTestServer server(Login());
  UseServer(server);
  EXPECT_EQ(Run("EMAIL('toaddr=a@example.test', 'uubody=***')"), "");  // R was never set
  // '***' is not Base64, so the line fails with a script error instead of an answer, and no mail
  // reaches the server.
  EXPECT_NE(p_->ErrorMessage.find("Invalid Base64 text"), std::string::npos) << p_->ErrorMessage;
  EXPECT_TRUE(server.Messages().empty());
}

}  // namespace
}  // namespace norvo
