// The values of a feed the service can use: the rules both programs share, and a run of a feed
// whose file holds a value it cannot use (written elsewhere): the store entry fails with the
// rule's words before anything is read, and the last-run stays.
#include "connector/feed_value_checks.h"

#include <gtest/gtest.h>

#include <functional>

#include "feeds/custom_feed_processor.h"
#include "feeds/customer_feed_processor.h"
#include "feeds/inventory_feed_processor.h"
#include "foundation/date_time.h"
#include "foundation/logging.h"
#include "support/feed_run_test.h"
#include "testsupport/ftp_test_server.h"
#include "testsupport/log_capture.h"

namespace norvo {
namespace {

using testing::FileNames;

TEST(FeedValueChecks, FTPServerIsAHostOrAddressWithAnOptionalPort) {
  for (const char* good : {"", "ftp.example.com", "ftp-1.example.com:2121", "127.0.0.1", "127.0.0.1:21",
                           "127.0.0.1:65535", "::1", "2001:db8::1", "[2001:db8::1]", "[::1]:2222", "x1:1",
                           "ftp_srv.corp", "ftp_srv.corp:2121", "ftp.example.com.", "ftp.example.com.:2121"})
    EXPECT_EQ(FTPServerProblem(good), "") << good;
  const struct {
    const char* host;
    std::string expected;
  } bad[] = {
      {"ftp host", "\"ftp host\" in \"FTP server\" is not a host name or IP address: a host name holds only the "
                   "letters A to Z, digits, \"-\", \"_\" and \".\""},
      {"ftp.ex\xc3\xa4mple.com", "\"ftp.ex\xc3\xa4mple.com\" in \"FTP server\" is not a host name or IP address"},
      {"ftp://ftp.example.com", "\"ftp://ftp.example.com\" in \"FTP server\" is not a host name or IP address"},
      {"[127.0.0.1]:21", "is not a host name or IP address"},
      {"ftp.example.com..", "is not a host name or IP address"},
      {"user@ftp_srv.corp", "is not a host name or IP address"},
      {"ftp/srv:21", "is not a host name or IP address"},
      {"[::1]x", "is not a host name or IP address"},
      {"127.0.0.1:99999",
       "\"127.0.0.1:99999\" in \"FTP server\" names the port \"99999\": a port is a whole number from 1 to 65535."},
      {"127.0.0.1:-5", "\"127.0.0.1:-5\" in \"FTP server\" names the port \"-5\": a port is a whole number"},
      {"host:0", "names the port \"0\""},
      {"host:", "names the port \"\""},
      {"[::1]:70000", "names the port \"70000\""},
      {"host:00000000021", "names the port \"00000000021\""},
  };
  for (const auto& c : bad) EXPECT_NE(FTPServerProblem(c.host).find(c.expected), std::string::npos) << c.host;
}

TEST(FeedValueChecks, CountsAreWithinTheirRanges) {
  EXPECT_EQ(ChunkSizeProblem(0), "");
  EXPECT_EQ(ChunkSizeProblem(500), "");
  EXPECT_EQ(ChunkSizeProblem(2147483647), "");
  for (const long long size : {-5LL, 2147483648LL, 99999999999LL})
    EXPECT_EQ(ChunkSizeProblem(size), "\"Rows per chunk\" is " + std::to_string(size) +
                                          ": the number of rows for each chunk file is from 0 to 2147483647 (0 takes "
                                          "the usual 10000).");
  EXPECT_EQ(ScanIntervalProblem(0), "");
  EXPECT_EQ(ScanIntervalProblem(1000000), "");
  for (const long long minutes : {-5LL, 1000001LL, 2000000LL})
    EXPECT_EQ(ScanIntervalProblem(minutes), "\"Interval, in minutes\" is " + std::to_string(minutes) +
                                                ": the minutes between runs are from 0 to 1000000.");
  EXPECT_EQ(LogLevelProblem(0), "");
  EXPECT_EQ(LogLevelProblem(9), "");
  for (const long long level : {-1LL, 10LL, 42LL})
    EXPECT_EQ(LogLevelProblem(level), "\"Logging level\" is " + std::to_string(level) +
                                          ": the level is from 0 (errors only) to 9 (everything the programs log).");
  EXPECT_EQ(ConnectDelayProblem(0), "");
  EXPECT_EQ(ConnectDelayProblem(2147483647), "");
  EXPECT_EQ(ConnectDelayProblem(-1), "\"Data connect delay\" is -1 seconds: the seconds to wait for the database "
                                     "are from 0 to 2147483647.");
  EXPECT_EQ(ConnectDelayProblem(99999999999), "\"Data connect delay\" is 99999999999 seconds: the seconds to wait "
                                              "for the database are from 0 to 2147483647.");
}

TEST(FeedValueChecks, CustomTagsAreXmlNames) {
  for (const char* good : {"Row", "_r", "row-1.x", "Art\xc3\xad"
                           "culo", "ITEMS"})
    EXPECT_EQ(CustomTagProblem("Singular tag", good), "") << good;
  const std::string rule = "a tag starts with a letter or \"_\" and holds only letters, digits, \"_\", \"-\" and \".\"";
  EXPECT_EQ(CustomTagProblem("Singular tag", ""),
            "\"Singular tag\" is empty: a Custom SQL feed written as XML names its elements with it, and " + rule +
                " (for example Row and Rows).");
  for (const char* bad : {"My Row", "a&b", "1row", "-x", "a:b", "<b>", "a\"b", "\xe2\x82\xac"
                          "x"}) {
    EXPECT_EQ(CustomTagProblem("Plural tag", bad),
              "\"Plural tag\" \"" + std::string(bad) + "\" is not an XML name: " + rule + " (no blanks).")
        << bad;
  }
  // A letter the batch file's code page cannot hold would not stay the same name.
  EXPECT_NE(CustomTagProblem("Plural tag", "\xce\xb1\xce\xb2"), "");
  TFeedConfig feed;
  feed.Tablename = "Custom SQL";
  for (const auto& [format, writes] : std::vector<std::pair<TExportFormatType, bool>>{
           {etCSV, false}, {etXML, true}, {etJSON, false}, {etXSLT, true}}) {
    feed.Format = format;
    EXPECT_EQ(WritesCustomTags(feed), writes) << format;
  }
  feed.Tablename = "Inventory";
  feed.Format = etXML;
  EXPECT_FALSE(WritesCustomTags(feed));
}

TEST(FeedValueChecks, TheAliasesOfAVRGFeedThatNameElementsAreXmlNames) {
  const std::string rule = "is not an XML name: a \"VRG\" feed names its elements with the aliases, and an alias "
                           "starts with a letter or \"_\" and holds only letters, digits, \"_\", \"-\" and \".\" "
                           "(no blanks).";
  EXPECT_EQ(VRGAliasProblem("Last Name", "Last Name"),
            "The alias \"Last Name\" of the attribute \"Last Name\" " + rule);
  for (const char* good : {"", "LAST_NAME", "last.name", "_x", "Art\xc3\xad"
                           "culo"})
    EXPECT_EQ(VRGAliasProblem("Last Name", good), "") << good;
  for (const char* bad : {"Last Name", "a&b", "1st", "a:b", "<b>", "\xce\xb1\xce\xb2"})
    EXPECT_NE(VRGAliasProblem("Last Name", bad), "") << bad;

  const struct {
    const char* Tablename;
    bool VRG;
    const char* Attribute;
    const char* Alias;
    bool Refused;
  } cases[] = {
      {"Customer", true, "Last Name", "Last Name", true},
      {"Customer", true, "Last Name", "last_name", false},
      {"Inventory", true, "Description1", "Item Name", true},
      {"Invoice", true, "Invc No", "Receipt No", true},
      // Attributes whose element the request names itself, or leaves out: their alias is no name.
      {"Inventory", true, "ALU", "Product ID", false},
      {"Inventory", true, "Invn Price", "List Price", false},
      {"Customer", true, "Active", "Is Active", false},
      // No "VRG" request: the alias names a column, not an element.
      {"Customer", false, "Last Name", "Last Name", false},
      {"Custom SQL", true, "Last Name", "Last Name", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.Tablename) + " " + c.Attribute + " = " + c.Alias);
    TFeedConfig feed;
    feed.Tablename = c.Tablename;
    feed.VRGUpload = c.VRG;
    feed.CustomSingularTag = "Row";
    feed.CustomPluralTag = "Rows";
    feed.Attributes.Add("Cust Id", "CUSTOMER_ID", 1);
    feed.Attributes.Add(c.Attribute, c.Alias, 2);
    feed.ClientIDs.Add("1.1=C1");
    const TFeedValueProblem problem = FeedValueProblem(feed);
    EXPECT_EQ(static_cast<bool>(problem), c.Refused) << problem.Text;
    if (!c.Refused) continue;
    EXPECT_EQ(problem.Field, TFeedField::AttributeAlias);
    EXPECT_EQ(problem.Attribute, c.Attribute);
    EXPECT_EQ(problem.Text, VRGAliasProblem(c.Attribute, c.Alias));
    EXPECT_EQ(StoreEntryProblem(feed, "1.1", "C1").Text, problem.Text);
  }
}

TEST(FeedValueChecks, BatchFileNamesFitAFolderEntryWithTheirLongestEnding) {
  TFeedConfig feed;
  feed.Format = etCSV;
  // "[CLIENTID]_[DATE]_[TIME]": the identifier, 16 characters and ".csv".
  EXPECT_FALSE(BatchFileNameProblem(feed, "1.1", std::string(235, 'C')));
  TFeedValueProblem problem = BatchFileNameProblem(feed, "1.1", std::string(236, 'C'));
  EXPECT_EQ(problem.Field, TFeedField::ClientID);
  EXPECT_EQ(problem.StoreKey, "1.1");
  EXPECT_EQ(problem.Text, "The client ID \"" + std::string(40, 'C') +
                              "...\" (236 characters) of store 1.1 makes batch file names of 256 bytes "
                              "(\"Filename spec\" \"[CLIENTID]_[DATE]_[TIME]\", ending \".csv\"); a file name "
                              "holds at most 255 bytes.");
  // Chunk numbers take room as well, and so does the name an FTP or SFTP upload starts under.
  feed.ChunkExport = true;
  EXPECT_TRUE(BatchFileNameProblem(feed, "1.1", std::string(235, 'C')));
  EXPECT_FALSE(BatchFileNameProblem(feed, "1.1", std::string(224, 'C')));
  feed.FTPHost = "ftp.example.com";
  problem = BatchFileNameProblem(feed, "1.1", std::string(224, 'C'));
  EXPECT_NE(problem.Text.find("holds at most 249 bytes (the server first gets it under a name 6 bytes longer)."),
            std::string::npos)
      << problem.Text;
  EXPECT_FALSE(BatchFileNameProblem(feed, "1.1", std::string(218, 'C')));
  feed.FTPHost.clear();
  // A pattern too long for any client ID is the pattern's fault.
  feed.FileNameSpec = std::string(250, 'p') + "[CLIENTID]";
  problem = BatchFileNameProblem(feed, "1.1", "C1");
  EXPECT_EQ(problem.Field, TFeedField::FileNameSpec);
  EXPECT_EQ(problem.Text.rfind("\"Filename spec\" \"pppp", 0), 0u) << problem.Text;
  feed.FileNameSpec = std::string(5000, 'p');
  EXPECT_NE(BatchFileNameProblem(feed, "1.1", "C1").Text.find("of over 4096 bytes"), std::string::npos);
}

TEST(FeedValueChecks, AFeedIsCheckedForEveryStoreEntryInPageOrder) {
  TFeedConfig feed;
  feed.Tablename = "Custom SQL";
  feed.Format = etXML;
  feed.CustomSingularTag = "Row";
  feed.CustomPluralTag = "Rows";
  feed.ClientIDs.Add("1.1=C1");
  feed.ClientIDs.Add("1.2=" + std::string(300, 'x'));
  EXPECT_EQ(FeedValueProblem(feed).Field, TFeedField::ClientID);
  EXPECT_EQ(FeedValueProblem(feed).StoreKey, "1.2");
  EXPECT_FALSE(StoreEntryProblem(feed, "1.1", "C1"));
  feed.CustomPluralTag = "";
  EXPECT_EQ(FeedValueProblem(feed).Field, TFeedField::PluralTag);
  feed.FTPHost = "a b";
  EXPECT_EQ(FeedValueProblem(feed).Field, TFeedField::FTPServer);
  // Without store entries the endpoint and the tags are checked all the same.
  feed.ClientIDs.Clear();
  EXPECT_EQ(FeedValueProblem(feed).Field, TFeedField::FTPServer);
  // An empty tag of a feed written as CSV or JSON is never used.
  feed.FTPHost = "";
  feed.Format = etJSON;
  EXPECT_FALSE(FeedValueProblem(feed));
}

// Runs of a feed whose stored values the service cannot use.
class UnusableFeedValueRunTest : public testing::FeedRunTest {
 protected:
  void SetUp() override {
    FeedRunTest::SetUp();
    feed_->Tablename = "Inventory";
    feed_->Description = "Stock";
    feed_->Format = etXML;
    feed_->Attributes.Add("ALU", "", 1);
    feed_->ClientIDs.Add("1.1=C1");
    feed_->LastRun = EncodeDateTime(2024, 1, 1, 0, 0, 0, 0);
  }
  // Runs the feed; the log line that says it did not complete (empty when none).
  std::string RunAndFailureLine(bool custom) {
    testing::LogCapture log("UnusableFeedValue");
    SetGlobalLogLevel(0);
    ClearBatchFolder();
    status_.clear();
    if (custom) {
      completed_ = Run<TCustomFeedProcessor>();
    } else if (feed_->Tablename == "Customer") {
      completed_ = Run<TCustomerFeedProcessor>();
    } else {
      completed_ = Run<TInventoryFeedProcessor>();
    }
    const std::string text = log.Text();
    const std::size_t at = text.find("Feed \"" + feed_->Description + "\" (");
    return at == std::string::npos ? std::string() : text.substr(at, text.find('\n', at) - at);
  }
  bool completed_ = false;
};

TEST_F(UnusableFeedValueRunTest, TheStoreEntryFailsWithTheRulesWordsAndTheLastRunStays) {
  testing::FtpTestServer ftp;
  const std::string port = std::to_string(ftp.port());
  const TDateTime lastRun = feed_->LastRun;
  const struct {
    const char* what;
    bool custom;
    std::function<void(TFeedConfig&)> set;
    std::string entry, expected;
  } cases[] = {
      {"a 300-character client ID", false,
       [](TFeedConfig& f) {
         f.ClientIDs.Clear();
         f.ClientIDs.Add("1.1=" + std::string(300, 'L'));
       },
       "1.1=" + std::string(300, 'L'),
       "The client ID \"" + std::string(40, 'L') + "...\" (300 characters) of store 1.1 makes batch file names of " +
           "320 bytes"},
      {"a host with a blank", false, [](TFeedConfig& f) { f.FTPHost = "ftp host"; }, "1.1=C1",
       "\"ftp host\" in \"FTP server\" is not a host name or IP address: "},
      {"the port 99999", false, [&](TFeedConfig& f) { f.FTPHost = "127.0.0.1:99999"; }, "1.1=C1",
       "\"127.0.0.1:99999\" in \"FTP server\" names the port \"99999\": a port is a whole number from 1 to 65535."},
      {"the port -5", false, [&](TFeedConfig& f) { f.FTPHost = "127.0.0.1:-5"; }, "1.1=C1",
       "names the port \"-5\": a port is a whole number from 1 to 65535."},
      {"an empty singular tag", true, [](TFeedConfig& f) { f.CustomPluralTag = "Rows"; }, "1.1=C1",
       "\"Singular tag\" is empty: a Custom SQL feed written as XML names its elements with it"},
      {"a plural tag with a blank", true,
       [](TFeedConfig& f) {
         f.CustomSingularTag = "Row";
         f.CustomPluralTag = "My Row";
       },
       "1.1=C1", "\"Plural tag\" \"My Row\" is not an XML name"},
      {"a \"VRG\" inventory alias with a blank", false,
       [](TFeedConfig& f) {
         f.VRGUpload = true;
         f.Attributes.Add("Description1", "Item Name", 2);
       },
       "1.1=C1", "The alias \"Item Name\" of the attribute \"Description1\" is not an XML name: a \"VRG\" feed"},
      {"a \"VRG\" customer alias with a blank", false,
       [](TFeedConfig& f) {
         f.Tablename = "Customer";
         f.VRGUpload = true;
         f.Attributes.Clear();
         f.Attributes.Add("Last Name", "Last Name", 1);
       },
       "1.1=C1", "The alias \"Last Name\" of the attribute \"Last Name\" is not an XML name: a \"VRG\" feed"},
      {"a singular tag with an ampersand", true,
       [](TFeedConfig& f) {
         f.Format = etXSLT;
         f.CustomSingularTag = "a&b";
         f.CustomPluralTag = "Rows";
       },
       "1.1=C1", "\"Singular tag\" \"a&b\" is not an XML name"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TConfig config;
    feed_ = &config.AddFeed();
    feed_->Enabled = true;
    feed_->Description = "Stock";
    feed_->Tablename = c.custom ? "Custom SQL" : "Inventory";
    feed_->CustomSQL = "select store_code from store where sbs_no = 1 and store_no = 1";
    feed_->Format = etXML;
    feed_->Attributes.Add("ALU", "", 1);
    feed_->ClientIDs.Add("1.1=C1");
    feed_->FTPHost = ftp.hostAndPort();
    feed_->FTPUsername = ftp.user();
    feed_->FTPPassword = ftp.password();
    feed_->LastRun = lastRun;
    c.set(*feed_);
    const std::string line = RunAndFailureLine(c.custom);
    EXPECT_FALSE(completed_);
    EXPECT_EQ(line.rfind("Feed \"Stock\" (" + feed_->Tablename + ") did not complete at store entry \"" + c.entry +
                             "\": EConfigError while initializing: ",
                         0),
              0u)
        << line;
    EXPECT_NE(line.find(c.expected), std::string::npos) << line;
    EXPECT_EQ(line.find("illegal format"), std::string::npos) << line;
    EXPECT_EQ(feed_->LastRun, lastRun);
    // Nothing was read, written or sent.
    EXPECT_TRUE(FileNames(env_.BatchFolder()).empty());
    EXPECT_TRUE(FileNames(ftp.home()).empty());
  }
  // The same feed with usable values runs and delivers.
  TConfig config;
  feed_ = &config.AddFeed();
  feed_->Enabled = true;
  feed_->Description = "Stock";
  feed_->Tablename = "Custom SQL";
  feed_->CustomSQL = "select store_code from store where sbs_no = 1 and store_no = 1";
  feed_->Format = etXML;
  feed_->CustomSingularTag = "Row";
  feed_->CustomPluralTag = "Rows";
  feed_->ClientIDs.Add("1.1=" + std::string(200, 'L'));
  feed_->FTPHost = "127.0.0.1:" + port;
  feed_->FTPUsername = ftp.user();
  feed_->FTPPassword = ftp.password();
  feed_->LastRun = lastRun;
  EXPECT_EQ(RunAndFailureLine(true), "");
  EXPECT_TRUE(completed_);
  EXPECT_EQ(FileNames(ftp.home()).size(), 1u);
}

// A stored negative chunk size is not refused by the service: below 1 it writes 10000 rows a
// chunk, as it always has.
TEST_F(UnusableFeedValueRunTest, ANegativeChunkSizeStillRunsWithTheUsualChunks) {
  feed_->ChunkExport = true;
  feed_->ChunkSize = -5;
  EXPECT_EQ(RunAndFailureLine(false), "");
  EXPECT_TRUE(completed_);
  EXPECT_EQ(FileNames(env_.BatchFolder()).size(), 1u);
}

}  // namespace
}  // namespace norvo
