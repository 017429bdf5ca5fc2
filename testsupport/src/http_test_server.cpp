/*
 * Starts a Python HTTP or HTTPS receiver on a local port and steers it through JSON files in its
 * folder. Setting a response, a route, refusals or an Expect refusal rewrites the file the script
 * reads for that setting. Recorded requests come back as numbered files, which Requests parses
 * into method, target, headers and body.
 */
#include "testsupport/http_test_server.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <stdexcept>

namespace norvo::testing {

namespace {

std::string Lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
  return s;
}

std::string JsonString(const std::string& s) {
  std::string out = "\"";
  for (unsigned char c : s) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20) {
          char buf[8];
          snprintf(buf, sizeof(buf), "\\u%04x", c);
          out += buf;
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  return out + "\"";
}

// Codes not listed get the phrase "Status".
std::string ReasonPhrase(int status) {
  switch (status) {
    case 200: return "OK";
    case 201: return "Created";
    case 204: return "No Content";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 303: return "See Other";
    case 307: return "Temporary Redirect";
    case 308: return "Permanent Redirect";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 417: return "Expectation Failed";
    case 500: return "Internal Server Error";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    default: return "Status";
  }
}

// The head runs up to and including the blank line, or is the whole text when there is none. The
// first line splits at spaces: "GET /a HTTP/1.1" gives method GET and target /a. Each later line
// splits at its first colon, with leading spaces and tabs trimmed from the value; lines without a
// colon are skipped.
HttpRecordedRequest Parse(const std::string& raw, const std::string& body) {
  HttpRecordedRequest r;
  r.raw = raw;
  r.body = body;
  auto end = raw.find("\r\n\r\n");
  r.head = end == std::string::npos ? raw : raw.substr(0, end + 4);
  size_t pos = 0;
  bool first = true;
  while (pos < r.head.size()) {
    auto eol = r.head.find("\r\n", pos);
    // Stops at the blank line ending the head or when no line end is left.
    if (eol == std::string::npos || eol == pos) break;
    std::string line = r.head.substr(pos, eol - pos);
    pos = eol + 2;
    if (first) {
      first = false;
      auto sp1 = line.find(' ');
      auto sp2 = line.find(' ', sp1 + 1);
      r.method = line.substr(0, sp1);
      // Without a second space, sp2 is npos and the target runs to the end of the line.
      if (sp1 != std::string::npos) r.target = line.substr(sp1 + 1, sp2 - sp1 - 1);
      continue;
    }
    auto colon = line.find(':');
    if (colon == std::string::npos) continue;
    std::string value = line.substr(colon + 1);
    value.erase(0, value.find_first_not_of(" \t"));
    r.headers.emplace_back(line.substr(0, colon), value);
  }
  return r;
}

}  // namespace

// Header names are compared without regard to case; the first match wins, and a missing header
// gives "".
std::string HttpRecordedRequest::Header(const std::string& name) const {
  for (const auto& [k, v] : headers)
    if (Lower(k) == Lower(name)) return v;
  return "";
}

bool HttpRecordedRequest::HasHeader(const std::string& name) const {
  for (const auto& h : headers)
    if (Lower(h.first) == Lower(name)) return true;
  return false;
}

HttpTestServer::HttpTestServer() { Start(Options{}); }
HttpTestServer::HttpTestServer(const Options& options) { Start(options); }
HttpTestServer::~HttpTestServer() { process_.Stop(); }

void HttpTestServer::Start(const Options& options) {
  tls_ = options.tls;
  const std::string script = std::string(NORVO_SOURCE_DIR) + "/testsupport/servers/http_receiver.py";
  std::vector<std::string> argv = {"/usr/bin/python3", "-u", script, "--dir", dir_.path(),
                                   "--port-file", dir_.file("port")};
  if (tls_) {
    MakeLocalhostCertificate(dir_.path());
    // The certificate made for localhost sits in the server's folder, and its files are passed to
    // the script.
    argv.insert(argv.end(), {"--cert", dir_.file("cert.pem"), "--key", dir_.file("key.pem")});
    if (!options.tlsMin.empty()) argv.insert(argv.end(), {"--tls-min", options.tlsMin});
    if (!options.tlsMax.empty()) argv.insert(argv.end(), {"--tls-max", options.tlsMax});
  }
  // The port comes from the file the script writes; StartServerWithPortFile deals with a server
  // that does not start.
  port_ = StartServerWithPortFile(process_, argv, dir_.path(), "HTTP");
}

std::string HttpTestServer::url(const std::string& path) const {
  return std::string(tls_ ? "https" : "http") + "://127.0.0.1:" + std::to_string(port_) + path;
}

std::string HttpTestServer::localhostUrl(const std::string& path) const {
  return std::string(tls_ ? "https" : "http") + "://localhost:" + std::to_string(port_) + path;
}

// An empty reason takes the standard phrase for the status; delay is sent in milliseconds.
void HttpTestServer::SetResponse(int status, const std::string& body, std::chrono::milliseconds delay,
                                 const std::vector<std::string>& extraHeaders,
                                 const std::string& reason) {
  std::string json = "{\"status\": " + std::to_string(status) +
                     ", \"reason\": " + JsonString(reason.empty() ? ReasonPhrase(status) : reason) +
                     ", \"body\": " + JsonString(body) +
                     ", \"delay_ms\": " + std::to_string(delay.count()) + ", \"headers\": [";
  for (size_t i = 0; i < extraHeaders.size(); ++i)
    json += (i ? ", " : "") + JsonString(extraHeaders[i]);
  json += "]}";
  ReplaceFileContent(dir_.file("response.json"), json);
}

void HttpTestServer::SetRouteResponse(const std::string& APath, int status, const std::vector<std::string>& extraHeaders,
                                      bool ABeforeBody, const std::string& body) {
  std::string json = "{\"status\": " + std::to_string(status) + ", \"reason\": " + JsonString(ReasonPhrase(status)) +
                     ", \"body\": " + JsonString(body) + ", \"before_body\": " + (ABeforeBody ? "true" : "false") +
                     ", \"headers\": [";
  for (size_t i = 0; i < extraHeaders.size(); ++i) json += (i ? ", " : "") + JsonString(extraHeaders[i]);
  json += "]}";
  SetRoute(APath, json);
}

// Sets a route whose answer carries an "answer_after_bytes" count for the script to act on.
void HttpTestServer::AnswerEarly(const std::string& APath, int status, long long ABodyBytes, const std::string& body) {
  SetRoute(APath, "{\"status\": " + std::to_string(status) + ", \"reason\": " + JsonString(ReasonPhrase(status)) +
                      ", \"body\": " + JsonString(body) + ", \"answer_after_bytes\": " + std::to_string(ABodyBytes) + "}");
}

// Setting a known path again replaces its answer in place. The whole table is rewritten on each
// call, keeping the order in which paths were first set.
void HttpTestServer::SetRoute(const std::string& APath, const std::string& AAnswer) {
  auto known = std::find_if(routes_.begin(), routes_.end(), [&](const auto& r) { return r.first == APath; });
  if (known != routes_.end())
    known->second = AAnswer;
  else
    routes_.emplace_back(APath, AAnswer);
  std::string all = "{";
  for (size_t i = 0; i < routes_.size(); ++i) all += (i ? ", " : "") + JsonString(routes_[i].first) + ": " + routes_[i].second;
  ReplaceFileContent(dir_.file("routes.json"), all + "}");
}

// Refusals add up across calls until ClearRefusals, and each call rewrites the full list.
void HttpTestServer::RefuseBodiesWith(const std::string& ABodyText, int status) {
  refusals_.push_back("{\"text\": " + JsonString(ABodyText) + ", \"status\": " + std::to_string(status) +
                      ", \"reason\": " + JsonString(ReasonPhrase(status)) + ", \"body\": \"refused\", \"delay_ms\": 0}");
  std::string all = "[";
  for (size_t i = 0; i < refusals_.size(); ++i) all += (i ? ", " : "") + refusals_[i];
  ReplaceFileContent(dir_.file("refusals.json"), all + "]");
}

void HttpTestServer::ClearRefusals() {
  refusals_.clear();
  ReplaceFileContent(dir_.file("refusals.json"), "[]");
}

// Writes "417", with " keep-open" when AKeepOpen is set, into the file the script reads for Expect
// handling.
void HttpTestServer::RefuseExpectations(bool AKeepOpen) {
  ReplaceFileContent(dir_.file("refuse_expect"), AKeepOpen ? "417 keep-open\n" : "417\n");
}

// Overwrites the same response file as SetResponse, so the later call of the two decides the
// answer.
void HttpTestServer::SetTrickleResponse(int status, const std::string& body, std::chrono::milliseconds APerByte) {
  ReplaceFileContent(dir_.file("response.json"),
                     "{\"status\": " + std::to_string(status) + ", \"reason\": " + JsonString(ReasonPhrase(status)) +
                         ", \"body\": " + JsonString(body) + ", \"trickle_ms\": " + std::to_string(APerByte.count()) +
                         "}");
}

std::vector<HttpRecordedRequest> HttpTestServer::Requests() const {
  std::vector<HttpRecordedRequest> out;
  // Requests are numbered from 1, and reading stops at the first missing number.
  for (int n = 1;; ++n) {
    const std::string base = dir_.path() + "requests/" + std::to_string(n);
    // .raw is written after .body, so a request with its .raw file is complete.
    if (!std::filesystem::exists(base + ".raw")) break;
    out.push_back(Parse(ReadWholeFile(base + ".raw"), ReadWholeFile(base + ".body")));
  }
  return out;
}

// Polls by rereading all request files; gives false when fewer than count arrived before the
// timeout.
bool HttpTestServer::WaitForRequests(size_t count, std::chrono::milliseconds timeout) const {
  return WaitUntil([&] { return Requests().size() >= count; }, timeout);
}

}  // namespace norvo::testing
