/*
 * Sends one mail through libcurl's SMTP. SendMailMessage checks the port, builds a TMailMessage
 * from its arguments and reads the attachments from SMTPAttachmentFolder. SendMail then checks the
 * header fields, configures a curl handle and runs the transfer. A debug callback fills a
 * TConversation with the server's reply lines and records whether MAIL FROM went out. After a
 * failed transfer, that state picks the exception: a refusal gives ESMTPReplyError, a failure
 * before MAIL FROM gives ESocketError or EMailError, and a later failure gives EQXException.
 */
#include "mail/qx_net.h"

#include <cerrno>
#include <sstream>

#include "foundation/curl_support.h"
#include "foundation/endpoint_address.h"
#include "foundation/folder_files.h"
#include "foundation/log_routines.h"
#include "foundation/string_utils.h"
#include "foundation/tls_policy.h"
#include "mail/mail_message.h"
#include "mail/quilbo_config.h"

namespace norvo {

namespace {

// Passed as the area to LogWarn and to ApplyTlsPolicy.
constexpr const char* kArea = "SendMailMessage";

// What the transfer saw of the conversation (never the client's lines: they carry the login).
struct TConversation {
  // Each non-empty line from the server overwrites it, so after a failure it holds the line read
  // last.
  std::string LastReply;     // the last reply line of the server
  // Before this is set, a failure raises ESocketError or EMailError rather than EQXException.
  bool MessageUnderway = false;  // MAIL FROM has been sent
  // The server's first refusal (a 4xx or 5xx reply, all its lines): what the server said no to,
  // not the goodbye to the QUIT that follows it.
  int RefusalCode = 0;
  // The refusal's lines, joined by LF in the order they were received.
  std::string RefusalText;
  // Set when the refusal's last line arrives. Later replies, such as the answer to QUIT, then
  // change nothing.
  bool RefusalComplete = false;
};

// The reply code of a reply line ("550-..." or "550 ..."), 0 when it has none.
int ReplyCodeOf(const std::string& line) {
  if (line.size() < 3) return 0;
  for (int i = 0; i < 3; ++i)
    if (line[i] < '0' || line[i] > '9') return 0;
  // The fourth character must be a blank or '-', so "5501" gives 0 and a bare "550" gives 550.
  if (line.size() > 3 && line[3] != ' ' && line[3] != '-') return 0;
  return std::stoi(line.substr(0, 3));
}

// libcurl's debug callback. It sees server lines as CURLINFO_HEADER_IN and client lines as
// CURLINFO_HEADER_OUT, and it always returns 0.
int WatchConversation(CURL*, curl_infotype type, char* data, size_t size, void* userdata) {
  auto* c = static_cast<TConversation*>(userdata);
  if (type == CURLINFO_HEADER_IN) {
    std::string line(data, size);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    if (!line.empty()) c->LastReply = line;
    const int code = ReplyCodeOf(line);
    // Only a 4xx or 5xx reply starts a refusal, and only lines with the same code extend it. For
    // example, "550-No such user" followed by "550 Rejected" gives 550 with both lines, and a
    // "421" after that is ignored.
    if (!c->RefusalComplete && code >= 400 && (c->RefusalCode == 0 || c->RefusalCode == code)) {
      c->RefusalCode = code;
      c->RefusalText += (c->RefusalText.empty() ? "" : "\n") + line;
      // A line holding only the code, or one without '-' after the code, ends the reply.
      c->RefusalComplete = line.size() <= 3 || line[3] != '-';
    }
  } else if (type == CURLINFO_HEADER_OUT && size >= 9 && std::string(data, 9) == "MAIL FROM") {
    // Only the command name is compared, and nothing from the client's lines is stored.
    c->MessageUnderway = true;
  }
  return 0;
}

// The socket error code of a failed connection, from the system's error or libcurl's code.
int SocketErrorCode(CURLcode code, long osErrno) {
  // The system's errno is tried first and mapped into SocketErrorName's numbering: ECONNREFUSED
  // gives 10061, which it names CONNECTIONREFUSED.
  switch (osErrno) {
    case ECONNREFUSED: return 10061;
    case ETIMEDOUT: return 10060;
    case ENETUNREACH: return 10051;
    case EHOSTUNREACH: return 10065;
    case ECONNRESET: return 10054;
    case ECONNABORTED: return 10053;
    case ENETDOWN: return 10050;
    case EHOSTDOWN: return 10064;
    case EADDRNOTAVAIL: return 10049;
    case EPIPE: return 10058;
    default: break;
  }
  // Without a known errno, the libcurl code decides; any code not listed gives 10054,
  // CONNECTIONRESETBYPEER.
  switch (code) {
    case CURLE_COULDNT_RESOLVE_HOST: return 11001;
    case CURLE_COULDNT_CONNECT: return 10061;
    case CURLE_OPERATION_TIMEDOUT:
    case CURLE_ABORTED_BY_CALLBACK: return 10060;
    default: return 10054;
  }
}

// Only these results, seen before MAIL FROM, become ESocketError.
bool IsConnectionFailure(CURLcode code) {
  switch (code) {
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_CONNECT:
    case CURLE_OPERATION_TIMEDOUT:
    case CURLE_ABORTED_BY_CALLBACK:
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_GOT_NOTHING: return true;
    default: return false;
  }
}

// Throws EMailError naming the field, so the value never reaches a header line.
void RefuseLineBreaks(const std::string& AField, const std::string& AValue) {
  if (HasLineBreakOrNul(AValue)) throw EMailError("Mail refused: the " + AField + " holds a line break or NUL");
}

}  // namespace

TMailSecurity MailSecurityFor(int APort, bool AUseTLS) {
  // For example, port 25 with AUseTLS false and both settings false gives StartTls.
  if (!AUseTLS && !SMTPForceTLS && SMTPAllowPlainText) return TMailSecurity::Plain;
  return APort == 465 ? TMailSecurity::ImplicitTls : TMailSecurity::StartTls;
}

void SendMail(const TMailServer& AServer, const TMailMessage& AMessage) {
  // Every field is checked before the handle is even created, so a refused mail opens no
  // connection.
  RefuseLineBreaks("host", AServer.Host);
  RefuseLineBreaks("user name", AServer.Username);
  RefuseLineBreaks("sender address", AMessage.FromAddress);
  RefuseLineBreaks("sender name", AMessage.FromName);
  RefuseLineBreaks("subject", AMessage.Subject);
  for (const auto& r : AMessage.Recipients) RefuseLineBreaks("recipient list", r);
  if (AMessage.Recipients.empty()) throw EMailError("Mail refused: no recipient");

  // Only ImplicitTls uses the smtps scheme; StartTls and Plain both start as smtp.
  const bool implicitTls = AServer.Security == TMailSecurity::ImplicitTls;
  const std::string url = std::string(implicitTls ? "smtps://" : "smtp://") + HostForUrl(AServer.Host) + ":" +
                          std::to_string(AServer.Port);
  // The warning is written before the transfer, whatever its outcome.
  if (AServer.Security == TMailSecurity::Plain)
    LogWarn(0, "Mail to " + AServer.Host + ":" + std::to_string(AServer.Port) +
                   " is sent without TLS (setting SMTPAllowPlainText)", kArea);

  curl_support::EnsureInitialized();
  curl_support::EasyHandle curl(curl_easy_init());
  if (!curl) throw EMailError("libcurl could not create a handle");
  CURL* c = curl.get();
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "smtp,smtps");
  // With StartTls, CURLUSESSL_ALL makes the transfer fail when the server offers no STARTTLS. The
  // TLS policy is applied to both TLS modes and never to Plain.
  if (AServer.Security != TMailSecurity::Plain) {
    // No fall-back: a server that offers no STARTTLS gets no mail.
    if (!implicitTls) curl_easy_setopt(c, CURLOPT_USE_SSL, static_cast<long>(CURLUSESSL_ALL));
    ApplyTlsPolicy(c, url, kArea);
  }
  // With an empty user name no login is sent, and the password is not set either.
  if (!AServer.Username.empty()) {
    curl_easy_setopt(c, CURLOPT_USERNAME, AServer.Username.c_str());
    curl_easy_setopt(c, CURLOPT_PASSWORD, AServer.Password.c_str());
  }
  // The envelope addresses go in angle brackets; BuildMailText writes the From header separately.
  const std::string mailFrom = "<" + AMessage.FromAddress + ">";
  curl_easy_setopt(c, CURLOPT_MAIL_FROM, mailFrom.c_str());
  curl_support::Slist recipients;
  for (const auto& r : AMessage.Recipients) curl_support::Append(recipients, "<" + r + ">");
  curl_easy_setopt(c, CURLOPT_MAIL_RCPT, recipients.get());

  // The whole message is built in memory. The stream has to stay alive through curl_easy_perform
  // because the read callback reads from it.
  std::istringstream text(BuildMailText(AMessage, MailDateNow()));
  curl_easy_setopt(c, CURLOPT_UPLOAD, 1L);
  curl_easy_setopt(c, CURLOPT_READFUNCTION, &curl_support::ReadFromStream);
  curl_easy_setopt(c, CURLOPT_READDATA, static_cast<std::istream*>(&text));
  // The exact size is taken from what remains in the stream.
  curl_easy_setopt(c, CURLOPT_INFILESIZE_LARGE, curl_support::RemainingBytes(text));
  // Kept in a local so the EQXException text quotes the same limit.
  const long idleLimitMs = curl_support::kReadTimeoutMs;  // the client's read time-out
  // After a failure, the watch's expired flag tells an idle time-out apart from other errors.
  curl_support::IdleWatch watch(idleLimitMs);
  curl_support::ApplyTimeouts(c, curl_support::kConnectTimeoutMs, watch);
  TConversation conversation;
  curl_easy_setopt(c, CURLOPT_DEBUGFUNCTION, &WatchConversation);
  curl_easy_setopt(c, CURLOPT_DEBUGDATA, &conversation);
  // libcurl calls the debug function only in verbose mode, so TConversation depends on this
  // option.
  curl_easy_setopt(c, CURLOPT_VERBOSE, 1L);
  char errorText[CURL_ERROR_SIZE] = {};
  // libcurl writes the failure detail here, so the buffer must outlive curl_easy_perform.
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errorText);

  const CURLcode result = curl_easy_perform(c);
  if (result == CURLE_OK) return;

  long reply = 0, osErrno = 0;
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &reply);
  curl_easy_getinfo(c, CURLINFO_OS_ERRNO, &osErrno);
  // The message is picked in order: the watch's message if it expired, else libcurl's detail, else
  // the generic text for the result code.
  const std::string failure =
      watch.expired ? watch.Message() : errorText[0] ? std::string(errorText) : std::string(curl_easy_strerror(result));
  // The first recorded refusal wins over the last response code, so a rejected RCPT is reported
  // rather than whatever followed it.
  if (conversation.RefusalCode != 0) throw ESMTPReplyError(conversation.RefusalCode, conversation.RefusalText);
  // With no refusal recorded, a response code of 400 or more still raises ESMTPReplyError,
  // carrying the last line the server sent.
  if (reply >= 400) throw ESMTPReplyError(static_cast<int>(reply), conversation.LastReply);
  // Before MAIL FROM, a connection failure raises ESocketError and anything else, such as a TLS
  // failure, raises EMailError.
  if (!conversation.MessageUnderway) {
    if (IsConnectionFailure(result)) throw ESocketError(SocketErrorCode(result, osErrno), failure);
    throw EMailError(failure);
  }
  std::string to;
  for (const auto& r : AMessage.Recipients) to += (to.empty() ? "" : ",") + r;
  // Lines in this text are separated by CR alone, and the password is never part of it.
  throw EQXException(
      "Mail send failed, probably due to an invalid mail configuration.\rThe mail fu_nction returned the message, \"" +
      failure + ".\"\r\r" + "          From: " + AMessage.FromName + " <" + AMessage.FromAddress + ">\r" +
      "          To: " + to + "\r" + "          Subj: " + AMessage.Subject + "\r" + "          Timeout: " +
      std::to_string(idleLimitMs) + (idleLimitMs == 0 ? "(disabled)" : "") + "          Transaction reply: " +
      (reply == 0 || conversation.LastReply.empty() ? std::string("(none)") : conversation.LastReply));
}

void SendMailMessage(const std::string& AHost, const std::string& AUsername, const std::string& APassword,
                     const std::string& AFromAddress, const std::string& AFromName, const std::string& AToAddresses,
                     const std::string& ASubject, const std::vector<std::string>& ABody, bool AIsHTML,
                     const std::vector<std::string>* AAttachments, bool /*AQuiet*/, int APort, bool AUseTLS) {
  // An empty host returns before even the port check.
  if (AHost.empty()) return;
  if (APort < 0 || APort > 65535) throw ERangeError("Range check error: port " + std::to_string(APort));
  TMailMessage message;
  message.FromAddress = AFromAddress;
  message.FromName = AFromName;
  message.Recipients = SplitRecipients(AToAddresses);
  message.Subject = ASubject;
  message.Body = ABody;
  message.IsHTML = AIsHTML;
  // Checked before any attachment is read, so a bad list reads no file.
  RefuseLineBreaks("recipient list", AToAddresses);
  if (AAttachments) {
    for (const std::string& path : *AAttachments) {
      TMailAttachment attachment;
      // A missing file is skipped with a warning, while a path outside the folder or a file that
      // is not regular refuses the whole mail.
      switch (ReadFileInsideFolder(SMTPAttachmentFolder, path, attachment.Content)) {
        case TFolderFileStatus::Read: break;
        case TFolderFileStatus::Missing:
          LogWarn(0, "Attachment not found, the mail is sent without it: " + path, kArea);
          continue;
        case TFolderFileStatus::Outside:
          throw EMailError("Mail refused: the attachment " + path + " is not inside the attachment folder");
        case TFolderFileStatus::NotRegular:
          throw EMailError("Mail refused: the attachment " + path + " is no regular file");
      }
      const auto slash = path.find_last_of('/');
      // The receiver sees only the part after the last '/': "reports/may.pdf" gives "may.pdf".
      attachment.FileName = slash == std::string::npos ? path : path.substr(slash + 1);
      message.Attachments.push_back(std::move(attachment));
    }
  }
  // The security mode is settled here from the port, AUseTLS and the settings.
  SendMail({AHost, APort, MailSecurityFor(APort, AUseTLS), AUsername, APassword}, message);
}

// Any code not in the table gives its number appended, so 12 gives "UNKNOWNSOCKETERROR12".
std::string SocketErrorName(int AErrorCode) {
  switch (AErrorCode) {
    case 10004: return "SOCKETCLOSED";
    case 10013: return "PERMISSIONDENIED";
    case 10014: return "BADADDRESS";
    case 10022: return "INVALIDARGUMENT";
    case 10024: return "TOOMANYOPENFILES";
    case 10035: return "RESOURCETEMPORARILYUNAVAILABLE";
    case 10036: return "BLOCKINGOPERATIONINPROGRESS";
    case 10037: return "NONBLOCKINGOPERATIONINPROGRESS";
    case 10038: return "SOCKETOPERATIONONNONSOCKET";
    case 10039: return "DESTINATIONADDRESSREQUIRED";
    case 10040: return "MESSAGETOOLONG";
    case 10041: return "PROTOCOLWRONGTYPEFORSOCKET";
    case 10042: return "BADPROTOCOLOPTION";
    case 10043: return "PROTOCOLNOTSUPPORTED";
    case 10044: return "SOCKETTYPENOTSUPPORTED";
    case 10045: return "OPERATIONNOTSUPPORTEDONSOCKET";
    case 10046: return "PROTOCOLFAMILYNOTSUPPORTED";
    case 10047: return "ADDRESSFAMILYNOTSUPPORTEDBYPROTOCOL";
    case 10048: return "ADDRESSALREADYINUSE";
    case 10049: return "CANNOTASSIGNREQUESTEDADDRESS";
    case 10050: return "NETWORKISDOWN";
    case 10051: return "NETWORKISUNREACHABLE";
    case 10052: return "NETWORKDROPPEDCONNECTIONONRESET";
    case 10053: return "SOFTWARECAUSEDCONNECTIONABORT";
    case 10054: return "CONNECTIONRESETBYPEER";
    case 10055: return "NOBUFFERSPACEAVAILABLE";
    case 10056: return "SOCKETISALREADYCONNECTED";
    case 10057: return "SOCKETISNOTCONNECTED";
    case 10058: return "CANNOTSENDAFTERSOCKETSHUTDOWN";
    case 10059: return "TOOMANYREFERENCESCANNOTSPLICE";
    case 10060: return "CONNECTIONTIMEDOUT";
    case 10061: return "CONNECTIONREFUSED";
    case 10062: return "TOOMANYLEVELSOFSYMBOLICLINKS";
    case 10063: return "FILENAMETOOLONG";
    case 10064: return "HOSTISDOWN";
    case 10065: return "NOROUTETOHOST";
    case 10091: return "NETWORKSUBSYSTEMISUNUSABLE";
    case 10092: return "APPLICATIONNOTSUPPORTEDBYSOCKETS";
    case 10093: return "WINSOCKNOTINITIALIZED";
    case 10101: return "DISCONNECT";
    case 11001: return "HOSTNOTFOUND";
    case 11002: return "NONAUTHORITATIVEHOSTNOTFOUND";
    case 11003: return "NONRECOVERABLEERROR";
    case 11004: return "VALIDNAMENODATARECORDOFREQUESTEDTYPE";
    default: return "UNKNOWNSOCKETERROR" + std::to_string(AErrorCode);
  }
}

// Every reply code other than 535 and 550, 4xx included, gives UNKNOWNREPLYERROR.
std::string SMTPReplyErrorName(int AReplyCode) {
  switch (AReplyCode) {
    case 535: return "AUTHREJECTED";
    case 550: return "INVALIDADDRESS";
    default: return "UNKNOWNREPLYERROR";
  }
}

}  // namespace norvo
