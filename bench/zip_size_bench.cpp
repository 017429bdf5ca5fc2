// The size and the time of a chunked feed's zip archive, next to the same batch files deflated at
// zlib's best level (what the earlier zip library wrote) and at other zlib settings.
//
//   zip_size_bench [--items N] [--chunk N] [--rounds N] [--tmp FOLDER]
//
// Everything is written in a temporary folder under --tmp (default /dev/shm, memory). A demo
// database of N inventory items (default 1000000) is generated there, and the inventory feed
// exports it once as XML in chunks of --chunk rows (default 10000), zipped: the size of the archive
// the feed made. Then, in interleaved rounds (the order rotates every round):
//  - the zip step the feed takes (TQXSystemZip: a new archive, each batch file appended, closed):
//    its archive's size and time;
//  - each batch file deflated in memory by zlib at levels 6 to 9, memory levels 8 and 9, and the
//    filtered strategy at level 9 (raw deflate, as a zip entry holds it): the bytes and the time.
// It prints the median time of each, the bytes, and each one's size against zlib's best (level 9,
// memory level 9).

#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "bench_feed.h"
#include "bench_support.h"
#include "connector/config_model.h"
#include "feeds/inventory_feed_processor.h"
#include "foundation/date_time.h"
#include "foundation/paths_and_flags.h"
#include "foundation/zip_archive.h"
#include "retailpro/norvo_connection.h"
#include "testsupport/server_process.h"
#include "testsupport/zip_entries.h"

namespace {

namespace fs = std::filesystem;
using norvo::bench::kLastRun;
using norvo::bench::Median;
using norvo::bench::SecondsOf;


[[noreturn]] void Fail(const std::string& message) {
  std::fprintf(stderr, "zip_size_bench: %s\n", message.c_str());
  std::exit(1);
}

// Runs the inventory feed over the database, chunked and zipped; the archive it made.
std::string ExportZipped(const std::string& ADb, int AChunk) {
  norvo::TConfig config;
  norvo::TFeedConfig& feed = config.AddFeed();
  feed.Enabled = true;
  feed.Tablename = "Inventory";
  feed.Description = "Bench";
  feed.Format = norvo::etXML;
  feed.FileNameSpec = "[CLIENTID]";
  feed.ChunkExport = true;
  feed.ChunkSize = AChunk;
  feed.ZipFileBeforeTransmit = true;
  feed.LastRun = kLastRun;
  norvo::bench::AddInventoryAttributes(feed);
  feed.ClientIDs.Add("1.1=C1");
  norvo::TNorvoConnection session;
  session.SetConnectionString("Provider=SQLite;Data Source=" + ADb + ";");
  session.Open();
  norvo::TInventoryFeedProcessor processor(&feed);
  processor.SetConnection(&session);
  std::string lastStatus;
  processor.SetOnStatus([&](const std::string& m, double) { lastStatus = m; });
  processor.Execute();
  if (!processor.Completed()) Fail("the feed run failed: " + lastStatus);
  return norvo::AppDir + "Batch/C1.zip";
}

struct Contender {
  Contender(std::string AName, std::function<long long()> ARun) : Name(std::move(AName)), Run(std::move(ARun)) {}
  std::string Name;
  std::function<long long()> Run;  // the bytes it wrote
  std::vector<double> Seconds;
  long long Bytes = 0;
};

}  // namespace

int main(int argc, char** argv) {
  long long items = 1000000;
  int chunk = 10000;
  int rounds = 3;
  std::string tmp = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
  const auto usage = [&] {
    std::fprintf(stderr, "usage: %s [--items N] [--chunk N] [--rounds N] [--tmp FOLDER]\n", argv[0]);
    std::exit(2);
  };
  if ((argc - 1) % 2 != 0) usage();
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string arg = argv[i];
    if (arg == "--items") items = std::atoll(argv[i + 1]);
    else if (arg == "--chunk") chunk = std::max(1, std::atoi(argv[i + 1]));
    else if (arg == "--rounds") rounds = std::max(1, std::atoi(argv[i + 1]));
    else if (arg == "--tmp") tmp = argv[i + 1];
    else usage();
  }
  const std::string temp = norvo::bench::MakeTemporaryFolder(tmp, "norvo-zip-bench");
  if (temp.empty()) Fail("cannot make a temporary folder in " + tmp);
  fs::create_directories(temp + "/app/Batch");
  setenv("NORVO_REGISTRY_ROOT", (temp + "/registry").c_str(), 1);
  setenv("PROGRAMDATA", (temp + "/programdata").c_str(), 1);
  norvo::AppDir = temp + "/app/";
  const std::string db = temp + "/RetailPro9.db";
  if (!norvo::bench::GenerateDemoDatabase(db, items)) Fail("generating the demo database failed");

  std::string archive;
  const double exportSeconds = SecondsOf([&] { archive = ExportZipped(db, chunk); });
  fs::remove(db);
  std::vector<std::string> files;
  std::vector<std::string> contents;
  long long plainBytes = 0;
  for (const auto& [name, size] : norvo::testing::ZipCompressedSizes(archive)) {
    files.push_back(norvo::AppDir + "Batch/" + name);
    contents.push_back(norvo::testing::ReadWholeFile(files.back()));
    plainBytes += static_cast<long long>(contents.back().size());
  }
  std::printf("inventory feed, XML in chunks of %d rows, zipped: %zu batch files of %.1f MB, archive of %lld bytes "
              "(export and zip %.1f s)\n",
              chunk, files.size(), static_cast<double>(plainBytes) / 1e6,
              static_cast<long long>(fs::file_size(archive)), exportSeconds);

  std::vector<Contender> contenders;
  contenders.emplace_back("zip step (TQXSystemZip)", [&] {
                          const std::string path = temp + "/again.zip";
                          norvo::TQXSystemZip zip(path, nullptr);
                          if (!zip.NewZip(path)) Fail("cannot create " + path);
                          for (const std::string& file : files) zip.AppendFile(file);
                          zip.CloseZip();
                          const auto bytes = static_cast<long long>(fs::file_size(path));
                          fs::remove(path);
                          return bytes;
                        });
  struct Setting {
    int Level, MemLevel, Strategy;
    const char* Name;
  };
  const Setting settings[] = {
      {9, 9, Z_DEFAULT_STRATEGY, "zlib level 9, memory level 9 (best)"},
      {9, 8, Z_DEFAULT_STRATEGY, "zlib level 9, memory level 8"},
      {8, 9, Z_DEFAULT_STRATEGY, "zlib level 8, memory level 9"},
      {8, 8, Z_DEFAULT_STRATEGY, "zlib level 8, memory level 8"},
      {7, 9, Z_DEFAULT_STRATEGY, "zlib level 7, memory level 9"},
      {7, 8, Z_DEFAULT_STRATEGY, "zlib level 7, memory level 8"},
      {6, 8, Z_DEFAULT_STRATEGY, "zlib level 6, memory level 8 (default)"},
      {9, 9, Z_FILTERED, "zlib level 9, memory level 9, filtered"},
  };
  for (const Setting& s : settings) {
    contenders.emplace_back(s.Name, [&contents, s] {
                            long long bytes = 0;
                            for (const std::string& c : contents)
                              bytes += norvo::testing::DeflatedSize(c, s.Level, s.MemLevel, s.Strategy);
                            return bytes;
                          });
  }
  for (int round = 0; round < rounds; ++round) {
    for (std::size_t k = 0; k < contenders.size(); ++k) {
      Contender& c = contenders[(k + static_cast<std::size_t>(round)) % contenders.size()];
      c.Seconds.push_back(SecondsOf([&] { c.Bytes = c.Run(); }));
    }
  }
  const double best = static_cast<double>(contenders[1].Bytes);
  std::printf("\n%-40s %14s %9s %9s %9s\n", "", "bytes", "x best", "seconds", "MB/s");
  for (const Contender& c : contenders) {
    const double seconds = Median(c.Seconds);
    std::printf("%-40s %14lld %9.3f %9.2f %9.1f\n", c.Name.c_str(), c.Bytes, static_cast<double>(c.Bytes) / best,
                seconds, static_cast<double>(plainBytes) / 1e6 / seconds);
  }
  std::printf("(the zip step's bytes hold the archive's headers and directory as well: %zu entries)\n", files.size());
  fs::remove_all(temp);
  return 0;
}
