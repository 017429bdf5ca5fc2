// Feed runs under hostile settings and faults: file names and patterns that try to leave the
// "Batch" folder or to stand for other files, two feeds of one store in the same second, a
// setting outside its range, a missing table, and a row committed after a read that it predates.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "feeds/custom_feed_processor.h"
#include "feeds/feed_processor.h"
#include "feeds/inventory_feed_processor.h"
#include "foundation/date_time.h"
#include "foundation/log_routines.h"
#include "foundation/logging.h"
#include "foundation/registry.h"
#include "foundation/string_utils.h"
#include "retailpro/demo_database.h"
#include "support/connector_test_environment.h"
#include "support/feed_run_test.h"
#include "foundation/tls_policy.h"
#include "testsupport/ftp_test_server.h"
#include "testsupport/http_test_server.h"
#include "testsupport/log_capture.h"
#include "testsupport/zip_entries.h"

namespace norvo {
namespace {

using testing::FileNames;
using testing::ReadWholeFile;
using testing::WriteFileBytes;
using testing::ZipEntries;

class FeedRunFaultsTest : public testing::FeedRunTest {
 protected:
  void SetUp() override {
    FeedRunTest::SetUp();
    feed_->Tablename = "Inventory";
    feed_->Description = "Stock";
    feed_->Format = etXML;
    feed_->Attributes.Add("Item Sid", "", 1);
    feed_->Attributes.Add("ALU", "", 2);
    feed_->ClientIDs.Add("1.1=C1");
    SetFixedNow(EncodeDateTime(2030, 1, 2, 3, 4, 5, 600));
  }
  bool Run() { return FeedRunTest::Run<TInventoryFeedProcessor>(); }
  void SendTo(const testing::FtpTestServer& ftp) {
    feed_->FTPHost = ftp.hostAndPort();
    feed_->FTPUsername = ftp.user();
    feed_->FTPPassword = ftp.password();
  }
  // The entries of a zip archive as the FTP server received it.
  std::map<std::string, std::string> ServerZip(const testing::FtpTestServer& ftp, const std::string& name) {
    const std::string copy = env_.dir().path() + "received.zip";
    WriteFileBytes(copy, ftp.ReadFile(name));
    return ZipEntries(copy);
  }
  static std::string NameOf(const std::string& path) { return std::filesystem::path(path).filename().string(); }
};

TEST_F(FeedRunFaultsTest, AZippedFeedSendsExactlyTheFilesOfItsRun) {
  testing::FtpTestServer ftp;
  SendTo(ftp);
  feed_->ZipFileBeforeTransmit = true;
  feed_->ChunkExport = true;
  feed_->ChunkSize = 10;
  // Another feed's customer data, waiting in the same folder.
  const std::string other = env_.BatchFolder() + "OTHER_20300102_030405_1.xml";
  struct Case {
    std::string client, pattern;
  } cases[] = {
      {"*", "[CLIENTID]_[DATE]_[TIME]"}, {"C1", "*"},         {"A[1]", "[CLIENTID]_[DATE]_[TIME]"},
      {"?", "[CLIENTID]"},               {"C1", "[CLIENTID]?"}, {"C1", "[A-Z]*"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.client + " / " + c.pattern);
    std::filesystem::remove_all(env_.BatchFolder());
    std::filesystem::create_directories(env_.BatchFolder());
    WriteFileBytes(other, "<secret>another feed's customers</secret>");
    feed_->ClientIDs.Clear();
    feed_->ClientIDs.Add("1.1=" + c.client);
    feed_->FileNameSpec = c.pattern;
    feed_->LastRun = 0;
    status_.clear();
    ASSERT_TRUE(Run()) << ::testing::PrintToString(status_);
    ASSERT_EQ(delivered_.size(), 1u);
    const auto entries = ServerZip(ftp, NameOf(delivered_[0]));
    std::vector<std::string> names;
    for (const auto& [name, content] : entries) {
      names.push_back(name);
      EXPECT_EQ(content.find("secret"), std::string::npos) << name;
      EXPECT_EQ(content, ReadWholeFile(env_.BatchFolder() + name)) << name;
    }
    // Every chunk of this run, and only those: the folder holds them, the zip and the other file.
    std::vector<std::string> expected;
    for (const auto& name : FileNames(env_.BatchFolder())) {
      if (name != NameOf(other) && name != NameOf(delivered_[0])) expected.push_back(name);
    }
    EXPECT_EQ(names, expected);
    EXPECT_GE(names.size(), 3u);
  }
}

TEST_F(FeedRunFaultsTest, BatchFilesStayInsideTheBatchFolder) {
  const std::string outside = env_.dir().path();
  for (const std::string pattern : {"../../x_[CLIENTID]", "/tmp/x_[CLIENTID]", "..\\..\\x_[CLIENTID]", ".."}) {
    SCOPED_TRACE(pattern);
    feed_->FileNameSpec = pattern;
    ASSERT_TRUE(Run()) << ::testing::PrintToString(status_);
  }
  feed_->FileNameSpec = "[CLIENTID]";
  feed_->ClientIDs.Clear();
  feed_->ClientIDs.Add("1.1=../../y");
  ASSERT_TRUE(Run());
  EXPECT_EQ(FileNames(env_.BatchFolder()),
            (std::vector<std::string>{"...xml", ".._.._x_C1.xml", ".._.._y.xml", "_tmp_x_C1.xml"}));
  for (const std::string name : {"x_C1.xml", "y.xml"}) {
    EXPECT_FALSE(std::filesystem::exists(outside + name)) << name;
    EXPECT_FALSE(std::filesystem::exists(env_.AppFolder() + name)) << name;
  }
}

TEST_F(FeedRunFaultsTest, TwoFeedsOfOneStoreInTheSameSecondBothArrive) {
  testing::FtpTestServer ftp;
  for (const bool zipped : {false, true}) {
    SCOPED_TRACE(zipped ? "zipped" : "plain");
    std::filesystem::remove_all(env_.BatchFolder());
    std::filesystem::create_directories(env_.BatchFolder());
    SetFixedNow(EncodeDateTime(2030, 1, 2, 3, 4, zipped ? 20 : 5, 600));
    const std::string second = zipped ? "C1_20300102_030421" : "C1_20300102_030406";
    const std::string ext = zipped ? ".zip" : ".xml";
    SendTo(ftp);
    feed_->ZipFileBeforeTransmit = zipped;
    feed_->Attributes.Clear();
    feed_->Attributes.Add("Item Sid", "", 1);
    feed_->LastRun = 0;
    ASSERT_TRUE(Run());
    const std::vector<std::string> first = delivered_;
    // A second feed of the same store, the same second (the clock stands still here).
    feed_->Attributes.Add("Description1", "", 2);
    feed_->LastRun = 0;
    ASSERT_TRUE(Run());
    ASSERT_EQ(first.size(), 1u);
    ASSERT_EQ(delivered_.size(), 1u);
    EXPECT_NE(first[0], delivered_[0]);
    EXPECT_EQ(NameOf(delivered_[0]), second + ext);
    // Both files are on the server, each as its feed wrote it.
    EXPECT_EQ(ftp.ReadFile(NameOf(first[0])), ReadWholeFile(first[0]));
    EXPECT_EQ(ftp.ReadFile(NameOf(delivered_[0])), ReadWholeFile(delivered_[0]));
    EXPECT_NE(ReadWholeFile(first[0]), ReadWholeFile(delivered_[0]));
  }
  // A pattern without the time names one file on purpose: the later run replaces it.
  feed_->ZipFileBeforeTransmit = false;
  feed_->FileNameSpec = "[CLIENTID]";
  ASSERT_TRUE(Run());
  ASSERT_TRUE(Run());
  EXPECT_EQ(NameOf(delivered_[0]), "C1.xml");
}

TEST_F(FeedRunFaultsTest, AnEnumerationOutsideItsRangeStopsThatFeed) {
  struct Case {
    const char* what;
    std::function<void(TFeedConfig&)> set;
  } cases[] = {
      {"format 7", [](TFeedConfig& f) { f.Format = static_cast<TExportFormatType>(7); }},
      {"schedtype -1", [](TFeedConfig& f) { f.SchedType = static_cast<TSchedType>(-1); }},
      {"filter 2", [](TFeedConfig& f) { f.Filter = static_cast<TFilterType>(2); }},
      {"xmldataformat 5", [](TFeedConfig& f) { f.XMLDataFormat = static_cast<TXMLDataFormatType>(5); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TFeedConfig& saved = *feed_;
    c.set(saved);
    status_.clear();
    EXPECT_FALSE(Run());
    EXPECT_TRUE(StatusContains(c.what)) << ::testing::PrintToString(status_);
    EXPECT_TRUE(FileNames(env_.BatchFolder()).empty());
    saved.Format = etXML;
    saved.SchedType = stInterval;
    saved.Filter = ftAll;
    saved.XMLDataFormat = xtNodes;
  }
  EXPECT_TRUE(Run());
}

TEST_F(FeedRunFaultsTest, ARunThatFailsLogsOneErrorLineAtLevelZero) {
  testing::LogCapture log("FeedRunFaults");
  SetGlobalLogLevel(0);
  session_.Execute("drop table invn_sbs");
  feed_->ClientIDs.Add("2.1=C2");
  EXPECT_FALSE(Run());
  const std::string text = log.Text();
  const std::string line = "Feed \"Stock\" (Inventory) did not complete at store entry \"1.1=C1\": ";
  EXPECT_EQ(testing::Count(text, line), 1u) << text;
  const auto at = text.find(line);
  ASSERT_NE(at, std::string::npos);
  const std::string rest = text.substr(at, text.find('\n', at) - at);
  EXPECT_NE(rest.find("invn_sbs"), std::string::npos) << rest;
  EXPECT_NE(text.rfind(LogTagError, at), std::string::npos);
}

// A run that fails says in which step (exporting, delivering) and names a batch file by the name
// it is sent under, never by the hidden temporary name it is written under.
TEST_F(FeedRunFaultsTest, AFailedRunNamesItsStepAndTheBatchFileByItsFinalName) {
  const std::string stylesheet = env_.dir().path() + "stop.xsl";
  WriteFileBytes(stylesheet,
                 "<xsl:stylesheet version=\"1.0\" xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\">"
                 "<xsl:template match=\"/\"><xsl:message terminate=\"yes\">no more</xsl:message></xsl:template>"
                 "</xsl:stylesheet>");
  testing::HttpTestServer http;
  const struct {
    const char* What;
    std::function<void()> Arrange;
    std::string Step;
    std::string Named;  // what the failure names, when it is about a file
  } cases[] = {
      {"the endpoint refuses", [&] { http.SetResponse(503, "busy"); }, "delivering", ""},
      {"the stylesheet fails",
       [&] {
         feed_->Format = etXSLT;
         feed_->XSLTFilename = stylesheet;
       },
       "exporting", "C1_20300102_030405-temp.xml\""},
      {"the stylesheet fails on a chunk",
       [&] {
         feed_->Format = etXSLT;
         feed_->XSLTFilename = stylesheet;
         feed_->ChunkExport = true;
         feed_->ChunkSize = 2;
       },
       "exporting", "C1_20300102_030405_1-temp.xml\""},
      {"the read fails", [&] { session_.Execute("drop table invn_sbs"); }, "exporting", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.What);
    feed_->RESTEndpoint = http.url("/in");
    feed_->Format = etXML;
    feed_->XSLTFilename.clear();
    feed_->ChunkExport = false;
    http.SetResponse(200, "OK");
    ClearBatchFolder();
    c.Arrange();
    testing::LogCapture log("FeedRunFaults");
    SetGlobalLogLevel(0);
    status_.clear();
    EXPECT_FALSE(Run());
    const std::string text = log.Text();
    const std::string line = "Feed \"Stock\" (Inventory) did not complete at store entry \"1.1=C1\": ";
    const auto at = text.find(line);
    ASSERT_NE(at, std::string::npos) << text;
    const std::string said = text.substr(at, text.find('\n', at) - at);
    EXPECT_NE(said.find(" while " + c.Step + ": "), std::string::npos) << said;
    if (!c.Named.empty()) {
      EXPECT_NE(said.find(env_.BatchFolder() + c.Named), std::string::npos) << said;
    }
    EXPECT_EQ(text.find(".part"), std::string::npos) << text;
    for (const std::string& shown : status_) EXPECT_EQ(shown.find(".part"), std::string::npos) << shown;
    // A failed export leaves nothing in "Batch".
    if (c.Step == "exporting") {
      EXPECT_TRUE(FileNames(env_.BatchFolder()).empty());
    }
  }
}

// A refused FTP delivery: each layer it passes writes its own ERROR line (the transmission, the
// list of files, then the run's own line), and none shows the password or loses a letter to it.
TEST_F(FeedRunFaultsTest, ARefusedFtpDeliveryIsLoggedByEachLayerWithoutThePassword) {
  testing::FtpTestServer ftp;
  SendTo(ftp);
  testing::LogCapture log("FeedRunFaults");
  SetGlobalLogLevel(0);
  feed_->FTPPassword = "p";  // a wrong password of one letter
  EXPECT_FALSE(Run());
  const std::string text = log.Text();
  std::vector<std::string> errors;
  for (const std::string& line : SplitString(text, '\n'))
    if (line.find(LogTagError) != std::string::npos) errors.push_back(line);
  ASSERT_EQ(errors.size(), 3u) << text;
  EXPECT_NE(errors[0].find("in TransmitFTP while"), std::string::npos) << errors[0];
  EXPECT_NE(errors[1].find("in TransmitFiles while"), std::string::npos) << errors[1];
  EXPECT_NE(errors[2].find("Feed \"Stock\" (Inventory) did not complete at store entry \"1.1=C1\": "), std::string::npos)
      << errors[2];
  for (const std::string& line : errors) {
    EXPECT_NE(line.find("Connecting to ftp://" + ftp.hostAndPort() + "/ failed"), std::string::npos) << line;
    EXPECT_EQ(line.find("********"), std::string::npos) << line;
  }
}

// An HTTP endpoint that moved (a web server's redirect rule): the batch file arrives whole where
// the redirect points, or the store entry fails; a delivery begun on https never goes to http.
TEST_F(FeedRunFaultsTest, AnHttpRedirectDeliversTheWholeFileOrFailsTheStoreEntry) {
  testing::HttpTestServer http;
  http.SetResponse(200, "stored");
  RegistryWriteInteger(SettingsKey, LastRunOverlapSecondsSetting, 0);  // every run sends the rows again
  for (bool vrg : {false, true}) {
    for (int status : {301, 302, 307, 308}) {
      const std::string label = std::to_string(status) + (vrg ? " VRG" : " standard");
      ClearBatchFolder();
      status_.clear();
      feed_->LastRun = 0;
      feed_->VRGUpload = vrg;
      feed_->RESTEndpoint = http.url("/old");
      http.SetRouteResponse("/old", status, {"Location: /new"}, true);
      const size_t before = http.Requests().size();
      EXPECT_TRUE(Run()) << label;
      const std::string step = vrg ? "Uploading to VRG endpoint" : "Uploading to REST endpoint";
      EXPECT_TRUE(StatusContains(step + " result: stored")) << label;
      const auto got = http.Requests();
      ASSERT_EQ(got.size(), before + 2) << label;
      EXPECT_EQ(got.back().method, "POST") << label;
      EXPECT_EQ(got.back().target, "/new") << label;
      const auto files = FileNames(env_.BatchFolder());
      ASSERT_EQ(files.size(), 1u) << label;
      const std::string content = ReadWholeFile(env_.BatchFolder() + files[0]);
      ASSERT_GT(content.size(), 100u) << label;
      EXPECT_NE(got.back().body.find(content), std::string::npos) << label;
    }
  }

  testing::HttpTestServer::Options tls;
  tls.tls = true;
  testing::HttpTestServer https(tls);
  ASSERT_TRUE(RegistryWriteString(SettingsKey, TLSNoVerifySetting, "127.0.0.1"));
  https.SetRouteResponse("/in", 302, {"Location: " + http.url("/new")});
  const size_t before = http.Requests().size();
  for (bool vrg : {false, true}) {
    ClearBatchFolder();
    feed_->LastRun = 0;
    feed_->VRGUpload = vrg;
    feed_->RESTEndpoint = https.url("/in");
    EXPECT_FALSE(Run()) << vrg;
  }
  EXPECT_EQ(http.Requests().size(), before);
}

// A partner that answers the upload with 303 (post/redirect/get: the file is stored, the answer
// is a result page that takes no POST): the run completes and the file went once.
TEST_F(FeedRunFaultsTest, AnHttpSeeOtherAfterTheUploadCompletesTheRun) {
  testing::HttpTestServer http;
  http.SetRouteResponse("/upload", 303, {"Location: /result"}, false, "stored, see the result");
  http.SetRouteResponse("/result", 405, {}, false, "method not allowed");
  for (bool vrg : {false, true}) {
    SCOPED_TRACE(vrg ? "VRG" : "standard");
    ClearBatchFolder();
    status_.clear();
    feed_->LastRun = 0;
    feed_->VRGUpload = vrg;
    feed_->RESTEndpoint = http.url("/upload");
    const size_t before = http.Requests().size();
    EXPECT_TRUE(Run()) << ::testing::PrintToString(status_);
    EXPECT_GT(feed_->LastRun, 0);
    const std::string step = vrg ? "Uploading to VRG endpoint" : "Uploading to REST endpoint";
    EXPECT_TRUE(StatusContains(step + " result: stored, see the result"));
    const auto got = http.Requests();
    ASSERT_EQ(got.size(), before + 1);
    EXPECT_EQ(got.back().target, "/upload");
    const auto files = FileNames(env_.BatchFolder());
    ASSERT_EQ(files.size(), 1u);
    EXPECT_NE(got.back().body.find(ReadWholeFile(env_.BatchFolder() + files[0])), std::string::npos);
  }
}

// An HTTP partner's answer counts for what it received. One that answers "200 OK" to the head of
// the upload, or after a part of it, had no whole file: the store entry fails, the feed keeps its
// last-run time, and the log says what the partner answered and how much had been sent. One
// that refuses "Expect" on a connection it keeps open gets the upload once more without it, and
// the run completes. The batch file (about 7 MB) is larger than the buffers between the two.
TEST_F(FeedRunFaultsTest, AnHttpAnswerCountsOnlyForTheWholeFile) {
  feed_->Tablename = "Custom SQL";
  feed_->CustomPluralTag = "Rows";
  feed_->CustomSingularTag = "Row";
  feed_->CustomSQL =
      "with recursive n(i) as (select 1 union all select i + 1 from n where i < 7000) "
      "select i A, hex(zeroblob(500)) B from n";
  testing::HttpTestServer http;
  http.AnswerEarly("/head", 200, 0, "stored");
  http.AnswerEarly("/part", 200, 1 << 20, "stored");
  testing::LogCapture log("FeedRunFaults");
  SetGlobalLogLevel(0);
  for (const char* path : {"/head", "/part"}) {
    SCOPED_TRACE(path);
    ClearBatchFolder();
    feed_->LastRun = 0;
    feed_->RESTEndpoint = http.url(path);
    const size_t before = http.Requests().size();
    EXPECT_FALSE(FeedRunTest::Run<TCustomFeedProcessor>());
    EXPECT_EQ(feed_->LastRun, 0);
    EXPECT_EQ(http.Requests().size(), before + 1);
    const auto files = FileNames(env_.BatchFolder());
    ASSERT_EQ(files.size(), 1u);
    const auto size = std::filesystem::file_size(env_.BatchFolder() + files[0]);
    EXPECT_GT(size, 6u << 20);
    const std::string text = log.Text();
    EXPECT_NE(text.find("The HTTP endpoint answered before it had all of " + files[0] + " (HTTP status 200) [HTTP " +
                        http.url(path) + ", file " + files[0] + "]: EHTTPProtocolException: HTTP/1.1 200 OK (answered when "),
              std::string::npos)
        << text;
  }

  ClearBatchFolder();
  feed_->LastRun = 0;
  feed_->RESTEndpoint = http.url("/in");
  http.RefuseExpectations(true);
  const size_t before = http.Requests().size();
  EXPECT_TRUE(FeedRunTest::Run<TCustomFeedProcessor>()) << ::testing::PrintToString(status_);
  EXPECT_GT(feed_->LastRun, 0);
  const auto got = http.Requests();
  ASSERT_EQ(got.size(), before + 2);
  EXPECT_EQ(got[before].Header("Expect"), "100-continue");
  EXPECT_FALSE(got.back().HasHeader("Expect"));
  const auto files = FileNames(env_.BatchFolder());
  ASSERT_EQ(files.size(), 1u);
  EXPECT_NE(got.back().body.find(ReadWholeFile(env_.BatchFolder() + files[0])), std::string::npos);
}

// A partner that refuses the upload with a page of 1 MiB: the run fails, and the page goes into
// the log cut to a bounded size, each time on one line (no line of it can pass for a log line).
TEST_F(FeedRunFaultsTest, AnHttpErrorPageGoesIntoTheLogCutOnOneLine) {
  testing::HttpTestServer http;
  std::string page = "<html>\r\n<title>Refused</title>\r\n2030-01-02 03:04:05.000 ERROR forged\r\n";
  while (page.size() < (1u << 20)) page += "<p>" + std::string(70, 'x') + "</p>\r\n";
  http.SetResponse(500, page);
  testing::LogCapture log("FeedRunFaults");
  for (bool vrg : {false, true}) {
    SCOPED_TRACE(vrg ? "VRG" : "standard");
    ClearBatchFolder();
    status_.clear();
    feed_->LastRun = 0;
    feed_->VRGUpload = vrg;
    feed_->RESTEndpoint = http.url("/upload");
    EXPECT_FALSE(Run());
    EXPECT_EQ(feed_->LastRun, 0);
    const std::string step = vrg ? "Uploading to VRG endpoint" : "Uploading to REST endpoint";
    EXPECT_TRUE(StatusContains(step + " result: EHTTPProtocolException: HTTP/1.1 500 Internal Server Error -- <html> "
                                      "<title>Refused</title> 2030-01-02 03:04:05.000 ERROR forged <p>xx"));
    EXPECT_TRUE(StatusContains("[cut: " + std::to_string(page.size()) + " bytes in all]"));
  }
  EXPECT_EQ(http.Requests().size(), 2u);
  const std::string text = log.Text();
  EXPECT_LT(text.size(), 64u * 1024u);
  EXPECT_EQ(text.find("\n2030-01-02 03:04:05.000 ERROR forged"), std::string::npos);
  EXPECT_EQ(text.find("<p>" + std::string(70, 'x') + "</p>\r\n"), std::string::npos);
}

TEST_F(FeedRunFaultsTest, ARowCommittedAfterTheReadItPredatesGoesWithTheNextRun) {
  const TDateTime readAt = EncodeDateTime(2030, 1, 2, 3, 4, 5, 0);
  const std::string sid = std::to_string(kDemoItemSidBase + 3);
  // Overlap seconds, and whether the late row reaches the next run's file.
  for (const auto& [overlap, delivered] : std::vector<std::pair<int, bool>>{{-1, true}, {120, true}, {0, false}}) {
    SCOPED_TRACE(overlap);
    if (overlap >= 0) RegistryWriteInteger(SettingsKey, LastRunOverlapSecondsSetting, overlap);
    feed_->LastRun = 0;
    feed_->FileNameSpec = "[CLIENTID]_[TIME]";
    SetFixedNow(readAt);
    ASSERT_TRUE(Run());
    // Stamped three seconds before the read began, committed after it.
    session_.Execute("update invn_sbs set modified_date = '2030-01-02 03:04:02' where item_sid = " + sid);
    SetFixedNow(readAt + 60.0 / SecsPerDay);
    ASSERT_TRUE(Run());
    ASSERT_EQ(delivered_.size(), 1u);
    const std::string next = ReadWholeFile(delivered_[0]);
    EXPECT_EQ(next.find(sid) != std::string::npos, delivered) << next.substr(0, 200);
    session_.Execute("update invn_sbs set modified_date = '2024-01-01 00:00:00' where item_sid = " + sid);
  }
}

}  // namespace
}  // namespace norvo
