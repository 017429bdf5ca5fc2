// Exports the inventory feed's read of a large demo database as XML and as CSV text through
// ExportResults, the way the feed processor does (chunks of 10000 rows written to a file), and
// reports rows per second and the memory the process holds while it streams.
//
//   inventory_export_bench [--items N] [--build-size N] [--db FILE]
//
// Without --db a demo database of N inventory items (default 1115000, of which about a million pass
// the feed filter) is generated in a temporary folder first. The peak resident size is measured per export after resetting the kernel's
// high-water mark, and the resident size is sampled at every hand-over: a flat export holds about
// one buffer of rows, however many rows the result has.

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "bench_support.h"
#include "retailpro/demo_database.h"
#include "retailpro/inventory_rest_bo.h"
#include "retailpro/norvo_connection.h"

namespace {

using Clock = std::chrono::steady_clock;

using norvo::bench::ResetPeakRSS;
using norvo::bench::StatusKiB;

struct Result {
  long long Rows = 0;
  long long Bytes = 0;
  long long HandOvers = 0;
  double Seconds = 0;
  long RSSBeforeKiB = 0;
  long PeakKiB = 0;
  long RSSFirstHandOverKiB = 0;
  long RSSMaxAtHandOverKiB = 0;
};

Result RunExport(const std::string& dbPath, norvo::TAcceptType format, int buildSize) {
  Result r;
  norvo::TNorvoConnection connection;
  connection.SetConnectionString("Provider=SQLite;Data Source=" + dbPath + ";");
  connection.Open();

  norvo::TInventoryRESTBO bo(7);
  bo.SetFormat(format);
  bo.SetBreakOnRow(true);
  bo.SetFilterList("sbsno,eq,1;active,eq,1;modified date,gt,01-01-2000 00:00:00");
  bo.SetAttributeList(
      "Item Sid,SbsNo,UPC,ALU,Description1,Description2,Cost,Dept,Vend Company,Modified Date,Active");
  bo.SetSortList("");
  std::vector<std::string> used;
  const std::string sql = bo.ConstructReadSQL(used);

  std::FILE* out = std::fopen("/dev/null", "wb");
  if (!out) {
    std::perror("/dev/null");
    std::exit(1);
  }
  ResetPeakRSS();
  r.RSSBeforeKiB = StatusKiB("VmRSS:");
  const auto start = Clock::now();

  norvo::TNorvoDataset ds(&connection);
  ds.SetCursorType(norvo::ctOpenForwardOnly);
  ds.SetCursorLocation(norvo::clUseServer);
  ds.SetSQL(sql);
  ds.Open();
  bo.ExportResults(
      ds, used,
      [&](norvo::TStringBuilder& b) {
        std::fwrite(b.ToString().data(), 1, b.Length(), out);
        r.Bytes += static_cast<long long>(b.Length());
        ++r.HandOvers;
        const long rss = StatusKiB("VmRSS:");
        if (r.HandOvers == 1) r.RSSFirstHandOverKiB = rss;
        if (rss > r.RSSMaxAtHandOverKiB) r.RSSMaxAtHandOverKiB = rss;
      },
      buildSize, true);
  ds.Close();
  r.Seconds = std::chrono::duration<double>(Clock::now() - start).count();
  r.PeakKiB = StatusKiB("VmHWM:");
  std::fclose(out);

  norvo::TNorvoDataset count(&connection);
  count.SetSQL("select count(*) from ( " + sql + " )");
  count.Open();
  r.Rows = count.Fields(0).AsLargeInt();
  return r;
}

void Print(const char* name, const Result& r) {
  std::printf("%-4s rows %lld, %lld hand-overs, %.1f MB of text in %.2f s: %.0f rows/s, %.1f MB/s\n", name, r.Rows,
              r.HandOvers, r.Bytes / 1e6, r.Seconds, r.Rows / r.Seconds, r.Bytes / 1e6 / r.Seconds);
  std::printf("     resident: %.1f MiB before, %.1f MiB at the first hand-over, %.1f MiB at most at a hand-over, "
              "peak %.1f MiB\n",
              r.RSSBeforeKiB / 1024.0, r.RSSFirstHandOverKiB / 1024.0, r.RSSMaxAtHandOverKiB / 1024.0,
              r.PeakKiB / 1024.0);
}

}  // namespace

int main(int argc, char** argv) {
  long long items = 1115000;  // about a million rows pass the feed filter
  int buildSize = 10000;
  std::string db;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string arg = argv[i];
    if (arg == "--items") items = std::atoll(argv[i + 1]);
    else if (arg == "--build-size") buildSize = std::atoi(argv[i + 1]);
    else if (arg == "--db") db = argv[i + 1];
    else {
      std::fprintf(stderr, "usage: %s [--items N] [--build-size N] [--db FILE]\n", argv[0]);
      return 2;
    }
  }

  std::string tempDir;
  if (db.empty()) {
    char pattern[] = "/tmp/norvo-bench-XXXXXX";
    if (!mkdtemp(pattern)) {
      std::perror("mkdtemp");
      return 1;
    }
    tempDir = pattern;
    db = tempDir + "/rp9.db";
    if (!norvo::bench::GenerateDemoDatabase(db, items)) {
      std::fprintf(stderr, "generating the demo database failed\n");
      return 1;
    }
  }

  std::printf("inventory feed read, build size %d, chunked\n", buildSize);
  Print("XML", RunExport(db, norvo::atXML, buildSize));
  Print("CSV", RunExport(db, norvo::atCSV, buildSize));

  if (!tempDir.empty()) {
    std::remove(db.c_str());
    rmdir(tempDir.c_str());
  }
  return 0;
}
