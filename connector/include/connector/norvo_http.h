#pragma once
// TNorvoHTTP: the module that posts batch files to a feed's HTTP endpoint, over libcurl, and the
// process-wide pool of such modules (HTTPPool).
//
// Two uploads: UploadFile, a multipart form with one part "file" (libcurl's MIME writer picks the
// boundary), and UploadFileToVRG, a multipart body the module writes byte for byte with the
// fixed boundary "---------------------------8d9eaf72d130b2e". Both return text in every case:
// the response body, or the error's class name, ": " and its message (connection, TLS, an HTTP
// status outside 2xx). ResponseCode gives the status of the last response (-1 when the last
// request got none).
//
// One module keeps one connection (keep-alive) and its cookies from request to request, and the
// request settings an upload makes (redirects followed, no Accept header, the content type) stay
// on it for the next user. A module is used by one thread at a time.
//
// Redirects of an upload (301, 302, 307, 308) repeat the POST with its whole body where they point,
// so an upload either arrives whole at the final target or fails; a 2xx status of that final
// target is an answer. An answer counts only for what the endpoint received: a 2xx (or 303) that
// came before the whole body went out (to the request's head, or halfway) is a refusal, its
// status line followed by how much had been sent. A 303 ("see other") to an upload the endpoint
// received whole means the endpoint took it: it is not followed, and the file is not sent again
// (UploadTaken). Redirects are
// followed hop by hop (at most 15), to the Location encoded as standard clients encode it (a blank
// as %20): each hop's TLS settings are those of its own host and port (tls_policy.h), the user name
// and password of the endpoint's URL go with every hop to its scheme, host and port and to no
// other, and a request that starts on https never follows a redirect to plain http. A 417
// ("expectation failed") is answered by the same request without "Expect: 100-continue", once.
// What the module gives back of the endpoint's texts (its answer, a status line, a Location) has
// the password of the URL masked wherever the endpoint repeats it (MaskPasswords).
//
// TLS: see tls_policy.h (verified by default, TLS 1.2 and 1.3). Limits: 15000 ms to connect, and
// a transfer that moves nothing for the read time-out (60000 ms unless SetReadTimeout) ends.
#include <istream>
#include <memory>
#include <string>
#include <vector>

#include "foundation/exception.h"
#include "foundation/object_pool.h"

typedef void CURL;

namespace norvo {

// The server answered with a status outside 2xx. Message: the status line ("HTTP/1.1 404 Not
// Found"); ErrorMessage: the body of the answer.
class EHTTPProtocolException : public Exception {
 public:
  EHTTPProtocolException(int ACode, const std::string& AStatusLine, std::string ABody)
      : Exception(AStatusLine), FErrorCode(ACode), FErrorMessage(std::move(ABody)) {}
  std::string ClassName() const override { return "EHTTPProtocolException"; }
  int ErrorCode() const { return FErrorCode; }
  const std::string& ErrorMessage() const { return FErrorMessage; }

 private:
  int FErrorCode;
  std::string FErrorMessage;
};

// No answer: the connection, the TLS handshake or the transfer failed, or took too long.
class EHTTPConnectionError : public Exception {
 public:
  using Exception::Exception;
  std::string ClassName() const override { return "EHTTPConnectionError"; }
};

class TNorvoHTTP {
 public:
  // The content type the module starts with, and the one every VRG upload sends.
  static constexpr const char* VRGBoundary = "---------------------------8d9eaf72d130b2e";
  static constexpr const char* VRGContentType =
      "multipart/form-data; boundary=---------------------------8d9eaf72d130b2e";

  TNorvoHTTP();
  virtual ~TNorvoHTTP();
  TNorvoHTTP(const TNorvoHTTP&) = delete;
  TNorvoHTTP& operator=(const TNorvoHTTP&) = delete;

  // Basic authentication of the requests (with an empty user name and password) on or off.
  virtual void SetBasicAuthentication(bool AValue);
  virtual void SetContentType(const std::string& AValue);
  // Kept for the request; the length on the wire is always the body's own (a declared length that
  // differs from the body would corrupt the request).
  virtual void SetContentLength(int AValue);
  // Milliseconds a transfer may move nothing before it ends.
  virtual void SetReadTimeout(int AValue);
  // Posts the stream (from its current position) as the request body and returns the response
  // body (decoded from its character set into UTF-8). Raises EHTTPProtocolException for a
  // status outside 2xx and EHTTPConnectionError when no answer came.
  virtual std::string Post(const std::string& AURL, std::istream& AStream);
  // Status of the last response; -1 when the last request received none.
  virtual int ResponseCode();

  // Standard multipart upload: one part "file" named AFilename (its name part), content type
  // text/plain; charset="us-ascii", the stream's whole content (rewound first). Without a stream
  // the file at path AFilename is sent as application/zip; a missing file, or anything but a
  // regular file under that name (a link is not followed), then raises EInOutError (only the
  // post itself is guarded).
  std::string UploadFile(const std::string& AURL, const std::string& AFilename, std::istream* AStream);
  // The "VRG" multipart upload (see the body layout in the source). Without a stream the file at
  // path AFilename is read, only as a regular file (a link is not followed).
  std::string UploadFileToVRG(const std::string& AURL, const std::string& AFilename, std::istream* AStream);

  // The body UploadFileToVRG sends for this file name and content (ANSI bytes).
  static std::string BuildVRGBody(const std::string& AFilename, const std::string& AContent);

  // True when the endpoint took the last request: a 2xx answer or a 303, to the whole request.
  bool UploadTaken() const { return FTaken; }
  // True when the last request was answered with a 2xx or a 303 before its whole body had gone,
  // which takes nothing.
  bool AnsweredEarly() const { return FAnsweredEarly; }
  // Where the 303 that took the last upload pointed: its Location as a message shows it (one line,
  // at most 500 bytes, passwords masked, control characters as "\xNN"); empty when the last upload
  // ended otherwise (or the 303 named no Location).
  const std::string& SeeOtherLocation() const { return FSeeOtherLocation; }

  // True when both URLs reach the same origin: scheme, host and port, a port left out being the
  // scheme's own, names compared without regard to case; user name, password and path play no part.
  static bool SameOrigin(const std::string& A, const std::string& B);

  // The body of the last refused upload (status outside 2xx); empty when the last upload had none.
  const std::string& LastErrorBody() const { return FLastErrorBody; }

  const std::string& ContentType() const { return FContentType; }
  int ContentLength() const { return FContentLength; }
  int ReadTimeout() const { return FReadTimeoutMs; }

 private:
  struct TResponse;
  // Sends one POST; AMime or ABody/ABodyStream is the body. Raises as Post does.
  std::string Perform(const std::string& AURL, void* AMime, std::istream* ABodyStream);

  CURL* FCurl = nullptr;
  std::string FContentType = VRGContentType;
  std::string FAccept = "text/html,application/xhtml+xml,application/xml;q=0.9,*/*;q=0.8";
  std::string FUserAgent = "Mozilla/3.0 (compatible; Indy Library)";
  bool FFollowRedirects = false;
  bool FBasicAuthentication = false;
  int FContentLength = -1;
  int FReadTimeoutMs = 60000;
  int FConnectTimeoutMs = 15000;
  int FResponseCode = -1;
  bool FTaken = false;
  bool FAnsweredEarly = false;
  std::string FSeeOtherLocation;
  std::string FLastErrorBody;
};

// The pool of upload modules; nullptr before CreateHTTPPool and after FreeHTTPPool.
extern TPool<TNorvoHTTP>* HTTPPool;
// The pool's item-create function: a new module, owned by the pool.
std::unique_ptr<TNorvoHTTP> NewHTTPPoolItem(TPool<TNorvoHTTP>& AOwner);
// Made when a program starts, freed when it ends.
void CreateHTTPPool();
void FreeHTTPPool();

}  // namespace norvo
