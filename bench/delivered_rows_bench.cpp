// What the record of delivered rows costs the export of a large feed run: the inventory feed (XML)
// and the Custom SQL feed (CSV) over a demo database of N inventory items, each run
//  - without the record (as with LastRunOverlapSeconds 0),
//  - with the record, none before (the run hashes every row and writes the record of all of them),
//  - with the record, and one of as many other row versions before (every row is looked up in it,
//    none is skipped, and the new record replaces it).
//
//   delivered_rows_bench [--items N] [--db FILE] [--rounds N] [--tmp FOLDER] [--only NAME]
//
// Everything is written in a temporary folder under --tmp (default /dev/shm, memory). Without --db
// a demo database of N items (default 1000000) is generated there first. The contenders run in
// interleaved rounds (the order rotates every round); it prints each one's rows per second (median,
// and every round) and by CPU time, the record's size, and the ratio of each run with the record to
// the same feed's run without it. With --only (a contender's name, e.g. "Custom SQL CSV, record")
// it runs that one contender once, and prints the peak resident size of that run (the peak is set
// back just before it). It also prints the bytes the record's writes put out for one run of a feed
// of 32 store entries of 20,000 rows each.
//
//   delivered_rows_bench --endpoints [--items N] [--db FILE] [--rounds N] [--tmp FOLDER]
//
// runs instead a Custom SQL feed (CSV) of 3 store entries, each reading every row of invn_sbs
// (250,000 items by default: about 300,000 rows, 900,000 a run), that delivers to 2 endpoints, the
// FTP and HTTP test servers on 127.0.0.1: a first run (no record before) and a second one from the
// same last-run (a retry: every row is in the record), each in a process of its own, N rounds (3
// by default). It prints the medians of each run's peak resident size, the bytes of the records
// and of the batch files it wrote, and its time.

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <sys/wait.h>

#include "bench_feed.h"
#include "bench_support.h"
#include "config/atomic_file.h"
#include "connector/config_model.h"
#include "feeds/custom_feed_processor.h"
#include "config/delivered_rows.h"
#include "feeds/inventory_feed_processor.h"
#include "foundation/date_time.h"
#include "foundation/paths_and_flags.h"
#include "retailpro/norvo_connection.h"
#include "testsupport/ftp_test_server.h"
#include "testsupport/http_test_server.h"

namespace {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;
using norvo::bench::kLastRun;
using norvo::bench::Median;
using norvo::bench::ResetPeakRSS;
using norvo::bench::StatusKiB;

const char* const kCustomSQL =
    "select item_sid, sbs_no, alu, description1, description2, cost, fst_price, qty_per_case, item_no, "
    "modified_date from invn_sbs where modified_date > [LASTPROCESSDATETIME]";

[[noreturn]] void Fail(const std::string& message) {
  std::fprintf(stderr, "delivered_rows_bench: %s\n", message.c_str());
  std::exit(1);
}

double CpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

enum class Record { None, Fresh, Full };

struct Bench {
  std::string Temp, Db, ConfigPath;
  long long Rows = 0;
  // The bytes of a record of Rows other versions, per feed, put in place before a "Full" run.
  std::map<std::string, std::string> FullRecord;
  std::map<std::string, long long> RecordBytes;
};

void FillFeed(norvo::TFeedConfig& feed, bool inventory) {
  feed.Enabled = true;
  feed.Description = "Bench";
  feed.LastRun = kLastRun;
  feed.ClientIDs.Add("1.1=C1");
  if (inventory) {
    feed.Tablename = "Inventory";
    feed.Format = norvo::etXML;
    norvo::bench::AddInventoryAttributes(feed);
  } else {
    feed.Tablename = "Custom SQL";
    feed.Format = norvo::etCSV;
    feed.CustomSQL = kCustomSQL;
  }
}

// One run of the feed; the rows it exported.
long long RunFeed(Bench& b, bool inventory, Record record) {
  norvo::TConfig config;
  norvo::TFeedConfig& feed = config.AddFeed();
  FillFeed(feed, inventory);
  const norvo::TDeliveredRows files(norvo::DeliveredRowsPath(b.ConfigPath, feed), norvo::DeliveredRowsIdentity(feed));
  const std::string recordPath = files.EntryPath("1.1=C1", "");
  fs::remove(recordPath);
  if (record == Record::Full) norvo::WriteFileAtomically(recordPath, b.FullRecord[feed.Tablename], 0600, false);
  norvo::TNorvoConnection session;
  session.SetConnectionString("Provider=SQLite;Data Source=" + b.Db + ";");
  session.Open();
  std::unique_ptr<norvo::TFeedProcessor> processor;
  if (inventory) processor = std::make_unique<norvo::TInventoryFeedProcessor>(&feed);
  else processor = std::make_unique<norvo::TCustomFeedProcessor>(&feed);
  processor->SetConnection(&session);
  if (record != Record::None) processor->SetConfigPath(b.ConfigPath);
  std::string lastStatus;
  processor->SetOnStatus([&](const std::string& m, double) { lastStatus = m; });
  processor->Execute();
  if (!processor->Completed()) Fail("the feed run failed: " + lastStatus);
  std::error_code ec;
  if (record != Record::None) b.RecordBytes[feed.Tablename] = static_cast<long long>(fs::file_size(recordPath, ec));
  for (const auto& e : fs::directory_iterator(norvo::AppDir + "Batch")) fs::remove(e.path());
  return b.Rows;
}

// A record of n row versions none of the feed's rows has, for the feed's identity and last-run.
std::string OtherVersions(Bench& b, bool inventory, long long n) {
  norvo::TConfig config;
  norvo::TFeedConfig& feed = config.AddFeed();
  FillFeed(feed, inventory);
  norvo::TDeliveredRows record(norvo::DeliveredRowsPath(b.ConfigPath, feed), norvo::DeliveredRowsIdentity(feed));
  record.Load(kLastRun);
  const std::string path = record.EntryPath("1.1=C1", "");
  record.BeginEntry("1.1=C1");
  for (long long i = 0; i < n; ++i) record.Take("other row " + std::to_string(i));
  record.CommitEntry(kLastRun, kLastRun);
  std::string bytes = norvo::ReadWholeFile(path);
  fs::remove(path);
  return bytes;
}

// What the process wrote so far, in bytes (write calls, whatever the file system).
long long BytesWritten() {
  std::FILE* io = std::fopen("/proc/self/io", "r");
  if (!io) return -1;
  char line[128];
  long long written = -1;
  while (std::fgets(line, sizeof line, io)) {
    if (std::sscanf(line, "wchar: %lld", &written) == 1) break;
  }
  std::fclose(io);
  return written;
}

// Removes the record files of the folder.
void RemoveRecords(const std::string& AFolder) {
  for (const auto& f : fs::directory_iterator(AFolder))
    if (f.path().filename().string().find(".delivered-") != std::string::npos) fs::remove(f.path());
}

// The bytes written for the record of one run of a feed of AEntries store entries of ARows rows.
long long RecordBytesForEntries(Bench& b, int AEntries, int ARows) {
  norvo::TConfig config;
  norvo::TFeedConfig& feed = config.AddFeed();
  FillFeed(feed, false);
  norvo::TDeliveredRows record(norvo::DeliveredRowsPath(b.ConfigPath, feed), norvo::DeliveredRowsIdentity(feed));
  record.Load(kLastRun);
  const long long before = BytesWritten();
  for (int e = 0; e < AEntries; ++e) {
    record.BeginEntry("1." + std::to_string(e + 1) + "=C" + std::to_string(e + 1));
    for (int r = 0; r < ARows; ++r) record.Take("row " + std::to_string(e) + " " + std::to_string(r));
    record.CommitEntry(kLastRun, kLastRun + 1.0 / 86400);
  }
  const long long written = BytesWritten() - before;
  RemoveRecords(b.Temp + "/app");
  return written;
}

// What one run of the feed of two endpoints cost, as its own process measured it.
struct RunCost {
  long PeakKiB = -1;
  long long RecordBytes = 0, BatchBytes = 0;
  double Seconds = 0;
  int Completed = 0;
};

// The bytes of the files of the folder whose names hold AInfix.
long long FolderBytes(const std::string& AFolder, const std::string& AInfix) {
  long long bytes = 0;
  std::error_code ec;
  for (fs::directory_iterator it(AFolder, ec), end; !ec && it != end; it.increment(ec)) {
    if (it->is_regular_file() && it->path().filename().string().find(AInfix) != std::string::npos)
      bytes += static_cast<long long>(it->file_size());
  }
  return bytes;
}

// One run of the feed from ALastRun in a child process, so that the peak is that run's alone.
RunCost RunInChild(Bench& b, norvo::TFeedConfig& feed, norvo::TDateTime ALastRun) {
  int pipeFds[2];
  if (::pipe(pipeFds) != 0) Fail("cannot make a pipe");
  const pid_t child = fork();
  if (child == 0) {
    ::close(pipeFds[0]);
    RunCost cost;
    for (const auto& e : fs::directory_iterator(norvo::AppDir + "Batch")) fs::remove(e.path());
    feed.LastRun = ALastRun;
    norvo::TNorvoConnection session;
    session.SetConnectionString("Provider=SQLite;Data Source=" + b.Db + ";");
    session.Open();
    ResetPeakRSS();
    const auto start = Clock::now();
    {
      norvo::TCustomFeedProcessor processor(&feed);
      processor.SetConnection(&session);
      processor.SetConfigPath(b.ConfigPath);
      processor.Execute();
      cost.Completed = processor.Completed() ? 1 : 0;
    }
    cost.Seconds = std::chrono::duration<double>(Clock::now() - start).count();
    cost.PeakKiB = StatusKiB("VmHWM:");
    cost.RecordBytes = FolderBytes(norvo::AppDir, ".delivered-");
    cost.BatchBytes = FolderBytes(norvo::AppDir + "Batch", ".");
    if (::write(pipeFds[1], &cost, sizeof cost) != static_cast<ssize_t>(sizeof cost)) std::_Exit(1);
    std::_Exit(0);
  }
  ::close(pipeFds[1]);
  RunCost cost;
  const bool read = ::read(pipeFds[0], &cost, sizeof cost) == static_cast<ssize_t>(sizeof cost);
  ::close(pipeFds[0]);
  int status = 0;
  if (child < 0 || waitpid(child, &status, 0) != child || !read || !cost.Completed) Fail("a run of the feed failed");
  return cost;
}

// The feed of 3 store entries and 2 endpoints: a first run, and a second from the same last-run.
void TwoEndpoints(Bench& b, int rounds) {
  norvo::testing::FtpTestServer ftp;
  norvo::testing::HttpTestServer http;
  norvo::TConfig config;
  norvo::TFeedConfig& feed = config.AddFeed();
  FillFeed(feed, false);
  feed.ClientIDs.SetDelimitedText("1.1=C1;1.2=C2;1.3=C3");
  feed.FTPHost = ftp.hostAndPort();
  feed.FTPUsername = ftp.user();
  feed.FTPPassword = ftp.password();
  feed.RESTEndpoint = http.url("/in");
  std::printf("a Custom SQL feed of 3 store entries of %lld rows each to an FTP server and an HTTP endpoint, "
              "%d rounds\n",
              b.Rows, rounds);
  std::fflush(stdout);
  std::vector<RunCost> firsts, seconds;
  for (int round = 0; round < rounds; ++round) {
    RemoveRecords(norvo::AppDir);
    for (const std::string& name : ftp.List()) fs::remove(ftp.home() + name);
    firsts.push_back(RunInChild(b, feed, kLastRun));
    for (const std::string& name : ftp.List()) fs::remove(ftp.home() + name);
    seconds.push_back(RunInChild(b, feed, kLastRun));
  }
  auto median = [](const std::vector<RunCost>& ARuns, auto AField) {
    std::vector<double> values;
    for (const RunCost& r : ARuns) values.push_back(static_cast<double>(AField(r)));
    return Median(values);
  };
  for (const auto& [name, runs] : {std::make_pair("first run", firsts), std::make_pair("second run", seconds)}) {
    std::printf("  %-11s peak resident %8.0f KiB, records %10.0f bytes, batch files %11.0f bytes, %6.2f s (rounds:",
                name, median(runs, [](const RunCost& r) { return r.PeakKiB; }),
                median(runs, [](const RunCost& r) { return r.RecordBytes; }),
                median(runs, [](const RunCost& r) { return r.BatchBytes; }),
                median(runs, [](const RunCost& r) { return r.Seconds; }));
    for (const RunCost& r : runs) std::printf(" %ld KiB %.2f s", r.PeakKiB, r.Seconds);
    std::printf(")\n");
  }
}

struct Contender {
  std::string Name;
  bool Inventory;
  Record Kind;
  std::vector<double> Rates, CpuRates;
};

}  // namespace

int main(int argc, char** argv) {
  long long items = 1000000;
  int rounds = 5;
  std::string tmp = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
  std::string only;
  Bench b;
  const char* usage =
      "usage: %s [--items N] [--db FILE] [--rounds N] [--tmp FOLDER] [--only NAME]\n"
      "       %s --endpoints [--items N] [--db FILE] [--rounds N] [--tmp FOLDER]\n";
  const bool endpoints = argc > 1 && std::string(argv[1]) == "--endpoints";
  if (endpoints) {
    items = 250000;
    rounds = 3;
  }
  const int first = endpoints ? 2 : 1;
  if ((argc - first) % 2 != 0) {
    std::fprintf(stderr, usage, argv[0], argv[0]);
    return 2;
  }
  for (int i = first; i + 1 < argc; i += 2) {
    const std::string arg = argv[i];
    if (arg == "--items") items = std::atoll(argv[i + 1]);
    else if (arg == "--db") b.Db = argv[i + 1];
    else if (arg == "--rounds") rounds = std::max(1, std::atoi(argv[i + 1]));
    else if (arg == "--tmp") tmp = argv[i + 1];
    else if (arg == "--only") only = argv[i + 1];
    else {
      std::fprintf(stderr, usage, argv[0], argv[0]);
      return 2;
    }
  }
  std::string pattern = tmp + "/norvo-delivered-bench-XXXXXX";
  if (!mkdtemp(pattern.data())) Fail("cannot make a temporary folder in " + tmp);
  b.Temp = pattern;
  fs::create_directories(b.Temp + "/app/Batch");
  setenv("NORVO_REGISTRY_ROOT", (b.Temp + "/registry").c_str(), 1);
  setenv("PROGRAMDATA", (b.Temp + "/programdata").c_str(), 1);
  norvo::AppDir = b.Temp + "/app/";
  b.ConfigPath = norvo::AppDir + "NorvoConnector.xml";
  const bool generated = b.Db.empty();
  if (generated) {
    b.Db = b.Temp + "/RetailPro9.db";
    if (!norvo::bench::GenerateDemoDatabase(b.Db, items)) Fail("generating the demo database failed");
  }
  {
    norvo::TNorvoConnection connection;
    connection.SetConnectionString("Provider=SQLite;Data Source=" + b.Db + ";");
    norvo::TNorvoDataset count(&connection);
    count.SetSQL("select count(*) from invn_sbs");
    count.Open();
    b.Rows = count.Fields(0).AsLargeInt();
  }
  if (endpoints) {
    TwoEndpoints(b, rounds);
    if (generated) fs::remove(b.Db);
    fs::remove_all(b.Temp);
    return 0;
  }
  // The inventory feed reads subsidiary 1's active items; the Custom SQL feed every row.
  if (only.empty() || only.find("full record") != std::string::npos) {
    b.FullRecord["Inventory"] = OtherVersions(b, true, b.Rows / 2);
    b.FullRecord["Custom SQL"] = OtherVersions(b, false, b.Rows);
  }

  std::vector<Contender> contenders = {
      {"inventory feed, no record", true, Record::None, {}, {}},
      {"inventory feed, record", true, Record::Fresh, {}, {}},
      {"inventory feed, full record", true, Record::Full, {}, {}},
      {"Custom SQL CSV, no record", false, Record::None, {}, {}},
      {"Custom SQL CSV, record", false, Record::Fresh, {}, {}},
      {"Custom SQL CSV, full record", false, Record::Full, {}, {}},
  };
  if (!only.empty()) {
    std::vector<Contender> chosen;
    for (const Contender& c : contenders)
      if (c.Name == only) chosen.push_back(c);
    if (chosen.empty()) Fail("no contender is named \"" + only + "\"");
    contenders = chosen;
    rounds = 1;
  }
  std::printf("%lld rows in invn_sbs, %d interleaved rounds\n", b.Rows, rounds);
  std::fflush(stdout);
  long peak = -1;
  for (int round = 0; round < rounds; ++round) {
    for (std::size_t k = 0; k < contenders.size(); ++k) {
      Contender& c = contenders[(k + static_cast<std::size_t>(round)) % contenders.size()];
      if (!only.empty()) ResetPeakRSS();
      const double cpu = CpuSeconds();
      const auto start = Clock::now();
      RunFeed(b, c.Inventory, c.Kind);
      const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
      c.Rates.push_back(static_cast<double>(b.Rows) / seconds);
      c.CpuRates.push_back(static_cast<double>(b.Rows) / (CpuSeconds() - cpu));
      if (!only.empty()) peak = StatusKiB("VmHWM:");
    }
  }
  std::map<std::string, double> base, cpuBase;
  for (const Contender& c : contenders) {
    if (c.Kind == Record::None) {
      base[c.Inventory ? "i" : "c"] = Median(c.Rates);
      cpuBase[c.Inventory ? "i" : "c"] = Median(c.CpuRates);
    }
  }
  std::printf("(rows per second count every row of invn_sbs, the same for every contender)\n");
  for (const Contender& c : contenders) {
    std::printf("  %-30s %10.0f rows/s (rounds:", c.Name.c_str(), Median(c.Rates));
    for (double r : c.Rates) std::printf(" %.0f", r);
    std::printf("), %.0f rows per CPU second", Median(c.CpuRates));
    if (c.Kind != Record::None) {
      const char* key = c.Inventory ? "i" : "c";
      std::printf("; %.3f x without the record (CPU time %.3f x), record %.1f MB", Median(c.Rates) / base[key],
                  Median(c.CpuRates) / cpuBase[key],
                  static_cast<double>(b.RecordBytes[c.Inventory ? "Inventory" : "Custom SQL"]) / 1e6);
    }
    std::printf("\n");
  }
  if (!only.empty()) std::printf("peak resident size of the run: %ld KiB\n", peak);
  std::printf("record of one run of 32 store entries x 20,000 rows: %.1f MB written\n",
              static_cast<double>(RecordBytesForEntries(b, 32, 20000)) / 1e6);
  if (generated) fs::remove(b.Db);
  fs::remove_all(b.Temp);
  return 0;
}
