/*
 * Turns one connector event into a log request, posts its enciphered text over HTTP and reads the
 * enciphered reply back. The five public entry points differ only in log type and level, and each
 * one funnels into Log. Log fills a TLogRequest from the identity the notifier holds plus the
 * event, converts the text to the ANSI code page and hands it to Post, then reads the converted
 * reply into a TAbstractResponse. Post drives a libcurl multi handle in a loop, so that between
 * polls it can check for a stop request and an idle limit. Its callbacks share one Exchange that
 * collects the reply and the time of the last byte. Any failure becomes an exception inside Log
 * and is logged there, never raised to the caller.
 */
#include "notify/support_notifier.h"

#include <curl/curl.h>

#include <chrono>
#include <memory>

#include "foundation/stop_request.h"
#include "notify/support_envelope.h"
#include "connector/support_settings.h"
#include "foundation/curl_support.h"
#include "foundation/ansi_codepage.h"
#include "foundation/date_time.h"
#include "foundation/exception.h"
#include "foundation/log_routines.h"

namespace norvo {

namespace {

// The area under which Log reports every failure.
const char kArea[] = "TSupportNotifier.Log";

// A failure to reach the support service or to get an answer from it.
class ESupportServiceError : public Exception {
 public:
  using Exception::Exception;
  std::string ClassName() const override { return "ESupportServiceError"; }
};

namespace cs = curl_support;
using Clock = std::chrono::steady_clock;

// The exchange's state: the reply so far and when the last byte moved either way.
struct Exchange {
  std::string reply;
  // The loop resets this once the connection is made, so the read limit counts from the connect,
  // not from the start of the request.
  Clock::time_point lastActivity = Clock::now();
  // The byte totals the progress callback last saw; a change in either counts as activity.
  curl_off_t down = 0, up = 0;
};

// Appends each chunk of the reply body; returning anything other than the full size would make
// libcurl abort the transfer.
std::size_t OnBody(char* data, std::size_t size, std::size_t count, void* userp) {
  auto* x = static_cast<Exchange*>(userp);
  x->reply.append(data, size * count);
  x->lastActivity = Clock::now();
  return size * count;
}

// Header bytes are not kept, but they count as activity, so headers that arrive slowly do not trip
// the read limit.
std::size_t OnHeader(char*, std::size_t size, std::size_t count, void* userp) {
  static_cast<Exchange*>(userp)->lastActivity = Clock::now();
  return size * count;
}

// libcurl also calls this while nothing moves, so activity is noted only when a total changed;
// returning 0 lets the transfer continue.
int OnProgress(void* userp, curl_off_t, curl_off_t dlnow, curl_off_t, curl_off_t ulnow) {
  auto* x = static_cast<Exchange*>(userp);
  if (dlnow != x->down || ulnow != x->up) {
    x->down = dlnow;
    x->up = ulnow;
    x->lastActivity = Clock::now();
  }
  return 0;
}

// Posts body to url and returns the reply body. Raises on a connection failure, on the connect
// limit, when no byte arrives for the read limit once connected, on the total limit and on an
// HTTP status outside 2xx.
std::string Post(const std::string& url, const std::string& body) {
  cs::EnsureInitialized();
  cs::EasyHandle curl(curl_easy_init());
  std::unique_ptr<CURLM, decltype(&curl_multi_cleanup)> multi(curl_multi_init(), &curl_multi_cleanup);
  if (!curl || !multi) throw ESupportServiceError("Cannot create an HTTP client");
  cs::Slist headers;
  // An empty Expect header keeps libcurl from sending "Expect: 100-continue" and waiting for the
  // server before it sends the body.
  cs::Append(headers, "Expect:");
  Exchange x;
  char err[CURL_ERROR_SIZE] = {0};
  CURL* c = curl.get();
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http");
  curl_easy_setopt(c, CURLOPT_PROXY, "");  // straight to the service, never through a proxy
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_POST, 1L);
  // libcurl does not copy POSTFIELDS, so body must outlive the transfer, which ends inside this
  // call.
  curl_easy_setopt(c, CURLOPT_POSTFIELDS, body.data());
  curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, TSupportNotifier::ConnectTimeoutMs);
  // The total limit covers everything, the connect included; reaching it ends the transfer with a
  // libcurl error that is reported below through rc.
  curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, TSupportNotifier::TotalLimitMs);
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &OnBody);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &x);
  curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, &OnHeader);
  curl_easy_setopt(c, CURLOPT_HEADERDATA, &x);
  // Progress callbacks are off by default; they are switched on so that OnProgress can see bytes
  // moving.
  curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, &OnProgress);
  curl_easy_setopt(c, CURLOPT_XFERINFODATA, &x);
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, err);
  if (curl_multi_add_handle(multi.get(), c) != CURLM_OK) throw ESupportServiceError("Cannot start the HTTP request");

  // A stop request that arrives while we wait ends the exchange at once; one sent during the stop
  // itself still gets its limits.
  const bool stopAtStart = StopRequested();
  bool connected = false;
  bool readTimedOut = false;
  bool stopped = false;
  int running = 1;
  while (running) {
    // perform sets running to 0 once the transfer has ended, whether it succeeded or not; a multi
    // error leaves running at 1, which is reported below as a failed request.
    if (curl_multi_perform(multi.get(), &running) != CURLM_OK) break;
    if (!running) break;
    if (!stopAtStart && StopRequested()) {
      stopped = true;
      break;
    }
    // Until the connect, only libcurl's connect limit applies, because CONNECT_TIME_T stays 0
    // until then. After it, the idle check runs: with the last byte at 5.000 s and a check at
    // 7.040 s, 2040 ms > 2000 ms, so the read limit ends the loop.
    if (!connected) {
      curl_off_t connectTime = 0;
      if (curl_easy_getinfo(c, CURLINFO_CONNECT_TIME_T, &connectTime) == CURLE_OK && connectTime > 0) {
        connected = true;
        x.lastActivity = Clock::now();
      }
    } else if (Clock::now() - x.lastActivity > std::chrono::milliseconds(TSupportNotifier::ReadTimeoutMs)) {
      readTimedOut = true;
      break;
    }
    // Waits at most 50 ms for socket activity, so the stop request and the read limit are checked
    // about that often.
    curl_multi_poll(multi.get(), nullptr, 0, 50, nullptr);
  }
  CURLcode rc = CURLE_OK;
  int left = 0;
  // Only a transfer that ended leaves a CURLMSG_DONE, so after a stop or a read timeout rc stays
  // CURLE_OK and the flags decide the error.
  while (CURLMsg* msg = curl_multi_info_read(multi.get(), &left))
    if (msg->msg == CURLMSG_DONE) rc = msg->data.result;
  // The easy handle is detached before its owners free it, whether this function returns or
  // throws.
  curl_multi_remove_handle(multi.get(), c);
  if (stopped) throw ESupportServiceError("The stop request ended the exchange with the support service at " + url);
  if (readTimedOut)
    throw ESupportServiceError("The support service at " + url + " sent nothing for " +
                               std::to_string(TSupportNotifier::ReadTimeoutMs) + " ms");
  if (running) throw ESupportServiceError("The HTTP request to the support service at " + url + " failed");
  if (rc != CURLE_OK)
    throw ESupportServiceError("Posting to the support service at " + url + " failed: " +
                               (err[0] ? std::string(err) : std::string(curl_easy_strerror(rc))));
  long status = 0;
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
  // Redirects are not followed, so a 3xx also counts as a failure.
  if (status < 200 || status > 299)
    throw ESupportServiceError("The support service at " + url + " answered with HTTP status " +
                               std::to_string(status));
  return x.reply;
}

}  // namespace

TSupportNotifier::TSupportNotifier(const std::string& ASerialNumber, const std::string& AProductID,
                                   const std::string& AVersion, const std::string& ALicenseInfo,
                                   const std::string& AHardwareSignature)
    : FLicenseInfo(ALicenseInfo),
      FHardwareSignature(AHardwareSignature),
      FSerialNumber(ASerialNumber),
      FProductID(AProductID),
      FVersion(AVersion) {}

TSupportNotifier::~TSupportNotifier() = default;

void TSupportNotifier::Alert(const std::string& AClientID, int ALevel, const std::string& AMessage,
                             const std::string& AArea) noexcept {
  Log(AClientID, ALevel, AMessage, "ALERT", AArea);
}

void TSupportNotifier::Info(const std::string& AClientID, int ALevel, const std::string& AMessage,
                            const std::string& AArea) noexcept {
  Log(AClientID, ALevel, AMessage, "INFO", AArea);
}

void TSupportNotifier::Warning(const std::string& AClientID, int ALevel, const std::string& AMessage,
                               const std::string& AArea) noexcept {
  Log(AClientID, ALevel, AMessage, "WARNING", AArea);
}

void TSupportNotifier::Error(const std::string& AClientID, const std::string& AMessage,
                             const std::string& AArea) noexcept {
  Log(AClientID, 0, AMessage, "ERROR", AArea);
}

void TSupportNotifier::Exc(const std::string& AClientID, const std::exception& E, const std::string& AArea) noexcept {
  std::string message;
  try {
    // Building the text can itself raise (for example, when memory runs out); the catch keeps Exc
    // from raising.
    message = ExceptionClassName(E) + ": " + ExceptionMessage(E);
  } catch (...) {
    // Exc never raises: the notification goes out with a plain text.
    message = "exception";
  }
  Log(AClientID, 0, message, "EXCEPTION", AArea);
}

void TSupportNotifier::Log(const std::string& AClientID, int ALevel, const std::string& AMessage,
                           const std::string& ALogType, const std::string& AArea) noexcept {
  try {
    // For example, file "a.txt" missing is sent as file 'a.txt' missing.
    std::string message = AMessage;
    for (char& ch : message)
      if (ch == '"') ch = '\'';

    TLogRequest request;
    TAbstractResponse response;
    request.LicenseInfo = FLicenseInfo;
    request.HardwareSignature = FHardwareSignature;
    request.SerialNumber = FSerialNumber;
    request.ProductID = FProductID;
    request.Version = FVersion;
    // The moment of the call in a fixed month-first format, kept apart from the Timestamp that
    // AsString sets.
    request.EventDatetime = FormatDateTime("mm/dd/yyyy hh:nn:ss.zzz", Now());
    request.ClientID = AClientID;
    request.Level = ALevel;
    request.LogMessage = message;
    request.LogType = ALogType;
    request.Area = AArea;

    // The body goes out in the ANSI code page, and the reply is converted back to UTF-8 before it
    // is deciphered.
    const std::string body = Utf8ToAnsi(request.AsString());
    const std::string reply = Post(SupportServiceURL(), body);
    // A 2xx reply with no body is treated as the service being down for maintenance.
    if (reply.empty())
      throw ESupportServiceError("The registration server is down for maintenance. Please try again later.");
    // The second pass of SetAsString raises when the text is not a reply; the catch below then
    // logs it.
    response.SetAsString(AnsiToUtf8(reply));

    // Any other type, including rsUndefined from an unknown name, is logged as a failure together
    // with the service's text.
    if (response.ResponseType() == TResponseType::rsSuccess)
      LogMsg(1, "Support notification sent", LogTagInfo, "");
    else
      LogErr("Support notification failed: " + response.ResponseText, kArea);
  } catch (const std::exception& e) {
    LogExc(e, kArea);  // logging never raises
  } catch (...) {
    // A notification never stops the work that sends it; a failure is logged above.
  }
}

}  // namespace norvo
