#pragma once
// A stand-in for the maker's support service: a small HTTP server on 127.0.0.1 (a python3 script,
// testsupport/servers/fake_support.py) that deciphers the notification envelopes it receives with
// its own implementation of the cipher, checks their layout and fields, records them and answers
// the way the test asks for.
//
//   norvo::testing::FakeSupportService support;            // listens on a free port
//   // with NORVO_REGISTRY_ROOT set to a temporary folder, point the notifier at it
//   // (setting names from connector/support_settings.h):
//   RegistryWriteString(SettingsKey, SupportHostSetting, support.host());
//   RegistryWriteInteger(SettingsKey, SupportPortSetting, support.port());
//   support.SetAnswer(FakeSupportService::Answer::Refused);
//   ... send notifications ...
//   ASSERT_TRUE(support.WaitForRequests(1));
//   auto got = support.Received();                         // what it received, in order
//   EXPECT_TRUE(got[0].problems.empty());                  // envelope as the service expects it
//   EXPECT_EQ(got[0].Field("LogType"), "ALERT");
//
// A request is recorded before it is answered. The server also answers GET /areyouthere with
// 200. It stops when the object goes (and dies with the test process). Received() and
// SetAnswer() may be called at any time; SetAnswer() holds from the next request on, also for
// another process (a Norvo9Service under test) posting to it.
#include <chrono>
#include <map>
#include <string>
#include <vector>

#include "testsupport/server_process.h"
#include "testsupport/temp_dir.h"

namespace norvo::testing {

// One request the fake received.
struct SupportRequestRecord {
  std::string method;       // "POST"
  std::string path;         // "/" when the request names no path
  std::string contentType;  // the Content-Type header as sent
  std::string body;         // the raw body (hexadecimal text)
  std::string answer;       // the answer given: success, refused, empty, garbage, error500, slow <s>, close
  std::string xml;          // the deciphered envelope (UTF-8), empty when it could not be deciphered
  // The envelope's named elements by name (HardwareSignature, ClientID, Timestamp, SerialNumber,
  // EventDatetime, Level, LogType, LogMessage, Area, SerialNum, ProductID, Version, LicenseInfo),
  // plus RequestType (the root's attribute), FillerCount and ElementOrder (names in order, a
  // filler element as "*").
  std::map<std::string, std::string> fields;
  // Everything the fake found wrong with the request (undecipherable, not XML, wrong element
  // order, filler names or texts, date formats, log type...). Empty for a sound request; such a
  // request is answered with a refusal naming the problems unless the answer says otherwise.
  std::vector<std::string> problems;

  // A field's text, or "" when the envelope had no such element.
  std::string Field(const std::string& name) const;
};

class FakeSupportService {
 public:
  enum class Answer {
    Success,          // an enciphered reply of type rsSuccess
    Refused,          // an enciphered reply of another type with the text "Client is not registered"
    EmptyBody,        // HTTP 200 with an empty body
    Garbage,          // HTTP 200 with a body that is no enciphered text
    HttpError500,     // HTTP 500
    Slow,             // a success reply, but only after the slow delay (default 30 s)
    CloseConnection,  // the connection is closed without any answer
  };

  // Starts the server on a free port of 127.0.0.1; Key is the envelope key it deciphers with.
  // Throws std::runtime_error when the server does not come up.
  explicit FakeSupportService(const std::string& Key = "77planets rings7");
  ~FakeSupportService();
  FakeSupportService(const FakeSupportService&) = delete;
  FakeSupportService& operator=(const FakeSupportService&) = delete;

  std::string host() const { return "127.0.0.1"; }
  int port() const { return port_; }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }

  // The answer to every request from now on (Success until changed). For Slow, the delay.
  void SetAnswer(Answer answer, std::chrono::seconds slowDelay = std::chrono::seconds(30));

  // The requests received so far, in order.
  std::vector<SupportRequestRecord> Received() const;
  // Waits until at least count requests have been received; false when the time runs out.
  bool WaitForRequests(std::size_t count,
                       std::chrono::milliseconds timeout = std::chrono::milliseconds(15000)) const;

 private:
  TempDir dir_;
  ServerProcess process_;
  int port_ = 0;
};

}  // namespace norvo::testing
