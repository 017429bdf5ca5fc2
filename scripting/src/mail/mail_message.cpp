#include "mail/mail_message.h"

#include <openssl/rand.h>

#include <cctype>
#include <ctime>
#include <stdexcept>

#include "foundation/ansi_codepage.h"
#include "foundation/string_utils.h"
#include "mail/base64_text.h"

namespace norvo {

namespace {

// Header lines are folded to this length where they can be (the hard limit is 998).
constexpr std::size_t kHeaderLineLength = 78;
// Bytes of text in one encoded word: 52 Base64 characters, 64 with its frame, so that a word fits
// a line together with its field's name.
constexpr std::size_t kEncodedWordBytes = 39;
// A plain word longer than this cannot be folded within the line length: the text goes encoded.
constexpr std::size_t kLongestPlainWord = 66;

bool PrintableAscii(const std::string& AText) {
  for (unsigned char c : AText)
    if (c < 0x20 || c > 0x7e) return false;
  return true;
}

bool HasUnfoldableWord(const std::string& AText) {
  std::size_t run = 0;
  for (char c : AText) {
    run = c == ' ' ? 0 : run + 1;
    if (run > kLongestPlainWord) return true;
  }
  return false;
}

bool ValidUtf8(const std::string& AText) {
  std::size_t i = 0;
  while (i < AText.size()) {
    const auto c = static_cast<unsigned char>(AText[i]);
    std::size_t extra = 0;
    unsigned minimum = 0;
    unsigned value = 0;
    if (c < 0x80) {
      ++i;
      continue;
    } else if ((c & 0xE0) == 0xC0) {
      extra = 1, minimum = 0x80, value = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
      extra = 2, minimum = 0x800, value = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
      extra = 3, minimum = 0x10000, value = c & 0x07;
    } else {
      return false;
    }
    if (i + extra >= AText.size()) return false;
    for (std::size_t k = 1; k <= extra; ++k) {
      const auto next = static_cast<unsigned char>(AText[i + k]);
      if ((next & 0xC0) != 0x80) return false;
      value = (value << 6) | (next & 0x3F);
    }
    if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return false;
    i += extra + 1;
  }
  return true;
}

// The text with its whitespace runs where a line may be folded; a fold is made before a blank.
std::string FoldHeader(const std::string& AName, const std::string& AValue) {
  std::string out = AName + ":";
  std::size_t lineLength = out.size();
  const std::string value = ReplaceAll(AValue, "\r\n ", " ");
  std::size_t pos = 0;
  for (;;) {
    const std::size_t blank = value.find(' ', pos);
    const std::string word = value.substr(pos, blank == std::string::npos ? std::string::npos : blank - pos);
    if (!word.empty() && lineLength > AName.size() + 1 && lineLength + 1 + word.size() > kHeaderLineLength) {
      out += "\r\n";
      lineLength = 0;
    }
    out += " " + word;
    lineLength += 1 + word.size();
    if (blank == std::string::npos) break;
    pos = blank + 1;
  }
  return out + "\r\n";
}

// A display name: plain when it holds only atom characters and blanks, else a quoted string, or
// encoded words when it is not ASCII.
std::string DisplayName(const std::string& AName) {
  if (!PrintableAscii(AName) || HasUnfoldableWord(AName)) return EncodeHeaderText(AName);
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
         EncodeBase64Lines(MailTextAsUtf8(AText));
}

// A file name as the value of Content-Type's name parameter: quoted, or encoded words when it is
// not ASCII (older readers know only this form).
std::string FileNameParameter(const std::string& AName) {
  if (!PrintableAscii(AName) || HasUnfoldableWord(AName)) return "\"" + EncodeHeaderText(AName) + "\"";
  std::string quoted = "\"";
  for (char c : AName) {
    if (c == '"' || c == '\\') quoted += '\\';
    quoted += c;
  }
  return quoted + "\"";
}

// Content-Disposition's filename parameter: quoted when it is short ASCII, else in the
// parameter-value form for any character set, cut into numbered pieces that fit a line.
std::string DispositionFileName(const std::string& AName) {
  if (PrintableAscii(AName) && !HasUnfoldableWord(AName)) return "filename=" + FileNameParameter(AName);
  static const char* hex = "0123456789ABCDEF";
  std::vector<std::string> pieces(1);
  for (unsigned char c : MailTextAsUtf8(AName)) {
    std::string encoded;
    if (std::isalnum(c) || std::string("!#$&+-.^_`|~").find(static_cast<char>(c)) != std::string::npos) {
      encoded = static_cast<char>(c);
    } else {
      encoded = {'%', hex[c >> 4], hex[c & 15]};
    }
    // a character of several bytes is never cut between two pieces
    if (pieces.back().size() + encoded.size() > 48 && (c & 0xC0) != 0x80) pieces.emplace_back();
    pieces.back() += encoded;
  }
  std::string out;
  for (std::size_t i = 0; i < pieces.size(); ++i)
    out += (i ? "; " : "") + std::string("filename*") + std::to_string(i) + "*=" + (i ? "" : "UTF-8''") + pieces[i];
  return out;
}

// A Message-ID's right side: the sender's domain when it is a plain one.
std::string MessageIdDomain(const std::string& AFromAddress) {
  const auto at = AFromAddress.rfind('@');
  const std::string domain = at == std::string::npos ? "" : AFromAddress.substr(at + 1);
  if (domain.empty() || domain.size() > 200) return "localhost";
  for (unsigned char c : domain)
    if (!std::isalnum(c) && c != '.' && c != '-') return "localhost";
  return domain;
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

std::string MailTextAsUtf8(const std::string& AText) {
  return ValidUtf8(AText) ? AText : AnsiToUtf8(AText);
}

std::string EncodeHeaderText(const std::string& AText) {
  if (PrintableAscii(AText) && !HasUnfoldableWord(AText)) return AText;
  const std::string utf8 = MailTextAsUtf8(AText);
  // Words of at most kEncodedWordBytes bytes, never cutting a character in two.
  std::string out;
  std::size_t pos = 0;
  while (pos < utf8.size()) {
    std::size_t end = std::min(utf8.size(), pos + kEncodedWordBytes);
    while (end < utf8.size() && end > pos && (static_cast<unsigned char>(utf8[end]) & 0xC0) == 0x80) --end;
    std::string encoded = EncodeBase64Lines(utf8.substr(pos, end - pos));
    encoded.resize(encoded.size() - 2);  // one line: drop its CR LF
    out += (out.empty() ? "" : "\r\n ") + std::string("=?UTF-8?B?") + encoded + "?=";
    pos = end;
  }
  return out;
}

std::string NewMessageId(const std::string& AFromAddress) {
  unsigned char bytes[16];
  if (RAND_bytes(bytes, sizeof bytes) != 1) throw std::runtime_error("No random bytes for a message identifier");
  static const char* hex = "0123456789abcdef";
  std::string id = "<" + std::to_string(std::time(nullptr)) + ".";
  for (unsigned char b : bytes) {
    id += hex[b >> 4];
    id += hex[b & 15];
  }
  return id + "@" + MessageIdDomain(AFromAddress) + ">";
}

std::string BuildMailText(const TMailMessage& AMessage, const std::string& ADate, const std::string& AMessageId) {
  std::string head = FoldHeader("Date", ADate);
  head += FoldHeader("From", AMessage.FromName.empty()
                                 ? AMessage.FromAddress
                                 : DisplayName(AMessage.FromName) + " <" + AMessage.FromAddress + ">");
  std::string to;
  for (const auto& r : AMessage.Recipients) to += (to.empty() ? "" : ", ") + r;
  head += FoldHeader("To", to);
  head += FoldHeader("Subject", EncodeHeaderText(AMessage.Subject));
  head += FoldHeader("Message-ID", AMessageId.empty() ? NewMessageId(AMessage.FromAddress) : AMessageId);
  head += "MIME-Version: 1.0\r\n";

  std::string bodyText;
  for (const auto& line : AMessage.Body) bodyText += line + "\r\n";
  std::string body;
  if (AMessage.IsHTML) {
    const std::string b = Boundary();
    body = FoldHeader("Content-Type", "multipart/alternative; boundary=\"" + b + "\"") + "\r\n--" + b + "\r\n" +
           TextPart("text/html", bodyText) + "--" + b + "--\r\n";
  } else {
    body = TextPart("text/plain", bodyText);
  }
  if (AMessage.Attachments.empty()) return head + body;

  const std::string b = Boundary();
  std::string mixed = FoldHeader("Content-Type", "multipart/mixed; boundary=\"" + b + "\"") + "\r\n--" + b + "\r\n" + body;
  for (const auto& a : AMessage.Attachments) {
    mixed += "--" + b + "\r\n" +
             FoldHeader("Content-Type", "application/octet-stream; name=" + FileNameParameter(a.FileName)) +
             FoldHeader("Content-Disposition", "attachment; " + DispositionFileName(a.FileName)) +
             "Content-Transfer-Encoding: base64\r\n\r\n" + EncodeBase64Lines(a.Content);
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
