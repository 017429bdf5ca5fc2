// How fast the feeds turn a large demo database into batch files, next to the sqlite3 shell and
// to a minimal C loop on the same statement and the same database file.
//
//   export_speed_bench [--items N] [--db FILE] [--rounds N] [--sqlite3 PROGRAM] [--tmp FOLDER]
//
// Every contender writes its output into a temporary folder under --tmp (default /dev/shm, which
// is memory, so that the disk's write-back of one contender's output does not slow the next; /tmp
// when there is no /dev/shm). Without --db a demo database of N inventory items (default 1000000)
// is generated there first. Two statements are measured:
//  - "simple": a plain statement over the inventory table (identifiers, texts, decimals, a date);
//  - "inventory feed": the statement the inventory feed builds (joins, to_date filter).
// For each, in interleaved rounds (the order rotates every round), the contenders are:
//  - the Custom SQL feed writing CSV (TCustomFeedProcessor, the batch file in a temporary folder);
//  - `sqlite3 -csv` on the same statement (in SQLite's dialect, with the Oracle functions loaded
//    from libnorvooracle.so), its output in a file in the same folder;
//  - a minimal C loop: sqlite3_step and every column's sqlite3_column_text written to a file;
//  - the Custom SQL feed writing XML, and on the inventory statement the inventory feed itself
//    (its business object's XML through ExportResults).
// It prints each contender's rows per second (median of the rounds, and every round) and rows per
// second of CPU time (the process's own, or the sqlite3 child's: steadier than the wall clock on a
// busy machine), the ratios of the feeds to `sqlite3 -csv` and to the minimal loop by either
// measure, and the peak resident memory of the feeds' runs (the process's high-water mark is reset
// before each).

#include <fcntl.h>
#include <spawn.h>
#include <sqlite3.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "connector/config_model.h"
#include "feeds/custom_feed_processor.h"
#include "feeds/inventory_feed_processor.h"
#include "foundation/date_time.h"
#include "foundation/paths_and_flags.h"
#include "bench_feed.h"
#include "bench_support.h"
#include "retailpro/demo_database.h"
#include "retailpro/inventory_rest_bo.h"
#include "retailpro/norvo_connection.h"
#include "retailpro/oracle_sql_functions.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

const char* const kSimpleSQL =
    "select item_sid, sbs_no, alu, description1, description2, cost, fst_price, qty_per_case, item_no, "
    "modified_date from invn_sbs";

using norvo::bench::kInventoryAttributes;
using norvo::bench::kLastRun;
using norvo::bench::ResetPeakRSS;
using norvo::bench::StatusKiB;

[[noreturn]] void Fail(const std::string& message) {
  std::fprintf(stderr, "export_speed_bench: %s\n", message.c_str());
  std::exit(1);
}

struct Folders {
  std::string Temp;     // the database (when generated) and the contenders' output
  std::string Db;
  std::string Library;  // libnorvooracle.so
  std::string Sqlite3 = "sqlite3";
};

long long FolderBytesAndClear(const std::string& folder) {
  long long bytes = 0;
  for (const auto& e : std::filesystem::directory_iterator(folder)) {
    bytes += static_cast<long long>(e.file_size());
    std::filesystem::remove(e.path());
  }
  return bytes;
}

long long Rows(const Folders& f, const std::string& sql) {
  norvo::TNorvoConnection connection;
  connection.SetConnectionString("Provider=SQLite;Data Source=" + f.Db + ";");
  norvo::TNorvoDataset count(&connection);
  count.SetSQL("select count(*) from ( " + sql + " )");
  count.Open();
  return count.Fields(0).AsLargeInt();
}

// ---- the feeds ----

struct FeedRun {
  long long Bytes = 0;
  long PeakKiB = 0;
  double ChildCpuSeconds = -1;  // the CPU time of a child process that did the work
};

double ProcessCpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

template <class TProcessor>
FeedRun RunFeed(const Folders& f, norvo::TFeedConfig& feed) {
  FeedRun r;
  norvo::TNorvoConnection session;
  session.SetConnectionString("Provider=SQLite;Data Source=" + f.Db + ";");
  session.Open();
  TProcessor processor(&feed);
  processor.SetConnection(&session);
  std::string lastStatus;
  processor.SetOnStatus([&](const std::string& m, double) { lastStatus = m; });
  processor.Execute();
  if (!processor.Completed()) Fail("the feed run failed: " + lastStatus);
  r.PeakKiB = StatusKiB("VmHWM:");
  r.Bytes = FolderBytesAndClear(norvo::AppDir + "Batch");
  return r;
}

FeedRun CustomFeed(const Folders& f, const std::string& sql, norvo::TExportFormatType format) {
  norvo::TConfig config;
  norvo::TFeedConfig& feed = config.AddFeed();
  feed.Enabled = true;
  feed.Tablename = "Custom SQL";
  feed.Description = "Bench";
  feed.CustomSQL = sql;
  feed.CustomPluralTag = "Items";
  feed.CustomSingularTag = "Item";
  feed.Format = format;
  feed.ClientIDs.Add("1.1=C1");
  return RunFeed<norvo::TCustomFeedProcessor>(f, feed);
}

FeedRun InventoryFeed(const Folders& f) {
  norvo::TConfig config;
  norvo::TFeedConfig& feed = config.AddFeed();
  feed.Enabled = true;
  feed.Tablename = "Inventory";
  feed.Description = "Bench";
  feed.Format = norvo::etXML;
  feed.LastRun = kLastRun;
  norvo::bench::AddInventoryAttributes(feed);
  feed.ClientIDs.Add("1.1=C1");
  return RunFeed<norvo::TInventoryFeedProcessor>(f, feed);
}

// The statement the inventory feed builds for subsidiary 1 and the bench's last-run time.
std::string InventoryFeedSQL() {
  norvo::TInventoryRESTBO bo(7);
  bo.SetFilterList(norvo::TInventoryFeedProcessor::FilterText(1, kLastRun));
  bo.SetAttributeList(kInventoryAttributes);
  bo.SetSortList("");
  std::vector<std::string> used;
  return bo.ConstructReadSQL(used);
}

// ---- sqlite3 -csv ----

FeedRun Sqlite3Csv(const Folders& f, const std::string& sql) {
  const std::string sqlFile = f.Temp + "/statement.sql";
  std::ofstream(sqlFile, std::ios::trunc) << norvo::RewriteOracleSql(sql) << ";\n";
  const std::string out = f.Temp + "/out/sqlite3.csv";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, sqlFile.c_str(), O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  const std::string load = ".load " + f.Library;
  std::vector<char*> argv = {const_cast<char*>(f.Sqlite3.c_str()), const_cast<char*>("-csv"),
                             const_cast<char*>("-cmd"), const_cast<char*>(load.c_str()),
                             const_cast<char*>(f.Db.c_str()), nullptr};
  pid_t pid = 0;
  if (posix_spawnp(&pid, f.Sqlite3.c_str(), &actions, nullptr, argv.data(), environ) != 0)
    Fail("cannot start " + f.Sqlite3);
  posix_spawn_file_actions_destroy(&actions);
  int status = 0;
  rusage usage{};
  if (wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
    Fail(f.Sqlite3 + " failed on the statement in " + sqlFile);
  FeedRun r;
  r.Bytes = FolderBytesAndClear(f.Temp + "/out");
  r.ChildCpuSeconds = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                      static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
  return r;
}

// ---- the minimal C loop ----

long long MinimalLoop(const Folders& f, const std::string& sql) {
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(f.Db.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) Fail("cannot open " + f.Db);
  norvo::RegisterOracleFunctions(db);
  const std::string text = norvo::RewriteOracleSql(sql);
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v2(db, text.c_str(), -1, &stmt, nullptr) != SQLITE_OK) Fail(sqlite3_errmsg(db));
  const std::string out = f.Temp + "/out/loop.csv";
  FILE* file = std::fopen(out.c_str(), "wb");
  if (!file) Fail("cannot write " + out);
  static char buffer[1 << 20];
  std::setvbuf(file, buffer, _IOFBF, sizeof buffer);
  const int columns = sqlite3_column_count(stmt);
  while (sqlite3_step(stmt) == SQLITE_ROW) {
    for (int i = 0; i < columns; ++i) {
      if (i > 0) std::fputc(',', file);
      const unsigned char* value = sqlite3_column_text(stmt, i);
      std::fwrite(value, 1, static_cast<std::size_t>(sqlite3_column_bytes(stmt, i)), file);
    }
    std::fputs("\r\n", file);
  }
  sqlite3_finalize(stmt);
  sqlite3_close(db);
  std::fclose(file);
  return FolderBytesAndClear(f.Temp + "/out");
}

// ---- the rounds ----

struct Contender {
  Contender(std::string AName, std::function<FeedRun()> ARun) : Name(std::move(AName)), Run(std::move(ARun)) {}
  std::string Name;
  std::function<FeedRun()> Run;
  std::vector<double> Rates;     // rows per second, one per round
  std::vector<double> CpuRates;  // rows per second of CPU time, one per round
  long PeakKiB = 0;
  long long Bytes = 0;
};

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const std::size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

void Measure(const std::string& title, long long rows, std::vector<Contender>& contenders, int rounds) {
  std::printf("\n%s: %lld rows, %d interleaved rounds\n", title.c_str(), rows, rounds);
  std::fflush(stdout);
  for (int round = 0; round < rounds; ++round) {
    for (std::size_t k = 0; k < contenders.size(); ++k) {
      Contender& c = contenders[(k + static_cast<std::size_t>(round)) % contenders.size()];
      ResetPeakRSS();
      const double cpuStart = ProcessCpuSeconds();
      const auto start = Clock::now();
      const FeedRun r = c.Run();
      const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
      const double cpu = r.ChildCpuSeconds >= 0 ? r.ChildCpuSeconds : ProcessCpuSeconds() - cpuStart;
      c.Rates.push_back(static_cast<double>(rows) / seconds);
      c.CpuRates.push_back(static_cast<double>(rows) / cpu);
      c.PeakKiB = std::max(c.PeakKiB, r.PeakKiB);
      c.Bytes = r.Bytes;
    }
  }
  for (const Contender& c : contenders) {
    std::printf("  %-26s %10.0f rows/s  (rounds:", c.Name.c_str(), Median(c.Rates));
    for (double r : c.Rates) std::printf(" %.0f", r);
    std::printf("), %.0f rows per CPU second, %.1f MB", Median(c.CpuRates), static_cast<double>(c.Bytes) / 1e6);
    if (c.PeakKiB > 0) std::printf(", peak resident %.1f MiB", static_cast<double>(c.PeakKiB) / 1024.0);
    std::printf("\n");
  }
  std::map<std::string, double> median, cpuMedian;
  for (const Contender& c : contenders) {
    median[c.Name] = Median(c.Rates);
    cpuMedian[c.Name] = Median(c.CpuRates);
  }
  for (const Contender& c : contenders) {
    if (c.Name == "sqlite3 -csv" || c.Name == "minimal C loop") continue;
    std::printf("  %-26s %.2f x sqlite3 -csv, %.2f x minimal C loop (CPU time: %.2f x and %.2f x)\n", c.Name.c_str(),
                median[c.Name] / median["sqlite3 -csv"], median[c.Name] / median["minimal C loop"],
                cpuMedian[c.Name] / cpuMedian["sqlite3 -csv"], cpuMedian[c.Name] / cpuMedian["minimal C loop"]);
  }
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  long long items = 1000000;
  int rounds = 5;
  std::string tmp = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
  Folders f;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string arg = argv[i];
    if (arg == "--items") items = std::atoll(argv[i + 1]);
    else if (arg == "--db") f.Db = argv[i + 1];
    else if (arg == "--rounds") rounds = std::max(1, std::atoi(argv[i + 1]));
    else if (arg == "--sqlite3") f.Sqlite3 = argv[i + 1];
    else if (arg == "--tmp") tmp = argv[i + 1];
    else {
      std::fprintf(stderr, "usage: %s [--items N] [--db FILE] [--rounds N] [--sqlite3 PROGRAM] [--tmp FOLDER]\n", argv[0]);
      return 2;
    }
  }
  if ((argc - 1) % 2 != 0) {
    std::fprintf(stderr, "usage: %s [--items N] [--db FILE] [--rounds N] [--sqlite3 PROGRAM] [--tmp FOLDER]\n", argv[0]);
    return 2;
  }

  std::string pattern = tmp + "/norvo-export-bench-XXXXXX";
  if (!mkdtemp(pattern.data())) Fail("cannot make a temporary folder in " + tmp);
  f.Temp = pattern;
  std::filesystem::create_directories(f.Temp + "/out");
  std::filesystem::create_directories(f.Temp + "/app/Batch");
  setenv("NORVO_REGISTRY_ROOT", (f.Temp + "/registry").c_str(), 1);
  setenv("PROGRAMDATA", (f.Temp + "/programdata").c_str(), 1);
  f.Library = std::filesystem::weakly_canonical(std::filesystem::path(norvo::ExecutableDir()) / ".." / "lib" /
                                                 "libnorvooracle.so")
                  .string();
  if (!std::filesystem::exists(f.Library)) Fail("no " + f.Library + " (build the project first)");
  norvo::AppDir = f.Temp + "/app/";

  const bool generated = f.Db.empty();
  if (generated) {
    f.Db = f.Temp + "/RetailPro9.db";
    if (!norvo::bench::GenerateDemoDatabase(f.Db, items)) Fail("generating the demo database failed");
  }

  {
    const std::string sql = kSimpleSQL;
    std::vector<Contender> contenders = {
        {"Custom SQL feed, CSV", [&] { return CustomFeed(f, sql, norvo::etCSV); }},
        {"sqlite3 -csv", [&] { return Sqlite3Csv(f, sql); }},
        {"minimal C loop", [&] { return FeedRun{MinimalLoop(f, sql), 0, -1}; }},
        {"Custom SQL feed, XML", [&] { return CustomFeed(f, sql, norvo::etXML); }},
    };
    Measure(std::string("simple statement [") + sql + "]", Rows(f, sql), contenders, rounds);
  }
  {
    const std::string sql = InventoryFeedSQL();
    std::vector<Contender> contenders = {
        {"Custom SQL feed, CSV", [&] { return CustomFeed(f, sql, norvo::etCSV); }},
        {"sqlite3 -csv", [&] { return Sqlite3Csv(f, sql); }},
        {"minimal C loop", [&] { return FeedRun{MinimalLoop(f, sql), 0, -1}; }},
        {"inventory feed, XML", [&] { return InventoryFeed(f); }},
    };
    Measure("inventory feed statement", Rows(f, sql), contenders, rounds);
  }

  if (generated) std::filesystem::remove(f.Db);
  std::filesystem::remove_all(f.Temp);
  return 0;
}
