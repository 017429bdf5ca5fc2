#pragma once
// The framework's e-mail sender over libcurl's SMTP, and the answer texts of its failures.
//
// Mail goes over TLS with the server's certificate and host name verified (the project's TLS
// policy, foundation/tls_policy.h): TLS from the first byte on port 465, STARTTLS on any other
// port, and no fall-back to plain text when the server offers no STARTTLS. Plain SMTP is used only
// when the setting SMTPAllowPlainText is set and TLS is not asked for (logged as a warning).
// Header fields (addresses, names, subject) holding CR, LF or NUL are refused; other non-ASCII
// header text is sent as encoded words. Attachments are read by us, only from
// SMTPAttachmentFolder (see foundation/folder_files.h); a missing file is left out with a warning, a
// file outside the folder (or any file while no folder is set) refuses the whole mail. Connecting
// is limited to 15 s and a transfer that moves no byte for 60 s ends. The password is never logged.
#include <string>
#include <vector>

#include "foundation/exception.h"
#include "mail/mail_message.h"

namespace norvo {

// A failure of the connection itself; ErrorCode in the socket numbering of SocketErrorName.
class ESocketError : public Exception {
 public:
  ESocketError(int AErrorCode, std::string AMessage) : Exception(std::move(AMessage)), ErrorCode(AErrorCode) {}
  std::string ClassName() const override { return "ESocketError"; }
  int ErrorCode;
};

// The server refused a step with an error reply (4xx or 5xx).
class ESMTPReplyError : public Exception {
 public:
  ESMTPReplyError(int AReplyCode, std::string AMessage) : Exception(std::move(AMessage)), ReplyCode(AReplyCode) {}
  std::string ClassName() const override { return "ESMTPReplyError"; }
  int ReplyCode;
};

// A mail refused before anything is sent (a header field with CR, LF or NUL, no recipient, an
// attachment outside its folder), or a connection that could not be secured (TLS negotiation, no
// STARTTLS offered, an untrusted certificate).
class EMailError : public Exception {
 public:
  using Exception::Exception;
  std::string ClassName() const override { return "EMailError"; }
};

enum class TMailSecurity { StartTls, ImplicitTls, Plain };

// How a mail to APort goes: TLS from the first byte on 465, else STARTTLS; Plain only when TLS is
// not asked for (AUseTLS, SMTPForceTLS) and SMTPAllowPlainText is set.
TMailSecurity MailSecurityFor(int APort, bool AUseTLS);

struct TMailServer {
  std::string Host;
  int Port = 587;
  TMailSecurity Security = TMailSecurity::StartTls;
  std::string Username;  // empty: no login
  std::string Password;
};

// Sends a prepared message to the server; header fields are checked here. Raises as
// SendMailMessage does.
void SendMail(const TMailServer& AServer, const TMailMessage& AMessage);

// Sends one mail. An empty AHost returns at once. AToAddresses is cut at commas, each recipient
// trimmed, empty ones skipped. AIsHTML: the body is HTML (multipart/alternative). AAttachments
// (may be nullptr): paths inside SMTPAttachmentFolder. APort outside 0..65535 raises ERangeError
// before anything else. AUseTLS (or SMTPForceTLS) asks for TLS; without SMTPAllowPlainText TLS
// is used anyway.
//
// Failures: an error reply raises ESMTPReplyError with the server's first refusal (its code and
// all lines of that reply, never the answer to the QUIT that follows it); a connection failure before the message is
// under way raises ESocketError; a failure once the message is under way raises EQXException
// with the sender, recipients, subject, time-out and last reply in its text. A mail the server
// has not accepted always raises: AQuiet ignores nothing of that (libcurl reports nothing after
// the server has accepted the message, which is all the quiet mode could ignore).
void SendMailMessage(const std::string& AHost, const std::string& AUsername, const std::string& APassword,
                     const std::string& AFromAddress, const std::string& AFromName, const std::string& AToAddresses,
                     const std::string& ASubject, const std::vector<std::string>& ABody, bool AIsHTML,
                     const std::vector<std::string>* AAttachments, bool AQuiet, int APort, bool AUseTLS);

// "CONNECTIONREFUSED" for 10061...; "UNKNOWNSOCKETERROR" + the code for any code not in the table.
std::string SocketErrorName(int AErrorCode);
// 535 "AUTHREJECTED", 550 "INVALIDADDRESS", any other "UNKNOWNREPLYERROR".
std::string SMTPReplyErrorName(int AReplyCode);

}  // namespace norvo
