// The real Norvo9Service program, run in console mode against the demo database, delivering to
// real FTP, SFTP and HTTP servers and notifying the fake support service.
#include <gtest/gtest.h>
#include <zip.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <optional>

#include "connector/config_model.h"
#include "connector/config_save.h"
#include "connector/service_host.h"
#include "config/delivered_rows.h"
#include "service/connector_logic.h"
#include "foundation/date_time.h"
#include "foundation/log_routines.h"
#include "foundation/registry.h"
#include "retailpro/database_settings.h"
#include "support/posted_rows.h"
#include "support/service_process.h"
#include "support/stub_systemctl.h"
#include "testsupport/ftp_test_server.h"
#include "testsupport/http_test_server.h"
#include "testsupport/sftp_test_server.h"

namespace norvo {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::Count;
using testing::kXmlDeclarationLine;
using testing::ReadWholeFile;
using testing::ServiceRun;
using testing::StartsWith;
using testing::WaitFor;
using testing::WriteFileBytes;

const char* kStylesheet = R"(<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
  <xsl:output method="xml" indent="no"/>
  <xsl:template match="/InventoryItems"><Products><xsl:for-each select="InventoryItem"><P sid="{ATT[@id='Item Sid']}"><xsl:value-of select="ATT[@id='ALU']"/></P></xsl:for-each></Products></xsl:template>
</xsl:stylesheet>
)";

class ServiceEndToEndTest : public testing::ServiceProcessTest {
 protected:
  void SetUp() override {
    ServiceProcessTest::SetUp();
    WriteFileBytes(env_.AppFolder() + "items.xslt", kStylesheet);
  }

  TFeedConfig& AddFeed(TConfig& config, const std::string& description) {
    TFeedConfig& feed = config.AddFeed();
    feed.Enabled = true;
    feed.Tablename = "Inventory";
    feed.Description = description;
    feed.Format = etXML;
    feed.RunImmediate = true;
    feed.Attributes.Add("Item Sid", "", 1);
    feed.Attributes.Add("ALU", "ALU", 2);
    feed.Attributes.Add("Description1", "NAME", 3);
    feed.ClientIDs.Add("1.1=C1");
    return feed;
  }
};

TEST_F(ServiceEndToEndTest, TheServiceDeliversEveryFeedAndRecordsItsRun) {
  testing::FtpTestServer ftp;
  testing::SftpTestServer sftp;
  sftp.MakeDir("out");
  testing::HttpTestServer http;
  const TDateTime earlier = EncodeDateTime(2020, 5, 6, 7, 8, 9, 0);
  {
    TConfig config;
    TFeedConfig& f1 = AddFeed(config, "FTP stock");
    f1.FTPHost = ftp.hostAndPort();
    f1.FTPUsername = ftp.user();
    f1.FTPPassword = ftp.password();
    f1.ClientIDs.Add("2.1=C2");
    f1.FileNameSpec = "ftp_[CLIENTID]";

    TFeedConfig& f2 = AddFeed(config, "SFTP zip");
    f2.SFTP = true;
    f2.FTPHost = sftp.hostAndPort();
    f2.FTPUsername = sftp.user();
    f2.FTPPassword = sftp.password();
    f2.FTPDirectory = "out";
    f2.Format = etXSLT;
    f2.XSLTFilename = env_.AppFolder() + "items.xslt";
    f2.ChunkExport = true;
    f2.ChunkSize = 10;
    f2.ZipFileBeforeTransmit = true;
    f2.FileNameSpec = "sftp_[CLIENTID]";
    f2.NotifyOnFTPSuccess = true;
    f2.NotifyOnBeginEnd = true;

    TFeedConfig& f3 = AddFeed(config, "HTTP plain");
    f3.Format = etCSV;
    f3.RESTEndpoint = http.url("/plain");
    f3.FileNameSpec = "plain_[CLIENTID]";

    TFeedConfig& f4 = AddFeed(config, "HTTP VRG");
    f4.VRGUpload = true;
    f4.ChunkExport = true;
    f4.ChunkSize = 25;
    f4.RESTEndpoint = http.url("/vrg");
    f4.FileNameSpec = "vrg_[CLIENTID]";

    TFeedConfig& idle = AddFeed(config, "Not due");
    idle.RunImmediate = false;
    idle.ScanInterval = 600;
    idle.LastRun = Now();
    idle.FTPHost = ftp.hostAndPort();

    TFeedConfig& off = AddFeed(config, "Disabled");
    off.Enabled = false;
    off.LastRun = earlier;
    config.LogLevel = 9;
    config.SaveToFile(configPath_);
  }
  const TDateTime started = Now();
  // In console mode the program folder is the program's own; the registry is not read.
  RegistryWriteString(ServiceDirectoryKey, "ServiceDirectory", env_.dir().path() + "not-here/");

  // With a plug-in folder beside the program, the Retail Pro module's start-up makes its cache
  // folder there, before the program names its module.
  fs::create_directories(env_.AppFolder() + "plugins");

  ServiceRun service(env_.AppFolder());
  service.Start("/CONSOLE");
  ASSERT_TRUE(WaitForLog("======Run completed=======")) << Log();
  EXPECT_EQ(service.Terminate(), 0);
  EXPECT_TRUE(fs::is_directory(env_.AppFolder() + "plugins/Cache"));
  EXPECT_FALSE(fs::exists(env_.AppFolder() + "plugins/Norvo9Service"));

  // The terminal shows what the run did: each feed's start, its rows and files, its delivery.
  const std::string terminal = service.Output();
  for (const std::string line : {"% - Starting processing of feed \"FTP stock\" on resource \"Inventory\"",
                                 "% - Store entry \"2.1=C2\": ", " rows exported to 1 files",
                                 "% - Store entry \"2.1=C2\": 1 files delivered",
                                 "% - Stopping processing of feed \"FTP stock\" on resource \"Inventory\""}) {
    EXPECT_NE(terminal.find(line), std::string::npos) << line << "\n" << terminal;
  }

  // FTP: one file per store, as written.
  for (const std::string name : {"ftp_C1.xml", "ftp_C2.xml"}) {
    const std::string local = ReadWholeFile(env_.BatchFolder() + name);
    EXPECT_TRUE(StartsWith(local, kXmlDeclarationLine + "<InventoryItems><InventoryItem><ATT id='Item Sid'>")) << name;
    EXPECT_EQ(ftp.ReadFile(name), local) << name;
  }
  // SFTP: the zip of the transformed chunks, in the feed's folder.
  const std::string zipBytes = ReadWholeFile(env_.BatchFolder() + "sftp_C1.zip");
  ASSERT_FALSE(zipBytes.empty());
  EXPECT_EQ(sftp.ReadFile("out/sftp_C1.zip"), zipBytes);
  {
    int err = 0;
    zip_t* za = zip_open((env_.BatchFolder() + "sftp_C1.zip").c_str(), ZIP_RDONLY, &err);
    ASSERT_NE(za, nullptr);
    EXPECT_GE(zip_get_num_entries(za, 0), 3);
    EXPECT_GE(zip_name_locate(za, "sftp_C1_1-temp.xml", 0), 0);
    zip_close(za);
    EXPECT_TRUE(StartsWith(ReadWholeFile(env_.BatchFolder() + "sftp_C1_1-temp.xml"),
                           "<?xml version=\"1.0\" encoding=\"windows-1252\"?>\n<Products><P sid=\""));
  }
  // HTTP: the plain upload of the ".csv" file and the VRG requests of each chunk.
  std::vector<testing::HttpRecordedRequest> plain, vrg;
  for (const auto& r : http.Requests()) (r.target == "/plain" ? plain : vrg).push_back(r);
  ASSERT_EQ(plain.size(), 1u);
  EXPECT_NE(plain[0].body.find("filename=\"plain_C1.csv\""), std::string::npos);
  EXPECT_NE(plain[0].body.find(ReadWholeFile(env_.BatchFolder() + "plain_C1.csv")), std::string::npos);
  ASSERT_GE(vrg.size(), 2u);
  for (size_t i = 0; i < vrg.size(); ++i) {
    const std::string name = "vrg_C1_" + std::to_string(i + 1) + ".xml";
    const std::string local = ReadWholeFile(env_.BatchFolder() + name);
    EXPECT_TRUE(StartsWith(local, kXmlDeclarationLine + "<REQUEST>\r\n  <PRODUCTS>\r\n    <PRODUCT><PRODUCTID>")) << name;
    EXPECT_EQ(vrg[i].Header("Content-Type"), "multipart/form-data; boundary=---------------------------8d9eaf72d130b2e");
    EXPECT_NE(vrg[i].body.find("filename=\"\\" + name + "\""), std::string::npos) << name;
    EXPECT_NE(vrg[i].body.find(local), std::string::npos) << name;
  }

  // The support service heard of the SFTP feed's begin, success and end.
  std::vector<std::string> messages;
  for (const auto& n : env_.support().Received()) {
    EXPECT_TRUE(n.problems.empty()) << ::testing::PrintToString(n.problems);
    messages.push_back(n.Field("LogMessage"));
  }
  EXPECT_EQ(messages, (std::vector<std::string>{"Starting feed 'SFTP zip'", "SFTP transmission successful",
                                                "Feed 'SFTP zip' completed."}));

  // The configuration: flags cleared, last runs moved, the earlier file kept as ".bak".
  auto savedConfig = Saved();
  TConfig& saved = *savedConfig;
  ASSERT_EQ(saved.Feeds.Count(), 6);
  for (int i = 0; i < 4; ++i) {
    EXPECT_FALSE(saved.Feeds[i].RunImmediate) << i;
    EXPECT_GE(saved.Feeds[i].LastRun, started - 2.0 / 86400) << i;
    EXPECT_LE(saved.Feeds[i].LastRun, Now()) << i;
  }
  EXPECT_EQ(saved.Feeds[5].LastRun, earlier);
  EXPECT_TRUE(saved.Feeds[5].RunImmediate);
  EXPECT_NE(ReadWholeFile(configPath_).find("runimmediate=\"False\""), std::string::npos);
  EXPECT_TRUE(fs::exists(configPath_ + ".bak"));
  EXPECT_EQ(fs::status(configPath_).permissions() & fs::perms::others_all, fs::perms::none);

  const std::string log = Log();
  EXPECT_NE(log.find("4 feeds found that are eligible for processing at this time"), std::string::npos);
  EXPECT_NE(log.find("======Starting run========"), std::string::npos);
  EXPECT_NE(log.find("Service stopping..."), std::string::npos);
  EXPECT_NE(log.find("Norvo for Retail Pro 9 service shutting down"), std::string::npos);
  EXPECT_EQ(log.find(ftp.password()), std::string::npos) << "a password reached the log";
  EXPECT_EQ(log.find(sftp.password()), std::string::npos) << "a password reached the log";
}

TEST_F(ServiceEndToEndTest, NothingIsLostWhileTheDatabaseOrTheEndpointsAreDown) {
  testing::SftpTestServer sftp;
  sftp.MakeDir("in");
  testing::HttpTestServer http;
  http.SetResponse(500, "down for maintenance");
  const int ftpPort = testing::PickFreePort();  // nothing listens there yet
  {
    TConfig config;
    TFeedConfig& f1 = AddFeed(config, "to FTP");
    f1.FTPHost = "127.0.0.1:" + std::to_string(ftpPort);
    f1.FTPUsername = "norvo";
    f1.FTPPassword = "pw";
    f1.FileNameSpec = "ftp_[CLIENTID]";
    TFeedConfig& f2 = AddFeed(config, "to SFTP");
    f2.SFTP = true;
    f2.FTPHost = sftp.hostAndPort();
    f2.FTPUsername = sftp.user();
    f2.FTPPassword = "not the password";
    f2.FTPDirectory = "in";
    f2.NotifyOnFTPProblems = true;
    f2.FileNameSpec = "sftp_[CLIENTID]";
    TFeedConfig& f3 = AddFeed(config, "to HTTP");
    f3.RESTEndpoint = http.url("/in");
    f3.FileNameSpec = "http_[CLIENTID]";
    config.LogLevel = 9;
    config.SaveToFile(configPath_);
  }
  // The database is unreachable at first.
  RegistryWriteString(SettingsKey, kSettingDatabaseFile, env_.dir().path() + "gone/RetailPro9.db");
  const std::string original = ReadWholeFile(configPath_);

  ServiceRun service(env_.AppFolder());
  service.Start();
  ASSERT_TRUE(WaitForLog("Connector.tmProcessTimer while processing feeds")) << Log();
  EXPECT_EQ(ReadWholeFile(configPath_), original) << "a failed tick saved the configuration";
  EXPECT_EQ(LogCount("Database connection established"), 0u) << Log();
  EXPECT_EQ(LogCount("No database connection at start-up; every run tries again"), 1u);

  // The database is back; every endpoint still fails: the flags go, the last runs stay.
  const size_t completed = LogCount("======Run completed=======");
  RegistryWriteString(SettingsKey, kSettingDatabaseFile, env_.DatabasePath());
  ASSERT_TRUE(WaitForLog("======Run completed=======", completed + 1)) << Log();
  {
    auto savedConfig = Saved();
  TConfig& saved = *savedConfig;
    for (int i = 0; i < 3; ++i) {
      EXPECT_FALSE(saved.Feeds[i].RunImmediate) << i;
      EXPECT_EQ(saved.Feeds[i].LastRun, 0.0) << i;
    }
  }
  EXPECT_TRUE(service.Running()) << "the service keeps ticking";
  EXPECT_GE(http.Requests().size(), 1u);
  bool sftpNotified = false;
  for (const auto& n : env_.support().Received()) sftpNotified |= n.Field("LogMessage") == "Unable to connect to SFTP host";
  EXPECT_TRUE(sftpNotified);

  // The endpoints are back and the feeds are asked to run again: the rows go out.
  testing::FtpTestServer ftp;
  http.SetResponse(200, "OK");
  {
    auto loaded = Saved();
    TConfig& config = *loaded;
    for (int i = 0; i < 3; ++i) config.Feeds[i].RunImmediate = true;
    config.Feeds[0].FTPHost = ftp.hostAndPort();
    config.Feeds[0].FTPUsername = ftp.user();
    config.Feeds[0].FTPPassword = ftp.password();
    config.Feeds[1].FTPPassword = sftp.password();
    // The service writes the configuration back after every tick, so an edit saved while a tick
    // runs is lost to that tick (no lock guards the file): save it again until a tick has taken it.
    bool taken = false;
    for (int attempt = 0; attempt < 5 && !taken; ++attempt) {
      const size_t runs = LogCount("======Run completed=======");
      config.SaveToFile(configPath_);
      ASSERT_TRUE(WaitForLog("======Run completed=======", runs + 2)) << Log();
      taken = Saved()->Feeds[0].FTPHost == ftp.hostAndPort();
    }
    ASSERT_TRUE(taken) << Log();
    ASSERT_TRUE(WaitFor([&] { return Saved()->Feeds[0].LastRun > 0; }, 60s)) << Log();
  }
  EXPECT_EQ(service.Terminate(), 0);

  auto savedConfig = Saved();
  TConfig& saved = *savedConfig;
  for (int i = 0; i < 3; ++i) {
    EXPECT_FALSE(saved.Feeds[i].RunImmediate) << i;
    EXPECT_GT(saved.Feeds[i].LastRun, 0.0) << i;
  }
  const std::string ftpFile = ftp.ReadFile("ftp_C1.xml");
  EXPECT_TRUE(StartsWith(ftpFile, kXmlDeclarationLine + "<InventoryItems>"));
  EXPECT_GT(Count(ftpFile, "<InventoryItem>"), 10u);
  EXPECT_EQ(sftp.ReadFile("in/sftp_C1.xml"), ReadWholeFile(env_.BatchFolder() + "sftp_C1.xml"));
  EXPECT_EQ(http.Requests().back().body.find("filename=\"http_C1.xml\"") != std::string::npos, true);
}

TEST_F(ServiceEndToEndTest, StopDuringTheSettleWaitEndsAtOnce) {
  {
    TConfig config;
    AddFeed(config, "waiting");
    config.SaveToFile(configPath_);
  }
  RegistryWriteInteger(SettingsKey, OracleSettleSecondsSetting, 1000000);
  const std::string original = ReadWholeFile(configPath_);
  ServiceRun service(env_.AppFolder());
  service.Start();
  ASSERT_TRUE(WaitForLog("to allow Oracle to settle...", 1, 30s)) << Log();
  EXPECT_EQ(service.Terminate(10s), 0);
  EXPECT_EQ(ReadWholeFile(configPath_), original);
  EXPECT_NE(Log().find("Service is closing... aborting"), std::string::npos);
}

TEST_F(ServiceEndToEndTest, StopDuringARunFinishesTheCurrentStoreAndKeepsTheLastRun) {
  testing::HttpTestServer http;
  http.SetResponse(200, "OK", 1500ms);
  {
    TConfig config;
    TFeedConfig& feed = AddFeed(config, "slow");
    feed.ClientIDs.Add("1.2=C12");
    feed.ClientIDs.Add("2.1=C21");
    feed.RESTEndpoint = http.url("/slow");
    config.SaveToFile(configPath_);
  }
  ServiceRun service(env_.AppFolder());
  service.Start();
  // The endpoint has the first store's file and holds its answer: the stop lets it answer.
  ASSERT_TRUE(http.WaitForRequests(1, 60s)) << Log();
  EXPECT_EQ(service.Terminate(), 0);
  EXPECT_EQ(http.Requests().size(), 1u) << "the stores after the current one are left for the next run";
  EXPECT_EQ(LogCount("did not complete"), 0u) << Log();
  {
    auto savedConfig = Saved();
    TConfig& saved = *savedConfig;
    ASSERT_EQ(saved.Feeds.Count(), 1);
    EXPECT_EQ(saved.Feeds[0].LastRun, 0.0);
    EXPECT_TRUE(saved.Feeds[0].RunImmediate) << "a run cut short keeps its flag";
  }
  // The next start runs the feed at once, not an interval later.
  http.SetResponse(200, "OK");
  ServiceRun again(env_.AppFolder());
  again.Start();
  ASSERT_TRUE(WaitFor([&] { return Saved()->Feeds[0].LastRun > 0; }, 60s)) << Log();
  EXPECT_EQ(again.Terminate(), 0);
  const auto requests = http.Requests();
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_FALSE(Saved()->Feeds[0].RunImmediate);
  // The first store's rows went before the stop and are not sent again: the next run sends the
  // endpoint nothing of that store, only the others' files.
  EXPECT_GT(Count(requests[0].body, "<InventoryItem>"), 0u);
  EXPECT_EQ(requests[1].body.find("filename=\"C1_"), std::string::npos) << requests[1].head;
  EXPECT_GT(Count(requests[1].body, "<InventoryItem>") + Count(requests[2].body, "<InventoryItem>"), 0u);
}

TEST_F(ServiceEndToEndTest, AConfigurationEditSavedDuringASlowRunIsKept) {
  testing::HttpTestServer http;
  http.SetResponse(200, "OK", 3000ms);
  {
    TConfig config;
    AddFeed(config, "slow").RESTEndpoint = http.url("/slow");
    TFeedConfig& other = AddFeed(config, "other");
    other.RunImmediate = false;
    other.Enabled = false;
    config.SaveToFile(configPath_);
  }
  ServiceRun service(env_.AppFolder());
  service.Start();
  ASSERT_TRUE(http.WaitForRequests(1, 60s)) << Log();
  // The configurator saves while the run waits for its endpoint.
  {
    TConfig edited;
    edited.LoadFromFile(configPath_);
    TLoadedFeeds loaded;
    loaded.Take(edited);
    edited.LogLevel = 3;
    edited.Feeds[1].Description = "other, edited";
    edited.Feeds[1].ScanInterval = 77;
    TFeedConfig& added = AddFeed(edited, "added while running");
    added.RunImmediate = false;
    added.Enabled = false;
    SaveConfigMerged(configPath_, edited, loaded, TConfigWriter::Editor);
  }
  ASSERT_TRUE(WaitFor([&] { return Saved()->Feeds[0].LastRun > 0; }, 60s)) << Log();
  EXPECT_EQ(service.Terminate(), 0);
  auto saved = Saved();
  ASSERT_EQ(saved->Feeds.Count(), 3);
  EXPECT_EQ(saved->LogLevel, 3);
  EXPECT_EQ(saved->Feeds[1].Description, "other, edited");
  EXPECT_EQ(saved->Feeds[1].ScanInterval, 77);
  EXPECT_EQ(saved->Feeds[2].Description, "added while running");
  // And the run's own state reached the file too.
  EXPECT_FALSE(saved->Feeds[0].RunImmediate);
  EXPECT_GT(saved->Feeds[0].LastRun, 0.0);
}

// The configurator saves an edit of the feed that the service is running (its upload waits on a
// slow endpoint); what the feed's last-run is after the service's end-of-run save.
struct EditDuringTheRun {
  const char* Name;
  void (*Edit)(TFeedConfig&);
  bool TakesTheRunsLastRun;
};

TEST_F(ServiceEndToEndTest, AFeedEditedDuringItsRunTakesTheRunsLastRunUnlessTheEditChangedItsRows) {
  const TDateTime before = EncodeDateTime(2020, 5, 6, 7, 8, 9, 0);
  const EditDuringTheRun cases[] = {
      {"notify on successful upload", [](TFeedConfig& f) { f.NotifyOnFTPSuccess = true; }, true},
      {"another store entry", [](TFeedConfig& f) { f.ClientIDs.Add("1.2=C12"); }, false},
  };
  testing::HttpTestServer http;
  http.SetResponse(200, "OK", 2000ms);
  std::size_t runs = 0;
  for (const EditDuringTheRun& c : cases) {
    SCOPED_TRACE(c.Name);
    {
      TConfig config;
      TFeedConfig& feed = AddFeed(config, "slow");
      feed.RESTEndpoint = http.url("/slow");
      feed.LastRun = before;
      feed.ScanInterval = 5000000;  // not due again within the test
      config.LogLevel = 2;
      config.SaveToFile(configPath_);
    }
    const std::size_t requests = http.Requests().size();
    ServiceRun service(env_.AppFolder());
    service.Start();
    ASSERT_TRUE(http.WaitForRequests(requests + 1, 60s)) << Log();
    TFeedConfig expected;
    {
      TConfig edited;
      edited.LoadFromFile(configPath_);
      TLoadedFeeds loaded;
      loaded.Take(edited);
      c.Edit(edited.Feeds[0]);
      expected.Assign(edited.Feeds[0]);
      SaveConfigMerged(configPath_, edited, loaded, TConfigWriter::Editor);
    }
    ASSERT_TRUE(WaitForLog("======Run completed=======", ++runs, 60s)) << Log();
    EXPECT_EQ(service.Terminate(), 0);
    auto saved = Saved();
    ASSERT_EQ(saved->Feeds.Count(), 1);
    EXPECT_FALSE(saved->Feeds[0].RunImmediate);
    expected.RunImmediate = false;
    expected.LastRun = saved->Feeds[0].LastRun;
    EXPECT_TRUE(saved->Feeds[0].SameSettings(expected)) << "the edit is kept";
    if (c.TakesTheRunsLastRun) {
      EXPECT_GT(saved->Feeds[0].LastRun, before + 1) << "the next run does not send the same rows again";
    } else {
      EXPECT_EQ(saved->Feeds[0].LastRun, before) << "the edited rows are read from the last-run the user saw";
    }
    // The run's record of delivered rows stays with the feed when its rows stay; after an edit of
    // its rows the end of the tick removes it (the last-runs the service saved are no record).
    std::vector<std::string> records;
    for (const std::string& name : testing::FileNames(env_.AppFolder()))
      if (name.find(".delivered-") != std::string::npos && name.find(".delivered-saved") == std::string::npos)
        records.push_back(env_.AppFolder() + name);
    if (c.TakesTheRunsLastRun) {
      ASSERT_EQ(records.size(), 1u);
      const std::vector<std::string> files = DeliveredRowsFiles(configPath_, saved->Feeds[0]);
      EXPECT_NE(std::find(files.begin(), files.end(), records[0]), files.end()) << records[0];
    } else {
      EXPECT_TRUE(records.empty()) << records[0];
    }
    for (const std::string& r : records) fs::remove(r);
  }
}

// The service dies (kill -9) while the second feed of a tick uploads: the first feed completed,
// but its last-run never reached the file. After the restart it reads its rows again from its old
// last-run; none of them goes to its receiver a second time, and the cut feed's rows still go.
TEST_F(ServiceEndToEndTest, AServiceKilledLaterInTheTickSendsNoRowOfACompletedFeedAgain) {
  testing::HttpTestServer early;
  testing::HttpTestServer late;
  late.SetResponse(200, "OK", 60s);  // holds the upload until the kill
  {
    TConfig config;
    TFeedConfig& first = AddFeed(config, "Early");
    first.Format = etCSV;
    first.RESTEndpoint = early.url("/early");
    first.FileNameSpec = "[CLIENTID]_early";
    first.ClientIDs.Add("1.2=C12");
    TFeedConfig& second = AddFeed(config, "Late");
    second.Format = etCSV;
    second.RESTEndpoint = late.url("/late");
    second.FileNameSpec = "[CLIENTID]_late";
    // The level of the status lines (rows exported, rows left out).
    config.LogLevel = 5;
    config.SaveToFile(configPath_);
  }
  {
    ServiceRun service(env_.AppFolder());
    service.Start();
    ASSERT_TRUE(late.WaitForRequests(1, 60s)) << Log();
    ASSERT_EQ(::kill(service.pid(), SIGKILL), 0);
    EXPECT_EQ(service.WaitForExit(20s), 128 + SIGKILL);
  }
  const std::size_t firstRun = early.Requests().size();
  ASSERT_EQ(firstRun, 2u) << "both store entries of the first feed were delivered";
  {
    auto saved = Saved();
    EXPECT_EQ(saved->Feeds[0].LastRun, 0.0) << "the kill came before the end-of-tick save";
    EXPECT_TRUE(saved->Feeds[0].RunImmediate);
  }
  const std::vector<std::string> sent = testing::RowsPosted(early.Requests(), 0, firstRun);
  ASSERT_GT(sent.size(), 10u);

  late.SetResponse(200, "OK");
  ServiceRun again(env_.AppFolder());
  again.Start();
  ASSERT_TRUE(WaitFor([&] { return Saved()->Feeds[0].LastRun > 0 && Saved()->Feeds[1].LastRun > 0; }, 60s)) << Log();
  EXPECT_EQ(again.Terminate(), 0);
  // The first feed ran again from its old last-run; its endpoint took both entries' files, and
  // nothing is new for it: it gets nothing.
  EXPECT_EQ(early.Requests().size(), firstRun);
  std::map<std::string, int> times;
  for (const std::string& row : testing::RowsPosted(early.Requests(), 0, early.Requests().size())) ++times[row];
  for (const auto& [row, n] : times) EXPECT_EQ(n, 1) << "went " << n << " times: " << row;
  EXPECT_EQ(times.size(), sent.size());
  EXPECT_GT(testing::RowsPosted(late.Requests(), 1, late.Requests().size()).size(), 10u)
      << "the feed cut by the kill sends its rows";
  EXPECT_NE(Log().find("rows delivered by an earlier run were left out"), std::string::npos);
}

// Installing writes the systemd unit and the registry values; a stub systemctl stands in for
// systemd, which does not run here as PID 1.
class ServiceInstallTest : public ServiceEndToEndTest {
 protected:
  void SetUp() override {
    ServiceEndToEndTest::SetUp();
    systemd_.emplace(env_.dir().path());
    // Install leaves a service that can start: its user must reach its program and folders.
    fs::permissions(env_.dir().path(), fs::perms::owner_all | fs::perms::others_exec);
  }
  void TearDown() override { systemd_.reset(); }

  // The program as cmake --install leaves it: root's, runnable by everyone.
  static void Installable(ServiceRun& AService) {
    fs::permissions(AService.exe(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                        fs::perms::others_read | fs::perms::others_exec);
  }

  std::optional<testing::StubSystemctl> systemd_;
};

TEST_F(ServiceInstallTest, InstallWritesTheUnitAndTheRegistryValuesAndUninstallRemovesThem) {
  {
    TConfig config;
    config.SaveToFile(configPath_);
  }
  ServiceRun service(env_.AppFolder());
  Installable(service);
  service.Start(std::vector<std::string>{"-install", "/SILENT"});
  ASSERT_EQ(service.WaitForExit(30s), 0) << service.Output();
  const std::string unit = ReadWholeFile(systemd_->UnitDir() + "Norvo9Connector.service");
  EXPECT_NE(unit.find("ExecStart=" + service.exe() + "\n"), std::string::npos) << unit;
  EXPECT_NE(unit.find("Description=Norvo Service for Retail Pro 9\n"), std::string::npos) << unit;
  EXPECT_EQ(RegistryReadString(ServiceDescriptionKey, "Description", ""), "Norvo connector service for Retail Pro 9.");
  // The service keeps its configuration in a data folder of its own; the one beside the program moved there.
  EXPECT_EQ(RegistryReadString(ServiceDirectoryKey, "ServiceDirectory", ""), ServiceDataDir());
  EXPECT_TRUE(fs::exists(ServiceDataDir() + "NorvoConnector.xml"));
  EXPECT_NE(systemd_->Calls().find("daemon-reload"), std::string::npos);
  EXPECT_NE(systemd_->Calls().find("enable Norvo9Connector"), std::string::npos);
  EXPECT_EQ(service.Output().find("installed successfully"), std::string::npos) << "silent says nothing";
  EXPECT_NE(Log().find("Registry key for execution path was created."), std::string::npos);

  service.Start(std::vector<std::string>{"uninstall"});
  ASSERT_EQ(service.WaitForExit(30s), 0) << service.Output();
  EXPECT_FALSE(fs::exists(systemd_->UnitDir() + "Norvo9Connector.service"));
  EXPECT_FALSE(RegistryKeyExists(ServiceDescriptionKey));
  EXPECT_EQ(RegistryReadString(ServiceDirectoryKey, "ServiceDirectory", ""), ServiceDataDir());
  EXPECT_NE(systemd_->Calls().find("disable --now Norvo9Connector"), std::string::npos);
  EXPECT_NE(service.Output().find("Service uninstalled successfully."), std::string::npos);
}

// A configuration already in the data folder is the service's: the one beside the program never
// replaces it. SFTP host keys beside the program go to the data folder, which has none yet.
TEST_F(ServiceInstallTest, InstallKeepsTheConfigurationInTheDataFolder) {
  WriteFileBytes(env_.AppFolder() + "known_hosts", "127.0.0.1 ssh-ed25519 AAAA\n");
  {
    TConfig config;
    config.LogLevel = 2;
    config.SaveToFile(configPath_);
  }
  fs::create_directories(ServiceDataDir());
  {
    TConfig config;
    config.LogLevel = 7;
    config.SaveToFile(ServiceDataDir() + "NorvoConnector.xml");
  }
  ServiceRun service(env_.AppFolder());
  Installable(service);
  service.Start(std::vector<std::string>{"install", "silent"});
  ASSERT_EQ(service.WaitForExit(30s), 0) << service.Output();
  TConfig kept;
  kept.LoadFromFile(ServiceDataDir() + "NorvoConnector.xml");
  EXPECT_EQ(kept.LogLevel, 7);
  EXPECT_EQ(Saved()->LogLevel, 2) << "the one beside the program is left as it was";
  EXPECT_EQ(ReadWholeFile(ServiceDataDir() + "known_hosts"), "127.0.0.1 ssh-ed25519 AAAA\n");
}

TEST_F(ServiceInstallTest, AsAServiceTheProgramFolderComesFromTheRegistry) {
  // The program runs from elsewhere; ServiceDirectory names the folder with the configuration.
  testing::HttpTestServer http;
  {
    TConfig config;
    config.LogLevel = 9;
    TFeedConfig& feed = AddFeed(config, "service mode");
    feed.RESTEndpoint = http.url("/svc");
    config.SaveToFile(configPath_);
  }
  RegistryWriteString(ServiceDirectoryKey, "ServiceDirectory", env_.AppFolder());
  const std::string elsewhere = env_.dir().path() + "elsewhere/";
  fs::create_directories(elsewhere);
  ServiceRun service(elsewhere);
  service.Start(std::vector<std::string>{});
  ASSERT_TRUE(WaitForLog("======Run completed=======")) << Log();
  EXPECT_EQ(service.Terminate(), 0);
  EXPECT_EQ(http.Requests().size(), 1u);
  EXPECT_FALSE(Saved()->Feeds[0].RunImmediate);
  EXPECT_NE(Log().find("ExeDir: " + env_.AppFolder()), std::string::npos);
  EXPECT_FALSE(fs::exists(elsewhere + "Batch"));
}

TEST_F(ServiceInstallTest, AServiceWithoutItsConfigurationDoesNotStart) {
  ServiceRun service(env_.AppFolder());
  service.Start(std::vector<std::string>{"console"});
  EXPECT_EQ(service.WaitForExit(30s), 1);
  service.Start(std::vector<std::string>{"install", "silent"});
  EXPECT_EQ(service.WaitForExit(30s), 1) << service.Output();
}

}  // namespace
}  // namespace norvo
