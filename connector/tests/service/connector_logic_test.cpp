#include "service/connector_logic.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <functional>
#include <filesystem>
#include <iostream>
#include <map>
#include <sstream>
#include <thread>

#include "connector/connector_common.h"
#include "feeds/feed_factory.h"
#include "feeds/feed_processor.h"
#include "foundation/stop_request.h"
#include "testsupport/config_without_ids.h"
#include "support/connector_test_environment.h"
#include "support/service_process.h"
#include "foundation/registry.h"
#include "foundation/system_info.h"
#include "retailpro/database_settings.h"
#include "support/posted_rows.h"
#include "testsupport/encoded_values.h"
#include "testsupport/http_test_server.h"
#include "testsupport/log_capture.h"

namespace norvo {
namespace {

using testing::ReadWholeFile;
using testing::WriteFileBytes;

// Console output that does something once, when a line holding AMark is shown: the clock moves
// while the step that shows it runs, or the file is edited during a run.
class ConsoleHook : public std::stringbuf {
 public:
  ConsoleHook(std::string AMark, std::function<void()> AAction) : mark_(std::move(AMark)), action_(std::move(AAction)) {}

 protected:
  int sync() override {
    if (!done_ && str().find(mark_) != std::string::npos) {
      done_ = true;
      action_();
    }
    return std::stringbuf::sync();
  }

 private:
  std::string mark_;
  std::function<void()> action_;
  bool done_ = false;
};

class ConnectorLogicTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetStopRequest();
    ServiceClosing = false;
    DatabaseReady = false;
    ConsoleMode = true;
    ServiceConfig.reset();
    RegisterFeedProcessors();
    RegistryWriteInteger(SettingsKey, OracleSettleSecondsSetting, 0);
    configPath_ = env_.AppFolder() + "NorvoConnector.xml";
  }
  void TearDown() override {
    ServiceConfig.reset();
    ConsoleMode = false;
    ServiceClosing = false;
    ResetStopRequest();
    ClearFixedTickCount64();
    ClearFixedNow();
  }

  // An inventory feed to the HTTP receiver, flagged to run at the next tick.
  TFeedConfig& AddInventoryFeed(TConfig& config, const std::string& url) {
    TFeedConfig& feed = config.AddFeed();
    feed.Enabled = true;
    feed.Tablename = "Inventory";
    feed.Description = "Stock";
    feed.Format = etXML;
    feed.RunImmediate = true;
    feed.Attributes.Add("ALU", "", 1);
    feed.ClientIDs.Add("1.1=C1");
    feed.RESTEndpoint = url;
    return feed;
  }
  // An hourly inventory feed to AUrl that has just run (nothing is due), at log level ALogLevel.
  void WriteIdleFeed(const std::string& AUrl, int ALogLevel = 0) {
    TConfig config;
    config.LogLevel = ALogLevel;
    TFeedConfig& feed = AddInventoryFeed(config, AUrl);
    feed.RunImmediate = false;
    feed.ScanInterval = 60;
    feed.LastRun = Now();
    config.SaveToFile(configPath_);
  }
  // One daily inventory feed to AUrl (run at once when ARunImmediate), at log level 0 and with no
  // sleep window.
  void WriteDailyFeed(const std::string& AUrl, bool ARunImmediate = false) {
    TConfig config;
    config.LogLevel = 0;
    config.SleepBegin = -1;
    TFeedConfig& feed = AddInventoryFeed(config, AUrl);
    feed.RunImmediate = ARunImmediate;
    feed.ScanInterval = 1440;
    config.SaveToFile(configPath_);
  }
  // Changes the configuration file's text as an admin does in a text editor.
  void EditByHand(const std::function<void(std::string&)>& AEdit) {
    std::string text = ReadWholeFile(configPath_);
    AEdit(text);
    WriteFileBytes(configPath_, text);
  }
  std::unique_ptr<TConfig> LoadSaved() {
    auto saved = std::make_unique<TConfig>();
    saved->LoadFromFile(configPath_);
    return saved;
  }

  testing::ConnectorTestEnvironment env_;
  std::string configPath_;
};

TEST_F(ConnectorLogicTest, ATickRunsTheDueFeedAndWritesTheConfigurationBack) {
  testing::HttpTestServer http;
  {
    TConfig config;
    AddInventoryFeed(config, http.url("/in"));
    TFeedConfig& later = config.AddFeed();  // an interval feed that is not due
    later.Enabled = true;
    later.Tablename = "Inventory";
    later.ScanInterval = 60;
    later.LastRun = Now();
    config.SaveToFile(configPath_);
  }
  TdlgConnectorLogic logic;
  EXPECT_EQ(logic.ConfigPath(), configPath_);
  logic.Enable();
  EXPECT_TRUE(logic.Enabled());
  EXPECT_EQ(logic.SbsNo(), kDemoLocalSbsNo);
  const std::string before = ReadWholeFile(configPath_);
  const TDateTime start = Now();
  logic.tmProcessTimer();
  EXPECT_TRUE(logic.ProcessTimerOn());

  ASSERT_EQ(http.Requests().size(), 1u);
  auto savedPtr = LoadSaved();
  TConfig& saved = *savedPtr;
  ASSERT_EQ(saved.Feeds.Count(), 2);
  EXPECT_FALSE(saved.Feeds[0].RunImmediate);
  EXPECT_GE(saved.Feeds[0].LastRun, start - 2.0 / 86400);
  EXPECT_LE(saved.Feeds[0].LastRun, Now());
  EXPECT_NE(ReadWholeFile(configPath_).find("runimmediate=\"False\""), std::string::npos);
  EXPECT_EQ(ReadWholeFile(configPath_ + ".bak"), before);

  // Nothing is due at the next tick.
  logic.tmProcessTimer();
  EXPECT_EQ(http.Requests().size(), 1u);
}

// A tick that changes nothing writes neither the configuration nor its backup; one that runs a
// feed writes both, the backup holding the file as it was.
TEST_F(ConnectorLogicTest, ATickThatChangesNothingLeavesTheConfigurationAndItsBackupAlone) {
  testing::HttpTestServer http;
  WriteIdleFeed(http.url("/in"));
  // A hand-written comment stays as long as the service has nothing to write.
  const std::string handWritten = "<!-- edited by hand -->\r\n" + ReadWholeFile(configPath_);
  WriteFileBytes(configPath_, handWritten);
  struct stat before {};
  ASSERT_EQ(::stat(configPath_.c_str(), &before), 0);
  TdlgConnectorLogic logic;
  logic.Enable();
  for (int tick = 0; tick < 3; ++tick) logic.tmProcessTimer();
  struct stat after {};
  ASSERT_EQ(::stat(configPath_.c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino) << "the file was replaced";
  EXPECT_EQ(ReadWholeFile(configPath_), handWritten);
  EXPECT_FALSE(std::filesystem::exists(configPath_ + ".bak"));
  EXPECT_TRUE(http.Requests().empty());

  // The feed is asked to run: its tick writes the file and keeps the previous one as the backup.
  {
    auto config = LoadSaved();
    config->Feeds[0].RunImmediate = true;
    config->SaveToFile(configPath_);
  }
  const std::string asked = ReadWholeFile(configPath_);
  logic.tmProcessTimer();
  ASSERT_EQ(http.Requests().size(), 1u);
  EXPECT_FALSE(LoadSaved()->Feeds[0].RunImmediate);
  EXPECT_EQ(ReadWholeFile(configPath_ + ".bak"), asked);
}

// The end-of-run save changes only last-runs and flags: every other character of the file's
// values stays, and so does the file's form (UTF-8 after a byte-order mark, or ANSI byte for byte,
// the bytes Windows-1252 leaves undefined too).
TEST_F(ConnectorLogicTest, TheEndOfRunSaveKeepsEveryCharacterOfEveryValueAndTheFilesEncoding) {
  testing::HttpTestServer http;
  std::size_t requests = 0;
  for (const auto& c : testing::EncodedValuesFiles()) {
    {
      TConfig config;
      TFeedConfig& feed = AddInventoryFeed(config, http.url("/in"));
      feed.Description = testing::kDescriptionMark;
      feed.FTPPassword = testing::kPasswordMark;
      WriteFileBytes(configPath_, c.Bytes(config.SaveToXML()));
    }
    ServiceConfig.reset();
    TdlgConnectorLogic logic;
    logic.Enable();
    logic.tmProcessTimer();
    ASSERT_EQ(http.Requests().size(), ++requests) << c.Name;
    const std::string saved = ReadWholeFile(configPath_);
    EXPECT_EQ(saved.substr(0, c.Head.size() + 8), c.Head + "<config ") << c.Name;
    EXPECT_NE(saved.find("runimmediate=\"False\""), std::string::npos) << c.Name << ": the run was not saved";
    EXPECT_NE(saved.find("description=\"" + c.Description + "\""), std::string::npos) << c.Name;
    EXPECT_NE(saved.find("ftppassword=\"" + c.Password + "\""), std::string::npos) << c.Name;
  }
}

// The records of delivered rows are written without looking through the folder each time: the
// tick looks once for what killed writes of records left behind (ten minutes unchanged, not in
// use), whichever feed they were of, and removes the records of feeds that are gone.
TEST_F(ConnectorLogicTest, ATickRemovesTheTemporariesThatKilledWritesOfRecordsLeftBehind) {
  {
    TConfig config;
    TFeedConfig& feed = AddInventoryFeed(config, "http://127.0.0.1:9/in");
    feed.RunImmediate = false;
    feed.ScanInterval = 60;
    feed.LastRun = Now();
    config.SaveToFile(configPath_);
  }
  TdlgConnectorLogic logic;
  logic.Enable();
  // Left while the service runs (a write killed just before a restart is not old enough for the
  // start to remove it).
  const std::string record = configPath_ + ".delivered-0123456789abcdef";
  const auto hourAgo = std::filesystem::file_time_type::clock::now() - std::chrono::hours(1);
  for (const std::string& path : {record, record + ".tmp-Ab12Cd", record + ".tmp-Fr35h1",
                                  env_.AppFolder() + "other.tmp-Ab12Cd", record + ".tmp-Ab12Cd.txt"}) {
    WriteFileBytes(path, "x");
    if (path != record + ".tmp-Fr35h1") std::filesystem::last_write_time(path, hourAgo);
  }
  logic.tmProcessTimer();
  std::vector<std::string> left;
  for (const std::string& name : testing::FileNames(env_.AppFolder()))
    if (name.find(".tmp-") != std::string::npos || name.find(".delivered-") != std::string::npos) left.push_back(name);
  EXPECT_EQ(left, (std::vector<std::string>{"NorvoConnector.xml.delivered-0123456789abcdef.tmp-Ab12Cd.txt",
                                            "NorvoConnector.xml.delivered-0123456789abcdef.tmp-Fr35h1",
                                            "other.tmp-Ab12Cd"}));
}

TEST_F(ConnectorLogicTest, AFeedOfAnUnknownDatasetFailsAloneAndLosesItsFlag) {
  testing::HttpTestServer http;
  {
    TConfig config;
    TFeedConfig& unknown = config.AddFeed();
    unknown.Enabled = true;
    unknown.Tablename = "Sales Order";
    unknown.RunImmediate = true;
    AddInventoryFeed(config, http.url("/in"));
    config.SaveToFile(configPath_);
  }
  TdlgConnectorLogic logic;
  logic.Enable();
  logic.tmProcessTimer();
  EXPECT_EQ(http.Requests().size(), 1u);
  auto savedPtr = LoadSaved();
  TConfig& saved = *savedPtr;
  EXPECT_FALSE(saved.Feeds[0].RunImmediate);
  EXPECT_FALSE(saved.Feeds[1].RunImmediate);
  EXPECT_GT(saved.Feeds[1].LastRun, 0.0);
  EXPECT_EQ(saved.Feeds[0].LastRun, 0.0);
}

// A file written elsewhere with values the service cannot use: each such feed fails at its store
// entry with the rule's words (no URL error), keeps its last-run, and the other feeds run.
TEST_F(ConnectorLogicTest, AFeedWithAValueTheServiceCannotUseFailsAloneWithTheRulesWords) {
  testing::HttpTestServer http;
  {
    TConfig config;
    TFeedConfig& custom = config.AddFeed();  // the tags left as a new feed has them: empty
    custom.Enabled = true;
    custom.Tablename = "Custom SQL";
    custom.Description = "Stores";
    custom.Format = etXML;
    custom.RunImmediate = true;
    custom.CustomSQL = "select store_code from store";
    custom.ClientIDs.Add("1.1=C1");
    custom.RESTEndpoint = http.url("/custom");
    TFeedConfig& port = AddInventoryFeed(config, http.url("/port"));
    port.Description = "Port";
    port.FTPHost = "127.0.0.1:99999";
    TFeedConfig& longID = AddInventoryFeed(config, http.url("/long"));
    longID.Description = "Long";
    longID.ClientIDs.Clear();
    longID.ClientIDs.Add("1.1=" + std::string(300, 'L'));
    AddInventoryFeed(config, http.url("/in"));
    config.SaveToFile(configPath_);
  }
  testing::LogCapture log("ConnectorLogic");
  TdlgConnectorLogic logic;
  logic.Enable();
  logic.tmProcessTimer();
  ASSERT_EQ(http.Requests().size(), 1u);
  EXPECT_EQ(http.Requests()[0].target, "/in");
  auto saved = LoadSaved();
  ASSERT_EQ(saved->Feeds.Count(), 4);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(saved->Feeds[i].LastRun, 0.0) << i;
  EXPECT_GT(saved->Feeds[3].LastRun, 0.0);
  const std::string text = log.Text();
  for (const std::string& line : std::vector<std::string>{
           "Feed \"Stores\" (Custom SQL) did not complete at store entry \"1.1=C1\": EConfigError while initializing: "
        "\"Singular tag\" is empty: a Custom SQL feed written as XML names its elements with it",
        "Feed \"Port\" (Inventory) did not complete at store entry \"1.1=C1\": EConfigError while initializing: "
        "\"127.0.0.1:99999\" in \"FTP server\" names the port \"99999\": a port is a whole number from 1 to 65535.",
        "Feed \"Long\" (Inventory) did not complete at store entry \"1.1=" + std::string(300, 'L') +
            "\": EConfigError while initializing: The client ID \"" + std::string(40, 'L') +
            "...\" (300 characters) of store 1.1 makes batch file names of 320 bytes"})
    EXPECT_NE(text.find(line), std::string::npos) << line;
  EXPECT_EQ(text.find("illegal format"), std::string::npos);
}

// A feed without a store entry that names a client ID sends nothing: its run says why before
// its last-run stays.
TEST_F(ConnectorLogicTest, AFeedWithoutClientIDsSaysWhyItsRunDidNotComplete) {
  testing::LogCapture log("ConnectorLogicNoClientIDs");
  testing::HttpTestServer http;
  {
    TConfig config;
    config.LogLevel = 0;
    config.SleepBegin = -1;
    TFeedConfig& feed = AddInventoryFeed(config, http.url("/in"));
    feed.ClientIDs.SetDelimitedText("1.1=;2.1");  // store entries without a client ID
    config.SaveToFile(configPath_);
  }
  SetFixedNow(EncodeDateTime(2030, 1, 2, 3, 0, 0, 0));
  TdlgConnectorLogic logic;
  logic.Enable();
  logic.tmProcessTimer();
  EXPECT_TRUE(http.Requests().empty());
  const std::string text = log.Text();
  const auto why = text.find("Feed \"Stock\" (Inventory) did not complete: it has no store entry with a client ID, "
                             "so it exports and sends nothing");
  const auto stays = text.find("Feed \"Stock\": last run stays at 12/30/1899 00:00:00; next attempt at");
  EXPECT_NE(why, std::string::npos) << text;
  EXPECT_NE(stays, std::string::npos) << text;
  EXPECT_LT(why, stays) << text;
}

TEST_F(ConnectorLogicTest, AFailedDeliveryIsRetriedAfterADoublingBackOff) {
  testing::LogCapture log("ConnectorLogicRetry");
  testing::HttpTestServer http;
  http.SetResponse(503, "busy");
  WriteDailyFeed(http.url("/in"));
  const TDateTime start = EncodeDateTime(2030, 1, 2, 3, 0, 0, 0);
  TdlgConnectorLogic logic;
  logic.Enable();
  // Seconds after the start of each tick, and the uploads tried by then.
  const std::pair<int, size_t> ticks[] = {{0, 1}, {30, 1}, {59, 1}, {61, 2}, {150, 2}, {182, 3}, {400, 3}, {430, 4}};
  for (const auto& [seconds, uploads] : ticks) {
    SetFixedNow(start + seconds / SecsPerDay);
    logic.tmProcessTimer();
    EXPECT_EQ(http.Requests().size(), uploads) << seconds << " s";
  }
  EXPECT_EQ(LoadSaved()->Feeds[0].LastRun, 0.0);
  const std::string text = log.Text();
  EXPECT_NE(text.find("Feed \"Stock\": last run stays at 12/30/1899 00:00:00; next attempt at 01/02/2030 03:01:00"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("next attempt at 01/02/2030 03:03:01"), std::string::npos);
  EXPECT_NE(text.find("next attempt at 01/02/2030 03:07:02"), std::string::npos);

  // Delivered at last: the back-off is forgotten and the feed waits its interval again.
  http.SetResponse(200, "OK");
  SetFixedNow(start + 1000 / SecsPerDay);
  logic.tmProcessTimer();
  EXPECT_EQ(http.Requests().size(), 5u);
  EXPECT_GT(LoadSaved()->Feeds[0].LastRun, 0.0);
  SetFixedNow(start + 1100 / SecsPerDay);
  logic.tmProcessTimer();
  EXPECT_EQ(http.Requests().size(), 5u);
}

// The configuration cannot be saved after a run (here its lock file cannot be opened; a folder
// the service may not write or a full disk fail the same way): the run counts as failed, the log
// and the console say why, and the feed waits out the back-off instead of sending its rows again
// at every tick. Once the file can be saved again the feed completes and waits its interval.
TEST_F(ConnectorLogicTest, ARunWhoseLastRunCannotBeSavedCountsAsFailedAndBacksOff) {
  // A run-immediately feed whose delivery fails as well: its cleared flag did not reach the file.
  const struct {
    bool RunImmediate, DeliveryFails;
  } cases[] = {{false, false}, {true, false}, {true, true}};
  for (const auto& c : cases) {
    const bool runImmediate = c.RunImmediate;
    SCOPED_TRACE(std::string(runImmediate ? "run immediately" : "interval") + (c.DeliveryFails ? ", refused" : ""));
    testing::LogCapture log("ConnectorLogicUnsaved");
    testing::HttpTestServer http;
    if (c.DeliveryFails) http.SetResponse(503, "busy");
    WriteDailyFeed(http.url("/in"), runImmediate);
    const std::string lock = configPath_ + ".lock";
    std::filesystem::remove_all(lock);
    std::filesystem::create_directory(lock);
    const TDateTime start = EncodeDateTime(2030, 1, 2, 3, 0, 0, 0);
    std::ostringstream console;
    std::streambuf* const shown = std::cout.rdbuf(console.rdbuf());
    ServiceConfig.reset();
    TdlgConnectorLogic logic;
    logic.Enable();
    auto tickAt = [&](int seconds) {
      SetFixedNow(start + seconds / SecsPerDay);
      try {
        logic.tmProcessTimer();
      } catch (const std::exception&) {
        // The tick's own error line; the timer is on again.
      }
      EXPECT_TRUE(logic.ProcessTimerOn());
    };
    // Seconds after the start of each tick, and the uploads made by then. A retry of a run whose
    // endpoint took the file sends nothing (nothing is new for it); the log says when it came.
    const std::pair<int, size_t> ticks[] = {{0, 1}, {5, 1}, {30, 1}, {59, 1}, {61, 2}, {150, 2}, {182, 3}, {400, 3}};
    for (const auto& [seconds, uploads] : ticks) {
      tickAt(seconds);
      EXPECT_EQ(http.Requests().size(), c.DeliveryFails ? uploads : 1u) << seconds << " s";
    }
    std::cout.rdbuf(shown);
    const std::string said = c.DeliveryFails
                                 ? "Feed \"Stock\" (Inventory) did not complete at store entry \"1.1=C1\""
                                 : "Feed \"Stock\" (Inventory) did not complete: the last-run could not be saved (";
    const std::string text = log.Text();
    EXPECT_NE(text.find(said), std::string::npos) << text;
    EXPECT_NE(text.find(lock), std::string::npos) << "the reason names the lock file";
    EXPECT_NE(text.find("last run stays at 12/30/1899 00:00:00; next attempt at 01/02/2030 03:01:00"),
              std::string::npos);
    EXPECT_NE(text.find("next attempt at 01/02/2030 03:03:01"), std::string::npos);
    EXPECT_NE(text.find("next attempt at 01/02/2030 03:07:02"), std::string::npos);
    EXPECT_NE(console.str().find(c.DeliveryFails ? "EDeliveryFailed" : said), std::string::npos) << console.str();
    EXPECT_EQ(LoadSaved()->Feeds[0].LastRun, 0.0);

    // The file can be saved again: the next attempt completes and the feed waits its interval.
    std::filesystem::remove(lock);
    http.SetResponse(200, "OK");
    tickAt(430);
    EXPECT_EQ(http.Requests().size(), c.DeliveryFails ? 4u : 1u);
    EXPECT_GT(LoadSaved()->Feeds[0].LastRun, 0.0);
    EXPECT_FALSE(LoadSaved()->Feeds[0].RunImmediate);
    tickAt(500);
    EXPECT_EQ(http.Requests().size(), c.DeliveryFails ? 4u : 1u);
  }
}

size_t Occurrences(const std::string& AText, const std::string& APart) {
  size_t n = 0;
  for (auto at = AText.find(APart); at != std::string::npos; at = AText.find(APart, at + 1)) ++n;
  return n;
}

// A configuration that cannot be saved (or reloaded) for many ticks: the failure is logged once,
// with the line of each run it concerns, and its end once; a new failure is logged again.
TEST_F(ConnectorLogicTest, AConfigurationThatCannotBeSavedIsLoggedOnceAndAgainWhenItIsSaved) {
  testing::LogCapture log("ConnectorLogicSaveOnce");
  testing::HttpTestServer http;
  WriteDailyFeed(http.url("/in"));
  const std::string good = ReadWholeFile(configPath_);
  const std::string lock = configPath_ + ".lock";
  std::filesystem::remove_all(lock);
  std::filesystem::create_directory(lock);
  const TDateTime start = EncodeDateTime(2030, 1, 2, 3, 0, 0, 0);
  std::ostringstream console;
  std::streambuf* const shown = std::cout.rdbuf(console.rdbuf());
  TdlgConnectorLogic logic;
  logic.Enable();
  auto tickAt = [&](int seconds) {
    SetFixedNow(start + seconds / SecsPerDay);
    EXPECT_NO_THROW(logic.tmProcessTimer()) << seconds << " s";
    EXPECT_TRUE(logic.ProcessTimerOn());
  };
  const std::string failed = "The configuration \"" + configPath_ + "\" cannot be saved: ";
  const std::string feedLine = "Feed \"Stock\" (Inventory) did not complete: the last-run could not be saved (";
  const std::string savedAgain = "The configuration \"" + configPath_ + "\" is saved again";
  for (int seconds = 0; seconds <= 50; seconds += 5) tickAt(seconds);
  EXPECT_EQ(http.Requests().size(), 1u);
  std::string text = log.Text();
  EXPECT_EQ(Occurrences(text, failed), 1u) << text;
  EXPECT_NE(text.find(failed + "Cannot open the lock file \"" + lock + "\""), std::string::npos) << text;
  EXPECT_EQ(Occurrences(text, feedLine), 1u) << text;
  EXPECT_EQ(Occurrences(text, " ERROR "), 2u) << "the failure and the run it concerns: " << text;
  EXPECT_EQ(Occurrences(text, savedAgain), 0u);

  std::filesystem::remove(lock);
  tickAt(55);
  tickAt(58);
  text = log.Text();
  EXPECT_EQ(Occurrences(text, savedAgain), 1u) << text;
  EXPECT_EQ(Occurrences(text, failed), 1u);
  // The run after the back-off completes; the endpoint took the file before, and nothing is new
  // for it: nothing is sent.
  tickAt(62);
  EXPECT_EQ(http.Requests().size(), 1u);
  EXPECT_GT(LoadSaved()->Feeds[0].LastRun, 0.0);

  // A new failure is logged anew.
  std::filesystem::remove(lock);
  std::filesystem::create_directory(lock);
  tickAt(70);
  tickAt(75);
  EXPECT_EQ(Occurrences(log.Text(), failed), 2u);
  std::filesystem::remove(lock);

  // A file that cannot be reloaded: logged once, and once when it reads again.
  WriteFileBytes(configPath_, "<config><feeds><feed scaninterval=\"x1\"/></feeds></config>");
  for (int seconds = 80; seconds <= 100; seconds += 5) tickAt(seconds);
  WriteFileBytes(configPath_, good);
  tickAt(105);
  tickAt(110);
  std::cout.rdbuf(shown);
  text = log.Text();
  EXPECT_EQ(Occurrences(text, "Connector.tmProcessTimer while reloading configuration"), 1u) << text;
  EXPECT_EQ(Occurrences(text, "The configuration could not be reloaded at the start of this run; it is not saved"), 1u);
  EXPECT_EQ(Occurrences(text, "The configuration \"" + configPath_ + "\" is read again"), 1u) << text;
}

// A log level below 0 in the file would log nothing, errors included: the service logs at level
// 0 then, and says so once (again when the file names another level below 0).
TEST_F(ConnectorLogicTest, ALogLevelBelowZeroLogsErrorsAndWarningsAndIsReportedOnce) {
  testing::LogCapture log("ConnectorLogicLogLevel");
  testing::HttpTestServer http;
  http.SetResponse(500, "Internal Server Error");
  WriteDailyFeed(http.url("/in"), true);
  auto setLevel = [&](int ALevel) {
    auto config = LoadSaved();
    config->LogLevel = ALevel;
    config->SaveToFile(configPath_);
  };
  setLevel(-1);
  TdlgConnectorLogic logic;
  logic.Enable();
  const std::string reported = "The configuration's loglevel ";
  for (int tick = 0; tick < 3; ++tick) {
    logic.tmProcessTimer();
    EXPECT_EQ(GetGlobalLogLevel(), 0);
  }
  EXPECT_EQ(http.Requests().size(), 1u);
  std::string text = log.Text();
  EXPECT_EQ(Occurrences(text, reported + "-1 is out of range (below 0): the service logs at level 0 (errors and "
                                         "warnings)"),
            1u)
      << text;
  EXPECT_EQ(Occurrences(text, "Feed \"Stock\" (Inventory) did not complete"), 1u) << text;
  EXPECT_EQ(Occurrences(text, "======Starting run========"), 0u) << "a line of level 1";

  setLevel(-7);
  logic.tmProcessTimer();
  logic.tmProcessTimer();
  setLevel(2);
  logic.tmProcessTimer();
  EXPECT_EQ(GetGlobalLogLevel(), 2);
  text = log.Text();
  EXPECT_EQ(Occurrences(text, reported + "-7 is out of range"), 1u) << text;
  EXPECT_EQ(Occurrences(text, reported), 2u) << text;
  EXPECT_EQ(Occurrences(text, "======Starting run========"), 1u);
}

// An attempt that took 65 seconds (its export) and failed waits out its back-off from its end,
// not from its start: it is not tried again at the next tick.
TEST_F(ConnectorLogicTest, TheBackOffCountsFromTheEndOfTheFailedAttempt) {
  testing::LogCapture log("ConnectorLogicLongAttempt");
  testing::HttpTestServer http;
  http.SetResponse(503, "busy");
  WriteDailyFeed(http.url("/in"));
  const TDateTime start = EncodeDateTime(2030, 1, 2, 3, 0, 0, 0);
  ConsoleHook console("rows exported", [&] { SetFixedNow(start + 65 / SecsPerDay); });
  std::streambuf* const shown = std::cout.rdbuf(&console);
  TdlgConnectorLogic logic;
  logic.Enable();
  // Seconds after the start of the first attempt, and the uploads tried by then.
  const std::pair<int, size_t> ticks[] = {{0, 1}, {70, 1}, {120, 1}, {124, 1}, {126, 2}};
  for (const auto& [seconds, uploads] : ticks) {
    SetFixedNow(start + seconds / SecsPerDay);
    logic.tmProcessTimer();
    EXPECT_EQ(http.Requests().size(), uploads) << seconds << " s";
  }
  std::cout.rdbuf(shown);
  EXPECT_NE(log.Text().find("last run stays at 12/30/1899 00:00:00; next attempt at 01/02/2030 03:02:05"),
            std::string::npos)
      << log.Text();
}

// What a run that died (kill -9, a power cut) left in "Batch" under temporary names goes at the
// next start; batch files and a temporary still being written stay.
TEST_F(ConnectorLogicTest, TheStartRemovesTheUnfinishedBatchFilesOfARunThatDied) {
  {
    TConfig config;
    config.SaveToFile(configPath_);
  }
  const std::string batch = env_.BatchFolder();
  const auto hourAgo = std::filesystem::file_time_type::clock::now() - std::chrono::hours(1);
  for (const std::string name : {".C1_20300102_030405_1.xml.Ab3xYz.part", ".C1_20300102_030405.zip.Qw12er.part",
                                 "C1_20300102_030405_1.xml", ".hidden.part.txt", ".C1.xml.Fresh1.part"}) {
    WriteFileBytes(batch + name, "<a/>");
    if (name != ".C1.xml.Fresh1.part") std::filesystem::last_write_time(batch + name, hourAgo);
  }
  TdlgConnectorLogic logic;
  logic.Enable();
  EXPECT_EQ(testing::FileNames(batch),
            (std::vector<std::string>{".C1.xml.Fresh1.part", ".hidden.part.txt", "C1_20300102_030405_1.xml"}));
}

// What saves that died (a kill during a save) left beside the configuration goes at the next
// start, once unchanged for ten minutes; a younger one may be the configurator's save under way.
TEST_F(ConnectorLogicTest, TheStartRemovesTheTemporariesOfSavesThatDied) {
  {
    TConfig config;
    config.SaveToFile(configPath_);
  }
  const auto old = std::filesystem::file_time_type::clock::now() - std::chrono::minutes(11);
  const std::vector<std::string> stale = {".tmp-Ab12Cd", ".bak.tmp-Ef34Gh", ".delivered-0123456789abcdef.tmp-Ij56Kl"};
  for (const std::string& name : stale) {
    WriteFileBytes(configPath_ + name, "<config");
    std::filesystem::last_write_time(configPath_ + name, old);
  }
  WriteFileBytes(configPath_ + ".tmp-Young1", "<config");
  TdlgConnectorLogic logic;
  logic.Enable();
  for (const std::string& name : stale) EXPECT_FALSE(std::filesystem::exists(configPath_ + name)) << name;
  EXPECT_TRUE(std::filesystem::exists(configPath_ + ".tmp-Young1"));
}

TEST_F(ConnectorLogicTest, ATickWhoseReloadFailedDoesNotSave) {
  testing::HttpTestServer http;
  {
    TConfig config;
    AddInventoryFeed(config, http.url("/in")).RunImmediate = false;
    config.SaveToFile(configPath_);
  }
  TdlgConnectorLogic logic;
  logic.Enable();
  const std::string broken = "<config sleepbegin=\"0.5\" ><feeds><feed scaninterval=\"x1\"/></feeds></config>";
  WriteFileBytes(configPath_, broken);
  logic.tmProcessTimer();
  EXPECT_TRUE(logic.ProcessTimerOn());
  EXPECT_EQ(ReadWholeFile(configPath_), broken);
  // The configuration in memory is still the last good one.
  ASSERT_EQ(ServiceConfig->Feeds.Count(), 1);
  EXPECT_EQ(ServiceConfig->Feeds[0].Description, "Stock");
}

// A tick whose reload failed runs its feeds on the configuration in memory and saves nothing: the
// file keeps their old last-run. Once the file reloads, the rows do not go again at once: each such
// run counts as one whose last-run could not be saved, and its feed waits out the back-off.
TEST_F(ConnectorLogicTest, ARunOfATickWhoseReloadFailedCountsAsNotSavedAndBacksOff) {
  for (const bool runImmediate : {false, true}) {
    SCOPED_TRACE(runImmediate ? "run immediately" : "interval");
    testing::LogCapture log("ConnectorLogicNotReloaded");
    testing::HttpTestServer http;
    WriteDailyFeed(http.url("/in"), runImmediate);
    const std::string good = ReadWholeFile(configPath_);
    const TDateTime start = EncodeDateTime(2030, 1, 2, 3, 0, 0, 0);
    std::ostringstream console;
    std::streambuf* const shown = std::cout.rdbuf(console.rdbuf());
    ServiceConfig.reset();
    TdlgConnectorLogic logic;
    logic.Enable();
    WriteFileBytes(configPath_, "<config><feeds><feed scaninterval=\"x1\"/></feeds></config>");
    SetFixedNow(start);
    logic.tmProcessTimer();
    EXPECT_EQ(http.Requests().size(), 1u);
    WriteFileBytes(configPath_, good);
    // Seconds after the first tick, and the uploads made by then: the attempt after the back-off
    // sends nothing, the endpoint took the file and nothing is new for it.
    const std::pair<int, size_t> ticks[] = {{5, 1}, {10, 1}, {30, 1}, {59, 1}, {61, 1}, {120, 1}};
    for (const auto& [seconds, uploads] : ticks) {
      SetFixedNow(start + seconds / SecsPerDay);
      logic.tmProcessTimer();
      EXPECT_EQ(http.Requests().size(), uploads) << seconds << " s";
    }
    std::cout.rdbuf(shown);
    const std::string said =
        "Feed \"Stock\" (Inventory) did not complete: the last-run could not be saved (the configuration could not "
        "be reloaded: ";
    const std::string text = log.Text();
    EXPECT_NE(text.find(said), std::string::npos) << text;
    EXPECT_NE(text.find("last run stays at 12/30/1899 00:00:00; next attempt at 01/02/2030 03:01:00"),
              std::string::npos);
    EXPECT_NE(console.str().find(said), std::string::npos) << console.str();
    // The attempt after the back-off completed and was saved.
    EXPECT_GT(LoadSaved()->Feeds[0].LastRun, 0.0);
    EXPECT_FALSE(LoadSaved()->Feeds[0].RunImmediate);
  }
}

// A feed of every minute whose rows go to AUrl as CSV, each row with a value that changes.
class ConnectorLogicRecordTest : public ConnectorLogicTest {
 protected:
  void WriteMinuteFeed(const std::string& AUrl) {
    TConfig config;
    config.LogLevel = 0;
    config.SleepBegin = -1;
    TFeedConfig& feed = AddInventoryFeed(config, AUrl);
    feed.Format = etCSV;
    feed.Attributes.Add("Description1", "", 2);
    feed.ScanInterval = 1;
    config.SaveToFile(configPath_);
    if (!db_.Connected()) {
      db_.SetConnectionString(env_.ConnectionString());
      db_.Open();
    }
  }
  // Gives n of the feed's rows a new value, stamped a second before AAt.
  void Change(int n, const std::string& AValue, TDateTime AAt) {
    db_.Execute("update invn_sbs set description1 = '" + AValue + "', modified_date = '" +
                FormatDateTime("yyyy-mm-dd hh:nn:ss", AAt - 1 / SecsPerDay) +
                "' where item_sid in (select item_sid from invn_sbs where sbs_no = 1 and active = 1 order by item_sid "
                "limit " +
                std::to_string(n) + ") and sbs_no = 1");
  }
  // The tally of the rows the receiver took.
  static std::map<std::string, int> Tally(const testing::HttpTestServer& AHttp) {
    std::map<std::string, int> times;
    for (const std::string& row : testing::RowsPosted(AHttp.Requests(), 0, AHttp.Requests().size())) ++times[row];
    return times;
  }

  TNorvoConnection db_;
};

// The configuration unreadable for two runs (a hand edit gone wrong): those runs go on from the
// last-runs in memory; once the file is mended the feed reads again from the last-run it holds, and
// what the two runs delivered does not go again.
TEST_F(ConnectorLogicRecordTest, RunsWhileTheFileCannotBeReadDoNotSendTheirRowsAgainOnceItIsMended) {
  testing::HttpTestServer http;
  WriteMinuteFeed(http.url("/in"));
  const TDateTime start = EncodeDateTime(2030, 1, 2, 3, 0, 0, 0);
  std::ostringstream console;
  std::streambuf* const shown = std::cout.rdbuf(console.rdbuf());
  TdlgConnectorLogic logic;
  logic.Enable();
  SetFixedNow(start);
  logic.tmProcessTimer();
  ASSERT_EQ(http.Requests().size(), 1u);
  const std::size_t everything = Tally(http).size();
  ASSERT_GT(everything, 3u);
  const std::string good = ReadWholeFile(configPath_);
  WriteFileBytes(configPath_, "<config><feeds><feed scaninterval=\"x1\"/></feeds></config>");
  for (int hour = 1; hour <= 2; ++hour) {
    const TDateTime at = start + hour / 24.0;
    Change(hour * 2, "unread " + std::to_string(hour), at);
    SetFixedNow(at);
    logic.tmProcessTimer();
    EXPECT_EQ(http.Requests().size(), 1u + hour) << hour;
  }
  WriteFileBytes(configPath_, good);
  SetFixedNow(start + 3 / 24.0);
  logic.tmProcessTimer();
  std::cout.rdbuf(shown);
  ASSERT_EQ(http.Requests().size(), 3u) << "nothing went again, not even an empty file: " << console.str();
  const std::map<std::string, int> times = Tally(http);
  for (const auto& [row, n] : times) EXPECT_EQ(n, 1) << row;
  EXPECT_EQ(times.size(), everything + 2 + 4);
  EXPECT_GT(LoadSaved()->Feeds[0].LastRun, start + 2.5 / 24.0);
}

// A last-run set back by hand in the file, also to exactly the value the feed's last run began at,
// sends the rows since it again, as a last-run set in the configurator does; also when the service
// was restarted in between.
TEST_F(ConnectorLogicRecordTest, ALastRunSetBackByHandToItsPreviousValueSendsTheRowsAgain) {
  for (const bool restarted : {false, true}) {
    SCOPED_TRACE(restarted ? "service restarted before the edit" : "service running");
    for (const auto& file : std::filesystem::directory_iterator(env_.AppFolder())) {
      if (file.path().filename().string().find(".delivered-") != std::string::npos) std::filesystem::remove(file);
    }
    testing::HttpTestServer http;
    WriteMinuteFeed(http.url("/in"));
    const TDateTime start = EncodeDateTime(2030, 1, 2, restarted ? 9 : 3, 0, 0, 0);
    std::ostringstream console;
    std::streambuf* const shown = std::cout.rdbuf(console.rdbuf());
    auto logic = std::make_unique<TdlgConnectorLogic>();
    logic->Enable();
    SetFixedNow(start);
    logic->tmProcessTimer();
    SetFixedNow(start + 1 / 24.0);
    Change(3, restarted ? "again" : "changed", start + 1 / 24.0);
    logic->tmProcessTimer();
    ASSERT_EQ(http.Requests().size(), 2u);
    ASSERT_EQ(testing::RowsPosted(http.Requests(), 1, 2).size(), 3u);
    if (restarted) {
      logic.reset();
      ServiceConfig.reset();
      logic = std::make_unique<TdlgConnectorLogic>();
    }
    // Set back to what the second run began at: the first run's last-run.
    auto saved = LoadSaved();
    EXPECT_NE(saved->Feeds[0].LastRun, StoredLastRunFor(start));
    saved->Feeds[0].LastRun = StoredLastRunFor(start);
    saved->SaveToFile(configPath_);
    if (restarted) logic->Enable();
    SetFixedNow(start + 2 / 24.0);
    logic->tmProcessTimer();
    std::cout.rdbuf(shown);
    ASSERT_EQ(http.Requests().size(), 3u) << console.str();
    EXPECT_EQ(testing::RowsPosted(http.Requests(), 2, 3).size(), 3u) << "the rows since that last-run go again";
  }
}

// The feed's block in the configuration text, from "    <feed " to its end tag and line end.
std::string FeedBlock(const std::string& AText) {
  const std::size_t begin = AText.find("    <feed ");
  return AText.substr(begin, AText.find("    </feed>", begin) + 13 - begin);
}

// The minute feed's first run, during which an admin edits the configuration file by hand, and
// the runs after it.
class ConnectorLogicHandEditTest : public ConnectorLogicRecordTest {
 protected:
  void SetUp() override {
    ConnectorLogicRecordTest::SetUp();
    WriteMinuteFeed(http_.url("/in"));
  }
  void TearDown() override {
    if (shown_) std::cout.rdbuf(shown_);
    ConnectorLogicRecordTest::TearDown();
  }
  // The first run, at kStart, with the file edited by AEdit once the run has begun (the tick has
  // read the file); it uploads once.
  void FirstRunEditedByHand(const std::function<void(std::string&)>& AEdit) {
    console_ = std::make_unique<ConsoleHook>("Starting processing of feed", [this, AEdit] { EditByHand(AEdit); });
    shown_ = std::cout.rdbuf(console_.get());
    logic_ = std::make_unique<TdlgConnectorLogic>();
    logic_->Enable();
    SetFixedNow(kStart);
    logic_->tmProcessTimer();
    ASSERT_EQ(http_.Requests().size(), 1u);
    ASSERT_GT(testing::RowsPosted(http_.Requests(), 0, 1).size(), 3u);
  }
  // A tick AMinutes after the first run's; the uploads of the runs it made.
  std::vector<testing::HttpRecordedRequest> TickAfter(double AMinutes) {
    const std::size_t before = http_.Requests().size();
    SetFixedNow(kStart + AMinutes / 1440.0);
    logic_->tmProcessTimer();
    const auto requests = http_.Requests();
    return {requests.begin() + static_cast<std::ptrdiff_t>(before), requests.end()};
  }

  const TDateTime kStart = EncodeDateTime(2030, 1, 2, 3, 0, 0, 0);
  testing::HttpTestServer http_;
  std::unique_ptr<ConsoleHook> console_;
  std::streambuf* shown_ = nullptr;
  std::unique_ptr<TdlgConnectorLogic> logic_;
};

// A file written before feedid: the service writes one for its feed at its start, so an admin who
// changes the feed's interval by hand while it runs leaves it the same feed: the run's last-run is
// saved, and the next run sends none of the rows again.
TEST_F(ConnectorLogicHandEditTest, AFeedOfAnOldFileEditedByHandDuringItsRunKeepsItsRun) {
  WriteFileBytes(configPath_, testing::WithoutFeedIds(ReadWholeFile(configPath_)));
  FirstRunEditedByHand(
      [](std::string& AText) { AText.replace(AText.find("scaninterval=\"1\""), 16, "scaninterval=\"2\""); });
  auto saved = LoadSaved();
  EXPECT_EQ(saved->Feeds[0].ScanInterval, 2);
  EXPECT_EQ(saved->Feeds[0].LastRun, StoredLastRunFor(kStart));
  const auto next = TickAfter(3);
  ASSERT_EQ(next.size(), 1u);
  EXPECT_TRUE(testing::RowsPosted(next, 0, 1).empty()) << "nothing went again";
}

// An admin pastes a copy of the running feed's block above it (the same feedid, another store
// entry): the run's last-run goes to the feed that ran, the copy is given a feedid of its own, and
// the feed's rows go once.
TEST_F(ConnectorLogicHandEditTest, ACopyOfAFeedPastedAboveItDuringItsRunIsGivenAFeedIdOfItsOwn) {
  const std::string identity = LoadSaved()->Feeds[0].Identity;
  FirstRunEditedByHand([](std::string& AText) {
    std::string copy = FeedBlock(AText);
    copy.replace(copy.find("1.1=C1"), 6, "1.2=C2");
    AText.insert(AText.find("    <feed "), copy);
  });
  auto saved = LoadSaved();
  ASSERT_EQ(saved->Feeds.Count(), 2);
  EXPECT_EQ(saved->Feeds[0].ClientIDs.DelimitedText(), "1.2=C2");
  EXPECT_NE(saved->Feeds[0].Identity, identity);
  EXPECT_EQ(saved->Feeds[0].LastRun, 0.0);
  EXPECT_EQ(saved->Feeds[1].Identity, identity);
  EXPECT_EQ(saved->Feeds[1].LastRun, StoredLastRunFor(kStart));
  // Both due: the copy's first run, the feed's next.
  EXPECT_EQ(TickAfter(2.5).size(), 2u);
  for (const auto& [row, n] : Tally(http_)) EXPECT_EQ(n, 1) << row;
}

// The feed that runs is cut from the file during its run (an admin moving its block) and pasted
// back before the next tick: the save that cannot find it says so at level 0, and what the run
// delivered stays recorded, so its rows do not go again.
TEST_F(ConnectorLogicHandEditTest, ARunWhoseFeedTheFileLostMeanwhileIsSaidAndItsRowsDoNotGoAgain) {
  testing::LogCapture log("ConnectorLogicLostFeed");
  const std::string whole = ReadWholeFile(configPath_);
  const std::string identity = LoadSaved()->Feeds[0].Identity;
  FirstRunEditedByHand([](std::string& AText) { AText.erase(AText.find("    <feed "), FeedBlock(AText).size()); });
  EXPECT_EQ(LoadSaved()->Feeds.Count(), 0);
  // The file's log level is 0: the line is at that level.
  EXPECT_NE(log.Text().find("Feed \"Stock\" (Inventory): the configuration file no longer holds a feed with its "
                            "feedid \"" + identity + "\" (deleted, or its feedid changed during the run), so its "
                            "last-run " + FormatDateTime("mm/dd/yyyy hh:nn:ss", StoredLastRunFor(kStart)) +
                            " is not saved; the rows the run delivered stay recorded and do not go again"),
            std::string::npos)
      << log.Text();
  WriteFileBytes(configPath_, whole);
  EXPECT_TRUE(TickAfter(2.5).empty()) << "nothing went again, not even an empty file";
}

// The service writes the feedid of each feed of a file written before it once, at its start, into
// the file's own text (the comment stays); its ticks write nothing more. A file it cannot write is
// said once, not at every tick, and tried again once the file changes.
TEST_F(ConnectorLogicTest, AnOldFileIsGivenItsFeedIdsOnceAndAFileThatCannotTakeThemIsSaidOnce) {
  testing::LogCapture log("ConnectorLogicFeedIds");
  testing::HttpTestServer http;
  WriteIdleFeed(http.url("/in"), 1);
  const std::string old = "<!-- edited by hand -->\r\n" + testing::WithoutFeedIds(ReadWholeFile(configPath_));
  const std::string written = "The feedid given to feeds is written to \"" + configPath_ + "\"";
  const std::string notWritten = "The feedid given to feeds cannot be written to \"" + configPath_ + "\": ";
  for (const bool writable : {true, false}) {
    SCOPED_TRACE(writable ? "writable" : "its lock cannot be taken");
    const std::size_t writtenBefore = Occurrences(log.Text(), written);
    WriteFileBytes(configPath_, old);
    if (!writable) {
      std::filesystem::remove_all(configPath_ + ".lock");
      std::filesystem::create_directory(configPath_ + ".lock");
    }
    ServiceConfig.reset();
    TdlgConnectorLogic logic;
    logic.Enable();
    struct stat before {};
    ASSERT_EQ(::stat(configPath_.c_str(), &before), 0);
    const std::string afterStart = ReadWholeFile(configPath_);
    if (writable) {
      EXPECT_EQ(testing::WithoutAddedFeedIds(afterStart), old);
      EXPECT_NE(afterStart, old);
    } else {
      EXPECT_EQ(afterStart, old);
    }
    for (int tick = 0; tick < 4; ++tick) logic.tmProcessTimer();
    struct stat after {};
    ASSERT_EQ(::stat(configPath_.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino) << "the file was written again";
    EXPECT_EQ(ReadWholeFile(configPath_), afterStart);
    EXPECT_EQ(Occurrences(log.Text(), written), writtenBefore + (writable ? 1 : 0)) << log.Text();
    EXPECT_EQ(Occurrences(log.Text(), notWritten), writable ? 0u : 1u) << log.Text();
    if (!writable) {
      // The lock is back and the file edited: the next tick writes the feedid.
      std::filesystem::remove(configPath_ + ".lock");
      EditByHand([](std::string& AText) { AText.replace(AText.find("scaninterval=\"60\""), 17, "scaninterval=\"61\""); });
      logic.tmProcessTimer();
      EXPECT_EQ(Occurrences(log.Text(), written), writtenBefore + 1) << log.Text();
      EXPECT_EQ(LoadSaved()->Feeds[0].ScanInterval, 61);
      EXPECT_NE(ReadWholeFile(configPath_).find("feedid=\"" + LoadSaved()->Feeds[0].Identity + "\""),
                std::string::npos);
    }
  }
  EXPECT_TRUE(http.Requests().empty());
}

// A feedid of a megabyte (a hand edit gone wrong) is replaced once, and its log line holds only
// its start.
TEST_F(ConnectorLogicTest, AHugeFeedIdIsLoggedCut) {
  testing::LogCapture log("ConnectorLogicHugeFeedId");
  WriteDailyFeed("http://127.0.0.1:9/in");
  EditByHand([](std::string& AText) {
    const std::size_t at = AText.find("feedid=\"") + 8;
    AText.replace(at, 32, std::string(1 << 20, 'f'));
  });
  SetFixedNow(EncodeDateTime(2030, 1, 2, 3, 0, 0, 0));
  TdlgConnectorLogic logic;
  logic.Enable();
  for (int tick = 0; tick < 3; ++tick) logic.tmProcessTimer();
  const std::string text = log.Text();
  EXPECT_LT(text.size(), 256u * 1024u);
  EXPECT_EQ(Occurrences(text, std::string(64, 'f') + " [cut: 1048576 bytes in all]"), 1u);
  EXPECT_TRUE(IsFeedIdentity(LoadSaved()->Feeds[0].Identity));
}

TEST_F(ConnectorLogicTest, AnUnreachableDatabaseKeepsTheFeedDueAndTheFileAsItWas) {
  testing::HttpTestServer http;
  {
    TConfig config;
    AddInventoryFeed(config, http.url("/in"));
    config.SaveToFile(configPath_);
  }
  TdlgConnectorLogic logic;
  logic.Enable();
  RegistryWriteString(SettingsKey, kSettingDatabaseFile, env_.dir().path() + "no/such/folder/rp9.db");
  const std::string before = ReadWholeFile(configPath_);
  EXPECT_ANY_THROW(logic.tmProcessTimer());
  EXPECT_TRUE(logic.ProcessTimerOn()) << "the timer is on again after a failed tick";
  EXPECT_EQ(ReadWholeFile(configPath_), before);
  EXPECT_TRUE(http.Requests().empty());

  // Once the database is back, the next tick exports the rows.
  RegistryWriteString(SettingsKey, kSettingDatabaseFile, env_.DatabasePath());
  logic.tmProcessTimer();
  EXPECT_EQ(http.Requests().size(), 1u);
  EXPECT_FALSE(LoadSaved()->Feeds[0].RunImmediate);
}

TEST_F(ConnectorLogicTest, AfterDisableATickRunsNoFeedAndLeavesTheTimerOff) {
  testing::HttpTestServer http;
  {
    TConfig config;
    AddInventoryFeed(config, http.url("/in"));
    config.SaveToFile(configPath_);
  }
  TdlgConnectorLogic logic;
  logic.Enable();
  logic.Disable();
  EXPECT_FALSE(logic.Enabled());
  logic.tmProcessTimer();
  EXPECT_FALSE(logic.ProcessTimerOn());
  EXPECT_TRUE(http.Requests().empty());
  EXPECT_TRUE(LoadSaved()->Feeds[0].RunImmediate);
}

TEST_F(ConnectorLogicTest, WeekdaySlotsRunOnceEachAndNoneIsSkipped) {
  testing::HttpTestServer http;
  const TDateTime saturday = EncodeDate(2024, 3, 9);
  {
    TConfig config;
    TFeedConfig& feed = AddInventoryFeed(config, http.url("/slots"));
    feed.RunImmediate = false;
    feed.SchedType = stTimes;
    feed.Days[6][0] = EncodeTime(12, 5, 0, 0);
    feed.Days[6][1] = EncodeTime(12, 0, 0, 0);  // slots need not be in order
    feed.Days[0][0] = EncodeTime(0, 0, 0, 0);   // Sunday, just after midnight
    config.SaveToFile(configPath_);
  }
  SetFixedNow(saturday + EncodeTime(11, 59, 50, 0));
  TdlgConnectorLogic logic;
  logic.Enable();
  struct Tick {
    TDateTime at;
    size_t uploads;  // uploads received after this tick
  } ticks[] = {
      {EncodeTime(11, 59, 54, 0), 0},   // looks ahead to 11:59:59
      {EncodeTime(11, 59, 59, 0), 1},   // 12:00 falls within the next five seconds
      {EncodeTime(12, 0, 4, 0), 1},     // not again
      {EncodeTime(12, 9, 30, 0), 2},    // after a long pause, 12:05 still runs
      {EncodeTime(23, 59, 58, 0), 3},   // Sunday 00:00 is within the look-ahead across midnight
      {1 + EncodeTime(0, 0, 3, 0), 3},
  };
  for (const auto& tick : ticks) {
    SetFixedNow(saturday + tick.at);
    logic.tmProcessTimer();
    EXPECT_EQ(http.Requests().size(), tick.uploads) << FormatDateTime("hh:nn:ss", tick.at);
  }
}

TEST_F(ConnectorLogicTest, TheTickIntervalComesFromTheSettingsAndDefaultsToFiveSeconds) {
  {
    TConfig config;
    config.SaveToFile(configPath_);
  }
  struct Case {
    const char* value;  // nullptr: no setting
    int expected;
  } cases[] = {{nullptr, 5000}, {"750", 750}, {"0", 5000}, {"-20", 5000}, {"99999999999", 5000}};
  for (const auto& c : cases) {
    if (c.value == nullptr) {
      RegistryDeleteValue(SettingsKey, ProcessTimerIntervalSetting);
    } else {
      RegistryWriteString(SettingsKey, ProcessTimerIntervalSetting, c.value);
    }
    TdlgConnectorLogic logic;
    EXPECT_EQ(logic.ProcessTimerInterval(), std::chrono::milliseconds(c.expected)) << (c.value ? c.value : "none");
  }
}

TEST_F(ConnectorLogicTest, AMissingConfigurationFailsTheStart) {
  EXPECT_ANY_THROW(TdlgConnectorLogic logic);
}

TEST_F(ConnectorLogicTest, ConsoleActivationStartsOnceRetriesAfterAFailureAndClosingDisables) {
  {
    TConfig config;
    config.SaveToFile(configPath_);
  }
  const std::string saved = ReadWholeFile(configPath_);
  TdlgConnectorLogic logic;
  // The configuration disappears before the start: the activation fails and leaves it stopped.
  std::filesystem::remove(configPath_);
  ::testing::internal::CaptureStdout();
  EXPECT_ANY_THROW(logic.FormActivate());
  EXPECT_FALSE(logic.Enabled());
  // The next activation tries again; later ones find it started and do nothing.
  WriteFileBytes(configPath_, saved);
  logic.FormActivate();
  EXPECT_TRUE(logic.Enabled());
  EXPECT_TRUE(logic.ProcessTimerOn());
  logic.FormActivate();
  const std::string shown = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(shown, "Initializing...\nInitializing...\n");
  EXPECT_FALSE(logic.Aborted());
  logic.StopEvent();
  EXPECT_TRUE(logic.Aborted());
  EXPECT_TRUE(logic.Enabled());  // the mark stops nothing
  logic.FormClose();
  EXPECT_FALSE(logic.Enabled());
  EXPECT_TRUE(ServiceClosing.load());
}

TEST(ConnectorLogicVersion, TheVersionDocumentAnswersTheVersions) {
  ProductVersionText = "9.0";
  BuildVersion = "9.0.0.12";
  for (const char* document : {"VERSION", "version", "Version"})
    EXPECT_EQ(VersionDocumentAnswer(document), "V:9.0;9.0.0.12") << document;
  for (const char* document : {"", "VERSION/", "versions", "/VERSION", "index.html"})
    EXPECT_EQ(VersionDocumentAnswer(document), "") << document;
}

TEST(ConnectorLogicVersion, TheProductVersionIsCutToMajorAndMinor) {
  EXPECT_EQ(ShortProductVersion("2.2.8.70"), "2.2");
  EXPECT_EQ(ShortProductVersion("10.4"), "10.4");
  EXPECT_EQ(ShortProductVersion("9.0.0"), "9.0.0");
  EXPECT_EQ(ShortProductVersion("10.40.1"), "10.40");
  EXPECT_EQ(ShortProductVersion("1234567."), "1234567.");
}

class ConnectorLogicThreadedTest : public ConnectorLogicTest {};

TEST_F(ConnectorLogicThreadedTest, TheStopRequestEndsTheSettleWaitAtOnce) {
  {
    TConfig config;
    config.LogLevel = 9;  // the test waits on log lines
    config.SaveToFile(configPath_);
  }
  RegistryWriteInteger(SettingsKey, OracleSettleSecondsSetting, DefaultOracleSettleSeconds);
  SetFixedTickCount64(60500);  // up for 60.5 s: 119 s to wait
  TdlgConnectorLogic logic;
  SetGlobalLogLevel(9);  // the stop waits on the wait's log line
  // The stop comes once the wait has begun.
  bool waitBegan = false;
  std::thread stopper([this, &waitBegan] {
    waitBegan = testing::WaitFor(
        [&] { return testing::ServiceLog(env_).find("to allow Oracle to settle...") != std::string::npos; },
        std::chrono::seconds(20));
    RequestStop();
  });
  const auto started = std::chrono::steady_clock::now();
  logic.Enable();
  const auto waited = std::chrono::steady_clock::now() - started;
  stopper.join();
  EXPECT_TRUE(waitBegan) << testing::ServiceLog(env_);
  EXPECT_LT(waited, std::chrono::seconds(30));
  EXPECT_FALSE(logic.Enabled());
  EXPECT_FALSE(logic.ProcessTimerOn());
  EXPECT_FALSE(DatabaseReady);
}

TEST_F(ConnectorLogicThreadedTest, TheLoopEndsOnTheStopRequest) {
  {
    TConfig config;
    config.LogLevel = 9;  // the test waits on log lines
    config.SaveToFile(configPath_);
  }
  RegistryWriteInteger(SettingsKey, ProcessTimerIntervalSetting, 20);
  TdlgConnectorLogic logic;
  EXPECT_EQ(logic.ProcessTimerInterval(), std::chrono::milliseconds(20));
  logic.Enable();
  // The stop comes once the loop has ticked twice.
  std::thread stopper([this] {
    testing::WaitFor([&] { return testing::Count(testing::ServiceLog(env_), "======Run completed=======") >= 2; },
                     std::chrono::seconds(20));
    RequestStop();
  });
  logic.RunLoop();
  stopper.join();
  EXPECT_TRUE(StopRequested());
  EXPECT_GE(testing::Count(testing::ServiceLog(env_), "======Run completed======="), 2u) << testing::ServiceLog(env_);
}

}  // namespace
}  // namespace norvo
