#pragma once
// The text of a mail as it goes to the SMTP server: headers (non-ASCII text as encoded words),
// the body as a text/plain part, or HTML as multipart/alternative, and attachments in a
// multipart/mixed. Parts are Base64, so no line of the body can end the data early.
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
  std::vector<std::string> Body;  // lines (single-byte text)
  bool IsHTML = false;
  std::vector<TMailAttachment> Attachments;
};

// The recipients of a comma-separated list, trimmed, empty ones left out.
std::vector<std::string> SplitRecipients(const std::string& AToAddresses);
// True when the text holds CR, LF or NUL (refused in a header field).
bool HasLineBreakOrNul(const std::string& AText);
// The text as a header value: unchanged when it is printable ASCII, else UTF-8 encoded words.
std::string EncodeHeaderText(const std::string& AText);
// The whole message text, lines ending in CR LF; ADate is the Date header's value.
std::string BuildMailText(const TMailMessage& AMessage, const std::string& ADate);
// The current local time as a Date header's value ("Sat, 12 Dec 2026 22:41:07 +0000").
std::string MailDateNow();

}  // namespace norvo
