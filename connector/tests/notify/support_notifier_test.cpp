/*
 * Tests the support notifier against a fake support service. Each test points the registry's
 * support host and port at the fake, calls the notifier, waits until the fake has recorded the
 * requests, and then checks the fields the fake deciphered and the notifier's own log lines. A
 * successful notification logs "Support notification sent". Each failing exchange (refusal, bad
 * answer, HTTP error, closed connection, slow or unreachable service, wrong key, stop request)
 * gives exactly one line under the notifier's area, and the caller goes on. The last tests check
 * the fake service's envelope checks and the defaults of the support settings.
 */
#include "notify/support_notifier.h"

#include <curl/curl.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <iterator>
#include <memory>
#include <iostream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "foundation/stop_request.h"
#include "connector/support_settings.h"
#include "foundation/date_time.h"
#include "foundation/des_crypt.h"
#include "foundation/log_routines.h"
#include "foundation/logging.h"
#include "foundation/registry.h"
#include "testsupport/log_capture.h"
#include "testsupport/fake_support_service.h"
#include "testsupport/temp_dir.h"

namespace norvo {
namespace {

using norvo::testing::FakeSupportService;
using norvo::testing::LogCapture;
using norvo::testing::SupportRequestRecord;
using norvo::testing::TempDir;
using Answer = FakeSupportService::Answer;

// A registry and a log of its own per test; the support settings point at the fake service.
class SupportNotifier : public ::testing::Test {
 protected:
  void SetUp() override {
    // The registry root must point at this test's temporary folder before the writes below, so
    // that each test starts from settings of its own.
    setenv("NORVO_REGISTRY_ROOT", registry_.path().c_str(), 1);
    ASSERT_TRUE(RegistryWriteString(SettingsKey, SupportHostSetting, support_.host()));
    ASSERT_TRUE(RegistryWriteInteger(SettingsKey, SupportPortSetting, support_.port()));
    log_.emplace("NotifierTest");
  }
  void TearDown() override {
    // A clock fixed by one test must not leak into the next.
    ClearFixedNow();
    // Set NORVO_SHOW_LOG to see the captured log; it is read before the capture is dropped.
    if (getenv("NORVO_SHOW_LOG")) std::cout << LogText();
    log_.reset();
    unsetenv("NORVO_REGISTRY_ROOT");
  }

  // Everything logged so far.
  std::string LogText() { return log_->Text(); }
  // The log lines under the notifier's area.
  std::vector<std::string> NotifierLines() {
    // Splits on '\n' and keeps a last line with no line end; for "a\nb" it yields "a", then "b",
    // then pos 4 ends the loop.
    std::vector<std::string> out;
    std::string text = LogText();
    std::size_t pos = 0;
    while (pos < text.size()) {
      std::size_t end = text.find('\n', pos);
      if (end == std::string::npos) end = text.size();
      std::string line = text.substr(pos, end - pos);
      // Only failure lines carry this area; the first test shows that five successes leave this
      // list empty.
      if (line.find("TSupportNotifier.Log") != std::string::npos) out.push_back(line);
      pos = end + 1;
    }
    return out;
  }

  TSupportNotifier Notifier() {
    // The license text holds a non-ASCII character, which must reach LicenseInfo unchanged.
    return TSupportNotifier("SN-0001", "NORVOV9", "9.0.0.17", "licensed to Caf\u00e9", "HW-SIG-1");
  }

  TempDir registry_;
  std::optional<LogCapture> log_;
  FakeSupportService support_;
};

TEST_F(SupportNotifier, EveryKindOfNotificationReachesTheServiceAsItExpects) {
  // A fixed clock makes both time fields predictable: the same instant is shown as "03/07/2026
  // 09:05:01.250" and as "20260307090501250".
  SetFixedNow(EncodeDateTime(2026, 3, 7, 9, 5, 1, 250));
  TSupportNotifier n = Notifier();
  const ECryptError failure("The ciphertext is not hexadecimal text");
  n.Alert("CLIENT-A", 1, "The Norvo service has restarted.", "Connector.Enable");
  // The double quotes in this message arrive as single quotes (see the expected table).
  n.Info("CLIENT-B", 5, "Starting feed \"Inventory\"", "ProcessFeed");
  n.Warning("CLIENT-C", 3, "Slow answer from the database", "TransmitFTP");
  // Error and Exc take no level and are sent with level "0"; Exc sends the exception's class name,
  // ": " and its message.
  n.Error("CLIENT-D", "SFTP connection failed", "TransmitFTP");
  n.Exc("CLIENT-E", failure, "ExportData");

  struct Expected {
    std::string client, type, level, message, area;
  } expected[] = {
      {"CLIENT-A", "ALERT", "1", "The Norvo service has restarted.", "Connector.Enable"},
      {"CLIENT-B", "INFO", "5", "Starting feed 'Inventory'", "ProcessFeed"},
      {"CLIENT-C", "WARNING", "3", "Slow answer from the database", "TransmitFTP"},
      {"CLIENT-D", "ERROR", "0", "SFTP connection failed", "TransmitFTP"},
      {"CLIENT-E", "EXCEPTION", "0", "ECryptError: The ciphertext is not hexadecimal text", "ExportData"},
  };
  // Waits until five requests are recorded before reading them.
  ASSERT_TRUE(support_.WaitForRequests(5));
  const auto got = support_.Received();
  ASSERT_EQ(got.size(), 5u);
  for (std::size_t i = 0; i < 5; ++i) {
    const SupportRequestRecord& r = got[i];
    const Expected& e = expected[i];
    // problems lists what the fake service found wrong in the envelope; the first one is printed
    // only when the list is not empty.
    EXPECT_TRUE(r.problems.empty()) << i << ": " << (r.problems.empty() ? "" : r.problems[0]);
    EXPECT_EQ(r.method, "POST");
    EXPECT_EQ(r.path, "/");
    EXPECT_EQ(r.Field("RequestType"), "rqLogRequest");
    EXPECT_EQ(r.Field("ClientID"), e.client);
    EXPECT_EQ(r.Field("LogType"), e.type);
    EXPECT_EQ(r.Field("Level"), e.level);
    EXPECT_EQ(r.Field("LogMessage"), e.message);
    EXPECT_EQ(r.Field("Area"), e.area);
    EXPECT_EQ(r.Field("SerialNumber"), "SN-0001");
    EXPECT_EQ(r.Field("SerialNum"), "SN-0001");
    EXPECT_EQ(r.Field("ProductID"), "NORVOV9");
    EXPECT_EQ(r.Field("Version"), "9.0.0.17");
    EXPECT_EQ(r.Field("LicenseInfo"), "licensed to Caf\u00e9");
    EXPECT_EQ(r.Field("HardwareSignature"), "HW-SIG-1");
    // One filler before the first element plus one after each of the 14 elements gives 15, as the
    // envelope built in TheFakeServiceSeesFaultyEnvelopes shows.
    EXPECT_EQ(r.Field("FillerCount"), "15");
    EXPECT_EQ(r.Field("EventDatetime"), "03/07/2026 09:05:01.250");
    EXPECT_EQ(r.Field("Timestamp"), "20260307090501250");
  }
  const std::string log = LogText();
  std::size_t sent = 0;
  // Starting each search at p + 1 counts every occurrence once.
  for (std::size_t p = log.find("Support notification sent"); p != std::string::npos;
       p = log.find("Support notification sent", p + 1))
    ++sent;
  EXPECT_EQ(sent, 5u);
  // gtest evaluates the streamed message only on failure, so [0] is read only when the list is not
  // empty.
  EXPECT_TRUE(NotifierLines().empty()) << NotifierLines()[0];
}

TEST_F(SupportNotifier, EachFailureEndsInOneLogLineAndTheCallerGoesOn) {
  struct Case {
    Answer answer;
    std::string logged;  // what the notifier's line says
  } cases[] = {
      {Answer::Refused, "Support notification failed: Client is not registered"},
      {Answer::EmptyBody, "The registration server is down for maintenance. Please try again later."},
      {Answer::Garbage, "ECryptError in TSupportNotifier.Log: "},
      {Answer::HttpError500, "HTTP status 500"},
      {Answer::CloseConnection, "ESupportServiceError in TSupportNotifier.Log: "},
  };
  // One notifier serves every case; before counts the requests and notifier lines so far, and each
  // case must add exactly one of each.
  TSupportNotifier n = Notifier();
  std::size_t before = 0;
  for (const auto& c : cases) {
    support_.SetAnswer(c.answer);
    n.Error("CLIENT-X", "something failed", "TransmitFTP");
    ASSERT_TRUE(support_.WaitForRequests(before + 1));
    const auto lines = NotifierLines();
    ASSERT_EQ(lines.size(), before + 1) << c.logged;
    EXPECT_NE(lines.back().find(c.logged), std::string::npos) << lines.back();
    // Whatever the answer, the line is logged at ERROR level.
    EXPECT_NE(lines.back().find(" ERROR   |"), std::string::npos) << lines.back();
    ++before;
  }
  EXPECT_EQ(LogText().find("Support notification sent"), std::string::npos);
  // The failures come from the answers, not from the requests: every request that was sent was
  // sound.
  for (const auto& r : support_.Received()) EXPECT_TRUE(r.problems.empty());
}

TEST_F(SupportNotifier, ASlowServiceIsGivenUpAfterTheReadLimit) {
  // The fake answers only after 30 s, which is far beyond the notifier's read limit.
  support_.SetAnswer(Answer::Slow, std::chrono::seconds(30));
  TSupportNotifier n = Notifier();
  const auto start = std::chrono::steady_clock::now();
  n.Info("CLIENT-S", 5, "Feed \"X\" completed.", "ProcessFeed");
  const auto waited = std::chrono::steady_clock::now() - start;
  // It waits out the read limit and not much longer (the service would answer after 30 s).
  EXPECT_GE(waited, std::chrono::milliseconds(TSupportNotifier::ReadTimeoutMs));
  EXPECT_LT(waited, std::chrono::milliseconds(TSupportNotifier::ReadTimeoutMs + 3000));
  ASSERT_TRUE(support_.WaitForRequests(1));
  // The request still reached the service before the notifier gave up.
  EXPECT_EQ(support_.Received()[0].Field("LogMessage"), "Feed 'X' completed.");
  const auto lines = NotifierLines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("ESupportServiceError in TSupportNotifier.Log: "), std::string::npos) << lines[0];
}

TEST_F(SupportNotifier, AnUnreachableServiceIsOneLogLine) {
  // A port that nothing listens on.
  const int port = norvo::testing::PickFreePort();
  ASSERT_TRUE(RegistryWriteInteger(SettingsKey, SupportPortSetting, port));
  TSupportNotifier n = Notifier();
  n.Alert("CLIENT-U", 1, "The Norvo service has restarted.", "Connector.Enable");
  const auto lines = NotifierLines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("ESupportServiceError in TSupportNotifier.Log: "), std::string::npos) << lines[0];
  // The failure line names the address that was tried.
  EXPECT_NE(lines[0].find("127.0.0.1:" + std::to_string(port)), std::string::npos) << lines[0];
  EXPECT_TRUE(support_.Received().empty());
}

TEST_F(SupportNotifier, TheEnvelopeKeyComesFromTheSettingAndIsNeverLogged) {
  // Sixteen characters, one per key byte.
  const std::string key = "other 16-byte ky";
  // A second fake service that deciphers with this key instead of the default one.
  FakeSupportService otherKeyService(key);
  ASSERT_TRUE(RegistryWriteInteger(SettingsKey, SupportPortSetting, otherKeyService.port()));
  TSupportNotifier n = Notifier();

  // The service deciphers with another key than ours: it cannot read the request.
  n.Info("CLIENT-K", 5, "first", "ProcessFeed");
  ASSERT_TRUE(otherKeyService.WaitForRequests(1));
  // The first request is enciphered with the default key, so the fake reports problems and the
  // notifier logs one failure line.
  EXPECT_FALSE(otherKeyService.Received()[0].problems.empty());
  EXPECT_EQ(NotifierLines().size(), 1u);

  // The same notifier picks up the key written after it was built, so the key is read from the
  // settings at each notification.
  ASSERT_TRUE(RegistryWriteString(SettingsKey, SupportEnvelopeKeySetting, key));
  n.Info("CLIENT-K", 5, "second", "ProcessFeed");
  ASSERT_TRUE(otherKeyService.WaitForRequests(2));
  const auto got = otherKeyService.Received()[1];
  EXPECT_TRUE(got.problems.empty()) << got.problems[0];
  EXPECT_EQ(got.Field("LogMessage"), "second");
  const std::string log = LogText();
  EXPECT_NE(log.find("Support notification sent"), std::string::npos);
  // Neither the configured key nor the default one may appear anywhere in the log.
  EXPECT_EQ(log.find(key), std::string::npos);
  EXPECT_EQ(log.find(DefaultSupportEnvelopeKey), std::string::npos);
}

// The fake service's checks are what the tests above rely on: it must see a faulty envelope.
TEST_F(SupportNotifier, TheFakeServiceSeesFaultyEnvelopes) {
  const std::string filler = "<aBcdefgh>abcdefghijklmnopqrstuvwxyz012345</aBcdefgh>";
  // Builds an envelope by hand; each argument spoils one rule the fake service checks.
  auto envelope = [&](const std::string& eventTime, const std::string& firstFiller, bool dropLastFiller) {
    std::string xml = "<REQUEST RequestType=\"rqLogRequest\">" + firstFiller;
    const std::pair<const char*, std::string> items[] = {
        {"HardwareSignature", "HW"}, {"ClientID", "C"},      {"Timestamp", "20260307090501250"},
        {"SerialNumber", "S"},       {"EventDatetime", eventTime}, {"Level", "1"},
        {"LogType", "INFO"},         {"LogMessage", "m"},    {"Area", "a"},
        {"ClientID", "C"},           {"SerialNum", "S"},     {"ProductID", "NORVOV9"},
        {"Version", "9"},            {"LicenseInfo", "L"}};
    for (std::size_t i = 0; i < std::size(items); ++i) {
      xml += std::string("<") + items[i].first + ">" + items[i].second + "</" + items[i].first + ">";
      // With dropLastFiller, the filler after the last element is left out, which the fake reports
      // as "element order".
      if (!(dropLastFiller && i + 1 == std::size(items))) xml += filler;
    }
    // Enciphered with the default key, as the notifier does when no key is set.
    return TCrypt(DefaultSupportEnvelopeKey).EncStr(xml + "</REQUEST>");
  };
  struct Case {
    std::string body;
    std::string problem;  // "" for a sound envelope
  } cases[] = {
      {envelope("03/07/2026 09:05:01.250", filler, false), ""},
      {envelope("2026-03-07 09:05:01", filler, false), "EventDatetime"},
      {envelope("03/07/2026 09:05:01.250", "<Zbcdefgh>abcdefghijklmnopqrstuvwxyz012345</Zbcdefgh>", false),
       "filler element name"},
      {envelope("03/07/2026 09:05:01.250", filler, true), "element order"},
      {"4EA0EE224B8CABC", "cannot decipher"},
  };
  for (const auto& c : cases) {
    // Raw libcurl POSTs that bypass the notifier, so faulty bodies reach the service as they are.
    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), &curl_easy_cleanup);
    curl_easy_setopt(curl.get(), CURLOPT_URL, support_.url().c_str());
    // An empty proxy string makes libcurl ignore any proxy set in the environment.
    curl_easy_setopt(curl.get(), CURLOPT_PROXY, "");
    curl_easy_setopt(curl.get(), CURLOPT_POSTFIELDS, c.body.c_str());
    // Discards the answer body by reporting every byte as handled; the unary + turns the lambda
    // into the plain function pointer that curl_easy_setopt needs.
    curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, +[](char*, size_t a, size_t b, void*) { return a * b; });
    ASSERT_EQ(curl_easy_perform(curl.get()), CURLE_OK);
  }
  ASSERT_TRUE(support_.WaitForRequests(std::size(cases)));
  const auto got = support_.Received();
  // The bodies are sent one after another, so the recorded requests line up with the cases by
  // index.
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    std::string all;
    for (const auto& p : got[i].problems) all += p + "; ";
    if (cases[i].problem.empty())
      EXPECT_TRUE(got[i].problems.empty()) << all;
    else
      EXPECT_NE(all.find(cases[i].problem), std::string::npos) << i << ": " << all;
  }
}

// The stop request reaches a notification that is waiting for the service.
class SupportNotifierThreaded : public SupportNotifier {};

TEST_F(SupportNotifierThreaded, AStopRequestEndsTheWaitAtOnce) {
  support_.SetAnswer(Answer::Slow, std::chrono::seconds(30));
  std::thread stopper([this] {
    // Stops only once the notification is waiting for the slow service; if no request ever
    // arrives, no stop is requested.
    if (support_.WaitForRequests(1)) RequestStop();
  });
  TSupportNotifier n = Notifier();
  // Blocks until the stop request ends the wait.
  n.Info("CLIENT-S", 5, "Feed 'X' completed.", "ProcessFeed");
  stopper.join();
  const auto lines = NotifierLines();
  // Reset before the assertions, so that a failing ASSERT cannot leave the stop set for later
  // tests.
  ResetStopRequest();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("The stop request ended the exchange"), std::string::npos) << lines[0];

  // Once the stop is under way, a notification still gets its limits.
  support_.SetAnswer(Answer::Success);
  // The stop is already requested before the call, yet the notification is still sent within its
  // limits.
  RequestStop();
  n.Info("CLIENT-S", 5, "during the stop", "ProcessFeed");
  ResetStopRequest();
  EXPECT_NE(LogText().find("Support notification sent"), std::string::npos);
}

TEST(SupportSettings, DefaultsAndUnusableValues) {
  TempDir registry;
  setenv("NORVO_REGISTRY_ROOT", registry.path().c_str(), 1);
  // With an empty registry, every setting takes its default.
  EXPECT_EQ(SupportServicePort(), 21502);
  EXPECT_EQ(SupportEnvelopeKey(), "77planets rings7");
  EXPECT_EQ(SupportServiceURL(), std::string("http://") + DefaultSupportHost + ":21502");
  // 70000 is outside the port range, so the default port stays while the host setting is used.
  ASSERT_TRUE(RegistryWriteInteger(SettingsKey, SupportPortSetting, 70000));
  ASSERT_TRUE(RegistryWriteString(SettingsKey, SupportHostSetting, "127.0.0.1"));
  EXPECT_EQ(SupportServiceURL(), "http://127.0.0.1:21502");
  // An empty key falls back to the default one.
  ASSERT_TRUE(RegistryWriteString(SettingsKey, SupportEnvelopeKeySetting, ""));
  EXPECT_EQ(SupportEnvelopeKey(), "77planets rings7");
  ASSERT_TRUE(RegistryWriteString(SettingsKey, "ClientID", "CLIENT-9"));
  ASSERT_TRUE(RegistryWriteString(SettingsKey, "HardwareSignature", "HW-9"));
  // Reads the identity from the settings; a value that was never written comes back empty.
  const TInstallationIdentity id = InstallationIdentity();
  EXPECT_EQ(id.ClientID, "CLIENT-9");
  EXPECT_EQ(id.HardwareSignature, "HW-9");
  EXPECT_EQ(id.SerialNumber, "");
  unsetenv("NORVO_REGISTRY_ROOT");
}

}  // namespace
}  // namespace norvo
