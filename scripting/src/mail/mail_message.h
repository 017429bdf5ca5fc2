#pragma once
// The text of a mail as it goes to the SMTP server: headers (non-ASCII text as encoded words,
// every header line folded to 78 characters where it has room to fold), the body as a text/plain
// part, or HTML as multipart/alternative, and attachments in a multipart/mixed. Parts are Base64,
// so no line of the body can end the data early.
//
// Texts are the program's UTF-8. A text that is no valid UTF-8 (a legacy single-byte text) is
// taken in the ANSI code page, so either arrives converted exactly once.
#include <string>
#include <vector>

namespace norvo {

struct TMailAttachment {
  std::string FileName;  // the name the receiver sees
  std::string Content;   // the bytes
};

struct TMailMessage {
  std::string FromAddress;
  std::string FromName;
  std::vector<std::string> Recipients;
  std::string Subject;
  std::vector<std::string> Body;  // lines
  bool IsHTML = false;
  std::vector<TMailAttachment> Attachments;
};

// The recipients of a comma-separated list, trimmed, empty ones left out.
std::vector<std::string> SplitRecipients(const std::string& AToAddresses);
// True when the text holds CR, LF or NUL (refused in a header field).
bool HasLineBreakOrNul(const std::string& AText);
// The text in UTF-8: unchanged when it is valid UTF-8, else converted from the ANSI code page.
std::string MailTextAsUtf8(const std::string& AText);
// The text as a header value: unchanged when it is printable ASCII whose words fit a header line,
// else UTF-8 encoded words (each of at most 64 characters) separated by CR LF and a blank.
std::string EncodeHeaderText(const std::string& AText);
// A new Message-ID value ("<time.random@sender's domain>").
std::string NewMessageId(const std::string& AFromAddress);
// The whole message text, lines ending in CR LF; ADate is the Date header's value, AMessageId the
// Message-ID's (a new one when empty).
std::string BuildMailText(const TMailMessage& AMessage, const std::string& ADate, const std::string& AMessageId = "");
// The current local time as a Date header's value ("Sat, 12 Dec 2026 22:41:07 +0000").
std::string MailDateNow();

}  // namespace norvo
