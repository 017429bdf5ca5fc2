#include "connector/norvo_http.h"

#include "connector/delivery.h"

#include <unistd.h>

#include <sstream>

#include "foundation/tls_policy.h"
#include "testsupport/http_test_server.h"
#include "support/transport_test_support.h"

namespace norvo::testing {
namespace {

const std::string kDelimiter = "-----------------------------8d9eaf72d130b2e";  // 29 dashes

class NorvoHttp : public TransportTest {
 protected:
  HttpTestServer server;
};

// Uploads the content as "a.xml" with the module, by the VRG or the standard upload.
std::string Upload(TNorvoHTTP& AHttp, const std::string& AURL, const std::string& AContent, bool AVrg) {
  std::istringstream stream(AContent);
  return AVrg ? AHttp.UploadFileToVRG(AURL, "a.xml", &stream) : AHttp.UploadFile(AURL, "a.xml", &stream);
}

TEST_F(NorvoHttp, VrgBodyIsExactlyTheFixedLayout) {
  const std::string expected =
      "Content-Disposition: form-data; name=\"upload\"\r\n\r\nupload\r\n" + kDelimiter + "\r\n" +
      "Content-Disposition: form-data; name=\"file\"; filename=\"\\a.csv\"\r\n"
      "Content-Type: text/plain\r\n\r\n"
      "x;y" "\r\n" + kDelimiter + "--\r\n";
  EXPECT_EQ(TNorvoHTTP::BuildVRGBody("a.csv", "x;y"), expected);

  TNorvoHTTP http;
  std::istringstream stream("x;y");
  stream.seekg(2);  // the upload reads from the start whatever the position
  EXPECT_EQ(http.UploadFileToVRG(server.url("/vrg/in"), "a.csv", &stream), "OK");
  EXPECT_EQ(http.ResponseCode(), 200);

  auto got = server.Requests();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].method, "POST");
  EXPECT_EQ(got[0].target, "/vrg/in");
  EXPECT_EQ(got[0].body, expected);
  EXPECT_EQ(got[0].Header("Content-Type"), "multipart/form-data; boundary=---------------------------8d9eaf72d130b2e");
  EXPECT_EQ(got[0].Header("Content-Length"), std::to_string(expected.size()));
  EXPECT_EQ(got[0].Header("User-Agent"), "Mozilla/3.0 (compatible; Indy Library)");
  EXPECT_EQ(got[0].Header("Connection"), "Keep-Alive");
  EXPECT_FALSE(got[0].HasHeader("Accept"));
  EXPECT_FALSE(got[0].HasHeader("Authorization"));
}

TEST_F(NorvoHttp, VrgFileNameCannotBreakTheDispositionHeader) {
  struct Case {
    std::string name;
    std::string inHeader;
  } cases[] = {
      {"a\r\nX-Injected: 1.csv", "a__X-Injected: 1.csv"},
      {"a\".csv", "a_.csv"},
      {"tab\there\x01.csv", "tab_here_.csv"},
      {"caf\xC3\xA9.csv", "caf\xE9.csv"},  // written in the ANSI code page
  };
  for (const auto& c : cases) {
    const std::string body = TNorvoHTTP::BuildVRGBody(c.name, "data");
    const std::string line = "Content-Disposition: form-data; name=\"file\"; filename=\"\\" + c.inHeader + "\"\r\n";
    EXPECT_NE(body.find(line), std::string::npos) << c.name;
    EXPECT_EQ(body.find("X-Injected: 1.csv\r\n"), std::string::npos);
  }
}

TEST_F(NorvoHttp, StandardUploadSendsOneFilePartFromTheStart) {
  const std::string content = BinaryBytes(70000);
  std::istringstream stream(content);
  stream.seekg(0, std::ios::end);
  TNorvoHTTP http;
  EXPECT_EQ(http.UploadFile(server.url("/upload"), "C7_20240309.xml", &stream), "OK");

  auto got = server.Requests();
  ASSERT_EQ(got.size(), 1u);
  const std::string type = got[0].Header("Content-Type");
  ASSERT_EQ(type.rfind("multipart/form-data; boundary=", 0), 0u) << type;
  const std::string boundary = type.substr(type.find('=') + 1);
  EXPECT_EQ(http.ContentType(), type);  // stays on the module
  const std::string expected = "--" + boundary + "\r\n" +
                               "Content-Disposition: form-data; name=\"file\"; filename=\"C7_20240309.xml\"\r\n"
                               "Content-Type: text/plain; charset=\"us-ascii\"\r\n"
                               "Content-Transfer-Encoding: binary\r\n\r\n" +
                               content + "\r\n--" + boundary + "--\r\n";
  EXPECT_EQ(got[0].body, expected);
  EXPECT_FALSE(got[0].HasHeader("Accept"));

  // The same module then serves a VRG upload: its content type is the fixed one again.
  std::istringstream vrg("v");
  EXPECT_EQ(http.UploadFileToVRG(server.url("/vrg"), "b.csv", &vrg), "OK");
  ASSERT_TRUE(server.WaitForRequests(2));
  got = server.Requests();
  EXPECT_EQ(got[1].Header("Content-Type"), TNorvoHTTP::VRGContentType);
  EXPECT_EQ(got[1].body, TNorvoHTTP::BuildVRGBody("b.csv", "v"));
}

TEST_F(NorvoHttp, StandardUploadQuotesAHostileFileName) {
  std::istringstream stream("x");
  TNorvoHTTP http;
  EXPECT_EQ(http.UploadFile(server.url(), "a\"\r\nX-Injected: 1.csv", &stream), "OK");
  auto got = server.Requests();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_NE(got[0].body.find("filename=\"a%22%0D%0AX-Injected: 1.csv\"\r\n"), std::string::npos) << got[0].body;
}

TEST_F(NorvoHttp, UploadWithoutStreamSendsTheFileAsZip) {
  const std::string path = LocalFile("batch.zip", BinaryBytes(500));
  TNorvoHTTP http;
  EXPECT_EQ(http.UploadFile(server.url(), path, nullptr), "OK");
  auto got = server.Requests();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_NE(got[0].body.find("filename=\"batch.zip\"\r\nContent-Type: application/zip\r\n"), std::string::npos);
  EXPECT_NE(got[0].body.find(BinaryBytes(500)), std::string::npos);

  // A missing file: the standard upload raises, the VRG upload returns the error text.
  EXPECT_THROW(http.UploadFile(server.url(), work_.file("missing.zip"), nullptr), EInOutError);
  EXPECT_EQ(http.UploadFileToVRG(server.url(), work_.file("missing.zip"), nullptr).rfind("EInOutError: ", 0), 0u);
  EXPECT_EQ(server.Requests().size(), 1u);
}

TEST_F(NorvoHttp, WithoutAStreamALinkInPlaceOfTheFileIsRefusedAndNothingIsSent) {
  const std::string secret = "root:$6$only-root-reads-this:19000:0:99999:7:::";
  const std::string target = app_.file("shadow");
  std::ofstream(target, std::ios::binary) << secret;
  const std::string link = work_.file("batch.zip");
  ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0);
  const std::string refusal = "EInOutError: Cannot open file \"" + link + "\". \"" + link + "\" is not a regular file";

  TNorvoHTTP http;
  try {
    http.UploadFile(server.url(), link, nullptr);
    ADD_FAILURE() << "the link was followed";
  } catch (const EInOutError& e) {
    EXPECT_EQ("EInOutError: " + e.Message(), refusal);
  }
  EXPECT_EQ(http.UploadFileToVRG(server.url(), link, nullptr), refusal);
  EXPECT_TRUE(server.Requests().empty());
}

TEST_F(NorvoHttp, ErrorStatusesComeBackAsTextWithTheirCode) {
  for (int status : {404, 500, 401}) {
    server.SetResponse(status, "<html>refused</html>");
    TNorvoHTTP http;
    std::istringstream a("a"), b("b");
    const std::string expected = "EHTTPProtocolException: HTTP/1.1 " + std::to_string(status) + " ";
    std::string text = http.UploadFile(server.url(), "a.csv", &a);
    EXPECT_EQ(text.rfind(expected, 0), 0u) << text;
    EXPECT_EQ(http.ResponseCode(), status);
    text = http.UploadFileToVRG(server.url(), "a.csv", &b);
    EXPECT_EQ(text.rfind(expected, 0), 0u) << text;
    EXPECT_EQ(http.ResponseCode(), status);
  }
  server.SetResponse(404, "gone");
  TNorvoHTTP http;
  std::istringstream body("x");
  try {
    http.Post(server.url(), body);
    FAIL() << "no exception";
  } catch (const EHTTPProtocolException& e) {
    EXPECT_EQ(e.Message(), "HTTP/1.1 404 Not Found");
    EXPECT_EQ(e.ErrorCode(), 404);
    EXPECT_EQ(e.ErrorMessage(), "gone");
  }
  // A plain post follows no redirect and takes no 303 for an answer.
  server.SetResponse(303, "see other", {}, {"Location: /result"});
  std::istringstream again("x");
  EXPECT_THROW(http.Post(server.url(), again), EHTTPProtocolException);
  EXPECT_EQ(http.ResponseCode(), 303);
  EXPECT_FALSE(http.UploadTaken());
}

TEST_F(NorvoHttp, PostSendsTheStreamWithTheModulesContentType) {
  server.SetResponse(200, "answer \xC3\xA9");
  TNorvoHTTP http;
  http.SetContentType("text/xml");
  std::istringstream body("<a/>");
  EXPECT_EQ(http.Post(server.url("/p"), body), "answer \xC3\xA9");
  auto got = server.Requests();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].body, "<a/>");
  EXPECT_EQ(got[0].Header("Content-Type"), "text/xml");
  EXPECT_TRUE(got[0].HasHeader("Accept"));  // no upload has cleared it yet
}

TEST_F(NorvoHttp, RedirectsAreFollowedByUploads) {
  server.SetResponse(307, "", {}, {"Location: /final"});
  TNorvoHTTP http;
  std::istringstream body("x");
  // The receiver answers every request the same way, so the redirect loop ends at the limit:
  // what matters is that the upload followed it to the new target.
  http.UploadFileToVRG(server.url("/first"), "a.csv", &body);
  auto got = server.Requests();
  ASSERT_GE(got.size(), 2u);
  EXPECT_EQ(got[1].target, "/final");
  EXPECT_EQ(got[1].body, got[0].body);  // 307 repeats the POST with its body
}

// The multipart body of a standard upload, from the boundary in the request's content type.
std::string StandardBody(const HttpRecordedRequest& ARequest, const std::string& AName, const std::string& AContent) {
  const std::string type = ARequest.Header("Content-Type");
  const std::string boundary = type.substr(type.find('=') + 1);
  return "--" + boundary + "\r\n" + "Content-Disposition: form-data; name=\"file\"; filename=\"" + AName +
         "\"\r\nContent-Type: text/plain; charset=\"us-ascii\"\r\nContent-Transfer-Encoding: binary\r\n\r\n" +
         AContent + "\r\n--" + boundary + "--\r\n";
}

TEST_F(NorvoHttp, EveryRedirectTakesTheWholeUploadToItsTarget) {
  const std::string content = BinaryBytes(70000);
  server.SetResponse(200, "stored");
  for (int status : {301, 302, 307, 308}) {
    // A web server's redirect rule answers as soon as the head is in; an application after the body.
    for (bool beforeBody : {true, false}) {
      for (bool vrg : {false, true}) {
        const std::string label = std::to_string(status) + (beforeBody ? " before the body" : " after the body") +
                                  (vrg ? ", VRG" : ", standard");
        server.SetRouteResponse("/old", status, {"Location: /new"}, beforeBody);
        const size_t before = server.Requests().size();
        TNorvoHTTP http;
        const std::string text = Upload(http, server.url("/old"), content, vrg);
        EXPECT_EQ(text, "stored") << label;
        EXPECT_EQ(http.ResponseCode(), 200) << label;
        const auto got = server.Requests();
        ASSERT_EQ(got.size(), before + 2) << label;
        const HttpRecordedRequest& moved = got[before + 1];
        EXPECT_EQ(got[before].target, "/old") << label;
        EXPECT_EQ(moved.method, "POST") << label;
        EXPECT_EQ(moved.target, "/new") << label;
        const std::string expected =
            vrg ? TNorvoHTTP::BuildVRGBody("a.xml", content) : StandardBody(moved, "a.xml", content);
        EXPECT_TRUE(moved.body == expected) << label << ": " << moved.body.size() << " bytes of " << expected.size();
      }
    }
  }
}

TEST_F(NorvoHttp, ARedirectThatEndsNowhereIsNoDelivery) {
  struct Case {
    const char* name;
    int status;
    std::vector<std::string> headers;
    const char* textStart;
    int code;
  } cases[] = {
      {"redirect without a target", 302, {}, "EHTTPProtocolException: HTTP/1.1 302 ", 302},
      {"redirect to itself", 301, {"Location: /old"}, "EHTTPConnectionError: ", -1},
      {"redirect to a refusing target", 307, {"Location: /refused"}, "EHTTPProtocolException: HTTP/1.1 404 ", 404},
      {"see other before the file was sent", 303, {"Location: /result"}, "EHTTPProtocolException: HTTP/1.1 303 ", 303},
      {"not modified", 304, {}, "EHTTPProtocolException: HTTP/1.1 304 ", 304},
  };
  server.SetRouteResponse("/refused", 404, {}, false, "no such page");
  for (const auto& c : cases) {
    // A 303 counts only for an upload the endpoint had whole: here it answers before the body.
    server.SetRouteResponse("/old", c.status, c.headers, c.status == 303);
    for (bool vrg : {false, true}) {
      TNorvoHTTP http;
      const std::string text = Upload(http, server.url("/old"), "rows", vrg);
      EXPECT_EQ(text.rfind(c.textStart, 0), 0u) << c.name << ": " << text;
      EXPECT_EQ(http.ResponseCode(), c.code) << c.name;
      EXPECT_FALSE(http.UploadTaken()) << c.name;
    }
  }
  for (const auto& got : server.Requests()) EXPECT_NE(got.target, "/result");
}

// The endpoint URL's user and password go with every hop to the scheme, host and port they were
// given for, however the Location writes it; a hop to another host or port never gets them.
TEST_F(NorvoHttp, CredentialsGoWithEveryHopToTheSameOrigin) {
  HttpTestServer other;
  const std::string port = std::to_string(server.port());
  const std::string authorization = "Basic bm9ydm86czNjcmV0";  // norvo:s3cret
  server.SetResponse(200, "stored");
  server.SetRouteResponse("/absolute", 307, {"Location: http://127.0.0.1:" + port + "/in"});
  server.SetRouteResponse("/relative", 307, {"Location: /in"});
  server.SetRouteResponse("/upper-case", 308, {"Location: HTTP://127.0.0.1:" + port + "/in"});
  server.SetRouteResponse("/chain", 302, {"Location: http://127.0.0.1:" + port + "/absolute"});
  server.SetRouteResponse("/to-a-name", 307, {"Location: http://localhost:" + port + "/in"});
  server.SetRouteResponse("/to-a-port", 307, {"Location: " + other.url("/in")});
  other.SetResponse(200, "stored elsewhere");
  struct Case {
    const char* start;
    size_t hops;        // requests the upload makes
    const char* answer;
  } cases[] = {
      {"/absolute", 2, "stored"},   {"/relative", 2, "stored"},           {"/upper-case", 2, "stored"},
      {"/chain", 3, "stored"},      {"/to-a-name", 2, "stored"},          {"/to-a-port", 2, "stored elsewhere"},
  };
  for (const Case& c : cases) {
    for (bool vrg : {false, true}) {
      const std::string label = std::string(c.start) + (vrg ? ", VRG" : ", standard");
      const size_t before = server.Requests().size() + other.Requests().size();
      TNorvoHTTP http;
      const std::string url = "http://norvo:s3cret@127.0.0.1:" + port + c.start;
      const std::string text = Upload(http, url, "rows", vrg);
      EXPECT_EQ(text, c.answer) << label;
      EXPECT_EQ(server.Requests().size() + other.Requests().size(), before + c.hops) << label;
    }
  }
  // Every request to the origin of the endpoint carried its credentials, and no other did.
  size_t withCredentials = 0;
  for (const auto& got : server.Requests()) {
    const bool sameOrigin = got.Header("Host") == "127.0.0.1:" + port;
    EXPECT_EQ(got.Header("Authorization"), sameOrigin ? authorization : "") << got.head;
    withCredentials += sameOrigin ? 1 : 0;
  }
  EXPECT_EQ(withCredentials, 2u * (2 + 2 + 2 + 3 + 1 + 1));
  ASSERT_EQ(other.Requests().size(), 2u);
  for (const auto& got : other.Requests()) EXPECT_FALSE(got.HasHeader("Authorization")) << got.head;
}

// Two URLs reach the same origin when scheme, host and port agree; a port left out is the
// scheme's own, names compare without regard to case, and the credentials play no part.
TEST(HttpOrigin, SchemeHostAndPortWithTheDefaultPortsComparedAsSuch) {
  const struct {
    const char* a;
    const char* b;
    bool same;
  } cases[] = {
      {"http://partner.example.com/a", "http://partner.example.com:80/b", true},
      {"https://partner.example.com/a", "https://PARTNER.example.com:443/b?x=1", true},
      {"http://user:pw@10.0.0.5:8080/a", "http://10.0.0.5:8080/in", true},
      {"http://[::1]/a", "http://[::1]:80/b", true},
      {"http://partner.example.com/a", "https://partner.example.com/a", false},
      {"https://partner.example.com/a", "https://partner.example.com:8443/a", false},
      {"http://partner.example.com:443/a", "https://partner.example.com/a", false},
      {"http://127.0.0.1/a", "http://localhost/a", false},
      {"http://partner.example.com/a", "http://partner.example.com.evil/a", false},
      {"http://partner.example.com/a", "not a url", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(TNorvoHTTP::SameOrigin(c.a, c.b), c.same) << c.a << " / " << c.b;
    EXPECT_EQ(TNorvoHTTP::SameOrigin(c.b, c.a), c.same) << c.b << " / " << c.a;
  }
}

// A Location a standard client follows is followed, with what such a client encodes encoded (a
// blank as %20); one that cannot be followed is refused with the reason that holds.
TEST_F(NorvoHttp, ALocationAStandardClientFollowsIsFollowed) {
  const std::string port = std::to_string(server.port());
  server.SetResponse(404, "no such page");
  server.SetRouteResponse("/ok/x%20y", 200, {}, false, "stored with a blank");
  server.SetRouteResponse("/ok/a%20b%20c", 200, {}, false, "stored, absolute");
  struct Case {
    std::string location;
    const char* answer;  // nullptr: refused
    const char* reason;  // what the refusal says
  } cases[] = {
      {"/ok/x y", "stored with a blank", ""},
      {"http://127.0.0.1:" + port + "/ok/a b c", "stored, absolute", ""},
      {"ftp://127.0.0.1:" + port + "/x", nullptr, "; only http and https are followed"},
      {"http://127.0.0.1:99999/x", nullptr, "which is no URL a client can follow ("},
      {"/a\x01" "b\x1B", nullptr, "which is no URL a client can follow ("},
      // A tab is no blank: the text shows which character it is.
      {"/ok/a\tb", nullptr, "to \"/ok/a\\x09b\", which is no URL a client can follow (it holds a control character)"},
  };
  for (const Case& c : cases) {
    server.SetRouteResponse("/start", 307, {"Location: " + c.location});
    for (bool vrg : {false, true}) {
      const std::string label = c.location + (vrg ? ", VRG" : ", standard");
      const size_t before = server.Requests().size();
      TNorvoHTTP http;
      const std::string text = Upload(http, server.url("/start"), "rows", vrg);
      if (c.answer) {
        EXPECT_EQ(text, c.answer) << label;
        EXPECT_TRUE(http.UploadTaken()) << label;
        const auto got = server.Requests();
        ASSERT_EQ(got.size(), before + 2) << label;
        EXPECT_EQ(got.back().body, vrg ? TNorvoHTTP::BuildVRGBody("a.xml", "rows") : StandardBody(got.back(), "a.xml", "rows"))
            << label;
      } else {
        EXPECT_EQ(text.rfind("EHTTPConnectionError: The endpoint redirected the upload to ", 0), 0u) << label << ": " << text;
        EXPECT_NE(text.find(c.reason), std::string::npos) << label << ": " << text;
        EXPECT_EQ(text.find_first_of("\x01\x1B"), std::string::npos) << label;
        if (std::string(c.reason).find("only http") == std::string::npos) {
          EXPECT_EQ(text.find("only http and https"), std::string::npos) << label << ": " << text;
        }
        EXPECT_FALSE(http.UploadTaken()) << label;
        EXPECT_EQ(server.Requests().size(), before + 1) << label;
      }
    }
  }
}

// A server or proxy that supports no expectations answers 417: the same request goes once more
// without "Expect", and the upload is delivered; also where the server keeps the connection open
// after its 417, as Python's http.server does (libcurl's own repeat would send the module's
// "Expect" again and again on that connection).
TEST_F(NorvoHttp, AnExpectationFailedIsAnsweredByTheSameRequestWithoutExpect) {
  server.SetResponse(200, "stored");
  server.SetRouteResponse("/moved", 307, {"Location: /in"});
  const std::string content = BinaryBytes(70000);
  for (bool keepOpen : {false, true}) {
    server.RefuseExpectations(keepOpen);
    for (const char* start : {"/in", "/moved"}) {
      for (bool vrg : {false, true}) {
        const std::string label =
            std::string(start) + (vrg ? ", VRG" : ", standard") + (keepOpen ? ", kept open" : ", closed");
        const size_t before = server.Requests().size();
        TNorvoHTTP http;
        const std::string text = Upload(http, server.url(start), content, vrg);
        EXPECT_EQ(text, "stored") << label;
        EXPECT_TRUE(http.UploadTaken()) << label;
        EXPECT_EQ(http.ResponseCode(), 200) << label;
        const auto got = server.Requests();
        // The refused request, then the same without "Expect" (and its redirect), its whole body
        // where it was bound.
        ASSERT_EQ(got.size(), before + (std::string(start) == "/moved" ? 3 : 2)) << label;
        EXPECT_EQ(got[before].Header("Expect"), "100-continue") << label;
        EXPECT_EQ(got[before].target, start) << label;
        for (size_t i = before + 1; i < got.size(); ++i) EXPECT_FALSE(got[i].HasHeader("Expect")) << label;
        const HttpRecordedRequest& last = got.back();
        EXPECT_EQ(last.target, "/in") << label;
        const std::string expected = vrg ? TNorvoHTTP::BuildVRGBody("a.xml", content) : StandardBody(last, "a.xml", content);
        EXPECT_TRUE(last.body == expected) << label;
      }
    }
  }
  // A server that refuses the request without "Expect" too: one more request, and the 417 is the answer.
  server.SetRouteResponse("/in", 417, {}, false, "no");
  const size_t before = server.Requests().size();
  TNorvoHTTP http;
  std::istringstream stream(content);
  const std::string text = http.UploadFile(server.url("/in"), "a.xml", &stream);
  EXPECT_EQ(text.rfind("EHTTPProtocolException: HTTP/1.1 417 Expectation Failed", 0), 0u) << text;
  EXPECT_FALSE(http.UploadTaken());
  EXPECT_EQ(server.Requests().size(), before + 2);
}

// An answer counts for what the endpoint received: a 2xx (or a 303) that comes before the whole
// upload went out, to its head or after a part of it, is no delivery, and the text says what the
// endpoint answered and how much had been sent. The file is larger than the server's receive
// buffer and the client's send buffer together, so that the answer comes before it is all sent.
TEST_F(NorvoHttp, AnAnswerBeforeTheWholeUploadWentIsNoDelivery) {
  const std::string content = BinaryBytes(8u << 20);
  const struct {
    const char* path;
    int status;
    long long bodyBytes;
    const char* statusLine;
  } cases[] = {
      {"/head", 200, 0, "HTTP/1.1 200 OK"},
      {"/part", 200, 1 << 20, "HTTP/1.1 200 OK"},
      {"/created", 201, 1 << 20, "HTTP/1.1 201 Created"},
      {"/seeother", 303, 0, "HTTP/1.1 303 See Other"},
  };
  for (const auto& c : cases) {
    server.AnswerEarly(c.path, c.status, c.bodyBytes, "thanks");
    for (bool vrg : {false, true}) {
      const std::string label = std::string(c.path) + (vrg ? ", VRG" : ", standard");
      const size_t before = server.Requests().size();
      TNorvoHTTP http;
      const std::string text = Upload(http, server.url(c.path), content, vrg);
      EXPECT_FALSE(http.UploadTaken()) << label;
      EXPECT_EQ(http.ResponseCode(), c.status) << label;
      EXPECT_EQ(http.LastErrorBody(), "thanks") << label;
      // "... (answered when N of the upload's M bytes had been sent)", N < M, M the whole body.
      const std::string lead = "EHTTPProtocolException: " + std::string(c.statusLine) + " (answered when ";
      ASSERT_EQ(text.rfind(lead, 0), 0u) << label << ": " << text;
      const size_t of = text.find(" of the upload's ");
      ASSERT_NE(of, std::string::npos) << text;
      const long long sent = std::stoll(text.substr(lead.size(), of - lead.size()));
      const long long length = std::stoll(text.substr(of + 17));
      EXPECT_EQ(text.substr(text.find(" bytes had been sent)")), " bytes had been sent)") << text;
      EXPECT_LT(sent, length) << text;
      EXPECT_GE(sent, c.bodyBytes) << text;
      if (vrg) {
        EXPECT_EQ(length, static_cast<long long>(TNorvoHTTP::BuildVRGBody("a.xml", content).size())) << text;
      }
      EXPECT_GT(length, static_cast<long long>(content.size())) << text;
      const auto got = server.Requests();
      ASSERT_EQ(got.size(), before + 1) << label;
      EXPECT_EQ(static_cast<long long>(got.back().body.size()), c.bodyBytes) << label;
    }
  }
}

// A 303 ("see other") to an upload the endpoint received whole: the endpoint took the file and
// points at a result page. The upload counts as delivered, and the file is not posted again (the
// result page refuses a POST).
TEST_F(NorvoHttp, ASeeOtherAfterTheWholeUploadIsADeliveryAndNothingIsSentAgain) {
  const std::string content = BinaryBytes(70000);
  server.SetRouteResponse("/upload", 303, {"Location: /result/17"}, false, "see the result");
  server.SetRouteResponse("/result/17", 405, {}, false, "method not allowed");
  server.SetRouteResponse("/moved", 307, {"Location: /upload"});
  // Straight to the endpoint, and through a redirect that keeps the POST.
  for (const char* start : {"/upload", "/moved"}) {
    for (bool vrg : {false, true}) {
      const std::string label = std::string(start) + (vrg ? ", VRG" : ", standard");
      const size_t before = server.Requests().size();
      TNorvoHTTP http;
      const std::string text = Upload(http, server.url(start), content, vrg);
      EXPECT_EQ(text, "see the result") << label;
      EXPECT_EQ(http.ResponseCode(), 303) << label;
      EXPECT_TRUE(http.UploadTaken()) << label;
      const auto got = server.Requests();
      ASSERT_EQ(got.size(), before + (std::string(start) == "/moved" ? 2 : 1)) << label;
      EXPECT_EQ(got.back().target, "/upload") << label;
      const std::string expected =
          vrg ? TNorvoHTTP::BuildVRGBody("a.xml", content) : StandardBody(got.back(), "a.xml", content);
      EXPECT_TRUE(got.back().body == expected) << label;
    }
  }

  // Through the delivery: the file counts as delivered, once.
  const size_t before = server.Requests().size();
  const std::string path = LocalFile("C7_1.xml", "<rows/>");
  std::string answer;
  TDeliveryEvents events;
  events.OnDelivered = [&](const std::string& AResponse) { answer = AResponse; };
  EXPECT_NO_THROW(DeliverFile({TDeliveryKind::HTTP, server.url("/upload"), "", "", ""}, path, events));
  EXPECT_EQ(answer, "see the result");
  EXPECT_EQ(server.Requests().size(), before + 1);
}

TEST_F(NorvoHttp, RefusedConnectionAndStalledServerReturnErrorTexts) {
  {
    HttpTestServer stopped;
    const std::string url = stopped.url();
    stopped.Stop();
    TNorvoHTTP http;
    std::istringstream body("x");
    const std::string text = http.UploadFileToVRG(url, "a.csv", &body);
    EXPECT_EQ(text.rfind("EHTTPConnectionError: ", 0), 0u) << text;
    EXPECT_EQ(http.ResponseCode(), -1);
  }
  server.SetResponse(200, "late", std::chrono::milliseconds(20000));
  TNorvoHTTP http;
  http.SetReadTimeout(1000);
  EXPECT_EQ(http.ReadTimeout(), 1000);
  std::istringstream body("x");
  const std::string text = http.UploadFile(server.url(), "a.csv", &body);
  EXPECT_EQ(text.rfind("EHTTPConnectionError: ", 0), 0u) << text;
  EXPECT_EQ(server.Requests().size(), 1u);  // it arrived; only the answer never came in time
}

class NorvoHttpTls : public TransportTest {
 protected:
  static HttpTestServer::Options Tls() {
    HttpTestServer::Options o;
    o.tls = true;
    return o;
  }
  HttpTestServer server{Tls()};
};

TEST_F(NorvoHttpTls, SelfSignedCertificateIsRefusedUnlessTheSettingNamesTheEndpoint) {
  TNorvoHTTP http;
  std::istringstream body("x");
  std::string text = http.UploadFileToVRG(server.url(), "a.csv", &body);
  EXPECT_EQ(text.rfind("EHTTPConnectionError: ", 0), 0u) << text;
  EXPECT_NE(text.find("certificate"), std::string::npos) << text;
  EXPECT_TRUE(server.Requests().empty());  // nothing was sent to the unverified peer

  // Another endpoint named in the setting changes nothing for this one.
  ASSERT_TRUE(RegistryWriteString(SettingsKey, TLSNoVerifySetting, "127.0.0.1:1; other.example.com"));
  text = http.UploadFileToVRG(server.url(), "a.csv", &body);
  EXPECT_EQ(text.rfind("EHTTPConnectionError: ", 0), 0u) << text;

  ASSERT_TRUE(RegistryWriteString(SettingsKey, TLSNoVerifySetting,
                                  "other.example.com; 127.0.0.1:" + std::to_string(server.port())));
  EXPECT_EQ(http.UploadFileToVRG(server.url(), "a.csv", &body), "OK");
  EXPECT_EQ(http.ResponseCode(), 200);
  ASSERT_EQ(server.Requests().size(), 1u);
  EXPECT_NE(LogText().find("TLS certificate verification is switched off for 127.0.0.1:" +
                           std::to_string(server.port())),
            std::string::npos);

  // A host entry without port covers every port; names compare without regard to case.
  ASSERT_TRUE(RegistryWriteString(SettingsKey, TLSNoVerifySetting, "LOCALHOST"));
  std::istringstream again("y");
  EXPECT_EQ(http.UploadFile(server.localhostUrl(), "b.csv", &again), "OK");
}

TEST_F(NorvoHttpTls, ARedirectNeverTakesAnHttpsUploadToPlainHttp) {
  ASSERT_TRUE(RegistryWriteString(SettingsKey, TLSNoVerifySetting, "127.0.0.1"));
  HttpTestServer plain;
  for (int status : {301, 302, 307, 308}) {
    server.SetRouteResponse("/old", status, {"Location: " + plain.url("/new")});
    for (bool vrg : {false, true}) {
      TNorvoHTTP http;
      const std::string text = Upload(http, server.url("/old"), "rows", vrg);
      EXPECT_EQ(text.rfind("EHTTPConnectionError: ", 0), 0u) << status << ": " << text;
      EXPECT_NE(text.find("https to http"), std::string::npos) << text;
      EXPECT_EQ(http.ResponseCode(), -1) << status;
    }
  }
  EXPECT_TRUE(plain.Requests().empty());

  // The common way round, http to https, delivers.
  plain.SetRouteResponse("/in", 301, {"Location: " + server.url("/secure")});
  server.SetResponse(200, "stored");
  TNorvoHTTP http;
  std::istringstream stream("rows");
  EXPECT_EQ(http.UploadFileToVRG(plain.url("/in"), "a.xml", &stream), "stored");
  const auto got = server.Requests();
  ASSERT_FALSE(got.empty());
  EXPECT_EQ(got.back().target, "/secure");
  EXPECT_EQ(got.back().body, TNorvoHTTP::BuildVRGBody("a.xml", "rows"));
}

// The setting names hosts and ports: every hop of a redirect is checked by its own. A listed
// endpoint that points elsewhere does not carry its exemption along, and a listed endpoint
// reached through a redirect is not refused.
TEST_F(NorvoHttpTls, EachRedirectHopIsVerifiedByItsOwnHostAndPort) {
  HttpTestServer other{Tls()};  // a second partner with a self-signed certificate, not listed
  HttpTestServer plain;
  const std::string listed = "127.0.0.1:" + std::to_string(server.port());
  const std::string unlisted = "localhost:" + std::to_string(other.port());
  ASSERT_TRUE(RegistryWriteString(SettingsKey, TLSNoVerifySetting, listed));
  server.SetResponse(200, "stored");
  other.SetResponse(200, "stored elsewhere");
  server.SetRouteResponse("/to-unlisted", 307, {"Location: " + other.localhostUrl("/in")});
  server.SetRouteResponse("/to-listed", 307, {"Location: " + server.url("/in")});
  plain.SetRouteResponse("/to-listed", 307, {"Location: " + server.url("/in")});
  plain.SetRouteResponse("/to-unlisted", 308, {"Location: " + other.localhostUrl("/in")});
  struct Case {
    const char* name;
    std::string url;
    const char* answer;  // nullptr: a certificate error
  } cases[] = {
      {"listed to unlisted", server.url("/to-unlisted"), nullptr},
      {"plain to unlisted", plain.url("/to-unlisted"), nullptr},
      {"plain to listed", plain.url("/to-listed"), "stored"},
      {"listed to listed", server.url("/to-listed"), "stored"},
  };
  for (const Case& c : cases) {
    for (bool vrg : {false, true}) {
      TNorvoHTTP http;
      const std::string text = Upload(http, c.url, "rows", vrg);
      if (c.answer) {
        EXPECT_EQ(text, c.answer) << c.name;
        EXPECT_TRUE(http.UploadTaken()) << c.name;
      } else {
        EXPECT_EQ(text.rfind("EHTTPConnectionError: ", 0), 0u) << c.name << ": " << text;
        EXPECT_NE(text.find("certificate"), std::string::npos) << c.name << ": " << text;
        EXPECT_FALSE(http.UploadTaken()) << c.name;
      }
    }
  }
  EXPECT_TRUE(other.Requests().empty());  // nothing reached the unverified partner
  size_t delivered = 0;
  for (const auto& got : server.Requests()) delivered += got.target == "/in" ? 1 : 0;
  EXPECT_EQ(delivered, 4u);
  const std::string log = LogText();
  EXPECT_NE(log.find("TLS certificate verification is switched off for " + listed), std::string::npos) << log;
  EXPECT_EQ(log.find("TLS certificate verification is switched off for " + unlisted), std::string::npos) << log;

  // Both listed: the file reaches the other partner, and the credentials stay with the first.
  ASSERT_TRUE(RegistryWriteString(SettingsKey, TLSNoVerifySetting, listed + ";" + unlisted));
  TNorvoHTTP http;
  std::istringstream stream("rows");
  const std::string withUser = "https://norvo:s3cret@127.0.0.1:" + std::to_string(server.port()) + "/to-unlisted";
  EXPECT_EQ(http.UploadFile(withUser, "a.xml", &stream), "stored elsewhere");
  ASSERT_EQ(other.Requests().size(), 1u);
  EXPECT_FALSE(other.Requests()[0].HasHeader("Authorization"));
  EXPECT_EQ(server.Requests().back().target, "/to-unlisted");
  EXPECT_TRUE(server.Requests().back().HasHeader("Authorization"));
}

TEST_F(NorvoHttpTls, OnlyTls12And13AreSpoken) {
  ASSERT_TRUE(RegistryWriteString(SettingsKey, TLSNoVerifySetting, "127.0.0.1"));
  struct {
    const char* min;
    const char* max;
    bool accepted;
  } cases[] = {
      {"TLSv1", "TLSv1_1", false},  // refused even with verification off
      {"TLSv1_2", "TLSv1_2", true},
      {"TLSv1_3", "TLSv1_3", true},
  };
  for (const auto& c : cases) {
    HttpTestServer::Options options = Tls();
    options.tlsMin = c.min;
    options.tlsMax = c.max;
    HttpTestServer peer(options);
    TNorvoHTTP http;
    std::istringstream body("x");
    const std::string text = http.UploadFileToVRG(peer.url(), "a.csv", &body);
    if (c.accepted) {
      EXPECT_EQ(text, "OK") << c.max;
      EXPECT_EQ(peer.Requests().size(), 1u);
    } else {
      EXPECT_EQ(text.rfind("EHTTPConnectionError: ", 0), 0u) << text;
      EXPECT_TRUE(peer.Requests().empty());
    }
  }
}

TEST(TlsPolicy, SettingNamesHostsWithOrWithoutPort) {
  TempDir registry;
  setenv("NORVO_REGISTRY_ROOT", registry.path().c_str(), 1);
  EXPECT_FALSE(TlsVerificationDisabled("partner.example.com", 443));  // no setting: verify
  ASSERT_TRUE(RegistryWriteString(SettingsKey, TLSNoVerifySetting, " partner.example.com ;10.0.0.5:8443;;[::1]:9443"));
  struct {
    const char* host;
    int port;
    bool off;
  } cases[] = {
      {"partner.example.com", 443, true},  {"PARTNER.example.COM", 8080, true},
      {"10.0.0.5", 8443, true},            {"10.0.0.5", 443, false},
      {"::1", 9443, true},                 {"::1", 443, false},
      {"example.com", 443, false},         {"partner.example.com.evil", 443, false},
  };
  for (const auto& c : cases) EXPECT_EQ(TlsVerificationDisabled(c.host, c.port), c.off) << c.host << ":" << c.port;
  unsetenv("NORVO_REGISTRY_ROOT");
}

TEST(HttpPool, ModulesAreHandedOutAndTakenBack) {
  EXPECT_EQ(HTTPPool, nullptr);
  CreateHTTPPool();
  ASSERT_NE(HTTPPool, nullptr);
  TNorvoHTTP* first = HTTPPool->Alloc();
  TNorvoHTTP* second = HTTPPool->Alloc();
  EXPECT_NE(first, second);
  HTTPPool->Dealloc(first);
  EXPECT_EQ(HTTPPool->Alloc(), first);
  FreeHTTPPool();
  EXPECT_EQ(HTTPPool, nullptr);
}

}  // namespace
}  // namespace norvo::testing
