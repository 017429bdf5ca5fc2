/*
 * Tests a feed run of the inventory processor from end to end. Each store entry of a feed is
 * exported to a batch file, which may go through a stylesheet, be split into chunks or be zipped,
 * and is then delivered over FTP, SFTP or HTTP. The feed's last-run time moves only when every
 * entry was delivered. The fixture builds a three-attribute XML inventory feed with two store
 * entries and a fixed clock, so batch names are known in advance. Each test changes feed fields,
 * calls Run, and reads back the batch folder, the test servers' files and requests, the status
 * lines and the support notifications. A few standalone tests cover the processor factory and the
 * last-run arithmetic.
 */
#include "feeds/feed_processor.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "connector/connector_common.h"
#include "feeds/feed_factory.h"
#include "feeds/inventory_feed_processor.h"
#include "foundation/stop_request.h"
#include "support/connector_test_environment.h"
#include "support/feed_run_test.h"
#include "foundation/date_time.h"
#include "retailpro/demo_database.h"
#include "retailpro/norvo_connection.h"
#include "testsupport/ftp_test_server.h"
#include "testsupport/http_test_server.h"
#include "testsupport/log_capture.h"
#include "testsupport/sftp_test_server.h"
#include "testsupport/zip_entries.h"

namespace norvo {
namespace {

using testing::Count;
using testing::FileNames;
using testing::kXmlDeclarationLine;
using testing::ReadWholeFile;
using testing::StartsWith;
using testing::WriteFileBytes;
using testing::ZipEntries;

// Turns the inventory XML into one Products element whose count attribute is the number of
// InventoryItem elements, with one P element per item holding its ALU value; the tests count P
// elements to count the rows in a file.
const char* kStylesheet = R"(<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
  <xsl:output method="xml" indent="no"/>
  <xsl:template match="/InventoryItems"><Products count="{count(InventoryItem)}"><xsl:for-each select="InventoryItem"><P><xsl:value-of select="ATT[@id='ALU']"/></P></xsl:for-each></Products></xsl:template>
</xsl:stylesheet>
)";

class FeedProcessorTest : public testing::FeedRunTest {
 protected:
  // Every test starts from this feed: store entries "1.1=C1" and "2.1=C2" give a subsidiary, a
  // store and the client ID used in the batch names. The clock is fixed at 2030-01-02
  // 03:04:05.600, and the names keep only the whole seconds.
  void SetUp() override {
    FeedRunTest::SetUp();
    feed_->Tablename = "Inventory";
    feed_->Description = "Stock";
    feed_->Format = etXML;
    feed_->Attributes.Add("Item Sid", "", 1);
    feed_->Attributes.Add("ALU", "", 2);
    feed_->Attributes.Add("Description1", "", 3);
    feed_->ClientIDs.Add("1.1=C1");
    feed_->ClientIDs.Add("2.1=C2");
    // Kept so that a later run can be put one day on: runAt_ + 1.0 gives 01/03/2030, as the
    // failed-entry test shows.
    runAt_ = EncodeDateTime(2030, 1, 2, 3, 4, 5, 600);
    SetFixedNow(runAt_);
  }

  // Runs the feed once.
  bool Run() { return FeedRunTest::Run<TInventoryFeedProcessor>(); }
  // Valid only while the clock stands at runAt_; for example BatchName("C1") is
  // "C1_20300102_030405.xml" and BatchName("C1", ".zip") is "C1_20300102_030405.zip".
  std::string BatchName(const std::string& client, const std::string& ext = ".xml") const {
    return client + "_20300102_030405" + ext;
  }

  TDateTime runAt_ = 0;
};

TEST_F(FeedProcessorTest, EveryStoreEntryIsExportedAndDeliveredAndTheLastRunMoves) {
  testing::FtpTestServer ftp;
  testing::HttpTestServer http;
  feed_->FTPHost = ftp.hostAndPort();
  feed_->FTPUsername = ftp.user();
  feed_->FTPPassword = ftp.password();
  feed_->RESTEndpoint = http.url("/upload");

  ASSERT_TRUE(Run()) << ::testing::PrintToString(status_);
  // One file per store entry, named after its client ID.
  EXPECT_EQ(FileNames(env_.BatchFolder()), (std::vector<std::string>{BatchName("C1"), BatchName("C2")}));
  for (const std::string client : {"C1", "C2"}) {
    const std::string local = ReadWholeFile(env_.BatchFolder() + BatchName(client));
    EXPECT_TRUE(StartsWith(local, kXmlDeclarationLine + "<InventoryItems><InventoryItem><ATT id='Item Sid'>")) << local.substr(0, 80);
    // The FTP copy must match the local batch file byte for byte.
    EXPECT_EQ(ftp.ReadFile(BatchName(client)), local);
  }
  // The second entry filters on the last-run time the feed had when the run began, so its
  // subsidiary's rows are there too (and subsidiary 2 holds fewer items than subsidiary 1).
  const std::string c1 = ReadWholeFile(env_.BatchFolder() + BatchName("C1"));
  const std::string c2 = ReadWholeFile(env_.BatchFolder() + BatchName("C2"));
  EXPECT_GT(Count(c2, "<InventoryItem>"), 0u);
  EXPECT_GT(Count(c1, "<InventoryItem>"), Count(c2, "<InventoryItem>"));

  // One HTTP request per store entry, in the order of the entries; each multipart body carries the
  // file name and the whole file content.
  const auto requests = http.Requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_NE(requests[0].body.find("filename=\"" + BatchName("C1") + "\""), std::string::npos);
  EXPECT_NE(requests[0].body.find(c1), std::string::npos);
  EXPECT_NE(requests[1].body.find(c2), std::string::npos);

  // The new last run is the whole second before the first result set opened.
  EXPECT_EQ(FormatDateTime("mm/dd/yyyy hh:nn:ss", feed_->LastRun), "01/02/2030 03:04:04");
  // One delivered entry per batch file sent.
  EXPECT_EQ(delivered_.size(), 2u);
}

TEST_F(FeedProcessorTest, AFailedEntryKeepsTheLastRunAndTheNextRunExportsTheRowsAgain) {
  testing::FtpTestServer ftp;
  testing::HttpTestServer http;
  feed_->FTPHost = ftp.hostAndPort();
  feed_->FTPUsername = ftp.user();
  feed_->FTPPassword = ftp.password();
  feed_->RESTEndpoint = http.url("/upload");
  // An early last-run time, so that the first run exports every row.
  const TDateTime before = EncodeDateTime(2001, 1, 1, 0, 0, 0, 0);
  feed_->LastRun = before;
  // The endpoint accepts the first store's file and fails from then on.
  onStatus_ = [&](const std::string& m) {
    // The first status line containing "result:" follows C1's upload; from then on the server
    // answers 500, so C1 goes out and C2 fails.
    if (m.find("result:") != std::string::npos) http.SetResponse(500, "broken");
  };
  EXPECT_FALSE(Run());
  // Although C1 was delivered, the last-run time stays put: it moves only when the whole run
  // succeeds.
  EXPECT_EQ(feed_->LastRun, before);
  EXPECT_TRUE(ftp.Exists(BatchName("C1")));
  EXPECT_TRUE(StatusContains("HTTP status 500")) << ::testing::PrintToString(status_);

  // Once the endpoint is back, both stores' rows go out again.
  onStatus_ = nullptr;
  http.SetResponse(200, "OK");
  status_.clear();
  // One day later, with the last-run time still at the old value, both entries export and send
  // again; their names carry the new date, so literal names are used instead of BatchName.
  SetFixedNow(runAt_ + 1.0);
  ASSERT_TRUE(Run()) << ::testing::PrintToString(status_);
  // The stored time is the whole second before the clock: 03:04:05.600 becomes 03:04:04 of the new
  // day.
  EXPECT_EQ(FormatDateTime("mm/dd/yyyy hh:nn:ss", feed_->LastRun), "01/03/2030 03:04:04");
  const auto requests = http.Requests();
  ASSERT_EQ(requests.size(), 4u);
  EXPECT_NE(requests[2].body.find("filename=\"C1_20300103_030405.xml\""), std::string::npos);
  EXPECT_NE(requests[3].body.find("filename=\"C2_20300103_030405.xml\""), std::string::npos);
}

TEST_F(FeedProcessorTest, ADeliveryThatDidNotHappenFailsTheRun) {
  testing::SftpTestServer sftp;
  sftp.MakeDir("out");
  testing::FtpTestServer ftp;
  testing::HttpTestServer http;
  // Each case must fail and leave this last-run time as it was.
  const TDateTime before = feed_->LastRun;
  struct Case {
    const char* name;
    std::function<void(TFeedConfig&)> set;
    const char* status;
  } cases[] = {
      {"wrong SFTP password",
       [&](TFeedConfig& f) {
         f.SFTP = true;
         f.FTPHost = sftp.hostAndPort();
         f.FTPUsername = sftp.user();
         f.FTPPassword = "wrong";
         f.FTPDirectory = "out";
       },
       "Unable to connect to SFTP host"},
      {"SFTP folder missing",
       [&](TFeedConfig& f) {
         f.SFTP = true;
         f.FTPHost = sftp.hostAndPort();
         f.FTPUsername = sftp.user();
         f.FTPPassword = sftp.password();
         f.FTPDirectory = "missing";
       },
       "SFTP upload of"},
      {"FTP login refused",
       [&](TFeedConfig& f) {
         f.FTPHost = ftp.hostAndPort();
         f.FTPUsername = ftp.user();
         f.FTPPassword = "wrong";
       },
       "EFTPError"},
      {"HTTP 500",
       [&](TFeedConfig& f) {
         http.SetResponse(500, "no");
         f.RESTEndpoint = http.url("/upload");
       },
       "HTTP status 500"},
      {"HTTP endpoint down",
       [&](TFeedConfig& f) { f.RESTEndpoint = "http://127.0.0.1:" + std::to_string(testing::PickFreePort()) + "/"; },
       "no answer"},
  };
  // Clears every delivery field before each case, so that only the case's own destination is set.
  // Both success and problem notifications are switched on, so a success reported wrongly would
  // show up.
  for (const auto& c : cases) {
    feed_->SFTP = false;
    feed_->FTPHost.clear();
    feed_->FTPDirectory.clear();
    feed_->RESTEndpoint.clear();
    feed_->NotifyOnFTPProblems = true;
    feed_->NotifyOnFTPSuccess = true;
    c.set(*feed_);
    status_.clear();
    // Counts the notifications received so far, so that the checks below look only at those sent
    // for this case.
    const size_t notified = env_.support().Received().size();
    EXPECT_FALSE(Run()) << c.name;
    EXPECT_EQ(feed_->LastRun, before) << c.name;
    EXPECT_TRUE(StatusContains(c.status)) << c.name << ": " << ::testing::PrintToString(status_);
    // No success is reported for a delivery that failed, and the failure is notified.
    ASSERT_TRUE(env_.support().WaitForRequests(notified + 1)) << c.name;
    for (size_t i = notified; i < env_.support().Received().size(); ++i) {
      EXPECT_NE(env_.support().Received()[i].Field("LogMessage"), "SFTP transmission successful") << c.name;
    }
  }
  // The case with the missing folder must not create that folder on the server.
  EXPECT_FALSE(sftp.Exists("missing"));
}

TEST_F(FeedProcessorTest, SftpDeliveryIsNotifiedOnlyAfterItHappened) {
  testing::SftpTestServer sftp;
  sftp.MakeDir("out");
  feed_->SFTP = true;
  feed_->FTPHost = sftp.hostAndPort();
  feed_->FTPUsername = sftp.user();
  feed_->FTPPassword = sftp.password();
  feed_->FTPDirectory = "out";
  feed_->NotifyOnFTPSuccess = true;
  // A single store entry, so exactly one success notification is expected, and it must name C1.
  feed_->ClientIDs.Clear();
  feed_->ClientIDs.Add("1.1=C1");
  ASSERT_TRUE(Run()) << ::testing::PrintToString(status_);
  EXPECT_EQ(sftp.ReadFile("out/" + BatchName("C1")), ReadWholeFile(env_.BatchFolder() + BatchName("C1")));
  ASSERT_TRUE(env_.support().WaitForRequests(1));
  const auto got = env_.support().Received();
  EXPECT_EQ(got.back().Field("LogMessage"), "SFTP transmission successful");
  EXPECT_EQ(got.back().Field("ClientID"), "C1");
  EXPECT_EQ(got.back().Field("LogType"), "INFO");
}

TEST_F(FeedProcessorTest, ChunksGoThroughTheStylesheetIntoAZipThatReplacesTheEarlierOne) {
  testing::FtpTestServer ftp;
  WriteFileBytes(env_.AppFolder() + "items.xslt", kStylesheet);
  feed_->FTPHost = ftp.hostAndPort();
  feed_->FTPUsername = ftp.user();
  feed_->FTPPassword = ftp.password();
  feed_->Format = etXSLT;
  feed_->XSLTFilename = env_.AppFolder() + "items.xslt";
  feed_->ChunkExport = true;
  feed_->ChunkSize = 10;
  feed_->ZipFileBeforeTransmit = true;
  // Both the zip and its entries keep the same name from run to run, which is why the stale
  // archive below is overwritten.
  feed_->FileNameSpec = "[CLIENTID]";  // the same names at every run
  feed_->ClientIDs.Clear();
  feed_->ClientIDs.Add("1.1=C1");
  // A stale archive under the name this run will use. The checks on its entries and its final size
  // show that it was replaced, not appended to.
  WriteFileBytes(env_.BatchFolder() + "C1.zip", "an archive of an earlier run");
  testing::LogCapture log("FeedProcessorTest");

  ASSERT_TRUE(Run()) << ::testing::PrintToString(status_);
  // The zip lines give the size of the archive on disk: growing with each file appended, then
  // the size before closing, and after closing that of the archive sent.
  std::vector<long long> sizes;
  const std::string text = log.Text();
  for (const std::string label : {"  ...appended, zip file size is ", "Zip file size prior to closing is ",
                                  "Zip file size after closing is "}) {
    for (auto at = text.find(label); at != std::string::npos; at = text.find(label, at + 1))
      sizes.push_back(std::stoll(text.substr(at + label.size(), text.find_first_of("\r\n", at) - at - label.size())));
  }
  // At least three appends and the two closing lines.
  ASSERT_GE(sizes.size(), 5u) << text;
  EXPECT_GT(sizes[0], 0) << text;
  // Only the appended sizes are compared here: the loop stops before the last two values, and each
  // append must make the archive bigger.
  for (std::size_t i = 1; i + 2 < sizes.size(); ++i) EXPECT_GT(sizes[i], sizes[i - 1]) << text;
  EXPECT_EQ(sizes[sizes.size() - 2], sizes[sizes.size() - 3]) << "nothing is written between the last append and the close";
  EXPECT_GT(sizes.back(), sizes[sizes.size() - 2]) << "closing writes the central directory";
  EXPECT_EQ(sizes.back(), static_cast<long long>(std::filesystem::file_size(env_.BatchFolder() + "C1.zip")));
  const auto entries = ZipEntries(env_.BatchFolder() + "C1.zip");
  ASSERT_GE(entries.size(), 3u);
  size_t rows = 0;
  // Each entry is a chunk file named C1_<n>-temp.xml. Its content must equal the chunk file left
  // in the batch folder, and start with the declaration the transform writes.
  for (const auto& [name, content] : entries) {
    EXPECT_TRUE(StartsWith(name, "C1_")) << name;
    EXPECT_TRUE(name.size() > 9 && name.substr(name.size() - 9) == "-temp.xml") << name;
    EXPECT_TRUE(StartsWith(content, "<?xml version=\"1.0\" encoding=\"windows-1252\"?>\n<Products count=\""))
        << content.substr(0, 60);
    EXPECT_EQ(content, ReadWholeFile(env_.BatchFolder() + name));
    rows += Count(content, "<P>");
  }
  // The first chunk holds exactly ChunkSize (10) rows. More than 20 rows in all means the export
  // ran to at least three chunks.
  EXPECT_EQ(Count(entries.at("C1_1-temp.xml"), "<P>"), 10u);
  EXPECT_GT(rows, 20u);
  EXPECT_EQ(ftp.ReadFile("C1.zip"), ReadWholeFile(env_.BatchFolder() + "C1.zip"));
  // Only the archive is delivered, not the chunk files inside it.
  EXPECT_EQ(delivered_, std::vector<std::string>{env_.BatchFolder() + "C1.zip"});
}

// A chunked feed's archive is deflated as tightly as the zip library the archives were written
// with before (zlib at its best level): within 5 % of the same entries deflated at that level.
TEST_F(FeedProcessorTest, AZipArchiveIsWithinFivePercentOfItsEntriesDeflatedAtTheBestLevel) {
  // Rebuilds the demo database with 20000 items. The session is closed around the rebuild, so that
  // the run reads the new file.
  TDemoDatabaseOptions options;
  options.Items = 20000;
  session_.Close();
  CreateDemoDatabase(env_.DatabasePath(), options);
  session_.Open();
  testing::FtpTestServer ftp;
  feed_->FTPHost = ftp.hostAndPort();
  feed_->FTPUsername = ftp.user();
  feed_->FTPPassword = ftp.password();
  feed_->ChunkExport = true;
  // Chunks of 2000 rows; subsidiary 1's share must fill at least nine of them.
  feed_->ChunkSize = 2000;
  feed_->ZipFileBeforeTransmit = true;
  feed_->FileNameSpec = "[CLIENTID]";
  feed_->ClientIDs.Clear();
  feed_->ClientIDs.Add("1.1=C1");
  feed_->Attributes.Clear();
  int order = 1;
  for (const char* name : {"Item Sid", "SbsNo", "UPC", "ALU", "Description1", "Description2", "Cost", "Dept",
                           "Vend Company", "Modified Date", "Active"})
    feed_->Attributes.Add(name, "", order++);

  ASSERT_TRUE(Run()) << ::testing::PrintToString(status_);
  const auto entries = testing::ZipCompressedSizes(env_.BatchFolder() + "C1.zip");
  ASSERT_GE(entries.size(), 9u);
  long long deflated = 0, best = 0;
  for (const auto& [name, size] : entries) {
    deflated += size;
    // The chunk files stay in the batch folder beside the archive, so each one is deflated again
    // here at level 9 as the yardstick.
    best += testing::DeflatedSize(ReadWholeFile(env_.BatchFolder() + name), 9);
  }
  // For example, 105000 deflated bytes against 100000 at the best level passes, while 106000
  // fails.
  EXPECT_LE(static_cast<double>(deflated) / static_cast<double>(best), 1.05) << deflated << " against " << best;
}

TEST_F(FeedProcessorTest, AFailingStylesheetFailsItsStoreEntryAndSendsNothing) {
  testing::HttpTestServer http;
  testing::FtpTestServer ftp;
  // Cut off before its tag closes, so it cannot be parsed as a stylesheet.
  WriteFileBytes(env_.AppFolder() + "broken.xslt", "<xsl:stylesheet version='1.0'");
  // One that copies the configuration beside it, with every feed's password, into the batch file.
  WriteFileBytes(env_.AppFolder() + "NorvoConnector.xml", "<config><feed ftppassword='S3cret-Config'/></config>");
  WriteFileBytes(env_.AppFolder() + "peek.xslt",
                 "<xsl:stylesheet version='1.0' xmlns:xsl='http://www.w3.org/1999/XSL/Transform'>"
                 "<xsl:template match='/'><out><xsl:copy-of select=\"document('NorvoConnector.xml')\"/></out>"
                 "</xsl:template></xsl:stylesheet>");
  feed_->RESTEndpoint = http.url("/");
  feed_->FTPHost = ftp.hostAndPort();
  feed_->FTPUsername = ftp.user();
  feed_->FTPPassword = ftp.password();
  const TDateTime before = EncodeDateTime(2020, 1, 1, 0, 0, 0, 0);
  feed_->LastRun = before;
  // Each stylesheet is tried twice: unchunked, where an XML feed names a stylesheet, and chunked,
  // where the format is XSLT. Both must end with the stated reason.
  for (const auto& [stylesheet, why] : std::vector<std::pair<std::string, std::string>>{
           {"broken.xslt", "occurred while transforming data"},
           {"peek.xslt", "the stylesheet may not read \"" + env_.AppFolder() + "NorvoConnector.xml\""}}) {
    feed_->XSLTFilename = env_.AppFolder() + stylesheet;
    for (const bool chunked : {false, true}) {
      SCOPED_TRACE(stylesheet + (chunked ? ", chunked" : ", one file"));
      feed_->ChunkExport = chunked;
      feed_->Format = chunked ? etXSLT : etXML;
      status_.clear();
      EXPECT_FALSE(Run());
      EXPECT_TRUE(StatusContains(why)) << ::testing::PrintToString(status_);
      // On failure nothing goes out on any channel, and the last-run time stays where it was.
      EXPECT_EQ(feed_->LastRun, before);
      EXPECT_TRUE(http.Requests().empty());
      EXPECT_TRUE(FileNames(ftp.home()).empty());
      EXPECT_TRUE(delivered_.empty());
      // Any batch file left behind must not contain the text copied from the configuration file.
      for (const auto& name : FileNames(env_.BatchFolder())) {
        EXPECT_EQ(ReadWholeFile(env_.BatchFolder() + name).find("S3cret"), std::string::npos) << name;
      }
    }
  }
}

// A stylesheet in the program folder, as the demo puts it: a table it looks for in a folder that
// is not there reads as nothing and the run goes on; another partner's batch file beside it is
// never read, and the run that asks for it sends nothing.
TEST_F(FeedProcessorTest, AStylesheetInTheProgramFolderReadsItsTablesButNoBatchFile) {
  testing::FtpTestServer ftp;
  feed_->FTPHost = ftp.hostAndPort();
  feed_->FTPUsername = ftp.user();
  feed_->FTPPassword = ftp.password();
  feed_->ClientIDs.Clear();
  feed_->ClientIDs.Add("1.1=C1");
  // Named like a batch file of an earlier run, so it looks like output the stylesheet could pick
  // up.
  const std::string other = "OTHER_20300101_000000.xml";
  WriteFileBytes(env_.BatchFolder() + other,
                 "<InventoryItems><InventoryItem><ATT id='ALU'>S3cret-Partner</ATT></InventoryItem></InventoryItems>");
  // Builds a stylesheet that copies the document at AHref into its Products element.
  const auto stylesheet = [](const std::string& AHref) {
    return "<xsl:stylesheet version='1.0' xmlns:xsl='http://www.w3.org/1999/XSL/Transform'>"
           "<xsl:template match='/InventoryItems'><Products n='{count(InventoryItem)}'>"
           "<xsl:copy-of select=\"document('" + AHref + "')\"/></Products></xsl:template></xsl:stylesheet>";
  };
  // The href names a file under a folder that does not exist beside the stylesheet.
  WriteFileBytes(env_.AppFolder() + "tables.xslt", stylesheet("local/overrides.xml"));
  // The relative href resolves to the other partner's file in the batch folder, as the expected
  // status message shows.
  WriteFileBytes(env_.AppFolder() + "peek.xslt", stylesheet("Batch/" + other));
  const TDateTime before = feed_->LastRun;

  feed_->XSLTFilename = env_.AppFolder() + "peek.xslt";
  EXPECT_FALSE(Run());
  EXPECT_TRUE(StatusContains("the stylesheet may not read \"" + env_.BatchFolder() + other + "\""))
      << ::testing::PrintToString(status_);
  EXPECT_EQ(feed_->LastRun, before);
  EXPECT_TRUE(FileNames(ftp.home()).empty());
  // The refused run leaves no batch file of its own; only the other partner's file remains.
  EXPECT_EQ(FileNames(env_.BatchFolder()), std::vector<std::string>{other});

  status_.clear();
  feed_->XSLTFilename = env_.AppFolder() + "tables.xslt";
  ASSERT_TRUE(Run()) << ::testing::PrintToString(status_);
  const std::string sent = ftp.ReadFile(BatchName("C1"));
  // The transformed file starts with the fixture's declaration line, with its last two characters
  // replaced by one newline, and then the Products element.
  EXPECT_TRUE(StartsWith(sent, kXmlDeclarationLine.substr(0, kXmlDeclarationLine.size() - 2) + "\n<Products n=\""))
      << sent.substr(0, 80);
  EXPECT_EQ(sent, ReadWholeFile(env_.BatchFolder() + BatchName("C1")));
  EXPECT_EQ(sent.find("S3cret"), std::string::npos);
  // The run with the harmless stylesheet completes, so the last-run time moves.
  EXPECT_NE(feed_->LastRun, before);
}

TEST_F(FeedProcessorTest, VrgRequestsNameEachValueByItsOwnAttribute) {
  testing::HttpTestServer http;
  feed_->RESTEndpoint = http.url("/vrg");
  feed_->VRGUpload = true;
  feed_->Attributes.Clear();
  feed_->Attributes.Add("ALU", "ALU", 1);
  feed_->Attributes.Add("Quantities", "BOGUS", 2);  // known name without a column: left out
  feed_->Attributes.Add("Description1", "NAME", 3);
  feed_->Attributes.Add("Description4", "", 4);
  feed_->ClientIDs.Clear();
  feed_->ClientIDs.Add("1.1=C1");
  ASSERT_TRUE(Run()) << ::testing::PrintToString(status_);
  const std::string local = ReadWholeFile(env_.BatchFolder() + BatchName("C1"));
  // Lines end in CR LF and each level is indented by two spaces; each PRODUCT element starts with
  // its PRODUCTID.
  EXPECT_TRUE(StartsWith(local, kXmlDeclarationLine + "<REQUEST>\r\n  <PRODUCTS>\r\n    <PRODUCT><PRODUCTID>")) << local.substr(0, 80);
  EXPECT_NE(local.find("</PRODUCT>\r\n  </PRODUCTS>\r\n</REQUEST>"), std::string::npos);
  EXPECT_EQ(local.find("BOGUS"), std::string::npos);
  // Description1's alias NAME becomes its element name once per product, and every product is
  // typed as a finished good.
  EXPECT_EQ(Count(local, "<NAME>"), Count(local, "<PRODUCT>"));
  EXPECT_EQ(Count(local, "<PRODUCTTYPE>FINISHED_GOOD</PRODUCTTYPE>"), Count(local, "<PRODUCT>"));
  ASSERT_EQ(http.Requests().size(), 1u);
  // The file goes out as the multipart field "upload".
  EXPECT_NE(http.Requests()[0].body.find("name=\"upload\""), std::string::npos);
  EXPECT_NE(http.Requests()[0].body.find(local), std::string::npos);
}

TEST_F(FeedProcessorTest, StoreLinesThatNameNoStoreAreSkipped) {
  feed_->ClientIDs.Clear();
  // Each line lacks something: nothing at all, a subsidiary, the dot, a client ID, or the
  // subsidiary and store. None of them makes a run.
  for (const char* line : {"", ".2=X", "12=X", "1.2=", "=X"}) feed_->ClientIDs.Add(line);
  const TDateTime before = feed_->LastRun;
  EXPECT_FALSE(Run());
  EXPECT_EQ(feed_->LastRun, before);
  EXPECT_TRUE(FileNames(env_.BatchFolder()).empty());
  // With no runnable entry, only the start and stop lines are reported, and the run counts as
  // failed.
  ASSERT_EQ(status_.size(), 2u);
  EXPECT_EQ(status_[0], "Starting processing of feed \"Stock\" on resource \"Inventory\"");
  EXPECT_EQ(status_[1], "Stopping processing of feed \"Stock\" on resource \"Inventory\"");

  // "1.x" is store -1 of subsidiary 1: it runs.
  feed_->ClientIDs.Add("1.x=C9");
  // The skipped lines are still in the list; only the new entry runs.
  EXPECT_TRUE(Run());
  EXPECT_EQ(FileNames(env_.BatchFolder()), std::vector<std::string>{BatchName("C9")});
}

TEST_F(FeedProcessorTest, TokensNeverLeadABatchFileOutOfTheBatchFolder) {
  feed_->ClientIDs.Clear();
  feed_->ClientIDs.Add("1.1=../../escape");
  feed_->Description = "a/b";
  feed_->FileNameSpec = "[CLIENTID]-[DESCRIPTION]";
  // Slashes in the client ID and the description become underscores, so "../../escape" gives
  // ".._.._escape" and "a/b" gives "a_b".
  ASSERT_TRUE(Run());
  EXPECT_EQ(FileNames(env_.BatchFolder()), std::vector<std::string>{".._.._escape-a_b.xml"});
  // Nothing was written outside the batch folder, in the test folder above it.
  EXPECT_FALSE(std::filesystem::exists(env_.dir().path() + "escape-a_b.xml"));
}

TEST_F(FeedProcessorTest, AStopRequestEndsTheRunAfterTheCurrentStoreAndKeepsTheLastRun) {
  testing::HttpTestServer http;
  feed_->RESTEndpoint = http.url("/");
  // The stop is requested after C1's upload result, so C2 is never exported.
  onStatus_ = [](const std::string& m) {
    if (m.find("result:") != std::string::npos) RequestStop();
  };
  EXPECT_FALSE(Run());
  // A stopped run keeps the last-run time at its starting value of 0.
  EXPECT_EQ(feed_->LastRun, 0.0);
  EXPECT_EQ(http.Requests().size(), 1u);
  EXPECT_EQ(FileNames(env_.BatchFolder()), std::vector<std::string>{BatchName("C1")});
}

// A run with nothing new completes and moves the last-run: a chunked feed writes and sends nothing,
// an unchunked one sends its empty file, also when a stylesheet would have made it into another
// format (an empty file is no XML to transform).
TEST_F(FeedProcessorTest, ARunWithoutRowsCompletesAndAnUnchunkedFeedSendsItsEmptyFile) {
  testing::HttpTestServer http;
  WriteFileBytes(env_.AppFolder() + "items.xslt", kStylesheet);
  feed_->RESTEndpoint = http.url("/");
  feed_->ClientIDs.Clear();
  feed_->ClientIDs.Add("1.1=C1");
  struct Case {
    const char* name;
    bool chunked;
    TExportFormatType format;
    bool stylesheet;
    bool zipped;
    std::string file;  // the file sent, "" for none
  } cases[] = {
      {"chunked XML", true, etXML, false, false, ""},
      {"chunked XSLT", true, etXSLT, true, false, ""},
      {"unchunked XML", false, etXML, false, false, BatchName("C1")},
      {"unchunked XML through a stylesheet", false, etXML, true, false, BatchName("C1")},
      {"unchunked XSLT", false, etXSLT, true, false, BatchName("C1", "-temp.xml")},
      {"unchunked XSLT, zipped", false, etXSLT, true, true, BatchName("C1", ".zip")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ClearBatchFolder();
    status_.clear();
    feed_->ChunkExport = c.chunked;
    feed_->Format = c.format;
    feed_->XSLTFilename = c.stylesheet ? env_.AppFolder() + "items.xslt" : "";
    feed_->ZipFileBeforeTransmit = c.zipped;
    // A last-run time at which no row counts as modified afterwards, so each run finds nothing.
    feed_->LastRun = EncodeDateTime(2029, 1, 1, 0, 0, 0, 0);  // nothing modified since
    const std::size_t before = http.Requests().size();
    ASSERT_TRUE(Run()) << ::testing::PrintToString(status_);
    // Even with no rows, the run moves the last-run time to the second before the clock.
    EXPECT_EQ(FormatDateTime("mm/dd/yyyy hh:nn:ss", feed_->LastRun), "01/02/2030 03:04:04");
    const auto requests = http.Requests();
    if (c.file.empty()) {
      EXPECT_TRUE(FileNames(env_.BatchFolder()).empty());
      EXPECT_EQ(requests.size(), before);
      continue;
    }
    ASSERT_EQ(requests.size(), before + 1);
    EXPECT_NE(requests.back().body.find("filename=\"" + c.file + "\""), std::string::npos);
    EXPECT_EQ(delivered_, std::vector<std::string>{env_.BatchFolder() + c.file});
    // The zipped case sends an archive holding exactly one empty entry, named like the temp file.
    if (c.zipped) {
      const auto entries = ZipEntries(env_.BatchFolder() + c.file);
      ASSERT_EQ(entries.size(), 1u);
      EXPECT_EQ(entries.begin()->first, BatchName("C1", "-temp.xml"));
      EXPECT_EQ(entries.begin()->second, "");
    } else {
      EXPECT_EQ(FileNames(env_.BatchFolder()), std::vector<std::string>{c.file});
      EXPECT_EQ(ReadWholeFile(env_.BatchFolder() + c.file), "");
    }
  }
}

TEST(FeedFactory, SelectsTheProcessorByTheExactDatasetName) {
  RegisterFeedProcessors();
  // Registering a second time must not make the lookups below fail or change.
  RegisterFeedProcessors();  // a second call registers nothing twice
  TFeedConfig feed;
  feed.Tablename = "Inventory";
  auto processor = FeedFactory().GetProcessor(&feed);
  ASSERT_NE(processor, nullptr);
  EXPECT_NE(dynamic_cast<TInventoryFeedProcessor*>(processor.get()), nullptr);
  // Names are matched exactly: a lower-case spelling, an unregistered name or an empty name each
  // throw the same message.
  for (const char* name : {"inventory", "Sales Order", ""}) {
    feed.Tablename = name;
    try {
      FeedFactory().GetProcessor(&feed);
      FAIL() << name;
    } catch (const Exception& e) {
      EXPECT_EQ(e.Message(), std::string("Unrecognized feed class \"") + name +
                                 "\" -- feed processor is not registered with factory");
    }
  }
}

// Truncates to the whole second, then goes back one more second: 14:05:09.999 gives 14:05:08.000,
// and midnight gives 23:59:59 of the day before.
TEST(FeedProcessorLastRun, TheStoredTimeIsTheWholeSecondBeforeTheQueryOpened) {
  EXPECT_EQ(FormatDateTime("mm/dd/yyyy hh:nn:ss.zzz", StoredLastRunFor(EncodeDateTime(2024, 3, 9, 14, 5, 9, 999))),
            "03/09/2024 14:05:08.000");
  EXPECT_EQ(FormatDateTime("mm/dd/yyyy hh:nn:ss.zzz", StoredLastRunFor(EncodeDateTime(2024, 3, 9, 0, 0, 0, 0))),
            "03/08/2024 23:59:59.000");
  // The filter lists the subsidiary, active rows and the modified time after the last run, written
  // as mm-dd-yyyy hh:nn:ss.
  EXPECT_EQ(TInventoryFeedProcessor::FilterText(2, EncodeDateTime(2024, 1, 31, 8, 0, 0, 0)),
            "sbsno,eq,2;active,eq,1;modified date,gt,01-31-2024 08:00:00");
}

}  // namespace
}  // namespace norvo
