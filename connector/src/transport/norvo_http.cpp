#include "connector/norvo_http.h"

#include <fcntl.h>

#include <cerrno>
#include <cstring>
#include <sstream>
#include <vector>

#include "foundation/stop_request.h"
#include "foundation/tls_policy.h"
#include "foundation/curl_support.h"
#include "foundation/descriptor_stream.h"
#include "foundation/no_follow.h"
#include "foundation/ansi_codepage.h"
#include "foundation/log_routines.h"
#include "foundation/secret_mask.h"
#include "foundation/string_utils.h"

namespace norvo {

namespace cs = curl_support;

namespace {

constexpr const char* kArea = "TNorvoHTTP";

// The name part of a path (after the last "/" or "\").
std::string NamePart(const std::string& path) {
  auto cut = path.find_last_of("/\\");
  return cut == std::string::npos ? path : path.substr(cut + 1);
}

// A file name made safe for a quoted header parameter: CR, LF, the double quote and every other
// control character become "_", so the name cannot end the parameter or the header line.
std::string SafeHeaderFileName(const std::string& name) {
  std::string out = name;
  for (char& c : out) {
    unsigned char u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7F || c == '"') c = '_';
  }
  return out;
}

// The local file AFilename, opened once without following a link in its place and read through
// its descriptor; EInOutError when it cannot be opened as a regular file.
std::unique_ptr<TDescriptorStream> OpenLocalFile(const std::string& AFilename) {
  const int fd = OpenRegularFile(AT_FDCWD, AFilename, O_RDONLY);
  if (fd < 0) {
    const std::string reason = OpenFailureReason(AFilename, errno);
    throw EInOutError("Cannot open file \"" + AFilename + "\". " + reason);
  }
  return std::make_unique<TDescriptorStream>(fd);
}

std::string ReadAll(std::istream& in) {
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// True when the URL names the https scheme (any case, blanks before it ignored).
bool StartsSecure(const std::string& url) { return StartsText("https://", TrimLeft(url)); }

std::string ErrorText(const std::exception& e) {
  return ExceptionClassName(e) + ": " + ExceptionMessage(e);
}

// What the header callback gathers of the final response.
struct Headers {
  // A request with "Expect: 100-continue" was answered 417: the transfer was cut there.
  bool expectationRefused = false;
  std::string statusLine;
  std::string contentType;
  std::string location;  // the first Location header, as the server wrote it
  bool hasLocation = false;
};

// The header callback's data: what it must know of the request, and what it gathers.
struct HeaderSink {
  bool expectSent = false;  // the request carried "Expect: 100-continue"
  Headers response;
};

// The status code of a status line ("HTTP/1.1 417 Expectation Failed"), 0 when it names none.
int StatusOf(const std::string& AStatusLine) {
  const auto blank = AStatusLine.find(' ');
  if (blank == std::string::npos || AStatusLine.size() < blank + 4) return 0;
  int code = 0;
  for (size_t i = blank + 1; i < blank + 4; ++i) {
    if (!isdigit(static_cast<unsigned char>(AStatusLine[i]))) return 0;
    code = code * 10 + (AStatusLine[i] - '0');
  }
  return code;
}

size_t CollectHeader(char* data, size_t size, size_t items, void* userdata) {
  auto* sink = static_cast<HeaderSink*>(userdata);
  Headers* h = &sink->response;
  std::string line(data, size * items);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
  if (line.rfind("HTTP/", 0) == 0) {  // a new response (after a 100 or a redirect)
    *h = Headers{};
    h->statusLine = line;
    if (sink->expectSent && StatusOf(line) == 417) {
      // libcurl would repeat the request itself, and with our own "Expect" header again, as often
      // as a server that keeps the connection open answers 417: the transfer ends here instead,
      // and Perform sends the request once more without the header.
      h->expectationRefused = true;
      return 0;
    }
  } else if (StartsText("content-type:", line)) {
    h->contentType = Trim(line.substr(13));
  } else if (StartsText("location:", line) && !h->hasLocation) {
    // Only blanks and tabs around it go: a control character at an end stays to be refused.
    h->location = line.substr(9);
    h->location.erase(0, h->location.find_first_not_of(" \t"));
    h->location.erase(h->location.find_last_not_of(" \t") + 1);
    h->hasLocation = true;
  }
  return size * items;
}

// Picks the multipart content type out of the request headers libcurl sends.
int CaptureRequestContentType(CURL*, curl_infotype type, char* data, size_t size, void* userdata) {
  if (type != CURLINFO_HEADER_OUT) return 0;
  std::string head(data, size);
  size_t pos = 0;
  while (pos < head.size()) {
    size_t eol = head.find("\r\n", pos);
    if (eol == std::string::npos) eol = head.size();
    std::string line = head.substr(pos, eol - pos);
    if (StartsText("content-type:", line)) *static_cast<std::string*>(userdata) = Trim(line.substr(13));
    pos = eol + 2;
  }
  return 0;
}

std::string DecodeBody(const std::string& body, const std::string& contentType) {
  std::string lower = LowerCase(contentType);
  auto at = lower.find("charset=");
  if (at == std::string::npos) return body;
  std::string charset = Trim(contentType.substr(at + 8));
  charset = charset.substr(0, charset.find(';'));
  charset = Trim(charset);
  if (charset.size() >= 2 && charset.front() == '"') charset = charset.substr(1, charset.size() - 2);
  if (charset.empty() || SameText(charset, "utf-8") || SameText(charset, "us-ascii")) return body;
  try {
    return CharsetToUtf8(body, charset);
  } catch (const std::exception&) {
    return body;  // an unknown character set: the bytes as they came
  }
}

}  // namespace

// How long a request waits for "100 Continue" before it sends its body anyway.
constexpr long kExpectContinueWaitMs = 200;

TNorvoHTTP::TNorvoHTTP() {
  cs::EnsureInitialized();
  FCurl = curl_easy_init();
  if (!FCurl) throw EHTTPConnectionError("libcurl could not make a handle");
  curl_easy_setopt(FCurl, CURLOPT_COOKIEFILE, "");  // cookies kept in memory for this module
}

TNorvoHTTP::~TNorvoHTTP() { curl_easy_cleanup(FCurl); }

void TNorvoHTTP::SetBasicAuthentication(bool AValue) { FBasicAuthentication = AValue; }
void TNorvoHTTP::SetContentType(const std::string& AValue) { FContentType = AValue; }
void TNorvoHTTP::SetContentLength(int AValue) { FContentLength = AValue; }
void TNorvoHTTP::SetReadTimeout(int AValue) { FReadTimeoutMs = AValue; }
int TNorvoHTTP::ResponseCode() { return FResponseCode; }

std::string TNorvoHTTP::Post(const std::string& AURL, std::istream& AStream) {
  return Perform(AURL, nullptr, &AStream);
}

namespace {

// The scheme, host and port a URL reaches, and the credentials it carries.
struct TUrlParts {
  bool Valid = false;
  std::string Scheme;  // lower case
  std::string Host;    // lower case, without brackets
  std::string Port;    // the scheme's default when the URL names none
  // As they stand in the URL (percent-encoded); empty when it carries none.
  std::string User;
  std::string Password;
};

// A URL without a scheme is taken as libcurl takes an endpoint without one (http).
constexpr unsigned kUrlFlags = CURLU_NON_SUPPORT_SCHEME | CURLU_GUESS_SCHEME;

std::string UrlPart(CURLU* u, CURLUPart APart, unsigned AFlags = 0) {
  char* text = nullptr;
  std::string out;
  if (curl_url_get(u, APart, &text, AFlags) == CURLUE_OK && text) out = text;
  curl_free(text);
  return out;
}

TUrlParts PartsOf(const std::string& AURL) {
  TUrlParts out;
  CURLU* u = curl_url();
  if (!u) return out;
  if (curl_url_set(u, CURLUPART_URL, AURL.c_str(), kUrlFlags) == CURLUE_OK) {
    out.Scheme = LowerCase(UrlPart(u, CURLUPART_SCHEME));
    out.Host = LowerCase(UrlPart(u, CURLUPART_HOST));
    out.Port = UrlPart(u, CURLUPART_PORT, CURLU_DEFAULT_PORT);
    out.Valid = !out.Scheme.empty() && !out.Host.empty() && !out.Port.empty();
    if (out.Host.size() > 1 && out.Host.front() == '[') out.Host = out.Host.substr(1, out.Host.size() - 2);
    out.User = UrlPart(u, CURLUPART_USER);
    out.Password = UrlPart(u, CURLUPART_PASSWORD);
  }
  curl_url_cleanup(u);
  return out;
}

bool SameOriginParts(const TUrlParts& A, const TUrlParts& B) {
  return A.Valid && B.Valid && A.Scheme == B.Scheme && A.Host == B.Host && A.Port == B.Port;
}

// AURL with the user name and password of AFrom in place of its own (none when AFrom has none).
std::string WithCredentialsOf(const std::string& AURL, const TUrlParts& AFrom) {
  CURLU* u = curl_url();
  if (!u) return AURL;
  std::string out = AURL;
  if (curl_url_set(u, CURLUPART_URL, AURL.c_str(), kUrlFlags) == CURLUE_OK) {
    // Taken over as they stand, percent-encoding and all.
    curl_url_set(u, CURLUPART_USER, AFrom.User.empty() ? nullptr : AFrom.User.c_str(), 0);
    curl_url_set(u, CURLUPART_PASSWORD, AFrom.User.empty() || AFrom.Password.empty() ? nullptr : AFrom.Password.c_str(), 0);
    curl_url_set(u, CURLUPART_OPTIONS, nullptr, 0);
    const std::string text = UrlPart(u, CURLUPART_URL);
    if (!text.empty()) out = text;
  }
  curl_url_cleanup(u);
  return out;
}

// The URL a Location header points to from AFrom, encoded as standard clients encode it (a blank
// as %20, a byte above 127 as %XX, a blank in the query as "+"). Empty, with AWhy saying why, when
// a client cannot follow it.
std::string ResolveLocation(const std::string& AFrom, const std::string& ALocation, std::string& AWhy) {
  for (char ch : ALocation) {
    const unsigned char c = static_cast<unsigned char>(ch);
    if (c < 0x20 || c == 0x7F) {
      AWhy = "it holds a control character";
      return "";
    }
  }
  CURLU* u = curl_url();
  if (!u) {
    AWhy = "out of memory";
    return "";
  }
  std::string out;
  CURLUcode rc = curl_url_set(u, CURLUPART_URL, AFrom.c_str(), kUrlFlags);
  if (rc == CURLUE_OK) {
    rc = curl_url_set(u, CURLUPART_URL, ALocation.c_str(),
                      CURLU_NON_SUPPORT_SCHEME | CURLU_URLENCODE | CURLU_ALLOW_SPACE);
  }
  if (rc == CURLUE_OK) out = UrlPart(u, CURLUPART_URL);
  if (rc != CURLUE_OK || out.empty()) AWhy = rc != CURLUE_OK ? curl_url_strerror(rc) : "it names no URL";
  curl_url_cleanup(u);
  return out;
}

// The statuses whose redirect repeats the request, body and all, where it points. A 303 ("see
// other") says the request was taken and its answer is elsewhere: it is not followed.
bool RepeatsTheRequest(long AStatus) {
  return AStatus == 300 || AStatus == 301 || AStatus == 302 || AStatus == 307 || AStatus == 308;
}

// A Location shown in a message: one line, bounded, a password in it masked (APasswords wherever
// it repeats them), every control character written as "\xNN" (so that a blank shown is a blank,
// which a client follows).
std::string ShownLocation(const std::string& ALocation, const std::vector<std::string>& APasswords) {
  return ExactOneLineExcerpt(MaskSecrets(MaskPasswords(ALocation, APasswords)), 500);
}

// Empty when the whole body of the request just made went out; otherwise what the status line
// of its answer (which came early) is followed by: how much of the body had gone.
std::string BodyNotSentWhole(CURL* c) {
  curl_off_t sent = 0;
  curl_off_t length = -1;
  curl_easy_getinfo(c, CURLINFO_SIZE_UPLOAD_T, &sent);
  curl_easy_getinfo(c, CURLINFO_CONTENT_LENGTH_UPLOAD_T, &length);
  if (length < 0 || sent >= length) return "";
  return " (answered when " + std::to_string(sent) + " of the upload's " + std::to_string(length) +
         " bytes had been sent)";
}

// The URL's password as the URL writes it and as it is sent (percent-decoding undone).
std::vector<std::string> PasswordsOf(const std::string& APassword) {
  if (APassword.empty()) return {};
  int length = 0;
  char* decoded = curl_easy_unescape(nullptr, APassword.c_str(), static_cast<int>(APassword.size()), &length);
  std::vector<std::string> out{APassword};
  if (decoded && std::string(decoded, static_cast<size_t>(length)) != APassword) out.emplace_back(decoded, length);
  curl_free(decoded);
  return out;
}

constexpr int kMaxRedirects = 15;

}  // namespace

bool TNorvoHTTP::SameOrigin(const std::string& A, const std::string& B) { return SameOriginParts(PartsOf(A), PartsOf(B)); }

std::string TNorvoHTTP::Perform(const std::string& AURL, void* AMime, std::istream* ABodyStream) {
  CURL* c = FCurl;
  FTaken = false;
  FAnsweredEarly = false;
  // Every option a request depends on is set here; the handle keeps its connection and cookies.
  char errors[CURL_ERROR_SIZE] = "";
  std::string body;
  HeaderSink sink;
  const Headers& headers = sink.response;
  std::string sentContentType;

  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
  // Redirects are followed here, one hop at a time, so that each hop gets the TLS settings of its
  // own host and port and the credentials stay with the host they were given for.
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
  const bool startsSecure = StartsSecure(AURL);
  curl_easy_setopt(c, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
  curl_easy_setopt(c, CURLOPT_POST, 1L);
  // The request's headers, and the same without "Expect" for a server that refuses expectations
  // (417): "Expect:" keeps libcurl from adding one of its own.
  cs::Slist requestHeaders;
  cs::Slist withoutExpect;
  const auto header = [&](const std::string& ALine) {
    cs::Append(requestHeaders, ALine);
    cs::Append(withoutExpect, ALine);
  };
  header("Connection: Keep-Alive");
  cs::Append(requestHeaders, "Expect: 100-continue");
  cs::Append(withoutExpect, "Expect:");
  // A server that never answers "100 Continue" (PHP's own server, some proxies) would cost
  // libcurl's default second per request; the body goes after a short wait instead.
  curl_easy_setopt(c, CURLOPT_EXPECT_100_TIMEOUT_MS, kExpectContinueWaitMs);
  header(FAccept.empty() ? "Accept:" : "Accept: " + FAccept);
  std::streampos bodyStart = 0;
  if (AMime) {
    curl_easy_setopt(c, CURLOPT_MIMEPOST, static_cast<curl_mime*>(AMime));
    curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(-1));
    curl_easy_setopt(c, CURLOPT_READFUNCTION, nullptr);
    curl_easy_setopt(c, CURLOPT_SEEKFUNCTION, nullptr);
    // libcurl's default form strategy writes '"', CR and LF of a file name as %22, %0D and %0A
    // (CURLMIMEOPT_FORMESCAPE would switch to backslash escapes and let CR and LF through).
    curl_easy_setopt(c, CURLOPT_VERBOSE, 1L);
    curl_easy_setopt(c, CURLOPT_DEBUGFUNCTION, &CaptureRequestContentType);
    curl_easy_setopt(c, CURLOPT_DEBUGDATA, &sentContentType);
  } else {
    curl_easy_setopt(c, CURLOPT_MIMEPOST, nullptr);
    curl_easy_setopt(c, CURLOPT_POST, 1L);
    curl_easy_setopt(c, CURLOPT_VERBOSE, 0L);
    curl_easy_setopt(c, CURLOPT_DEBUGFUNCTION, nullptr);
    header("Content-Type: " + FContentType);
    curl_easy_setopt(c, CURLOPT_READFUNCTION, &cs::ReadFromStream);
    curl_easy_setopt(c, CURLOPT_READDATA, ABodyStream);
    curl_easy_setopt(c, CURLOPT_SEEKFUNCTION, &cs::SeekStream);
    curl_easy_setopt(c, CURLOPT_SEEKDATA, ABodyStream);
    ABodyStream->clear();
    bodyStart = ABodyStream->tellg();
    curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, cs::RemainingBytes(*ABodyStream));
  }
  curl_easy_setopt(c, CURLOPT_USERAGENT, FUserAgent.c_str());
  curl_easy_setopt(c, CURLOPT_HTTPAUTH, static_cast<long>(CURLAUTH_BASIC));
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errors);
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &cs::AppendToString);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &body);
  curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, &CollectHeader);
  curl_easy_setopt(c, CURLOPT_HEADERDATA, &sink);
  // The handle must not point at this frame's buffers once we leave, however we leave.
  struct TUnhook {
    CURL* c;
    ~TUnhook() {
      curl_easy_setopt(c, CURLOPT_ERRORBUFFER, nullptr);
      curl_easy_setopt(c, CURLOPT_HTTPHEADER, nullptr);
      curl_easy_setopt(c, CURLOPT_XFERINFODATA, nullptr);
      curl_easy_setopt(c, CURLOPT_NOPROGRESS, 1L);
      curl_easy_setopt(c, CURLOPT_WRITEDATA, nullptr);
      curl_easy_setopt(c, CURLOPT_HEADERDATA, nullptr);
      curl_easy_setopt(c, CURLOPT_DEBUGDATA, nullptr);
      curl_easy_setopt(c, CURLOPT_READDATA, nullptr);
      curl_easy_setopt(c, CURLOPT_SEEKDATA, nullptr);
      curl_easy_setopt(c, CURLOPT_MIMEPOST, nullptr);
    }
  } unhook{c};

  const TUrlParts first = PartsOf(AURL);
  // A text of the endpoint's (its answer, a status line) with the URL's password masked where the
  // text repeats it.
  const std::vector<std::string> passwords = PasswordsOf(first.Password);
  const auto masked = [&passwords](const std::string& AText) { return MaskPasswords(AText, passwords); };
  std::string url = AURL;
  long code = 0;
  CURLcode rc = CURLE_OK;
  bool expect = true;  // the request carries "Expect: 100-continue"
  FResponseCode = -1;
  FSeeOtherLocation.clear();
  for (int redirects = 0;;) {
    // Every hop is judged by its origin: the endpoint's user name and password go with each hop
    // to its scheme, host and port, and never to another. The first request goes as given.
    const bool sameOrigin = redirects == 0 || SameOriginParts(PartsOf(url), first);
    if (redirects > 0) url = WithCredentialsOf(url, sameOrigin ? first : TUrlParts{});
    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    const bool emptyLogin = FBasicAuthentication && sameOrigin && first.User.empty();
    curl_easy_setopt(c, CURLOPT_USERNAME, emptyLogin ? "" : nullptr);
    curl_easy_setopt(c, CURLOPT_PASSWORD, emptyLogin ? "" : nullptr);
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, expect ? requestHeaders.get() : withoutExpect.get());
    ApplyTlsPolicy(c, url, kArea);
    if (ABodyStream) {
      ABodyStream->clear();
      ABodyStream->seekg(bodyStart);
    }
    errors[0] = '\0';
    body.clear();
    sink = HeaderSink{expect, Headers{}};
    cs::IdleWatch watch(FReadTimeoutMs, &TransfersCut);
    cs::ApplyTimeouts(c, FConnectTimeoutMs, watch);
    rc = curl_easy_perform(c);
    code = 0;
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &code);
    curl_easy_setopt(c, CURLOPT_XFERINFODATA, nullptr);
    // An answer cut off (by a limit, the cut of a stopping service or the peer) is no answer, whatever its
    // status line said.
    FResponseCode = code > 0 && rc == CURLE_OK ? static_cast<int>(code) : -1;
    if (AMime && !sentContentType.empty()) FContentType = sentContentType;
    if (headers.expectationRefused) {
      // "Expectation failed": the server (or one between) supports no expectations. The same
      // request goes once more without one, whatever that one is answered.
      expect = false;
      if (TransfersCut()) throw EHTTPConnectionError("The upload was cut before it was sent again without \"Expect\"");
      continue;
    }
    if (rc == CURLE_ABORTED_BY_CALLBACK && watch.expired) throw EHTTPConnectionError(watch.Message());
    if (rc != CURLE_OK) throw EHTTPConnectionError(errors[0] ? errors : curl_easy_strerror(rc));
    if (code == 303 && FFollowRedirects) {
      // "See other": the endpoint took the request and points at its answer. The upload counts
      // as delivered when the endpoint had all of it; the file is never sent again.
      const std::string early = BodyNotSentWhole(c);
      if (early.empty()) {
        FTaken = true;
        FSeeOtherLocation = ShownLocation(headers.location, passwords);
        return masked(DecodeBody(body, headers.contentType));
      }
      FAnsweredEarly = true;
      std::string statusLine = headers.statusLine.empty() ? "HTTP status 303" : headers.statusLine;
      throw EHTTPProtocolException(303, masked(statusLine) + early, masked(DecodeBody(body, headers.contentType)));
    }
    // A redirect without a target is the answer (a client has nowhere to go).
    if (!FFollowRedirects || !RepeatsTheRequest(code) || headers.location.empty()) break;
    if (redirects == kMaxRedirects) {
      FResponseCode = -1;
      throw EHTTPConnectionError("Maximum (" + std::to_string(kMaxRedirects) + ") redirects followed");
    }
    std::string why;
    const std::string next = ResolveLocation(url, headers.location, why);
    if (next.empty()) {
      FResponseCode = -1;
      throw EHTTPConnectionError("The endpoint redirected the upload to \"" +
                                 ShownLocation(headers.location, passwords) +
                                 "\", which is no URL a client can follow (" + why + ")");
    }
    const TUrlParts to = PartsOf(next);
    if (startsSecure && to.Scheme == "http") {
      FResponseCode = -1;
      throw EHTTPConnectionError("The endpoint redirected the upload from https to http (" +
                                 ShownLocation(next, passwords) + "); a redirect to plain http is not followed");
    }
    if (to.Scheme != "http" && to.Scheme != "https") {
      FResponseCode = -1;
      throw EHTTPConnectionError("The endpoint redirected the upload to " + ShownLocation(next, passwords) +
                                 "; only http and https are followed");
    }
    if (TransfersCut()) {
      FResponseCode = -1;
      throw EHTTPConnectionError("The upload was cut before it followed the redirect to " +
                                 ShownLocation(next, passwords));
    }
    url = next;
    ++redirects;
  }
  std::string statusLine = headers.statusLine.empty() ? "HTTP status " + std::to_string(code) : headers.statusLine;
  if (code < 200 || code > 299) {
    throw EHTTPProtocolException(static_cast<int>(code), masked(statusLine),
                                 masked(DecodeBody(body, headers.contentType)));
  }
  // An answer counts for what the endpoint received: a 2xx before the whole body went (to the
  // request's head, or halfway) took no whole file.
  const std::string early = BodyNotSentWhole(c);
  if (!early.empty()) {
    FAnsweredEarly = true;
    throw EHTTPProtocolException(static_cast<int>(code), masked(statusLine) + early,
                                 masked(DecodeBody(body, headers.contentType)));
  }
  FTaken = true;
  return masked(DecodeBody(body, headers.contentType));
}

std::string TNorvoHTTP::UploadFile(const std::string& AURL, const std::string& AFilename, std::istream* AStream) {
  cs::Mime mime(curl_mime_init(FCurl));
  FLastErrorBody.clear();
  FFollowRedirects = true;
  FAccept.clear();
  curl_mimepart* part = curl_mime_addpart(mime.get());
  curl_mime_name(part, "file");
  // Without a stream the file is opened once and read through its descriptor.
  std::unique_ptr<TDescriptorStream> file;
  if (!AStream) file = OpenLocalFile(AFilename);
  std::istream* source = AStream ? AStream : file.get();
  source->clear();
  source->seekg(0);
  curl_mime_data_cb(part, cs::RemainingBytes(*source), &cs::ReadFromStream, &cs::SeekStream, nullptr, source);
  curl_mime_type(part, AStream ? "text/plain; charset=\"us-ascii\"" : "application/zip");
  curl_mime_filename(part, NamePart(AFilename).c_str());
  // The part is sent as it is; the header says so. (libcurl's "binary" encoder writes the same
  // header but copies the data through a small buffer, a few hundred bytes per send.)
  cs::Slist partHeaders;
  cs::Append(partHeaders, "Content-Transfer-Encoding: binary");
  curl_mime_headers(part, partHeaders.release(), 1);
  try {
    return Perform(AURL, mime.get(), nullptr);
  } catch (const std::exception& e) {
    if (auto* refused = dynamic_cast<const EHTTPProtocolException*>(&e)) FLastErrorBody = refused->ErrorMessage();
    return ErrorText(e);
  }
}

std::string TNorvoHTTP::BuildVRGBody(const std::string& AFilename, const std::string& AContent) {
  const std::string delimiter = std::string("--") + VRGBoundary;
  std::string body;
  body.reserve(AContent.size() + 300);
  body += "Content-Disposition: form-data; name=\"upload\"\r\n\r\nupload\r\n";
  body += delimiter + "\r\n";
  body += "Content-Disposition: form-data; name=\"file\"; filename=\"\\" +
          SafeHeaderFileName(Utf8ToAnsi(AFilename)) + "\"\r\n";
  body += "Content-Type: text/plain\r\n\r\n";
  body += AContent;
  body += "\r\n" + delimiter + "--\r\n";
  return body;
}

std::string TNorvoHTTP::UploadFileToVRG(const std::string& AURL, const std::string& AFilename,
                                        std::istream* AStream) {
  FLastErrorBody.clear();
  FFollowRedirects = true;
  FAccept.clear();
  try {
    std::string content;
    if (AStream) {
      AStream->clear();
      AStream->seekg(0);
      content = ReadAll(*AStream);
    } else {
      content = ReadAll(*OpenLocalFile(AFilename));
    }
    std::istringstream body(BuildVRGBody(AFilename, content));
    FContentType = VRGContentType;
    return Perform(AURL, nullptr, &body);
  } catch (const std::exception& e) {
    if (auto* refused = dynamic_cast<const EHTTPProtocolException*>(&e)) FLastErrorBody = refused->ErrorMessage();
    return ErrorText(e);
  }
}

TPool<TNorvoHTTP>* HTTPPool = nullptr;

std::unique_ptr<TNorvoHTTP> NewHTTPPoolItem(TPool<TNorvoHTTP>&) { return std::make_unique<TNorvoHTTP>(); }

void CreateHTTPPool() {
  if (!HTTPPool) HTTPPool = new TPool<TNorvoHTTP>(&NewHTTPPoolItem);
}

void FreeHTTPPool() {
  TPool<TNorvoHTTP>* pool = HTTPPool;
  HTTPPool = nullptr;
  delete pool;
}

}  // namespace norvo
