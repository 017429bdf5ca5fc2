#pragma once
// A real HTTP or HTTPS receiver for the tests (a python3 script, testsupport/servers/
// http_receiver.py) on 127.0.0.1, on a port the system picks. It records every request exactly as
// it arrived and answers with the status, body, headers and delay the test chooses.
//
//   norvo::testing::HttpTestServer http;                    // plain HTTP, answers 200 "OK"
//   http.SetResponse(404, "no such page");                  // from the next request on
//   ... post to http.url("/upload") ...
//   auto got = http.Requests();                             // in arrival order
//   EXPECT_EQ(got[0].method, "POST");
//   EXPECT_EQ(got[0].Header("Content-Type"), "...");
//   EXPECT_EQ(got[0].body, expectedBytes);
//
//   HttpTestServer::Options tls; tls.tls = true;            // HTTPS with a fresh self-signed
//   norvo::testing::HttpTestServer https(tls);              // certificate for localhost/127.0.0.1
//
// A request is recorded before it is answered, so it is there once the client has its answer (or
// has given up waiting for it). The server stops when the object goes, also when the test fails,
// and dies with the test process if that aborts.
#include <chrono>
#include <string>
#include <vector>

#include "testsupport/server_process.h"
#include "testsupport/temp_dir.h"

namespace norvo::testing {

// One request as the receiver got it.
struct HttpRecordedRequest {
  std::string raw;      // every byte received: request line, headers, blank line, body as sent
  std::string head;     // request line and headers, up to and including the blank line
  std::string method;   // "POST"
  std::string target;   // "/upload?x=1"
  std::string body;     // the body (chunk framing removed when it was chunked)
  std::vector<std::pair<std::string, std::string>> headers;  // in order, as sent

  // The first header of that name (compared without regard to case), "" when absent.
  std::string Header(const std::string& name) const;
  bool HasHeader(const std::string& name) const;
};

class HttpTestServer {
 public:
  struct Options {
    bool tls = false;        // serve HTTPS with a self-signed certificate made for this server
    std::string tlsMin;      // lowest protocol version offered ("TLSv1", "TLSv1_1", "TLSv1_2", "TLSv1_3")
    std::string tlsMax;      // highest one; empty: the library's defaults
  };

  // Starts the server; throws std::runtime_error when it does not answer within a few seconds.
  HttpTestServer();
  explicit HttpTestServer(const Options& options);
  ~HttpTestServer();
  HttpTestServer(const HttpTestServer&) = delete;
  HttpTestServer& operator=(const HttpTestServer&) = delete;

  std::string host() const { return "127.0.0.1"; }
  int port() const { return port_; }
  // "http://127.0.0.1:PORT" + path ("https://" when serving TLS).
  std::string url(const std::string& path = "/") const;
  // The same with the host name "localhost" (matches the certificate's name too).
  std::string localhostUrl(const std::string& path = "/") const;
  // The PEM certificate the server presents (TLS only).
  std::string certificateFile() const { return dir_.file("cert.pem"); }

  // The answer to every request from now on: status, reason phrase (derived from the status when
  // empty), body, a delay before answering, and extra header lines ("Location: /x").
  void SetResponse(int status, const std::string& body = "", std::chrono::milliseconds delay = {},
                   const std::vector<std::string>& extraHeaders = {}, const std::string& reason = "");

  // The answer to requests for APath (the target without its query) from now on, in place of the
  // one SetResponse gives; the routes set so far stay. With ABeforeBody the answer goes out as
  // soon as the request's head is in (no "100 Continue"; the body that follows is dropped and the
  // request is recorded without it), as a web server's redirect rule answers.
  //   http.SetRouteResponse("/old", 301, {"Location: /new"});   // Apache's "Redirect"
  void SetRouteResponse(const std::string& APath, int status, const std::vector<std::string>& extraHeaders = {},
                        bool ABeforeBody = false, const std::string& body = "");

  // Requests whose body holds ABodyText (an uploaded file's name, say) are answered with status
  // from now on, whatever the routes and the response say: a partner that takes some files and
  // refuses others. The refusals set so far stay until ClearRefusals.
  //   http.RefuseBodiesWith("filename=\"stock_C2", 500);
  void RefuseBodiesWith(const std::string& ABodyText, int status = 500);
  void ClearRefusals();

  // The answer to requests for APath from now on, in place of the one SetResponse gives: status,
  // once ABodyBytes of the request's body are in (0: as soon as its head is in, without "100
  // Continue"), as a partner answers that does not wait for the whole upload. The request is
  // recorded with those bytes; the rest of its body is read and dropped. A connection's receive
  // buffer is bounded (256 KiB), so a client's count of what it sent runs ahead of what the
  // server read by no more than that and the client's own send buffer (up to 4 MiB on Linux).
  //   http.AnswerEarly("/upload", 200, 0);   // "200 OK" to the head of an upload
  void AnswerEarly(const std::string& APath, int status, long long ABodyBytes, const std::string& body = "");

  // From now on a request that carries an "Expect" header is answered "417 Expectation Failed" as
  // soon as its head is in (it is recorded without its body), as a server or proxy that supports
  // no expectations answers; requests without one are answered as before. The 417 closes the
  // connection, or with AKeepOpen leaves it open for the next request, as Python's http.server
  // does.
  void RefuseExpectations(bool AKeepOpen = false);

  // The answer to every request from now on goes out one byte at a time, APerByte apart: a peer
  // that keeps the connection alive while hardly moving anything.
  void SetTrickleResponse(int status, const std::string& body, std::chrono::milliseconds APerByte);

  // The requests received so far, in arrival order.
  std::vector<HttpRecordedRequest> Requests() const;
  // Waits until at least count requests are recorded; false when the time runs out.
  bool WaitForRequests(size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;

  // Stops the server now (the destructor does it otherwise); later connections are refused.
  void Stop() { process_.Stop(); }

 private:
  void Start(const Options& options);
  // Sets APath's answer (JSON) among the routes and writes them all.
  void SetRoute(const std::string& APath, const std::string& AAnswer);

  TempDir dir_;
  ServerProcess process_;
  std::vector<std::pair<std::string, std::string>> routes_;  // path, its answer as JSON
  std::vector<std::string> refusals_;                        // each refusal as JSON
  bool tls_ = false;
  int port_ = 0;
};

}  // namespace norvo::testing
