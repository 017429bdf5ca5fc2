#include "connector/norvo_http.h"

#include <fcntl.h>

#include <cerrno>
#include <cstring>
#include <sstream>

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
  std::string statusLine;
  std::string contentType;
};

size_t CollectHeader(char* data, size_t size, size_t items, void* userdata) {
  auto* h = static_cast<Headers*>(userdata);
  std::string line(data, size * items);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
  if (line.rfind("HTTP/", 0) == 0) {  // a new response (after a 100 or a redirect)
    h->statusLine = line;
    h->contentType.clear();
  } else if (StartsText("content-type:", line)) {
    h->contentType = Trim(line.substr(13));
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
  bool HasUser = false;
};

TUrlParts PartsOf(const std::string& AURL) {
  TUrlParts out;
  CURLU* u = curl_url();
  if (!u) return out;
  if (curl_url_set(u, CURLUPART_URL, AURL.c_str(), CURLU_NON_SUPPORT_SCHEME) == CURLUE_OK) {
    char* scheme = nullptr;
    char* host = nullptr;
    char* port = nullptr;
    char* user = nullptr;
    out.Valid = curl_url_get(u, CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK &&
                curl_url_get(u, CURLUPART_HOST, &host, 0) == CURLUE_OK &&
                curl_url_get(u, CURLUPART_PORT, &port, CURLU_DEFAULT_PORT) == CURLUE_OK;
    out.HasUser = curl_url_get(u, CURLUPART_USER, &user, 0) == CURLUE_OK && user != nullptr;
    if (out.Valid) {
      out.Scheme = LowerCase(scheme);
      out.Host = LowerCase(host);
      if (out.Host.size() > 1 && out.Host.front() == '[') out.Host = out.Host.substr(1, out.Host.size() - 2);
      out.Port = port;
    }
    curl_free(scheme);
    curl_free(host);
    curl_free(port);
    curl_free(user);
  }
  curl_url_cleanup(u);
  return out;
}

// AURL without the user name and password it may carry.
std::string WithoutCredentials(const std::string& AURL) {
  CURLU* u = curl_url();
  if (!u) return AURL;
  std::string out = AURL;
  if (curl_url_set(u, CURLUPART_URL, AURL.c_str(), CURLU_NON_SUPPORT_SCHEME) == CURLUE_OK) {
    curl_url_set(u, CURLUPART_USER, nullptr, 0);
    curl_url_set(u, CURLUPART_PASSWORD, nullptr, 0);
    curl_url_set(u, CURLUPART_OPTIONS, nullptr, 0);
    char* text = nullptr;
    if (curl_url_get(u, CURLUPART_URL, &text, 0) == CURLUE_OK && text) out = text;
    curl_free(text);
  }
  curl_url_cleanup(u);
  return out;
}

// The statuses whose redirect repeats the request, body and all, where it points. A 303 ("see
// other") says the request was taken and its answer is elsewhere: it is not followed.
bool RepeatsTheRequest(long AStatus) {
  return AStatus == 300 || AStatus == 301 || AStatus == 302 || AStatus == 307 || AStatus == 308;
}

constexpr int kMaxRedirects = 15;

}  // namespace

std::string TNorvoHTTP::Perform(const std::string& AURL, void* AMime, std::istream* ABodyStream) {
  CURL* c = FCurl;
  FTaken = false;
  // Every option a request depends on is set here; the handle keeps its connection and cookies.
  char errors[CURL_ERROR_SIZE] = "";
  std::string body;
  Headers headers;
  std::string sentContentType;

  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
  // Redirects are followed here, one hop at a time, so that each hop gets the TLS settings of its
  // own host and port and the credentials stay with the host they were given for.
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
  const bool startsSecure = StartsSecure(AURL);
  curl_easy_setopt(c, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
  curl_easy_setopt(c, CURLOPT_POST, 1L);
  cs::Slist requestHeaders;
  cs::Append(requestHeaders, "Connection: Keep-Alive");
  cs::Append(requestHeaders, "Expect: 100-continue");
  // A server that never answers "100 Continue" (PHP's own server, some proxies) would cost
  // libcurl's default second per request; the body goes after a short wait instead.
  curl_easy_setopt(c, CURLOPT_EXPECT_100_TIMEOUT_MS, kExpectContinueWaitMs);
  cs::Append(requestHeaders, FAccept.empty() ? "Accept:" : "Accept: " + FAccept);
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
    cs::Append(requestHeaders, "Content-Type: " + FContentType);
    curl_easy_setopt(c, CURLOPT_READFUNCTION, &cs::ReadFromStream);
    curl_easy_setopt(c, CURLOPT_READDATA, ABodyStream);
    curl_easy_setopt(c, CURLOPT_SEEKFUNCTION, &cs::SeekStream);
    curl_easy_setopt(c, CURLOPT_SEEKDATA, ABodyStream);
    ABodyStream->clear();
    bodyStart = ABodyStream->tellg();
    curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, cs::RemainingBytes(*ABodyStream));
  }
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, requestHeaders.get());
  curl_easy_setopt(c, CURLOPT_USERAGENT, FUserAgent.c_str());
  curl_easy_setopt(c, CURLOPT_HTTPAUTH, static_cast<long>(CURLAUTH_BASIC));
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errors);
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &cs::AppendToString);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &body);
  curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, &CollectHeader);
  curl_easy_setopt(c, CURLOPT_HEADERDATA, &headers);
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
  std::string url = AURL;
  long code = 0;
  CURLcode rc = CURLE_OK;
  FResponseCode = -1;
  for (int redirects = 0;; ++redirects) {
    const TUrlParts here = redirects == 0 ? first : PartsOf(url);
    // Credentials go to the host, port and scheme they were given for, never where that one
    // points.
    const bool sameOrigin =
        here.Valid && first.Valid && here.Scheme == first.Scheme && here.Host == first.Host && here.Port == first.Port;
    if (!sameOrigin) url = WithoutCredentials(url);
    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    curl_easy_setopt(c, CURLOPT_USERNAME, FBasicAuthentication && sameOrigin ? "" : nullptr);
    curl_easy_setopt(c, CURLOPT_PASSWORD, FBasicAuthentication && sameOrigin ? "" : nullptr);
    ApplyTlsPolicy(c, url, kArea);
    if (ABodyStream) {
      ABodyStream->clear();
      ABodyStream->seekg(bodyStart);
    }
    errors[0] = '\0';
    body.clear();
    headers = Headers{};
    cs::IdleWatch watch(FReadTimeoutMs, &StopRequested);
    cs::ApplyTimeouts(c, FConnectTimeoutMs, watch);
    rc = curl_easy_perform(c);
    code = 0;
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &code);
    curl_easy_setopt(c, CURLOPT_XFERINFODATA, nullptr);
    // An answer cut off (by a limit, the stop request or the peer) is no answer, whatever its
    // status line said.
    FResponseCode = code > 0 && rc == CURLE_OK ? static_cast<int>(code) : -1;
    if (AMime && !sentContentType.empty()) FContentType = sentContentType;
    if (rc == CURLE_ABORTED_BY_CALLBACK && watch.expired) throw EHTTPConnectionError(watch.Message());
    if (rc != CURLE_OK) throw EHTTPConnectionError(errors[0] ? errors : curl_easy_strerror(rc));
    if (code == 303 && FFollowRedirects) {
      // "See other": the endpoint took the request and points at its answer. The upload counts
      // as delivered when the endpoint had all of it; the file is never sent again.
      curl_off_t sent = 0;
      curl_off_t length = -1;
      curl_easy_getinfo(c, CURLINFO_SIZE_UPLOAD_T, &sent);
      curl_easy_getinfo(c, CURLINFO_CONTENT_LENGTH_UPLOAD_T, &length);
      if (length >= 0 && sent >= length) {
        FTaken = true;
        return DecodeBody(body, headers.contentType);
      }
      std::string statusLine = headers.statusLine.empty() ? "HTTP status 303" : headers.statusLine;
      throw EHTTPProtocolException(303, statusLine + " (answered before the whole file was sent)",
                                   DecodeBody(body, headers.contentType));
    }
    char* target = nullptr;
    if (!FFollowRedirects || !RepeatsTheRequest(code) ||
        curl_easy_getinfo(c, CURLINFO_REDIRECT_URL, &target) != CURLE_OK || target == nullptr) {
      break;
    }
    if (redirects == kMaxRedirects) {
      FResponseCode = -1;
      throw EHTTPConnectionError("Maximum (" + std::to_string(kMaxRedirects) + ") redirects followed");
    }
    const std::string next = target;
    const TUrlParts to = PartsOf(next);
    if (startsSecure && to.Scheme == "http") {
      FResponseCode = -1;
      throw EHTTPConnectionError("The endpoint redirected the upload from https to http (" + MaskSecrets(next) +
                                 "); a redirect to plain http is not followed");
    }
    if (to.Scheme != "http" && to.Scheme != "https") {
      FResponseCode = -1;
      throw EHTTPConnectionError("The endpoint redirected the upload to " + MaskSecrets(next) +
                                 "; only http and https are followed");
    }
    if (StopRequested()) {
      FResponseCode = -1;
      throw EHTTPConnectionError("The upload was stopped before it followed the redirect to " + MaskSecrets(next));
    }
    url = next;
  }
  if (code < 200 || code > 299) {
    std::string statusLine = headers.statusLine.empty() ? "HTTP status " + std::to_string(code) : headers.statusLine;
    throw EHTTPProtocolException(static_cast<int>(code), statusLine, DecodeBody(body, headers.contentType));
  }
  FTaken = true;
  return DecodeBody(body, headers.contentType);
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
