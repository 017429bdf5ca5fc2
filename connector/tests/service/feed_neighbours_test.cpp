// Every kind of feed walked through what happens around its runs, with the real Norvo9Service
// program in console mode, the demo database and real HTTP and FTP servers: a run with nothing to
// do, a later store entry refused and then tried again, the service killed (SIGKILL) after the
// first feed of a tick completed, and a stop as a store entry's export begins, each followed by the
// next runs. Each row version (a row as one change left it) carries a token of its own in an
// exported column; whatever happens, every version a feed reads reaches its partner once, and a
// run with nothing to do completes.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "connector/config_model.h"
#include "connector/config_save.h"
#include "feeds/feed_processor.h"
#include "foundation/date_time.h"
#include "foundation/registry.h"
#include "retailpro/demo_database.h"
#include "retailpro/norvo_connection.h"
#include "support/service_process.h"
#include "testsupport/ftp_test_server.h"
#include "testsupport/http_test_server.h"
#include "testsupport/zip_entries.h"

namespace norvo {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::ReadWholeFile;
using testing::ServiceRun;
using testing::WaitFor;
using testing::WriteFileBytes;

enum class TData { Inventory, Customer, Invoice, CustomSql };
enum class TVia { Ftp, Http };

struct FeedKind {
  const char* Id;  // the name of its tests
  const char* Name;
  TData Data;
  TExportFormatType Format;
  int ChunkSize;  // 0: unchunked
  bool Zipped;
  int Stores;  // 1 or 2
  TVia Via;
};

enum class TNeighbour { NothingChanged, LaterEntryRefused, KilledAfterFirstFeed, StoppedAsAnEntryBegins };

// The name of a neighbour's tests.
const char* NeighbourId(TNeighbour n) {
  switch (n) {
    case TNeighbour::NothingChanged: return "NothingChanged";
    case TNeighbour::LaterEntryRefused: return "LaterEntryRefusedThenRetried";
    case TNeighbour::KilledAfterFirstFeed: return "KilledAfterTheFirstFeedOfATick";
    case TNeighbour::StoppedAsAnEntryBegins: return "StoppedAsTheLastEntryBegins";
  }
  return "";
}

// A covering set: every dataset, every format, chunked, zipped, one and two store entries, both
// transports; each kind meets every neighbour.
const FeedKind kKinds[] = {
    {"InventoryCsv", "inventory CSV", TData::Inventory, etCSV, 0, false, 1, TVia::Ftp},
    {"InventoryXmlChunkedTwoStores", "inventory XML chunked, two stores", TData::Inventory, etXML, 2, false, 2, TVia::Http},
    {"InventoryXslt", "inventory XSLT", TData::Inventory, etXSLT, 0, false, 1, TVia::Http},
    {"InventoryJsonZippedTwoStores", "inventory JSON zipped, two stores", TData::Inventory, etJSON, 0, true, 2, TVia::Ftp},
    {"InventoryXsltChunkedTwoStores", "inventory XSLT chunked, two stores", TData::Inventory, etXSLT, 2, false, 2, TVia::Ftp},
    {"CustomerXmlTwoStores", "customer XML, two stores", TData::Customer, etXML, 0, false, 2, TVia::Ftp},
    {"CustomerCsvChunkedZipped", "customer CSV chunked and zipped", TData::Customer, etCSV, 2, true, 1, TVia::Http},
    {"InvoiceJsonChunkedTwoStores", "invoice JSON chunked, two stores", TData::Invoice, etJSON, 2, false, 2, TVia::Http},
    {"InvoiceXml", "invoice XML", TData::Invoice, etXML, 0, false, 1, TVia::Ftp},
    {"CustomSqlCsvTwoStores", "custom SQL CSV, two stores", TData::CustomSql, etCSV, 0, false, 2, TVia::Http},
    {"CustomSqlXsltChunkedZipped", "custom SQL XSLT chunked and zipped", TData::CustomSql, etXSLT, 2, true, 1, TVia::Ftp},
};

const TNeighbour kNeighbours[] = {TNeighbour::NothingChanged, TNeighbour::LaterEntryRefused,
                                  TNeighbour::KilledAfterFirstFeed, TNeighbour::StoppedAsAnEntryBegins};

// Copies every leaf's text, so the tokens of the rows pass the stylesheet step.
const char* kLeafStylesheet = R"(<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
  <xsl:output method="xml" indent="no"/>
  <xsl:template match="/"><Rows><xsl:for-each select="//*[not(*)]"><V><xsl:value-of select="."/></V></xsl:for-each></Rows></xsl:template>
</xsl:stylesheet>
)";

const std::regex kToken("Qv([0-9]+)q");

std::string DbTime(TDateTime AValue) { return FormatDateTime("yyyy-mm-dd hh:nn:ss", AValue); }

// What arrived at the partners: per store entry's client identifier, how often each token came.
using TArrivals = std::map<std::pair<std::string, int>, int>;

// The partners of a cell: its feeds deliver here.
struct Partners {
  testing::HttpTestServer http;
  testing::FtpTestServer ftp;
};

class Cell {
 public:
  Cell(Partners& partners, const FeedKind& kind, TNeighbour neighbour)
      : p_(partners), kind_(kind), neighbour_(neighbour) {
    RegistryWriteInteger(SettingsKey, OracleSettleSecondsSetting, 0);
    RegistryWriteInteger(SettingsKey, ProcessTimerIntervalSetting, testing::TestProcessTimerMilliseconds);
    configPath_ = env_.AppFolder() + "NorvoConnector.xml";
    WriteFileBytes(env_.AppFolder() + "leaves.xslt", kLeafStylesheet);
    p_.http.SetRouteResponse(FeedPath(), 200);
    requestsSeen_ = p_.http.Requests().size();
  }

  void Walk() {
    lastRun0_ = StoredLastRunFor(Now() - 2.0 / 24);
    WriteConfig();
    switch (neighbour_) {
      case TNeighbour::NothingChanged:
        // Nothing changed since the last run: the run completes and sends no row.
        RunAndExpectCompletion("a run with no changed rows");
        ChangeRows("the first changes", true, /*stampedNow=*/true);
        RunAndExpectCompletion("the run of the first changes");
        break;
      case TNeighbour::LaterEntryRefused:
        ChangeRows("the first changes", true);
        RefuseLastEntry();
        RunAndExpectFailure();
        Harvest();
        LiftRefusal();
        RunAndExpectCompletion("the retry");
        break;
      case TNeighbour::KilledAfterFirstFeed:
        ChangeRows("the first changes", true);
        KillWhileTheNextFeedUploads();
        Harvest();
        RunAndExpectCompletion("the run after the restart", /*setRunImmediate=*/false);
        break;
      case TNeighbour::StoppedAsAnEntryBegins:
        ChangeRows("the first changes", true);
        StopAsTheLastEntryBegins();
        Harvest();
        RunAndExpectCompletion("the run after the restart", /*setRunImmediate=*/false);
        break;
    }
    Harvest();
    // A later change of some rows still goes, once.
    ChangeRows("a later change", false);
    RunAndExpectCompletion("the run of a later change");
    Harvest();
    // And a run with nothing to do completes, sending nothing.
    const TArrivals before = arrived_;
    RunAndExpectCompletion("a quiet run");
    Harvest();
    EXPECT_EQ(arrived_, before) << "a quiet run sent rows";
    ExpectEachVersionOnce();
  }

 private:
  std::string FeedPath() const { return "/" + tag_ + "/feed"; }
  std::string LatePath() const { return "/" + tag_ + "/late"; }
  std::vector<std::string> Entries() const {
    std::vector<std::string> all;
    switch (kind_.Data) {
      case TData::Inventory:
      case TData::Invoice: all = {"1.1=C1", "2.1=C2"}; break;
      case TData::Customer:
      case TData::CustomSql: all = {"1.1=C1", "1.2=C2"}; break;
    }
    all.resize(kind_.Stores);
    return all;
  }
  static std::string ClientOf(const std::string& entry) { return entry.substr(entry.find('=') + 1); }

  void WriteConfig() {
    TConfig config;
    config.LogLevel = 9;
    TFeedConfig& feed = config.AddFeed();
    feed.Enabled = true;
    feed.Description = std::string("Walk ") + kind_.Name;
    feed.Format = kind_.Format;
    if (kind_.Format == etXSLT) feed.XSLTFilename = env_.AppFolder() + "leaves.xslt";
    feed.ChunkExport = kind_.ChunkSize > 0;
    feed.ChunkSize = kind_.ChunkSize > 0 ? kind_.ChunkSize : 10000;
    feed.ZipFileBeforeTransmit = kind_.Zipped;
    feed.FileNameSpec = tag_ + "_[CLIENTID]";
    feed.LastRun = lastRun0_;
    feed.ScanInterval = 1000000;  // runs only when asked to
    feed.RunImmediate = false;
    for (const auto& e : Entries()) feed.ClientIDs.Add(e);
    switch (kind_.Data) {
      case TData::Inventory:
        feed.Tablename = "Inventory";
        feed.Attributes.Add("Item Sid", "", 1);
        feed.Attributes.Add("ALU", "ALU", 2);
        break;
      case TData::Customer:
        feed.Tablename = "Customer";
        feed.Attributes.Add("Cust Sid", "CUST_SID", 1);
        feed.Attributes.Add("First Name", "FIRST_NAME", 2);
        break;
      case TData::Invoice:
        feed.Tablename = "Invoice";
        feed.Attributes.Add("Invoice SID", "INVOICE_ID", 1);
        feed.Attributes.Add("Tracking Number", "TRACKING", 2);
        break;
      case TData::CustomSql:
        feed.Tablename = "Custom SQL";
        feed.CustomSQL =
            "select to_char(item_sid) ITEM_SID, alu ALU from invn_sbs where sbs_no = 1 and "
            "modified_date > [LASTPROCESSDATETIME] order by item_sid";
        feed.CustomSingularTag = "Item";
        feed.CustomPluralTag = "Items";
        break;
    }
    if (kind_.Via == TVia::Ftp) {
      feed.FTPHost = p_.ftp.hostAndPort();
      feed.FTPUsername = p_.ftp.user();
      feed.FTPPassword = p_.ftp.password();
    } else {
      feed.RESTEndpoint = p_.http.url(FeedPath());
    }
    feed.NotifyOnBeginEnd = neighbour_ == TNeighbour::StoppedAsAnEntryBegins;
    if (neighbour_ == TNeighbour::KilledAfterFirstFeed) {
      // The next feed of the tick: its upload waits on its partner until the kill.
      TFeedConfig& late = config.AddFeed();
      late.Enabled = true;
      late.Description = "Late";
      late.Tablename = "Inventory";
      late.Format = etCSV;
      late.Attributes.Add("Item Sid", "", 1);
      late.Attributes.Add("ALU", "ALU", 2);
      late.ClientIDs.Add("1.1=L1");
      late.FileNameSpec = tag_ + "late_[CLIENTID]";
      late.LastRun = lastRun0_;
      late.ScanInterval = 1000000;
      late.RESTEndpoint = p_.http.url(LatePath());
    }
    config.SaveToFile(configPath_);
  }

  // Changes rows of every store entry's read: each change writes a new token into the exported
  // column. The first changes change three rows of each entry and stamp one of them an hour back
  // (after the last-run, but outside the overlap the next run reads again) unless stampedNow; a
  // later change changes one row of each entry again, stamped now.
  void ChangeRows(const std::string& what, bool first, bool stampedNow = false) {
    SCOPED_TRACE(what);
    TNorvoConnection db;
    db.SetConnectionString(env_.ConnectionString());
    db.Open();
    const TDateTime now = Now();
    std::set<std::string> doneRows;
    for (const std::string& entry : Entries()) {
      const int sbs = entry[0] - '0';
      const int store = entry[2] - '0';
      std::string table, key, column, scope;
      switch (kind_.Data) {
        case TData::Inventory:
        case TData::CustomSql:
          table = "invn_sbs", key = "item_sid", column = "alu";
          scope = "sbs_no = " + std::to_string(kind_.Data == TData::CustomSql ? 1 : sbs) + " and active = 1 and item_sid >= " +
                  std::to_string(kDemoItemSidBase);
          break;
        case TData::Customer:
          table = "customer", key = "cust_sid", column = "first_name";
          scope = "sbs_no = " + std::to_string(sbs) + " and store_no = " + std::to_string(store) +
                  " and active = 1 and cust_sid >= " + std::to_string(kDemoCustSidBase);
          break;
        case TData::Invoice:
          table = "invoice", key = "invc_sid", column = "tracking_no";
          scope = "sbs_no = " + std::to_string(sbs) + " and store_no = " + std::to_string(store) +
                  " and invc_sid >= " + std::to_string(kDemoInvcSidBase);
          break;
      }
      std::vector<std::string> keys;
      {
        TNorvoDataset ds(&db);
        ds.SetSQL("select to_char(" + key + ") from " + table + " where " + scope + " order by " + key);
        ds.Open();
        while (!ds.Eof() && keys.size() < 3) {
          keys.push_back(ds.Fields(0).AsString());
          ds.Next();
        }
      }
      ASSERT_EQ(keys.size(), 3u) << table << " " << scope;
      if (!first) keys.resize(1);
      const bool shared = kind_.Data == TData::CustomSql;  // both entries read the same rows
      for (size_t i = 0; i < keys.size(); ++i) {
        const std::string rowKey = keys[i];
        if (shared && doneRows.count(rowKey)) continue;
        doneRows.insert(rowKey);
        const int token = ++nextToken_;
        const TDateTime stamp = first && !stampedNow && i == 0 ? now - 1.0 / 24 : now;
        std::string where = key + " = " + rowKey;
        if (table == "invn_sbs") where += " and sbs_no = " + std::to_string(shared ? 1 : sbs);
        db.Execute("update " + table + " set " + column + " = 'Qv" + std::to_string(token) + "q', modified_date = '" +
                   DbTime(stamp) + "' where " + where);
        if (shared) {
          for (const std::string& e : Entries()) expected_.insert({ClientOf(e), token});
        } else {
          expected_.insert({ClientOf(entry), token});
        }
      }
    }
    db.Close();
  }

  // Marks the feeds to run at once (the service is not running).
  void AskForRuns() {
    TConfig config;
    config.LoadFromFile(configPath_);
    for (int i = 0; i < config.Feeds.Count(); ++i) config.Feeds[i].RunImmediate = true;
    config.SaveToFile(configPath_);
  }

  std::unique_ptr<TConfig> Saved() const {
    auto config = std::make_unique<TConfig>();
    config->LoadFromFile(configPath_);
    return config;
  }
  std::string Log() const { return testing::ServiceLog(env_); }
  size_t Failures() const { return testing::Count(Log(), "did not complete"); }

  // Starts the service and waits for every feed to complete (last-runs moved, flags cleared).
  void RunAndExpectCompletion(const std::string& what, bool setRunImmediate = true) {
    SCOPED_TRACE(what);
    if (setRunImmediate) AskForRuns();
    std::vector<std::string> feeds;
    std::vector<size_t> before;
    {
      auto saved = Saved();
      for (int i = 0; i < saved->Feeds.Count(); ++i) {
        feeds.push_back("Feed \"" + saved->Feeds[i].Description + "\" completed; last run set to");
        before.push_back(testing::Count(Log(), feeds.back()));
      }
    }
    const size_t failures = Failures();
    ServiceRun service(env_.AppFolder());
    service.Start();
    // Every feed ran to its end and the tick saved the configuration.
    auto completed = [&] {
      const std::string log = Log();
      auto saved = Saved();
      for (size_t i = 0; i < feeds.size(); ++i)
        if (saved->Feeds[i].RunImmediate || testing::Count(log, feeds[i]) <= before[i]) return false;
      return true;
    };
    const bool done = WaitFor([&] { return completed() || Failures() > failures; }, 90s);
    EXPECT_EQ(service.Terminate(), 0);
    EXPECT_TRUE(done && completed()) << what << " did not complete\n" << Log();
  }

  // Refuses the files of the feed's last store entry at its partner.
  void RefuseLastEntry() {
    const std::string prefix = tag_ + "_" + ClientOf(Entries().back());
    if (kind_.Via == TVia::Http) {
      refusal_ = "filename=\"" + prefix;
      p_.http.RefuseBodiesWith(refusal_, 500);
    } else {
      // A folder in the place of each file the entry writes: the server refuses to store there.
      for (const std::string& name : FinalNames(prefix)) fs::create_directories(p_.ftp.home() + name);
    }
  }
  void LiftRefusal() {
    if (kind_.Via == TVia::Http) {
      p_.http.ClearRefusals();
      refusal_.clear();
    } else {
      for (const std::string& name : FinalNames(tag_ + "_" + ClientOf(Entries().back())))
        fs::remove_all(p_.ftp.home() + name);
    }
  }
  std::vector<std::string> FinalNames(const std::string& prefix) const {
    if (kind_.Zipped) return {prefix + ".zip"};
    // The stylesheet step's output keeps the name of its input, "-temp" and all.
    const std::string ext = kind_.Format == etCSV    ? ".csv"
                            : kind_.Format == etJSON ? ".json"
                            : kind_.Format == etXSLT ? "-temp.xml"
                                                     : ".xml";
    if (kind_.ChunkSize == 0) return {prefix + ext};
    std::vector<std::string> names;
    for (int i = 1; i <= 4; ++i) names.push_back(prefix + "_" + std::to_string(i) + ext);
    return names;
  }

  void RunAndExpectFailure() {
    AskForRuns();
    const size_t failures = Failures();
    ServiceRun service(env_.AppFolder());
    service.Start();
    EXPECT_TRUE(WaitFor([&] { return Failures() > failures; }, 90s)) << Log();
    EXPECT_EQ(service.Terminate(), 0);
    EXPECT_EQ(Saved()->Feeds[0].LastRun, lastRun0_) << "a refused entry keeps the last-run";
  }

  void KillWhileTheNextFeedUploads() {
    // The late feed's partner answers only after a long wait; the test kills the service first.
    p_.http.SetResponse(200, "OK", 600s);
    AskForRuns();
    ServiceRun service(env_.AppFolder());
    service.Start();
    const bool lateUploading = WaitFor(
        [&] {
          for (const auto& r : p_.http.Requests())
            if (r.target == LatePath()) return true;
          return false;
        },
        90s);
    kill(service.pid(), SIGKILL);
    EXPECT_NE(service.WaitForExit(30s), -1);
    p_.http.SetResponse(200, "OK");
    ASSERT_TRUE(lateUploading) << Log();
    EXPECT_EQ(Saved()->Feeds[0].LastRun, lastRun0_) << "the kill came before the end-of-tick save";
  }

  // The support service holds the notification that a store entry's export begins (the last
  // entry's): the stop comes while the service waits for it.
  void StopAsTheLastEntryBegins() {
    env_.support().SetAnswer(testing::FakeSupportService::Answer::Slow, 600s);
    AskForRuns();
    ServiceRun service(env_.AppFolder());
    service.Start();
    const std::string begins = "Starting feed 'Walk " + std::string(kind_.Name) + "'";
    const bool held = WaitFor(
        [&] {
          int n = 0;
          for (const auto& r : env_.support().Received()) n += r.Field("LogMessage") == begins;
          return n >= kind_.Stores;
        },
        60s);
    kill(service.pid(), SIGTERM);
    EXPECT_EQ(service.WaitForExit(60s), 0);
    env_.support().SetAnswer(testing::FakeSupportService::Answer::Success);
    ASSERT_TRUE(held) << Log();
    EXPECT_NE(Log().find("The stop request ended the exchange with the support service"), std::string::npos) << Log();
    auto saved = Saved();
    EXPECT_EQ(saved->Feeds[0].LastRun, lastRun0_) << "a stopped run keeps the last-run";
    EXPECT_TRUE(saved->Feeds[0].RunImmediate) << "a stopped run keeps its flag";
  }

  // Collects what reached the partners since the last harvest (the service is not running).
  void Harvest() {
    const auto requests = p_.http.Requests();
    for (size_t i = requestsSeen_; i < requests.size(); ++i) {
      const auto& r = requests[i];
      if (r.target != FeedPath()) continue;
      if (!refusal_.empty() && r.body.find(refusal_) != std::string::npos) continue;  // refused: not delivered
      std::smatch m;
      const std::string body = r.body;
      ASSERT_TRUE(std::regex_search(body, m, std::regex("filename=\"\\\\?([^\"]+)\""))) << body;
      const std::string name = m[1];
      const std::string boundary = r.Header("Content-Type").substr(r.Header("Content-Type").find("boundary=") + 9);
      const size_t start = body.find("\r\n\r\n", m.position(0)) + 4;
      const size_t end = body.rfind("\r\n--" + boundary);
      ASSERT_NE(end, std::string::npos) << body;
      Count(name, body.substr(start, end - start));
    }
    requestsSeen_ = requests.size();
    // Plain FTP stores in the login folder; the cell's files are those named after it.
    const std::string folder = p_.ftp.home();
    for (const std::string& name : testing::FileNames(folder)) {
      if (name.rfind(tag_ + "_", 0) != 0) continue;  // an upload's hidden temporary
      Count(name, ReadWholeFile(folder + name));
      fs::remove(folder + name);
    }
  }
  void Count(const std::string& name, const std::string& bytes) {
    ASSERT_EQ(name.rfind(tag_ + "_", 0), 0u) << name;
    const std::string rest = name.substr(tag_.size() + 1);
    const std::string client = rest.substr(0, rest.find_first_of("_.-"));
    std::string text = bytes;
    if (kind_.Zipped) {
      const std::string path = env_.dir().path() + "arrived.zip";
      WriteFileBytes(path, bytes);
      const auto entries = testing::ZipEntries(path);
      ASSERT_FALSE(entries.empty()) << name;
      text.clear();
      for (const auto& [entry, content] : entries) text += content;
    }
    for (std::sregex_iterator it(text.begin(), text.end(), kToken), end; it != end; ++it)
      ++arrived_[{client, std::stoi((*it)[1])}];
  }

  void ExpectEachVersionOnce() {
    for (const auto& version : expected_) {
      const auto it = arrived_.find(version);
      const int times = it == arrived_.end() ? 0 : it->second;
      EXPECT_EQ(times, 1) << "store " << version.first << ", version Qv" << version.second << "q arrived " << times
                          << " times";
    }
    for (const auto& [version, times] : arrived_)
      EXPECT_TRUE(expected_.count(version)) << "store " << version.first << " got version Qv" << version.second << "q";
  }

  Partners& p_;
  FeedKind kind_;
  TNeighbour neighbour_;
  const std::string tag_ = "walk";
  testing::ConnectorTestEnvironment env_;
  std::string configPath_;
  TDateTime lastRun0_ = 0;
  int nextToken_ = 0;
  std::set<std::pair<std::string, int>> expected_;
  TArrivals arrived_;
  std::string refusal_;
  size_t requestsSeen_ = 0;
};

void PrintTo(const FeedKind& kind, std::ostream* os) { *os << kind.Name; }
void PrintTo(TNeighbour neighbour, std::ostream* os) { *os << NeighbourId(neighbour); }

// Every kind of feed with every neighbour, each cell with servers of its own.
class FeedNeighboursTest : public ::testing::TestWithParam<std::tuple<FeedKind, TNeighbour>> {};

TEST_P(FeedNeighboursTest, EachRowVersionArrivesOnceAndAQuietRunCompletes) {
  Partners partners;
  Cell cell(partners, std::get<0>(GetParam()), std::get<1>(GetParam()));
  cell.Walk();
}

INSTANTIATE_TEST_SUITE_P(Cells, FeedNeighboursTest, ::testing::Combine(::testing::ValuesIn(kKinds), ::testing::ValuesIn(kNeighbours)),
                         [](const ::testing::TestParamInfo<std::tuple<FeedKind, TNeighbour>>& info) {
                           return std::string(std::get<0>(info.param).Id) + "_" + NeighbourId(std::get<1>(info.param));
                         });

}  // namespace
}  // namespace norvo
