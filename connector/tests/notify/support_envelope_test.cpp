/*
 * Tests the support envelope, where a log request or a reply is written as XML, enciphered into
 * hexadecimal text with the envelope key, and read back field by field. Before each test the
 * fixture points NORVO_REGISTRY_ROOT at an empty temporary folder and opens a log capture. Each
 * test therefore starts with the built-in key unless it writes its own setting, and each can
 * search what was logged. TearDown closes the capture, clears the variable and drops any fixed
 * clock, so nothing carries over to the next test. The failure cases show that a request logs the
 * error and keeps its fields, while a reply throws.
 */
#include "notify/support_envelope.h"

#include <gtest/gtest.h>
#include <libxml/parser.h>
#include <stdlib.h>

#include <optional>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "connector/support_settings.h"
#include "foundation/date_time.h"
#include "foundation/des_crypt.h"
#include "foundation/registry.h"
#include "foundation/xml_readers.h"
#include "foundation/log_routines.h"
#include "testsupport/log_capture.h"
#include "testsupport/temp_dir.h"

namespace norvo {
namespace {

// These are the characters RandomText may use. Only the first 51 (a to z, then A to Y) may start a
// text, which the tests check by index.
const char kAlphabet[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ1234567890_";

// Every test gets its own registry, so the envelope key is the built-in one unless a test sets it.
class SupportEnvelope : public ::testing::Test {
 protected:
  // The third argument to setenv is 1, so the variable is overwritten and each test sees only its
  // own fresh registry folder.
  void SetUp() override {
    setenv("NORVO_REGISTRY_ROOT", registry_.path().c_str(), 1);
    log_.emplace("EnvelopeTest");
  }
  // Resetting the optional runs LogCapture's destructor, which ends global logging, restores
  // LogDir and sets the level back to 1. ClearFixedNow undoes any clock a test fixed with
  // SetFixedNow.
  void TearDown() override {
    log_.reset();
    unsetenv("NORVO_REGISTRY_ROOT");
    ClearFixedNow();
  }

  // This waits for the logger to flush, so lines logged just before the call are included. It only
  // works between SetUp and TearDown, because log_ is empty outside them.
  std::string LogText() { return log_->Text(); }

  // The values are chosen to test escaping and encoding. LogMessage holds quotes, angle brackets,
  // an ampersand, a euro sign and CRLF, LicenseInfo holds non-ASCII letters, and SerialNumber
  // holds a space. Timestamp is left unset because AsString stamps it.
  static TLogRequest& Fill(TLogRequest& r) {
    r.ClientID = "CLIENT-0042";
    r.HardwareSignature = "HW:1f2e3d";
    r.SerialNumber = "SN 778899";
    r.EventDatetime = "03/07/2026 09:05:01.250";
    r.Level = 5;
    r.LogType = "WARNING";
    r.LogMessage = "Feed 'Inventory' <east> & \"west\" \u20ac 5\r\nsecond line";
    r.Area = "ProcessFeed";
    r.ProductID = "NORVOV9";
    r.Version = "9.0.0.17";
    r.LicenseInfo = "licensed to Caf\u00e9 M\u00fcller";
    return r;
  }

  // The XML text inside an envelope, deciphered with the built-in key.
  static std::string Decipher(const std::string& hex) { return TCrypt(DefaultSupportEnvelopeKey).DecStr(hex); }

  // This is the per-test registry root that NORVO_REGISTRY_ROOT points to.
  norvo::testing::TempDir registry_;
  // The capture is optional so it can be created in SetUp and destroyed in TearDown rather than
  // along with the fixture.
  std::optional<norvo::testing::LogCapture> log_;
};

TEST_F(SupportEnvelope, LogRequestReadsBackIntoTheSameFields) {
  TLogRequest sent;
  Fill(sent);
  const std::string a = sent.AsString();
  // AsString stamps the request, so the stamp is read right after writing a, before b restamps it.
  const std::string stampA = sent.Timestamp;
  const std::string b = sent.AsString();
  EXPECT_NE(a, b) << "fillers are drawn afresh for every text";

  for (const std::string& text : {a, b}) {
    TLogRequest got;
    got.SetAsString(text);
    EXPECT_EQ(got.RequestType(), TRequestType::rqLogRequest);
    EXPECT_EQ(got.ClientID, sent.ClientID);
    EXPECT_EQ(got.HardwareSignature, sent.HardwareSignature);
    EXPECT_EQ(got.SerialNumber, sent.SerialNumber);
    EXPECT_EQ(got.EventDatetime, sent.EventDatetime);
    EXPECT_EQ(got.Level, sent.Level);
    EXPECT_EQ(got.LogType, sent.LogType);
    EXPECT_EQ(got.LogMessage, sent.LogMessage);
    EXPECT_EQ(got.Area, sent.Area);
    EXPECT_EQ(got.ProductID, sent.ProductID);
    EXPECT_EQ(got.Version, sent.Version);
    EXPECT_EQ(got.LicenseInfo, sent.LicenseInfo);
    // The timestamp has 17 digits: year 4, then month, day, hour, minute and second at 2 each,
    // then milliseconds 3.
    EXPECT_EQ(got.Timestamp.size(), 17u);
  }
  TLogRequest got;
  got.SetAsString(a);
  // Reading a must give back the stamp a was written with, not the later one from b.
  EXPECT_EQ(got.Timestamp, stampA);
}

TEST_F(SupportEnvelope, LogRequestLayoutFillersAndTimestamp) {
  // Fixing the clock makes Timestamp predictable, and its digits must follow the clock's fields in
  // order down to milliseconds.
  SetFixedNow(EncodeDateTime(2026, 3, 7, 9, 5, 1, 250));
  TLogRequest r;
  Fill(r);
  const std::string xml = Decipher(r.AsString());
  EXPECT_EQ(r.Timestamp, "20260307090501250");
  ASSERT_EQ(xml.rfind("<REQUEST RequestType=\"rqLogRequest\">", 0), 0u) << "no declaration, no blanks: " << xml;
  EXPECT_EQ(xml.back(), '>');

  TXmlDocument doc = LoadXMLDocument(xml);
  xmlNode* root = XMLRootElement(doc);
  ASSERT_NE(root, nullptr);
  // This is the expected order of named children. ClientID appears twice and SerialNum carries the
  // serial number, with one filler before, between and after each, so 14 names need 15 fillers.
  const std::vector<std::string> named = {"HardwareSignature", "ClientID", "Timestamp", "SerialNumber",
                                          "EventDatetime", "Level", "LogType", "LogMessage", "Area", "ClientID",
                                          "SerialNum", "ProductID", "Version", "LicenseInfo"};
  std::vector<std::string> order;
  std::vector<std::string> texts;
  // A filler name is 8 characters that start with a letter up to Y, and a filler's text is 32
  // alphabet characters, matching RandomText(8) and RandomText(32).
  const std::regex fillerName("^[a-zA-Y][A-Za-z0-9_]{7}$"), fillerText("^[A-Za-z0-9_]{32}$");
  int fillers = 0;
  std::set<std::string> names(named.begin(), named.end());
  for (xmlNode* n = root->children; n; n = n->next) {
    ASSERT_EQ(n->type, XML_ELEMENT_NODE) << "only elements under REQUEST";
    std::string name = reinterpret_cast<const char*>(n->name);
    // xmlNodeGetContent returns a newly allocated string or null. It is copied first and then
    // freed.
    xmlChar* content = xmlNodeGetContent(n);
    std::string text = content ? reinterpret_cast<const char*>(content) : "";
    xmlFree(content);
    if (names.count(name)) {
      order.push_back(name);
      texts.push_back(text);
    } else {
      order.push_back("*");
      ++fillers;
      EXPECT_TRUE(std::regex_match(name, fillerName)) << name;
      EXPECT_TRUE(std::regex_match(text, fillerText)) << text;
    }
  }
  // This builds "*", name, "*", name and so on: 29 entries, with a filler on both sides of every
  // name.
  std::vector<std::string> expected = {"*"};
  for (const auto& n : named) {
    expected.push_back(n);
    expected.push_back("*");
  }
  EXPECT_EQ(order, expected);
  EXPECT_EQ(fillers, 15);
  EXPECT_EQ(GetXMLChildString(root, "Timestamp", ""), "20260307090501250");
  EXPECT_EQ(GetXMLChildString(root, "Level", ""), "5");
  EXPECT_EQ(GetXMLChildString(root, "SerialNum", ""), "SN 778899");
  EXPECT_EQ(GetXMLChildString(root, "LogMessage", ""), r.LogMessage);
}

// Over 2000 draws, each 8-character text stays within the alphabet and starts with one of its
// first 51 characters. More than 40 distinct first characters shows the draw covers that whole
// range.
TEST_F(SupportEnvelope, RandomTextStartsWithALetterAndUsesTheAlphabet) {
  const std::string alphabet = kAlphabet;
  std::set<char> firsts;
  for (int i = 0; i < 2000; ++i) {
    const std::string t = TAbstractRequest::RandomText(8);
    ASSERT_EQ(t.size(), 8u);
    ASSERT_NE(alphabet.find(t[0]), std::string::npos);
    ASSERT_LT(alphabet.find(t[0]), 51u) << t;  // a to z, A to Y
    ASSERT_EQ(t.find_first_not_of(alphabet), std::string::npos) << t;
    firsts.insert(t[0]);
  }
  EXPECT_GT(firsts.size(), 40u) << "first characters are drawn from the whole letter range";
  EXPECT_EQ(TAbstractRequest::RandomText(32).size(), 32u);
  EXPECT_EQ(TAbstractRequest::RandomText(0), "");
}

TEST_F(SupportEnvelope, ReplyWrittenAndReadBack) {
  TLogRequest request;
  Fill(request);
  // A reply built from a request copies ClientID, HardwareSignature and the request type, and it
  // starts at ResponseNo 400, whereas a default reply starts at 0 with an undefined type.
  TAbstractResponse reply(&request);
  EXPECT_EQ(reply.ResponseNo, 400);
  EXPECT_EQ(reply.ClientID, request.ClientID);
  EXPECT_EQ(reply.HardwareSignature, request.HardwareSignature);
  EXPECT_EQ(reply.RequestType(), TRequestType::rqLogRequest);
  reply.SetResponseType(TResponseType::rsSuccess);
  reply.ResponseText = "Logged <ok> & \"fine\"";
  reply.Content = "content text";

  const std::string xml = Decipher(reply.AsString());
  EXPECT_EQ(xml.rfind("<RESPONSE RequestType=\"rqLogRequest\">", 0), 0u) << xml;

  TAbstractResponse got;
  EXPECT_EQ(got.ResponseNo, 0);
  EXPECT_EQ(got.ResponseType(), TResponseType::rsUndefined);
  got.SetAsString(reply.AsString());
  EXPECT_EQ(got.ResponseType(), TResponseType::rsSuccess);
  EXPECT_EQ(got.ResponseText, reply.ResponseText);
  EXPECT_EQ(got.Content, "content text");
  EXPECT_EQ(got.ClientID, request.ClientID);
  EXPECT_EQ(got.HardwareSignature, request.HardwareSignature);

  // Passing null clears the copied fields and the text, and it resets ResponseNo to 400, the same
  // starting value a constructed reply gets.
  got.AssignFromRequest(nullptr);
  EXPECT_EQ(got.ClientID, "");
  EXPECT_EQ(got.HardwareSignature, "");
  EXPECT_EQ(got.RequestType(), TRequestType::rqUndefined);
  EXPECT_EQ(got.ResponseNo, 400);
  EXPECT_EQ(got.ResponseText, "");
}

// Only the exact text rsSuccess reads as success. Other case, a failure name, an empty element or
// a missing element all read as rsUndefined, while ClientID is read every time.
TEST_F(SupportEnvelope, ReplyTypeIsSuccessOnlyForTheExactName) {
  struct Case {
    std::string children;
    TResponseType expected;
  } cases[] = {
      {"<ResponseType>rsSuccess</ResponseType>", TResponseType::rsSuccess},
      {"<ResponseType>rsFailure</ResponseType><ResponseText>no</ResponseText>", TResponseType::rsUndefined},
      {"<ResponseType>RSSUCCESS</ResponseType>", TResponseType::rsUndefined},
      {"<ResponseType></ResponseType>", TResponseType::rsUndefined},
      {"", TResponseType::rsUndefined},
  };
  TCrypt crypt(DefaultSupportEnvelopeKey);
  for (const auto& c : cases) {
    TAbstractResponse got;
    // The RESPONSE has no RequestType attribute, showing that a reply is read without one.
    got.SetAsString(crypt.EncStr("<RESPONSE><ClientID>C</ClientID>" + c.children + "</RESPONSE>"));
    EXPECT_EQ(got.ResponseType(), c.expected) << c.children;
    EXPECT_EQ(got.ClientID, "C");
  }
  EXPECT_EQ(StrToResponseType("rsSuccess"), TResponseType::rsSuccess);
  EXPECT_EQ(ResponseTypeName(TResponseType::rsSuccess), "rsSuccess");
  EXPECT_EQ(RequestTypeName(TRequestType::rqLogRequest), "rqLogRequest");
}

TEST_F(SupportEnvelope, UnreadableTextKeepsTheFieldsAndAReplyRaisesOnItsSecondPass) {
  TCrypt crypt(DefaultSupportEnvelopeKey);
  struct Case {
    std::string text;
    std::string logged;  // the line SetAsString leaves in the log
  } cases[] = {
      {"not hexadecimal", "ECryptError in TAbstractRequest.SetAsString while deciphering the message: "},
      {crypt.EncStr("plain words, no XML"), "Exception in TAbstractRequest.SetAsString while deciphering the message: "},
      {"", "Exception in TAbstractRequest.SetAsString while deciphering the message: "},
      {crypt.EncStr("<REQUEST><unclosed></REQUEST>"),
       "Exception in TAbstractRequest.SetAsString while parsing XML into document: "},
      {crypt.EncStr("<OTHER><ClientID>x</ClientID></OTHER>"),
       "Exception in TAbstractRequest.SetAsString while getting request node: "},
  };
  for (const auto& c : cases) {
    TLogRequest r;
    Fill(r);
    // Searching starts from the current log length, so a line left by an earlier case cannot
    // satisfy this one.
    const std::size_t logged = LogText().size();
    r.SetAsString(c.text);  // logged and swallowed
    EXPECT_EQ(r.ClientID, "CLIENT-0042");
    EXPECT_EQ(r.LogMessage.substr(0, 4), "Feed");
    EXPECT_NE(LogText().find(c.logged, logged), std::string::npos) << c.logged;
    TAbstractResponse reply;
    // The same text that the request only logs makes the reply throw, and the reply's type stays
    // undefined.
    EXPECT_THROW(reply.SetAsString(c.text), std::exception) << c.text;
    EXPECT_EQ(reply.ResponseType(), TResponseType::rsUndefined);
  }
}

TEST_F(SupportEnvelope, MissingChildElementsKeepTheFields) {
  TCrypt crypt(DefaultSupportEnvelopeKey);
  TLogRequest r;
  Fill(r);
  // This partial REQUEST overwrites only the elements it contains. ClientID, SerialNumber and Area
  // keep the values Fill gave them.
  r.SetAsString(crypt.EncStr("<REQUEST RequestType=\"rqLogRequest\"><Level>x7</Level><LogType></LogType>"
                             "<LogMessage>only this</LogMessage></REQUEST>"));
  EXPECT_EQ(r.LogMessage, "only this");
  EXPECT_EQ(r.Level, 1) << "a level that is no whole number reads as 1";
  EXPECT_EQ(r.LogType, " INFO    ") << "an empty log type reads as the information tag";
  EXPECT_EQ(r.ClientID, "CLIENT-0042");
  EXPECT_EQ(r.SerialNumber, "SN 778899");
  EXPECT_EQ(r.Area, "ProcessFeed");
  const std::string log = LogText();
  // Each warning is matched whole: the tag, the routine name followed by 29 blanks, a bar, and the
  // message indented by five blanks.
  for (const char* line : {"     serial number node wasn't found", "     hardware signature node wasn't found",
                           "     timestamp node wasn't found"})
    EXPECT_NE(log.find(std::string(" WARNING |ReadPropertiesFromXML") + std::string(29, ' ') + "| " + line),
              std::string::npos)
        << line;
}

TEST_F(SupportEnvelope, TheEnvelopeKeyIsASetting) {
  const std::string otherKey = "another key 1234";
  // Writing the setting into this test's registry changes the key used by both AsString and
  // SetAsString.
  ASSERT_TRUE(RegistryWriteString(SettingsKey, SupportEnvelopeKeySetting, otherKey));
  TLogRequest r;
  Fill(r);
  const std::string hex = r.AsString();
  EXPECT_EQ(TCrypt(otherKey).DecStr(hex).rfind("<REQUEST", 0), 0u);
  // Deciphering with the built-in key does not yield a leading REQUEST, which shows the setting
  // replaced the built-in key.
  EXPECT_EQ(Decipher(hex).rfind("<REQUEST", 0), std::string::npos);
  TLogRequest got;
  got.SetAsString(hex);
  EXPECT_EQ(got.LogMessage, r.LogMessage);
}

}  // namespace
}  // namespace norvo
