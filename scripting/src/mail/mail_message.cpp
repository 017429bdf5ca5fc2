#include "mail/mail_message.h"

#include <openssl/rand.h>

#include <ctime>
#include <stdexcept>

#include "foundation/ansi_codepage.h"
#include "foundation/string_utils.h"
#include "mail/base64_text.h"

namespace norvo {

namespace {

bool PrintableAscii(const std::string& AText) {
  for (unsigned char c : AText)
    if (c < 0x20 || c > 0x7e) return false;
  return true;
}

// A display name: plain when it holds only atom characters and blanks, else a quoted string, or
// encoded words when it is not ASCII.
std::string DisplayName(const std::string& AName) {
  if (!PrintableAscii(AName)) return EncodeHeaderText(AName);
  if (AName.find_first_of("()<>[]:;@\\,.\"") == std::string::npos) return AName;
  std::string quoted = "\"";
  for (char c : AName) {
    if (c == '"' || c == '\\') quoted += '\\';
    quoted += c;
  }
  return quoted + "\"";
}

std::string Boundary() {
  unsigned char bytes[12];
  if (RAND_bytes(bytes, sizeof bytes) != 1) throw std::runtime_error("No random bytes for a boundary");
  static const char* hex = "0123456789abcdef";
  std::string out = "=_norvo_";  // "=_" never occurs in Base64 text
  for (unsigned char b : bytes) {
    out += hex[b >> 4];
    out += hex[b & 15];
  }
  return out;
}

std::string TextPart(const std::string& AType, const std::string& AText) {
  return "Content-Type: " + AType + "; charset=UTF-8\r\nContent-Transfer-Encoding: base64\r\n\r\n" +
         EncodeBase64Lines(AnsiToUtf8(AText));
}

// A file name as a parameter value: quoted, or encoded words when it is not ASCII.
std::string FileNameParameter(const std::string& AName) {
  if (!PrintableAscii(AName)) return "\"" + EncodeHeaderText(AName) + "\"";
  std::string quoted = "\"";
  for (char c : AName) {
    if (c == '"' || c == '\\') quoted += '\\';
    quoted += c;
  }
  return quoted + "\"";
}

}  // namespace

std::vector<std::string> SplitRecipients(const std::string& AToAddresses) {
  std::vector<std::string> out;
  for (const std::string& piece : SplitString(AToAddresses, ',')) {
    const std::string address = Trim(piece);
    if (!address.empty()) out.push_back(address);
  }
  return out;
}

bool HasLineBreakOrNul(const std::string& AText) {
  return AText.find_first_of(std::string("\r\n\0", 3)) != std::string::npos;
}

std::string EncodeHeaderText(const std::string& AText) {
  if (PrintableAscii(AText)) return AText;
  const std::string utf8 = AnsiToUtf8(AText);
  // Words of at most 45 bytes (60 Base64 characters), never cutting a character in two.
  std::string out;
  std::size_t pos = 0;
  while (pos < utf8.size()) {
    std::size_t end = std::min(utf8.size(), pos + 45);
    while (end < utf8.size() && end > pos && (static_cast<unsigned char>(utf8[end]) & 0xC0) == 0x80) --end;
    std::string encoded = EncodeBase64Lines(utf8.substr(pos, end - pos));
    encoded.resize(encoded.size() - 2);  // one line: drop its CR LF
    out += (out.empty() ? "" : "\r\n ") + std::string("=?UTF-8?B?") + encoded + "?=";
    pos = end;
  }
  return out;
}

std::string BuildMailText(const TMailMessage& AMessage, const std::string& ADate) {
  std::string head = "Date: " + ADate + "\r\n";
  head += "From: " + (AMessage.FromName.empty() ? AMessage.FromAddress
                                                 : DisplayName(AMessage.FromName) + " <" + AMessage.FromAddress + ">") +
          "\r\n";
  std::string to;
  for (const auto& r : AMessage.Recipients) to += (to.empty() ? "" : ", ") + r;
  head += "To: " + to + "\r\n";
  head += "Subject: " + EncodeHeaderText(AMessage.Subject) + "\r\n";
  head += "MIME-Version: 1.0\r\n";

  std::string bodyText;
  for (const auto& line : AMessage.Body) bodyText += line + "\r\n";
  std::string body;
  if (AMessage.IsHTML) {
    const std::string b = Boundary();
    body = "Content-Type: multipart/alternative; boundary=\"" + b + "\"\r\n\r\n--" + b + "\r\n" +
           TextPart("text/html", bodyText) + "--" + b + "--\r\n";
  } else {
    body = TextPart("text/plain", bodyText);
  }
  if (AMessage.Attachments.empty()) return head + body;

  const std::string b = Boundary();
  std::string mixed = "Content-Type: multipart/mixed; boundary=\"" + b + "\"\r\n\r\n--" + b + "\r\n" + body;
  for (const auto& a : AMessage.Attachments) {
    const std::string name = FileNameParameter(a.FileName);
    mixed += "--" + b + "\r\nContent-Type: application/octet-stream; name=" + name +
             "\r\nContent-Disposition: attachment; filename=" + name +
             "\r\nContent-Transfer-Encoding: base64\r\n\r\n" + EncodeBase64Lines(a.Content);
  }
  return head + mixed + "--" + b + "--\r\n";
}

std::string MailDateNow() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char buffer[64];
  // The English day and month names whatever the locale.
  static const char* days[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static const char* months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                 "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  const long offset = local.tm_gmtoff / 60;
  snprintf(buffer, sizeof buffer, "%s, %02d %s %04d %02d:%02d:%02d %c%02ld%02ld", days[local.tm_wday], local.tm_mday,
           months[local.tm_mon], local.tm_year + 1900, local.tm_hour, local.tm_min, local.tm_sec,
           offset < 0 ? '-' : '+', std::labs(offset) / 60, std::labs(offset) % 60);
  return buffer;
}

}  // namespace norvo
