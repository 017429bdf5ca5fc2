#include "foundation/secret_mask.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace norvo {
namespace {

const std::string M(PasswordMask);

TEST(SecretMask, MasksThePasswordWhereItStandsAndNothingElse) {
  struct {
    std::string in;
    std::string out;
  } cases[] = {
      // the user part of a URL
      {"ftp://u:p@ftp.example.com/", "ftp://u:" + M + "@ftp.example.com/"},
      {"Connecting to ftp://u:p@ftp.example.com:21/ failed", "Connecting to ftp://u:" + M + "@ftp.example.com:21/ failed"},
      {"https://user:host@host/upload", "https://user:" + M + "@host/upload"},
      {"https://host:host@host.host/host", "https://host:" + M + "@host.host/host"},
      {"https://user:pa:ss@host/", "https://user:" + M + "@host/"},
      {"https://user:p%40ss@host", "https://user:" + M + "@host"},
      {"https://:pw@host/", "https://:" + M + "@host/"},
      {"http://u:p@[::1]:8/x", "http://u:" + M + "@[::1]:8/x"},
      {"smtp://u:p;AUTH=PLAIN@h", "smtp://u:" + M + "@h"},
      {"SFTP://Norvo:Pw@Host", "SFTP://Norvo:" + M + "@Host"},
      // URLs libcurl does not read: up to the last "@" of the line
      {"ftp://user:p@ss@host", "ftp://user:" + M + "@host"},
      {"https://user:pa/ss@host/upload", "https://user:" + M + "@host/upload"},
      {"https://user:pa?ss@host/upload", "https://user:" + M + "@host/upload"},
      {"https://user:pa#ss@host/upload", "https://user:" + M + "@host/upload"},
      {"https://user:pa ss@host/upload", "https://user:" + M + "@host/upload"},
      {"https://user:12/ss@host/upload", "https://user:" + M + "@host/upload"},  // not the port 12
      // two URLs, each on its own
      {"http://a:x@h:8080/in, then http://h/other", "http://a:" + M + "@h:8080/in, then http://h/other"},
      {"ftp://a:1@h/\nftp://b:2@h/", "ftp://a:" + M + "@h/\nftp://b:" + M + "@h/"},
      // no password: the text stands as it is
      {"https://user:@host/", "https://user:@host/"},
      {"https://user@host/", "https://user@host/"},
      {"https://host/path?a=b:c@d", "https://host/path?a=b:c@d"},
      {"https://host:8443/upload?to=a", "https://host:8443/upload?to=a"},
      {"Connecting to ftp://127.0.0.1:2121/ failed (server: 530 Login incorrect.)",
       "Connecting to ftp://127.0.0.1:2121/ failed (server: 530 Login incorrect.)"},
      {"ftp.example.com", "ftp.example.com"},
      {"mail to support@example.com: the password was refused", "mail to support@example.com: the password was refused"},
      {"", ""},
      // connection strings
      {"Provider=OraOLEDB.Oracle;Data Source=(X=1);;User Id=custom;Password=k48m2q;",
       "Provider=OraOLEDB.Oracle;Data Source=(X=1);;User Id=custom;Password=" + M + ";"},
      {"DRIVER={X};UID=u;PWD={a;b}}c};DBQ=y", "DRIVER={X};UID=u;PWD=" + M + ";DBQ=y"},
      {"pwd=p", "pwd=" + M},
      {"Cannot connect: DRIVER=x;PWD = p;UID=p", "Cannot connect: DRIVER=x;PWD = " + M + ";UID=p"},
      {"Password=;User Id=p", "Password=;User Id=p"},
      {"Passwords=3;xpwd=4", "Passwords=3;xpwd=4"},
      // the configuration's password attribute
      {"<feed ftphost=\"p\" ftpusername=\"p\" ftppassword=\"p\"/>",
       "<feed ftphost=\"p\" ftpusername=\"p\" ftppassword=\"" + M + "\"/>"},
      {"<feed ftppassword='a\"b'/>", "<feed ftppassword='" + M + "'/>"},
      {"<feed ftppassword=\"\"/>", "<feed ftppassword=\"\"/>"},
  };
  for (const auto& c : cases) EXPECT_EQ(MaskSecrets(c.in), c.out) << c.in;
}

TEST(SecretMask, TheMaskDoesNotShowTheLength) {
  for (const std::string password : {"p", "pw", "@", ":", "/", "?", "#", "p@:/?#ss", "a much longer password!"}) {
    EXPECT_EQ(MaskSecrets("https://user:" + password + "@host/upload"), "https://user:" + M + "@host/upload") << password;
    EXPECT_EQ(MaskSecrets("UID=u;PWD=" + password + ";DBQ=x"), "UID=u;PWD=" + M + ";DBQ=x") << password;
    EXPECT_EQ(MaskPassword(password), M) << password;
    EXPECT_EQ(MaskSecrets("Password: " + password), "Password: " + M) << password;
    EXPECT_EQ(MaskSecrets("PASS " + password + "\r\n230 ok"), "PASS " + M + "\r\n230 ok") << password;
  }
  EXPECT_EQ(MaskPassword(""), "");
}

TEST(SecretMask, LabelsLoginCommandsAndAuthorizationHeadersLoseTheirPasswords) {
  struct {
    std::string in;
    std::string out;
  } cases[] = {
      // a password label standing as one
      {"Password: k48m2q", "Password: " + M},
      {"user: norvo\n  password: k48m2q\nhost: h", "user: norvo\n  password: " + M + "\nhost: h"},
      {"{\"user\":\"u\",\"password\":\"k4 8\"}", "{\"user\":\"u\",\"password\":\"" + M + "\"}"},
      {"{'ftpPassword': 'k'}", "{'ftpPassword': '" + M + "'}"},
      {"{\"password\": 1234, \"user\": \"u\"}", "{\"password\": " + M + ", \"user\": \"u\"}"},
      {"user=u&password=k&x=1", "user=u&password=" + M},
      // the FTP login command
      {"PASS k48m2q", "PASS " + M},
      {"USER norvo\r\nPASS k 4\r\n230 Login successful.", "USER norvo\r\nPASS " + M + "\r\n230 Login successful."},
      {"500 'PASS k': command not understood.", "500 'PASS " + M + "': command not understood."},
      // the credentials of an Authorization header
      {"Authorization: Basic bm9ydm86aw==\r\nHost: h", "Authorization: Basic " + M + "\r\nHost: h"},
      {"proxy-authorization:Bearer abc", "proxy-authorization:Bearer " + M},
  };
  for (const auto& c : cases) EXPECT_EQ(MaskSecrets(c.in), c.out) << c.in;
}

// A transport's text carries no password where a password stands in it: it stays as it was written,
// whatever letters the password of the connection has.
TEST(SecretMask, ATransportsTextStaysAsWritten) {
  for (const std::string text : {
           "Connecting to ftp://127.0.0.1:2121/ failed: Failed to connect to 127.0.0.1 port 2121 after 0 ms: "
           "Couldn't connect to server",
           "Couldn't connect",
           "530 Authentication failed.",
           "401: p is not the password",
           "Wrong password: try again",
           "the password was refused; PASSWORD expired",
           "Authentication failed for user norvo: Authentication failed (username/password)",
           "BYPASS it",
           "Upload stopped at ftp://ftp.example.com/",
       }) {
    EXPECT_EQ(MaskSecrets(text), text);
  }
}

// A partner that repeats a password configured for it: the password is masked where the text
// repeats it; a short one only where it stands as a word, so the rest of the text reads as written
// and the mask does not spell out which characters the password has.
TEST(SecretMask, APartnersTextLosesTheConfiguredPasswordsItRepeats) {
  struct {
    std::string in;
    std::vector<std::string> passwords;
    std::string out;
  } cases[] = {
      {"login failed: pw=secret&user=norvo", {"secret"}, "login failed: pw=" + M + "&user=norvo"},
      {"<p>secret</p> \"secret\" secret. (secret)", {"secret"}, "<p>" + M + "</p> \"" + M + "\" " + M + ". (" + M + ")"},
      {"secretary secrets secret_x xsecret 1.secret", {"secret"}, "secretary secrets secret_x xsecret 1.secret"},
      // eight characters and more: wherever it stands
      {"tokenS3cr3t-Pw99end", {"S3cr3t-Pw99"}, "token" + M + "end"},
      // one character: its words only, never the letters and numbers of other words
      {"HTTP/1.1 500 at 127.0.0.1 for 1: code 21, 1.", {"1"}, "HTTP/1.1 500 at 127.0.0.1 for " + M + ": code 21, " + M + "."},
      {"a bad answer", {"a"}, M + " bad answer"},
      // a password that begins or ends with a sign is masked beside any word
      {"user=x&pw=p@ss!&y", {"p@ss!"}, "user=x&pw=" + M + "&y"},
      {"x#1y", {"#1"}, "x#1y"},
      {"x #1 y", {"#1"}, "x " + M + " y"},
      // several passwords, one inside another, and a password that is empty
      {"ab abc", {"ab", "abc", ""}, M + " " + M},
      {"p\xC3\xA4ss \xC3\xA4", {"\xC3\xA4"}, "p\xC3\xA4ss " + M},
      {"nothing to hide", {}, "nothing to hide"},
  };
  for (const auto& c : cases) EXPECT_EQ(MaskPasswords(c.in, c.passwords), c.out) << c.in;
}

}  // namespace
}  // namespace norvo
