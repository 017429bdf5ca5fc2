// Builds the demo database at benchmark size and reads it back through the SQLite driver.
//
//   demo_database_bench [--items N] [--keep FILE]
//
// Reports the seconds the generator takes for N inventory items (default 1000000) with the
// customers and invoices derived from it, the file size, and the rows per second of a forward read
// of every invn_sbs column through TNorvoDataset (each value taken as text), and of the feeds'
// modified-date filter (to_date on every row).

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "retailpro/demo_database.h"
#include "retailpro/norvo_connection.h"

int main(int argc, char** argv) {
  long long items = 1000000;
  std::string keep;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--items") == 0 && i + 1 < argc) {
      items = std::atoll(argv[++i]);
    } else if (std::strcmp(argv[i], "--keep") == 0 && i + 1 < argc) {
      keep = argv[++i];
    } else {
      std::fprintf(stderr, "usage: demo_database_bench [--items N] [--keep FILE]\n");
      return 2;
    }
  }
  const std::string path =
      keep.empty() ? (std::filesystem::temp_directory_path() / ("norvo-bench-" + std::to_string(getpid()) + ".db")).string()
                   : keep;
  using Clock = std::chrono::steady_clock;
  try {
    norvo::TDemoDatabaseOptions o;
    o.Items = items;
    auto t0 = Clock::now();
    const auto counts = norvo::CreateDemoDatabase(path, o);
    const double gen = std::chrono::duration<double>(Clock::now() - t0).count();
    long long rows = 0;
    for (const auto& [table, n] : counts) rows += n;
    std::printf("generate: %lld items, %lld rows in all, %.1f s, %.0f MB\n", items, rows, gen,
                static_cast<double>(std::filesystem::file_size(path)) / 1e6);

    norvo::TNorvoConnection c;
    c.SetConnectionString("Provider=SQLite;Data Source=" + path + ";");
    c.SetCommandTimeout(0);
    c.Open();
    norvo::TNorvoDataset q(&c);
    q.SetSQL("select * from invn_sbs");
    t0 = Clock::now();
    q.Open();
    long long read = 0;
    size_t bytes = 0;
    for (; !q.Eof(); q.Next(), ++read)
      for (int i = 0; i < q.FieldCount(); ++i) bytes += q.Fields(i).AsString().size();
    const double rd = std::chrono::duration<double>(Clock::now() - t0).count();
    std::printf("read invn_sbs: %lld rows x %d columns, %.1f s, %.0f rows/s (%zu bytes of text)\n", read,
                q.FieldCount(), rd, read / rd, bytes);

    // the modified-date filter of the feeds: to_date on every row
    q.Close();
    q.SetSQL("select count(*) from invn_sbs isbs where isbs.modified_date > to_date('01-31-2024 08:00:00', "
             "'mm/dd/yyyy HH24:MI:SS')");
    t0 = Clock::now();
    q.Open();
    const double filter = std::chrono::duration<double>(Clock::now() - t0).count();
    std::printf("to_date filter over invn_sbs: %lld rows pass, %.2f s, %.0f rows/s\n",
                static_cast<long long>(q.Fields(0).AsLargeInt()), filter, read / filter);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "demo_database_bench: %s\n", e.what());
    return 1;
  }
  if (keep.empty()) std::filesystem::remove(path);
  return 0;
}
