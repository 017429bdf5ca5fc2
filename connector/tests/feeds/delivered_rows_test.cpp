// Each row version once: runs whose reads overlap (LastRunOverlapSeconds) on the demo database,
// delivering to the FTP and SFTP test servers, with rows changed, committed late, an upload
// refused and the run killed between its steps.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <map>
#include <set>

#include "config/atomic_file.h"
#include "config/delivered_rows.h"
#include "connector/batch_file_name.h"
#include "feeds/feed_factory.h"
#include "feeds/feed_processor.h"
#include "foundation/date_time.h"
#include "foundation/log_routines.h"
#include "foundation/registry.h"
#include "foundation/string_utils.h"
#include "support/feed_run_test.h"
#include "support/posted_rows.h"
#include "testsupport/ftp_test_server.h"
#include "testsupport/http_test_server.h"
#include "testsupport/log_capture.h"
#include "testsupport/sftp_test_server.h"

namespace norvo {
namespace {

namespace fs = std::filesystem;
using testing::kXmlDeclarationLine;
using testing::ReadWholeFile;

// A dataset, the rows a test changes in it and how.
struct Dataset {
  const char* Name;
  const char* Tablename;
  std::vector<const char*> Attributes;  // for the datasets with attributes
  const char* CustomSQL;                // for "Custom SQL"
  // The statement that gives n rows a new version stamped at a time: "{V}" the new value, "{T}"
  // the stamp, "{N}" how many, "{O}" which ones (an offset).
  const char* Change;
  bool Sftp;
};

const Dataset kDatasets[] = {
    {"inventory", "Inventory", {"Item Sid", "ALU", "Description1"}, "",
     "update invn_sbs set description1 = '{V}', modified_date = '{T}' where item_sid in (select item_sid from "
     "invn_sbs where sbs_no = 1 and active = 1 order by item_sid limit {N} offset {O}) and sbs_no = 1",
     false},
    {"customer", "Customer", {"Cust Sid", "Cust Id", "First Name"}, "",
     "update customer set first_name = '{V}', modified_date = '{T}' where cust_sid in (select cust_sid from customer "
     "where sbs_no = 1 and store_no = 1 and active = 1 order by cust_sid limit {N} offset {O})",
     true},
    {"invoice", "Invoice", {"Invoice SID", "Invoice Number", "Status"}, "",
     "update invoice set status = {V}, modified_date = '{T}' where invc_sid in (select invc_sid from invoice where "
     "sbs_no = 1 and store_no = 1 order by invc_sid limit {N} offset {O})",
     false},
    {"custom SQL", "Custom SQL", {},
     "select to_char(cust_sid) CUST_SID, first_name FIRST_NAME from customer where sbs_no = 1 and active = 1 and "
     "modified_date > [LASTPROCESSDATETIME] order by cust_sid",
     "update customer set first_name = '{V}', modified_date = '{T}' where cust_sid in (select cust_sid from customer "
     "where sbs_no = 1 and active = 1 order by cust_sid limit {N} offset {O})",
     true},
};

std::string Replaced(std::string text, const std::string& token, const std::string& value) {
  for (auto at = text.find(token); at != std::string::npos; at = text.find(token, at + value.size()))
    text.replace(at, token.size(), value);
  return text;
}

class DeliveredRowsTest : public testing::FeedRunTest {
 protected:
  void SetUp() override {
    FeedRunTest::SetUp();
    RegisterFeedProcessors();
    RegistryWriteInteger(SettingsKey, LastRunOverlapSecondsSetting, 120);
    configPath_ = env_.AppFolder() + "NorvoConnector.xml";
    sftp_.MakeDir("out");
    now_ = EncodeDateTime(2030, 1, 2, 3, 0, 0, 0);
    SetFixedNow(now_);
  }

  void Use(const Dataset& d) {
    data_ = &d;
    feed_->Tablename = d.Tablename;
    feed_->Description = d.Name;
    feed_->Format = etCSV;
    feed_->Attributes.Clear();
    int order = 0;
    for (const char* a : d.Attributes) feed_->Attributes.Add(a, "", ++order);
    feed_->CustomSQL = d.CustomSQL;
    feed_->ClientIDs.SetDelimitedText("1.1=C1");
    feed_->FileNameSpec = "[CLIENTID]";
    feed_->ChunkExport = true;
    feed_->ChunkSize = 4;
    feed_->LastRun = 0;
    feed_->SFTP = d.Sftp;
    if (d.Sftp) {
      feed_->FTPHost = sftp_.hostAndPort();
      feed_->FTPUsername = sftp_.user();
      feed_->FTPPassword = sftp_.password();
      feed_->FTPDirectory = "out";
    } else {
      feed_->FTPHost = ftp_.hostAndPort();
      feed_->FTPUsername = ftp_.user();
      feed_->FTPPassword = ftp_.password();
      feed_->FTPDirectory.clear();
    }
  }

  // One run of the feed (another of the configuration when given), as the service runs it (with
  // the record beside the configuration).
  bool RunFeed(TFeedConfig* AFeed = nullptr) {
    ClearBatchFolder();
    auto processor = FeedFactory().GetProcessor(AFeed ? AFeed : feed_);
    processor->SetConnection(&session_);
    processor->SetConfigPath(configPath_);
    processor->SetOnStatus([this](const std::string& m, double) {
      status_.push_back(m);
      if (onStatus_) onStatus_(m);
    });
    processor->Execute();
    delivered_ = processor->DeliveredFiles();
    return processor->Completed();
  }
  // The rows (lines) of the files the last run delivered, as the server holds them; the files are
  // taken off the server (their names come again with the next run).
  std::vector<std::string> Received() const {
    std::vector<std::string> rows;
    for (const std::string& path : delivered_) {
      const std::string name = fs::path(path).filename().string();
      const std::string text = data_->Sftp ? sftp_.ReadFile("out/" + name) : ftp_.ReadFile(name);
      fs::remove(data_->Sftp ? sftp_.root() + "out/" + name : ftp_.home() + name);
      AddRows(rows, name, text);
    }
    return rows;
  }
  // The rows of every file in a server's folder, which are taken off it.
  static std::vector<std::string> TakeRows(const std::string& AFolder) {
    std::vector<std::string> rows;
    for (const std::string& name : testing::FileNames(AFolder)) {
      AddRows(rows, name, ReadWholeFile(AFolder + name));
      fs::remove(AFolder + name);
    }
    return rows;
  }
  // The rows (lines) of a file the server took, each with its store entry's client id (the name's
  // start): two entries may send the same row, once each.
  static void AddRows(std::vector<std::string>& ARows, const std::string& AName, const std::string& AText) {
    const std::string entry = AName.substr(0, AName.find_first_of("_.")) + "|";
    // An XML file opens with its declaration line and its collection's tag ahead of the first
    // row, and ends with its end tag.
    std::size_t start = AText.rfind(kXmlDeclarationLine, 0) == 0 ? kXmlDeclarationLine.size() : 0;
    if (AText.compare(start, 1, "<") == 0 && AText.compare(start, 2, "</") != 0) {
      const auto close = AText.find('>', start);
      if (close != std::string::npos && AText.compare(close + 1, 1, "<") == 0) start = close + 1;
    }
    for (std::size_t at = start; at < AText.size();) {
      auto end = AText.find("\r\n", at);
      if (end == std::string::npos) end = AText.size();
      // The Custom SQL feed's files begin with the column names.
      if (end > at && AText.compare(at, 9, "\"CUST_SID") != 0 && AText.compare(at, 2, "</") != 0) {
        ARows.push_back(entry + AText.substr(at, end - at));
      }
      at = end + 2;
    }
  }
  // Every row version the feed selects now, as a run from the beginning reads it (no record).
  std::multiset<std::string> Everything() {
    const TDateTime lastRun = feed_->LastRun;
    const std::vector<std::string> delivered = delivered_;
    feed_->LastRun = 0;
    const std::string path = configPath_;
    configPath_.clear();
    EXPECT_TRUE(RunFeed());
    std::vector<std::string> rows = Received();
    configPath_ = path;
    feed_->LastRun = lastRun;
    delivered_ = delivered;
    return {rows.begin(), rows.end()};
  }
  void Advance(int seconds) {
    now_ += seconds / SecsPerDay;
    SetFixedNow(now_);
  }
  // Gives n rows (from the offset) a new version with the value, stamped seconds from now.
  void Change(int n, int offset, const std::string& value, int stampSeconds) {
    std::string sql = Replaced(data_->Change, "{V}", value);
    sql = Replaced(sql, "{T}", FormatDateTime("yyyy-mm-dd hh:nn:ss", now_ + stampSeconds / SecsPerDay));
    sql = Replaced(sql, "{N}", std::to_string(n));
    session_.Execute(Replaced(sql, "{O}", std::to_string(offset)));
  }
  // The name of a store entry's file the feed writes now (with the ending).
  std::string NameNow(const std::string& AClientID, const std::string& AEnding = ".csv") const {
    return BuildBatchFileName(feed_->FileNameSpec, AClientID, feed_->Description, now_) + AEnding;
  }
  // The file of the feed's record of a store entry for its first endpoint.
  std::string RecordPath(const std::string& AEntry = "1.1=C1") const {
    const TDeliveredRows record(configPath_, *feed_);
    return record.EntryPath(AEntry, DeliveredRowsEndpoints(*feed_).front());
  }
  // The row versions the feed's record holds for its store entry "1.1=C1".
  std::size_t RecordCount() const {
    TDeliveredRows record(configPath_, *feed_);
    record.Load(feed_->LastRun);
    return record.EntryCount("1.1=C1");
  }

  // Puts the record of the feed's first store entry in the form the service wrote before each store
  // entry and endpoint had a file of its own, and before records were kept per feed and per
  // account: one file for the feed under its identity of then, the versions in the next run's
  // window first. The entry's files go.
  void WriteAsSingleFile() {
    const TDeliveredRows record(configPath_, *feed_);
    const std::vector<std::string> endpoints = DeliveredRowsEndpoints(*feed_);
    const std::string bytes = ReadWholeFile(record.EntryPath("1.1=C1", endpoints.front()));
    auto get = [&bytes](std::size_t at, auto& value) { std::memcpy(&value, bytes.data() + at, sizeof value); };
    // The end of the file (before its checksum): the count of versions, of names and their bytes,
    // and both last-runs.
    const std::size_t end = bytes.size() - 16 - 32;
    std::uint64_t total = 0;
    get(end, total);
    std::uint32_t keyLength = 0;
    get(24, keyLength);
    std::size_t at = 28 + keyLength;
    std::string inWindow, outside;
    for (std::uint64_t read = 0; read < total;) {
      std::uint32_t count = 0;
      get(at, count);
      std::uint64_t mask = 0;
      get(at + 4, mask);
      for (std::uint32_t k = 0; k < count; ++k)
        ((mask >> k) & 1 ? inWindow : outside).append(bytes, at + 12 + k * 16, 16);
      at += 12 + count * 16;
      read += count;
    }
    const std::string earlier = EarlierDeliveredRowsIdentities(config_)[0];
    const TRowVersion identity = RowVersionOf(earlier);
    std::string file = "NORVODR1";
    auto put = [&file](auto value) { file.append(reinterpret_cast<const char*>(&value), sizeof value); };
    put(identity.Low);
    put(identity.High);
    file.append(bytes, end + 16, 16);
    const std::string entry = "1.1=C1";
    put(std::uint32_t(1));
    put(static_cast<std::uint32_t>(entry.size()));
    file += entry;
    put(static_cast<std::uint64_t>((inWindow.size() + outside.size()) / 16));
    put(static_cast<std::uint64_t>(inWindow.size() / 16));
    file += inWindow + outside;
    const TRowVersion sum = RowVersionOf(file);
    put(sum.Low);
    put(sum.High);
    for (const std::string& e : endpoints) fs::remove(record.EntryPath(entry, e));
    testing::WriteFileBytes(DeliveredRowsPathFor(configPath_, earlier), file);
  }

  testing::FtpTestServer ftp_;
  testing::SftpTestServer sftp_;
  const Dataset* data_ = nullptr;
  std::string configPath_;
  TDateTime now_ = 0;
};

// Adds the rows to the tally; the rows seen more than once so far are the result's.
std::multiset<std::string> Tally(std::map<std::string, int>& tally, const std::vector<std::string>& rows) {
  std::multiset<std::string> twice;
  for (const auto& r : rows)
    if (++tally[r] > 1) twice.insert(r);
  return twice;
}

TEST_F(DeliveredRowsTest, OverlappingRunsDeliverEveryRowVersionExactlyOnce) {
  for (const Dataset& d : kDatasets) {
    SCOPED_TRACE(d.Name);
    Use(d);
    std::map<std::string, int> tally;
    ASSERT_TRUE(RunFeed()) << ::testing::PrintToString(status_);
    const std::vector<std::string> first = Received();
    ASSERT_GT(first.size(), 3u);
    Tally(tally, first);
    // The record holds what the next run reads again: none of the rows of this first read, all of
    // them stamped long before, for a dataset whose rows' time the feed reads; for a Custom SQL
    // statement, whose rows have no known time, the whole read.
    const bool stamped = std::string(d.Tablename) != "Custom SQL";
    EXPECT_EQ(RecordCount(), stamped ? 0u : first.size());
    // Runs every 20 seconds, each reading the two minutes before the previous one again; rows
    // change between them, some stamped back within the overlap (committed late).
    // Values no other dataset of this test writes (two of them share the customers).
    const int base = 1000 * static_cast<int>(&d - kDatasets + 1);
    for (int run = 1; run <= 8; ++run) {
      SCOPED_TRACE(run);
      Advance(20);
      const std::string changed = std::to_string(base + 100 + run), late = std::to_string(base + 200 + run);
      Change(2, 1 + run % 4, changed, -3);
      if (run % 3 == 0) Change(1, 0, late, -40);
      ASSERT_TRUE(RunFeed());
      const std::vector<std::string> rows = Received();
      EXPECT_TRUE(Tally(tally, rows).empty()) << "a row version went twice: " << ::testing::PrintToString(rows);
      for (const auto& r : rows) {
        EXPECT_TRUE(r.find(changed) != std::string::npos || r.find(late) != std::string::npos)
            << "only the rows changed since the previous run go: " << r;
      }
      EXPECT_EQ(rows.size(), run % 3 == 0 ? 3u : 2u) << "every changed row goes";
    }
    if (stamped) {
      EXPECT_LE(RecordCount(), 6u * 2 + 2) << "the rows changed within the last overlap";
    }
    // Everything the feed selects now reached the server, once.
    for (const std::string& r : Everything()) EXPECT_EQ(tally[r], 1) << r;
    EXPECT_TRUE(fs::exists(RecordPath()));
  }
}

TEST_F(DeliveredRowsTest, ARowCommittedLateArrivesOnceAlsoWithoutAnOverlap) {
  Use(kDatasets[0]);
  ASSERT_TRUE(RunFeed());
  Advance(30);
  ASSERT_TRUE(RunFeed());
  // Stamped ten seconds before that run's read began, committed after it.
  Change(1, 3, "late", -40);
  Advance(30);
  ASSERT_TRUE(RunFeed());
  std::vector<std::string> rows = Received();
  ASSERT_EQ(rows.size(), 1u) << ::testing::PrintToString(status_);
  EXPECT_NE(rows[0].find("late"), std::string::npos);
  Advance(30);
  ASSERT_TRUE(RunFeed());
  EXPECT_TRUE(Received().empty()) << "the late row is not sent again";

  // Without an overlap no row is read twice; once a run's last-run is saved its record keeps no
  // more than the rows of its last second.
  RegistryWriteInteger(SettingsKey, LastRunOverlapSecondsSetting, 0);
  Advance(30);
  Change(1, 4, "plain", -1);
  ASSERT_TRUE(RunFeed());
  rows = Received();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_NE(rows[0].find("plain"), std::string::npos);
  EXPECT_LE(RecordCount(), 1u);
  Advance(30);
  ASSERT_TRUE(RunFeed());
  EXPECT_TRUE(Received().empty());
}

TEST_F(DeliveredRowsTest, ACustomStatementWithoutTheLastRunSendsAllItsRowsEveryRun) {
  Use(kDatasets[3]);
  feed_->CustomSQL = "select to_char(cust_sid) CUST_SID, first_name FIRST_NAME from customer where sbs_no = 1 "
                     "order by cust_sid";
  ASSERT_TRUE(RunFeed());
  const std::vector<std::string> first = Received();
  ASSERT_GT(first.size(), 3u);
  Advance(30);
  ASSERT_TRUE(RunFeed());
  EXPECT_EQ(Received(), first) << "the statement's whole answer, every run";
  EXPECT_FALSE(fs::exists(RecordPath()));
}

TEST_F(DeliveredRowsTest, SettingTheLastRunOrChangingTheRowsDropsTheRecord) {
  // What the user changes, and the rows the next run sends again.
  struct UserEdit {
    const char* Name;
    void (*Edit)(TFeedConfig&, TDateTime);
    bool Dropped;
    std::size_t CutRecordBytes = 0;  // a record damaged: its last bytes gone
  };
  const UserEdit edits[] = {
      {"nothing", [](TFeedConfig&, TDateTime) {}, false},
      {"notify switch", [](TFeedConfig& f, TDateTime) { f.NotifyOnFTPSuccess = !f.NotifyOnFTPSuccess; }, false},
      {"last-run set", [](TFeedConfig& f, TDateTime now) { f.LastRun = now - 100 / SecsPerDay; }, true},
      {"client id", [](TFeedConfig& f, TDateTime) { f.ClientIDs.SetDelimitedText("1.1=OTHER"); }, true},
      {"description", [](TFeedConfig& f, TDateTime) { f.Description += " renamed"; }, false},
      {"another feed identity", [](TFeedConfig& f, TDateTime) { f.Identity = NewFeedIdentity(); }, true},
      {"record damaged", [](TFeedConfig&, TDateTime) {}, true, 5},
  };
  for (const UserEdit& e : edits) {
    SCOPED_TRACE(e.Name);
    Use(kDatasets[1]);
    ASSERT_TRUE(RunFeed());
    Change(3, 0, std::string("x") + e.Name, -1);
    Advance(30);
    ASSERT_TRUE(RunFeed());
    ASSERT_EQ(Received().size(), 3u);
    e.Edit(*feed_, now_);
    if (e.CutRecordBytes > 0) {
      const std::string bytes = ReadWholeFile(RecordPath());
      testing::WriteFileBytes(RecordPath(), bytes.substr(0, bytes.size() - e.CutRecordBytes));
    }
    Advance(30);
    ASSERT_TRUE(RunFeed());
    // The three rows lie in the overlap of the last read: sent again only without the record.
    EXPECT_EQ(Received().size(), e.Dropped ? 3u : 0u);
  }
}

TEST_F(DeliveredRowsTest, ARecordOfADeletedOrEditedFeedIsRemoved) {
  Use(kDatasets[0]);
  TFeedConfig& second = config_.AddFeed();
  second.Assign(*feed_);
  second.Identity = NewFeedIdentity();
  // The record file of each feed's first store entry for its FTP server.
  auto recordOf = [this](const TFeedConfig& f) {
    return TDeliveredRows(configPath_, f).EntryPath(f.ClientIDs[0], DeliveredToFileServer);
  };
  testing::WriteFileBytes(recordOf(*feed_), "x");
  testing::WriteFileBytes(recordOf(second), "y");
  const std::string secondPath = recordOf(second);
  second.ClientIDs.SetDelimitedText("2.1=C2");  // its rows changed
  RemoveOrphanedDeliveredRows(configPath_, config_);
  EXPECT_TRUE(fs::exists(recordOf(*feed_)));
  EXPECT_FALSE(fs::exists(secondPath));
  // Another account of the same server: the record of the one before goes.
  const std::string firstPath = recordOf(*feed_);
  testing::WriteFileBytes(recordOf(second), "y");
  feed_->FTPUsername = "another";
  RemoveOrphanedDeliveredRows(configPath_, config_);
  EXPECT_FALSE(fs::exists(firstPath));
  EXPECT_TRUE(fs::exists(recordOf(second)));
  config_.Feeds.Delete(1);
  RemoveOrphanedDeliveredRows(configPath_, config_);
  EXPECT_TRUE(testing::FileNames(env_.AppFolder()).empty()) << ::testing::PrintToString(testing::FileNames(env_.AppFolder()));
}

// Every feed has a record of its own, also feeds that select the same rows: their feedids tell
// them apart.
TEST(DeliveredRowsIdentity, FeedsAlikeEachHaveARecordOfTheirOwn) {
  TConfig config;
  const char* descriptions[] = {"a", "b", "a", "a", "c", "b"};
  for (const char* d : descriptions) {
    TFeedConfig& feed = config.AddFeed();
    feed.Tablename = "Inventory";
    feed.Description = d;
    feed.ClientIDs.SetDelimitedText("1.1=C1");
  }
  config.Feeds[4].ClientIDs.SetDelimitedText("1.1=C2");
  std::set<std::string> paths;
  for (int i = 0; i < config.Feeds.Count(); ++i) {
    EXPECT_EQ(DeliveredRowsPathFor("/x/NorvoConnector.xml", DeliveredRowsIdentity(config.Feeds[i])),
              DeliveredRowsPath("/x/NorvoConnector.xml", config.Feeds[i]));
    paths.insert(DeliveredRowsPath("/x/NorvoConnector.xml", config.Feeds[i]));
  }
  EXPECT_EQ(paths.size(), 6u);
}

// An upload refused in the middle of a run: the store entries delivered before it are recorded,
// and the retry sends the cut run's rows once more at most.
TEST_F(DeliveredRowsTest, ARunCutByARefusedUploadSendsItsRowsOnceMoreAtMost) {
  for (const Dataset* d : {&kDatasets[0], &kDatasets[1]}) {
    SCOPED_TRACE(d->Name);
    Use(*d);
    feed_->ClientIDs.SetDelimitedText("1.1=C1;1.2=C2");
    feed_->ChunkExport = false;
    std::map<std::string, int> tally;
    ASSERT_TRUE(RunFeed());
    Tally(tally, Received());
    Change(3, 1, "cut", -2);
    Advance(30);
    // The second store entry's file cannot be stored: a folder holds its name.
    const std::string blocked = NameNow("C2");
    if (d->Sftp) sftp_.MakeDir("out/" + blocked);
    else ftp_.WriteFile(blocked + "/", "");
    EXPECT_FALSE(RunFeed());
    const TDateTime lastRun = feed_->LastRun;
    const std::vector<std::string> cut = Received();  // what reached the server before the refusal
    Tally(tally, cut);
    if (d->Sftp) fs::remove_all(sftp_.root() + "out/" + blocked);
    else fs::remove_all(ftp_.home() + blocked);
    Advance(30);
    ASSERT_TRUE(RunFeed());
    EXPECT_GT(feed_->LastRun, lastRun);
    const auto twice = Tally(tally, Received());
    const std::set<std::string> cutRows(cut.begin(), cut.end());
    for (const std::string& r : twice) EXPECT_EQ(cutRows.count(r), 1u) << "only the cut run's rows go again: " << r;
    EXPECT_TRUE(twice.empty()) << "the entry delivered before the refusal was recorded";
    for (const std::string& r : Everything()) EXPECT_GE(tally[r], 1) << "no row is lost: " << r;
  }
}

// A record belongs to its feed (its feedid, whatever its description) and to the account that took
// the rows (the FTP user, on the same host and folder). Two feeds of two store entries each, on one
// FTP server with two users; u1 refuses the second entry's file (a folder holds its name).
//  - the feed's user is changed to u2 after u1 took the first entry: u2 gets every entry's rows;
//  - twin feeds P0 (u1) and P1 (u2), alike but for their feedid and user; u2 is down; P0's
//    description is changed: P1 still sends u2 every row, P0 does not send u1 the first entry again.
TEST_F(DeliveredRowsTest, ARecordBelongsToItsFeedAndToTheAccountThatTookTheRows) {
  testing::FtpServerOptions options;
  options.moreUsers = {{"u2", "second-Pw"}};
  testing::FtpTestServer ftp("u1", "first-Pw", options);
  const std::string u1 = ftp.home(), u2 = ftp.homeOf("u2");
  auto useAccount = [&ftp](TFeedConfig& f, const char* user, const char* password) {
    f.FTPHost = ftp.hostAndPort();
    f.FTPUsername = user;
    f.FTPPassword = password;
  };
  for (const bool twins : {false, true}) {
    SCOPED_TRACE(twins ? "twin feeds" : "the feed's user changed");
    config_.Feeds.Clear();
    feed_ = &config_.AddFeed();
    feed_->Enabled = true;
    Use(kDatasets[0]);
    feed_->ClientIDs.SetDelimitedText("1.1=C1;1.2=C2");
    feed_->ChunkExport = false;
    useAccount(*feed_, "u1", "first-Pw");
    TFeedConfig* p1 = nullptr;
    if (twins) {
      p1 = &config_.AddFeed();
      p1->Assign(*feed_);
      p1->Identity = NewFeedIdentity();
      useAccount(*p1, "u2", "second-Pw");
    }
    // What each account received, counted by row.
    std::map<std::string, int> atU1, atU2;
    const std::vector<std::string> blocked = {u1 + NameNow("C2"), u2 + NameNow("C1"), u2 + NameNow("C2")};
    for (std::size_t b = 0; b < (twins ? 3u : 1u); ++b) fs::create_directories(blocked[b]);
    EXPECT_FALSE(RunFeed());
    if (twins) {
      EXPECT_FALSE(RunFeed(p1));
    }
    const std::vector<std::string> first = TakeRows(u1);
    ASSERT_GT(first.size(), 3u);
    for (const std::string& r : first) ASSERT_TRUE(testing::StartsWith(r, "C1|")) << r;
    Tally(atU1, first);
    EXPECT_TRUE(TakeRows(u2).empty());
    for (const std::string& folder : blocked) fs::remove_all(folder);
    if (twins) {
      feed_->Description = "renamed";
    } else {
      useAccount(*feed_, "u2", "second-Pw");
    }
    Advance(30);
    status_.clear();
    ASSERT_TRUE(RunFeed(twins ? p1 : feed_)) << ::testing::PrintToString(status_);
    Tally(atU2, TakeRows(u2));
    if (twins) {
      ASSERT_TRUE(RunFeed());
      EXPECT_TRUE(Tally(atU1, TakeRows(u1)).empty()) << "P0 sent u1 a row again";
    }
    EXPECT_TRUE(TakeRows(u1).empty());
    // Everything the feed selects, as a run without a record reads it: u2 has each row once; u1 has
    // the first entry's once, and the second entry's only from P0.
    useAccount(*feed_, "u2", "second-Pw");
    const std::string path = configPath_;
    configPath_.clear();
    feed_->LastRun = 0;
    ASSERT_TRUE(RunFeed());
    configPath_ = path;
    std::size_t second = 0;
    for (const std::string& r : TakeRows(u2)) {
      EXPECT_EQ(atU2[r], 1) << "u2: " << r;
      if (testing::StartsWith(r, "C1|")) {
        EXPECT_EQ(atU1[r], 1) << "u1: " << r;
      } else {
        EXPECT_EQ(atU1[r], twins ? 1 : 0) << "u1: " << r;
        ++second;
      }
    }
    EXPECT_GT(second, 3u);
    for (const char* entry : {"1.1=C1", "1.2=C2"}) {
      for (TFeedConfig* f : {feed_, p1}) {
        if (f) fs::remove(TDeliveredRows(configPath_, *f).EntryPath(entry, DeliveredToFileServer));
      }
    }
  }
}

// A feed of two store entries whose second entry's upload the receiver refuses (HTTP 500): the
// run fails and its last-run stays. The retry sends only what did not arrive: none of the first
// entry's rows, all of the second's; the first run read from the start, with no record before it.
TEST_F(DeliveredRowsTest, ARetryAfterALaterStoreEntryWasRefusedSendsOnlyWhatDidNotArrive) {
  struct RetryCase {
    const Dataset* Data;
    int Overlap;
  };
  const RetryCase cases[] = {{&kDatasets[0], 120}, {&kDatasets[0], 0}, {&kDatasets[3], 120}};
  testing::HttpTestServer http;
  for (const RetryCase& c : cases) {
    SCOPED_TRACE(std::string(c.Data->Name) + ", overlap " + std::to_string(c.Overlap));
    RegistryWriteInteger(SettingsKey, LastRunOverlapSecondsSetting, c.Overlap);
    Use(*c.Data);
    feed_->FTPHost.clear();
    feed_->RESTEndpoint = http.url("/in");
    feed_->ClientIDs.SetDelimitedText("1.1=C1;1.2=C2");
    feed_->ChunkExport = false;
    fs::remove(RecordPath());
    fs::remove(RecordPath("1.2=C2"));
    http.SetResponse(200, "OK");
    const std::size_t first = http.Requests().size();
    std::size_t accepted = 0;
    // Once the first entry's file is taken, the receiver refuses what comes next.
    onStatus_ = [&](const std::string& m) {
      if (m.find("\"1.1=C1\": 1 files delivered") != std::string::npos) {
        accepted = http.Requests().size();
        http.SetResponse(500, "refused");
      }
    };
    EXPECT_FALSE(RunFeed());
    onStatus_ = nullptr;
    ASSERT_GT(accepted, first) << ::testing::PrintToString(status_);
    EXPECT_EQ(feed_->LastRun, 0.0);
    std::map<std::string, int> tally;
    const std::vector<std::string> arrived = testing::RowsPosted(http.Requests(), first, accepted);
    ASSERT_GT(arrived.size(), 3u);
    Tally(tally, arrived);

    http.SetResponse(200, "OK");
    Advance(30);
    const std::size_t retryFrom = http.Requests().size();
    status_.clear();
    ASSERT_TRUE(RunFeed()) << ::testing::PrintToString(status_);
    const std::vector<std::string> retried = testing::RowsPosted(http.Requests(), retryFrom, http.Requests().size());
    EXPECT_TRUE(Tally(tally, retried).empty()) << "a row went twice: " << ::testing::PrintToString(retried);
    std::size_t second = 0;
    for (const std::string& r : retried) second += testing::StartsWith(r, "C2|") ? 1 : 0;
    EXPECT_EQ(second, retried.size()) << "only the refused entry's rows go again";
    EXPECT_GT(second, 3u) << "the refused entry's rows are not lost";
    // A status line, as the rows exported (logged at their level, shown in the console and the
    // journal), says the first entry's rows were left out.
    const auto leftOut = std::find_if(status_.begin(), status_.end(), [](const std::string& m) {
      return testing::StartsWith(m, "Store entry \"1.1=C1\": ") &&
             m.find(" rows delivered by an earlier run were left out") != std::string::npos;
    });
    EXPECT_NE(leftOut, status_.end()) << ::testing::PrintToString(status_);
    // Everything the feed selects reached the receiver once, for each entry.
    const std::size_t everythingFrom = http.Requests().size();
    feed_->LastRun = 0;
    const std::string path = configPath_;
    configPath_.clear();
    ASSERT_TRUE(RunFeed());
    configPath_ = path;
    for (const std::string& r : testing::RowsPosted(http.Requests(), everythingFrom, http.Requests().size()))
      EXPECT_EQ(tally[r], 1) << r;
  }
}

// A feed with an FTP server and an HTTP endpoint: the FTP server takes the store entry's file, the
// HTTP endpoint refuses it. The retry sends the entry's rows to the HTTP endpoint only (and to the
// FTP server only the rows it lacks, changed since); each endpoint gets every row version once.
TEST_F(DeliveredRowsTest, AnEndpointThatTookAnEntryWhileTheOtherRefusedDoesNotGetItAgain) {
  testing::HttpTestServer http;
  Use(kDatasets[0]);
  // The retry's file has a name of its own (with a name the server took, it would hold every row
  // of the one it replaces: ARetryNeverLeavesAPartnerWithLessThanItHad).
  feed_->FileNameSpec = "[CLIENTID]_[TIME]";
  feed_->RESTEndpoint = http.url("/in");
  feed_->ChunkExport = false;
  std::map<std::string, int> ftpTally, httpTally;
  // A run, and the rows each endpoint took (the HTTP endpoint takes what it answers 200 to).
  bool httpTakes = true;
  auto runAndTally = [&](bool AExpectCompleted) {
    const std::size_t from = http.Requests().size();
    EXPECT_EQ(RunFeed(), AExpectCompleted) << ::testing::PrintToString(status_);
    // Every file on the FTP server (a run that failed counts none as delivered), taken off it.
    const std::vector<std::string> ftpRows = TakeRows(ftp_.home());
    const std::vector<std::string> httpRows =
        httpTakes ? testing::RowsPosted(http.Requests(), from, http.Requests().size()) : std::vector<std::string>();
    EXPECT_TRUE(Tally(ftpTally, ftpRows).empty()) << "a row went twice to the FTP server";
    EXPECT_TRUE(Tally(httpTally, httpRows).empty()) << "a row went twice to the HTTP endpoint";
    return std::make_pair(ftpRows.size(), httpRows.size());
  };
  http.SetResponse(500, "refused");
  httpTakes = false;
  const auto refused = runAndTally(false);
  EXPECT_GT(refused.first, 0u) << "the FTP server took the entry";
  EXPECT_EQ(refused.second, 0u);
  http.SetResponse(200, "OK");
  httpTakes = true;
  Change(2, 5, "new 1", -1);
  Advance(30);
  const auto retried = runAndTally(true);
  EXPECT_EQ(retried.first, 2u) << "only the rows changed since go to the FTP server";
  // To the HTTP endpoint: what the FTP server took when it refused (the rows changed since
  // replace two of the rows the first run read).
  EXPECT_EQ(retried.second, refused.first);
  Advance(30);
  EXPECT_EQ(runAndTally(true), std::make_pair(std::size_t(0), std::size_t(0)));
  // Every row the feed selects reached each endpoint once.
  for (const std::string& r : Everything()) {
    EXPECT_EQ(ftpTally[r], 1) << r;
    EXPECT_EQ(httpTally[r], 1) << r;
  }
}

// A retry never leaves a partner with less than it had. The FTP server takes the first store
// entry's file; then the HTTP endpoint refuses it, or the FTP server refuses the second entry's, and
// the run is retried. With the demo's pattern ("[CLIENTID]_[DESCRIPTION]_[DATE]") the retry's file
// of the first entry has the name of the one the server holds: it is not sent when nothing is new
// for the server, and holds every row of the one before when rows changed since (nothing is left
// out of a file that replaces one). With the time in the pattern the retry sends the server only
// the rows changed since, in a file of its own. Every endpoint gets every entry's rows.
TEST_F(DeliveredRowsTest, ARetryNeverLeavesAPartnerWithLessThanItHad) {
  testing::HttpTestServer http;
  struct RetryCase {
    const char* Name;
    const char* Pattern;
    bool HttpRefuses;  // else the FTP server refuses the second entry's file
    bool Changed;      // rows changed between the run and its retry
  };
  const char* const demo = "[CLIENTID]_[DESCRIPTION]_[DATE]";
  const char* const timed = "[CLIENTID]_[DESCRIPTION]_[DATE]_[TIME]";
  const RetryCase cases[] = {
      {"the HTTP endpoint refused", demo, true, false},
      {"the second store entry refused", demo, false, false},
      {"the HTTP endpoint refused, rows changed before the retry", demo, true, true},
      {"the second store entry refused, rows changed before the retry", demo, false, true},
      {"the time in the pattern", timed, true, false},
      {"the time in the pattern, rows changed before the retry", timed, false, true},
  };
  // A row's key: its store entry and its first attribute (the item's id).
  auto keys = [](const std::vector<std::string>& ARows) {
    std::set<std::string> k;
    for (const std::string& r : ARows) k.insert(r.substr(0, r.find("</ATT>")));
    return k;
  };
  for (const RetryCase& c : cases) {
    SCOPED_TRACE(c.Name);
    Use(kDatasets[0]);
    feed_->Identity = NewFeedIdentity();  // a record of its own
    feed_->FileNameSpec = c.Pattern;
    feed_->ChunkExport = false;
    feed_->ClientIDs.SetDelimitedText("1.1=C1;1.2=C2");
    feed_->RESTEndpoint = http.url("/in");
    for (const std::string& name : testing::FileNames(ftp_.home())) fs::remove(ftp_.home() + name);
    const std::string blocked = ftp_.home() + NameNow("C2");
    if (!c.HttpRefuses) fs::create_directories(blocked);
    http.SetResponse(c.HttpRefuses ? 500 : 200, c.HttpRefuses ? "refused" : "OK");
    std::size_t from = http.Requests().size();
    EXPECT_FALSE(RunFeed());
    std::vector<std::string> httpRows;
    if (!c.HttpRefuses) httpRows = testing::RowsPosted(http.Requests(), from, http.Requests().size());
    // The file of the first entry the FTP server holds.
    const std::string first = NameNow("C1");
    std::vector<std::string> held;
    AddRows(held, first, ftp_.ReadFile(first));
    ASSERT_GT(held.size(), 3u) << ::testing::PrintToString(testing::FileNames(ftp_.home()));
    fs::remove_all(blocked);
    const std::string changedTo = "retried " + std::to_string(&c - cases);
    if (c.Changed) Change(2, 1, changedTo, -1);
    Advance(30);
    http.SetResponse(200, "OK");
    from = http.Requests().size();
    status_.clear();
    ASSERT_TRUE(RunFeed()) << ::testing::PrintToString(status_);
    for (const std::string& r : testing::RowsPosted(http.Requests(), from, http.Requests().size())) {
      httpRows.push_back(r);
    }
    // The server's file of the first entry holds every row it held (changed rows in their new version).
    std::vector<std::string> now;
    AddRows(now, first, ftp_.ReadFile(first));
    const std::set<std::string> before = keys(held), after = keys(now);
    EXPECT_TRUE(std::includes(after.begin(), after.end(), before.begin(), before.end()))
        << held.size() << " rows before, " << now.size() << " after";
    std::vector<std::string> firstFiles;
    for (const std::string& name : testing::FileNames(ftp_.home()))
      if (testing::StartsWith(name, "C1_")) firstFiles.push_back(name);
    if (feed_->FileNameSpec == timed) {
      // Only the rows changed since, in a file of its own; none at all when none changed.
      ASSERT_EQ(firstFiles.size(), c.Changed ? 2u : 1u) << ::testing::PrintToString(firstFiles);
      if (c.Changed) {
        std::vector<std::string> changed;
        AddRows(changed, firstFiles[1], ftp_.ReadFile(firstFiles[1]));
        EXPECT_EQ(changed.size(), 2u);
      }
    } else if (!c.Changed) {
      EXPECT_EQ(now, held) << "nothing is new for the server: its file is not sent again";
    } else {
      // Sent again whole: the rows the server held, and the two changed since in their new version.
      EXPECT_EQ(now.size(), held.size());
      EXPECT_EQ(std::count_if(now.begin(), now.end(),
                              [&](const std::string& r) { return r.find(changedTo) != std::string::npos; }),
                2);
    }
    // Every endpoint got every entry's rows, as a run without a record reads them now.
    const std::vector<std::string> atServer = TakeRows(ftp_.home());
    const std::set<std::string> ftpHas(atServer.begin(), atServer.end()), httpHas(httpRows.begin(), httpRows.end());
    std::size_t everything = 0;
    for (const std::string& r : Everything()) {
      EXPECT_EQ(ftpHas.count(r), 1u) << "FTP: " << r;
      EXPECT_EQ(httpHas.count(r), 1u) << "HTTP: " << r;
      ++everything;
    }
    EXPECT_GT(everything, 6u);
  }
}

// A run whose read has no rows at all still sends its empty file, a retry of one too: the
// endpoint that took the empty file before holds no rows it could lose. A run after a completed
// one leaves out of its file, whatever its name, the rows read again in the overlap.
TEST_F(DeliveredRowsTest, ARunWithNoRowsStillSendsItsEmptyFileAlsoOnARetry) {
  testing::HttpTestServer http;
  Use(kDatasets[0]);
  feed_->FileNameSpec = "[CLIENTID]_[DESCRIPTION]_[DATE]";
  feed_->ChunkExport = false;
  feed_->RESTEndpoint = http.url("/in");
  ASSERT_TRUE(RunFeed());
  const std::string name = NameNow("C1");
  ASSERT_GT(TakeRows(ftp_.home()).size(), 3u);
  // Nothing changed since: the read is empty. The FTP server takes the empty file, the HTTP
  // endpoint refuses it; the retry sends the empty file to both.
  Advance(30);
  http.SetResponse(500, "refused");
  EXPECT_FALSE(RunFeed());
  ASSERT_TRUE(ftp_.Exists(name));
  EXPECT_EQ(ftp_.ReadFile(name), "");
  fs::remove(ftp_.home() + name);
  Advance(30);
  http.SetResponse(200, "OK");
  const std::size_t from = http.Requests().size();
  ASSERT_TRUE(RunFeed()) << ::testing::PrintToString(status_);
  EXPECT_TRUE(ftp_.Exists(name)) << "the empty file went to the FTP server again";
  ASSERT_EQ(http.Requests().size(), from + 1);
  EXPECT_NE(http.Requests()[from].body.find("filename=\"" + name + "\""), std::string::npos);
  fs::remove(ftp_.home() + name);
  // Rows changed within the overlap of the next run's read go once, under the same name too.
  Change(3, 0, "overlap", -1);
  Advance(30);
  ASSERT_TRUE(RunFeed());
  EXPECT_EQ(TakeRows(ftp_.home()).size(), 3u);
  Advance(30);
  ASSERT_TRUE(RunFeed());
  EXPECT_TRUE(TakeRows(ftp_.home()).empty());
}

// A retry whose read no longer gives the rows of the file the server took (deleted since) sends
// nothing over that file, and neither does the retry of that retry: the record still tells what
// the server holds, though the read that kept the file back gave none of it.
TEST_F(DeliveredRowsTest, ARetryOfARetryStillKnowsTheFileTheServerHolds) {
  Use(kDatasets[0]);
  feed_->FileNameSpec = "[CLIENTID]_[DESCRIPTION]_[DATE]";
  feed_->ChunkExport = false;
  feed_->ClientIDs.SetDelimitedText("1.1=C1;1.2=C2");
  const std::string blocked = ftp_.home() + NameNow("C2");
  fs::create_directories(blocked);
  EXPECT_FALSE(RunFeed());
  const std::string first = NameNow("C1");
  const std::string held = ftp_.ReadFile(first);
  std::vector<std::string> rows;
  AddRows(rows, first, held);
  ASSERT_GT(rows.size(), 3u);
  session_.Execute("delete from invn_sbs where sbs_no = 1");
  for (const char* retry : {"the retry, the second entry refused again", "the retry of the retry"}) {
    SCOPED_TRACE(retry);
    if (std::string(retry) == "the retry of the retry") fs::remove_all(blocked);
    Advance(30);
    status_.clear();
    EXPECT_EQ(RunFeed(), !fs::exists(blocked)) << ::testing::PrintToString(status_);
    const std::string now = ftp_.ReadFile(first);
    EXPECT_TRUE(now == held) << "the server's file of the first entry is replaced: " << now.size() << " bytes, "
                             << held.size() << " before";
  }
}

// The record of a feed as the service kept it before records were kept per feed and per account (one
// file for all its store entries and endpoints), taken over at the service's start: the HTTP
// endpoint's part, whose URL the file's identity holds, keeps the rows it took from going again;
// the FTP server's part does not say which user took them, and is dropped (said at level 0): its
// rows go again, once.
TEST_F(DeliveredRowsTest, ARecordOfBeforeIsTakenOverWhereItSaysWhoseItIs) {
  testing::HttpTestServer http;
  Use(kDatasets[0]);
  feed_->RESTEndpoint = http.url("/in");
  feed_->ChunkExport = false;
  ASSERT_TRUE(RunFeed()) << ::testing::PrintToString(status_);
  TakeRows(ftp_.home());
  Change(3, 0, "before", -1);
  Advance(30);
  ASSERT_TRUE(RunFeed());
  ASSERT_EQ(TakeRows(ftp_.home()).size(), 3u);
  // The three rows lie in the next run's overlap: the record holds them for both endpoints.
  WriteAsSingleFile();
  std::unordered_map<std::string, TDateTime> saved;
  {
    testing::LogCapture log("DeliveredRowsTest");
    SetGlobalLogLevel(0);
    TakeOverEarlierDeliveredRows(configPath_, config_, saved);
    EXPECT_NE(log.Text().find("does not say which user of " + Quoted(feed_->FTPHost) + " took the rows of store entry "
                              "\"1.1=C1\"; that part of it is dropped, and those rows go again to that server"),
              std::string::npos)
        << log.Text();
  }
  Advance(30);
  const std::size_t from = http.Requests().size();
  ASSERT_TRUE(RunFeed());
  EXPECT_TRUE(testing::RowsPosted(http.Requests(), from, http.Requests().size()).empty())
      << "the HTTP endpoint's part was taken over";
  EXPECT_EQ(TakeRows(ftp_.home()).size(), 3u) << "the FTP server's part was dropped";
  Advance(30);
  ASSERT_TRUE(RunFeed());
  EXPECT_TRUE(TakeRows(ftp_.home()).empty()) << "once";
}

// Runs the feed in a child process that is killed (SIGKILL) at a moment of the run, as a crash
// or kill -9 of the service would end it; the parent's feed keeps the last-run it had.
void RunAndKillAt(DeliveredRowsTest* test, std::function<void(const std::string&)>& onStatus, bool atStatus,
                  TAtomicWriteStage stage, const std::function<bool()>& run) {
  static TAtomicWriteStage s_stage;
  static bool s_hook;
  s_stage = stage;
  s_hook = !atStatus;
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    if (s_hook) {
      SetAtomicWriteHook([](TAtomicWriteStage at, const std::string& temp) {
        // The stage after the rename names no file: the write is the one whose temporary file
        // was the record's.
        static bool record = false;
        if (at == TAtomicWriteStage::TempFileWritten) record = temp.find(".delivered-") != std::string::npos;
        if (at == s_stage && record) ::raise(SIGKILL);
      });
    } else {
      // Killed once the second store entry is exported, the first one delivered.
      onStatus = [](const std::string& m) {
        if (m.find("\"1.2=C2\"") != std::string::npos && m.find("rows exported") != std::string::npos) ::raise(SIGKILL);
      };
    }
    run();
    ::_exit(0);
  }
  (void)test;
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFSIGNALED(status)) << "the child was not killed";
  EXPECT_EQ(WTERMSIG(status), SIGKILL);
}

TEST_F(DeliveredRowsTest, AKillDuringDeliveryOrDuringTheRecordsWriteLosesNothing) {
  struct KillCase {
    const char* Name;
    bool AtStatus;
    TAtomicWriteStage Stage;
  };
  const KillCase kills[] = {
      {"during delivery", true, TAtomicWriteStage::TempFileWritten},
      {"record written, not yet in place", false, TAtomicWriteStage::TempFileWritten},
      {"record in place, last-run not yet saved", false, TAtomicWriteStage::Renamed},
  };
  for (const KillCase& k : kills) {
    SCOPED_TRACE(k.Name);
    Use(kDatasets[3]);
    feed_->ClientIDs.SetDelimitedText("1.1=C1;1.2=C2");
    std::map<std::string, int> tally;
    ASSERT_TRUE(RunFeed());
    Tally(tally, Received());
    // The record the kill cuts while it is written: the first store entry's.
    const std::string before = fs::exists(RecordPath()) ? ReadWholeFile(RecordPath()) : "";
    Change(4, 2, std::string("k") + std::to_string(&k - kills), -2);
    Advance(30);
    RunAndKillAt(this, onStatus_, k.AtStatus, k.Stage, [this] { return RunFeed(); });
    onStatus_ = nullptr;
    // The files the killed run put on the server.
    std::vector<std::string> cut;
    for (const std::string& name : sftp_.List("out")) {
      delivered_ = {name};
      for (const auto& r : Received()) cut.push_back(r);
    }
    Tally(tally, cut);
    if (k.Stage == TAtomicWriteStage::TempFileWritten && !k.AtStatus) {
      EXPECT_EQ(ReadWholeFile(RecordPath()), before) << "a record cut in its write leaves the previous one";
    }
    Advance(30);
    ASSERT_TRUE(RunFeed());
    const auto twice = Tally(tally, Received());
    const std::set<std::string> cutRows(cut.begin(), cut.end());
    for (const std::string& r : twice) EXPECT_EQ(cutRows.count(r), 1u) << "only the cut run's rows go again: " << r;
    for (const std::string& r : Everything()) EXPECT_GE(tally[r], 1) << "no row is lost: " << r;
    // The run after it sends nothing again.
    Advance(30);
    ASSERT_TRUE(RunFeed());
    EXPECT_TRUE(Received().empty());
    fs::remove(RecordPath());
    fs::remove(RecordPath("1.2=C2"));
  }
}

}  // namespace
}  // namespace norvo
