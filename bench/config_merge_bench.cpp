// What a save of the shared configuration file costs as the configuration grows, when another
// writer changed every feed since this one loaded it (the save pairs each loaded feed with the
// file's and merges them, holding the file's lock):
//  - the configurator's save: another window changed the interval of every feed; this window
//    changed the log level,
//  - the service's end-of-tick save: a window changed the interval of every feed during the
//    tick; the tick moved the last-run of every feed.
//
//   config_merge_bench [--feeds 250,500,1000,2000,4000] [--rounds N] [--tmp FOLDER]
//
// Everything is written in a temporary folder under --tmp (default /dev/shm, memory). It prints,
// for each number of feeds, the median time of each save over the rounds, and how it grows from the
// previous number of feeds (about 2 for a cost that grows with the number of feeds when the number
// doubles, about 4 for one that grows with its square).

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "bench_support.h"
#include "connector/config_model.h"
#include "connector/config_save.h"
#include "foundation/date_time.h"

namespace {

namespace fs = std::filesystem;
using norvo::bench::GrowthText;
using norvo::bench::Median;
using norvo::bench::SecondsOf;

[[noreturn]] void Fail(const std::string& message) {
  std::fprintf(stderr, "config_merge_bench: %s\n", message.c_str());
  std::exit(1);
}

// A configuration of AFeeds inventory feeds that look alike: the same dataset, attributes,
// schedule and store; only the description tells them apart (and twins share even that).
void WriteConfiguration(const std::string& APath, int AFeeds) {
  norvo::TConfig config;
  config.LogLevel = 0;
  for (int i = 0; i < AFeeds; ++i) {
    norvo::TFeedConfig& feed = config.AddFeed();
    feed.Enabled = true;
    feed.Tablename = "Inventory";
    feed.Description = "Stock " + std::to_string(i / 2);
    feed.Filter = norvo::ftByModifiedDatetime;
    feed.Attributes.Add("Item Sid", "", 1);
    feed.Attributes.Add("ALU", "", 2);
    feed.ClientIDs.Add("1.1=C1");
    feed.ScanInterval = 60;
    feed.LastRun = norvo::EncodeDateTime(2024, 1, 2, 3, 4, 5, 0);
  }
  config.SaveToFile(APath);
}

std::unique_ptr<norvo::TConfig> Load(const std::string& APath) {
  auto config = std::make_unique<norvo::TConfig>();
  config->LoadFromFile(APath);
  return config;
}

// Another writer changes the interval of every feed of the file.
void OtherWriterChangesEveryFeed(const std::string& APath) {
  auto other = Load(APath);
  for (int i = 0; i < other->Feeds.Count(); ++i) other->Feeds[i].ScanInterval = 61 + i % 7;
  other->SaveToFile(APath);
}

// The time of one save of each writer, on a fresh file of AFeeds feeds.
std::pair<double, double> SaveOnce(const std::string& APath, int AFeeds) {
  WriteConfiguration(APath, AFeeds);
  auto editor = Load(APath);
  auto service = Load(APath);
  norvo::TLoadedFeeds editorLoaded, serviceLoaded;
  editorLoaded.Take(*editor);
  serviceLoaded.Take(*service);
  OtherWriterChangesEveryFeed(APath);
  editor->LogLevel = 5;
  int asked = 0;
  const double editorSeconds = SecondsOf([&] {
    norvo::SaveConfigMerged(APath, *editor, editorLoaded, norvo::TConfigWriter::Editor, 30000,
                            [&](const norvo::TMergeConflict&) {
                              ++asked;
                              return norvo::TMergeChoice::Mine;
                            });
  });
  if (asked != 0) Fail("the editor's save asked " + std::to_string(asked) + " questions");
  OtherWriterChangesEveryFeed(APath);
  const norvo::TDateTime run = norvo::EncodeDateTime(2024, 1, 3, 0, 0, 0, 0);
  for (int i = 0; i < service->Feeds.Count(); ++i) service->Feeds[i].LastRun = run;
  const double serviceSeconds = SecondsOf(
      [&] { norvo::SaveConfigMerged(APath, *service, serviceLoaded, norvo::TConfigWriter::RunState); });
  // Every feed is where it was, with every writer's changes.
  const auto saved = Load(APath);
  if (saved->Feeds.Count() != AFeeds) Fail("the file holds " + std::to_string(saved->Feeds.Count()) + " feeds");
  if (saved->LogLevel != 5) Fail("the editor's log level was lost");
  for (int i = 0; i < AFeeds; ++i) {
    const norvo::TFeedConfig& feed = saved->Feeds[i];
    if (feed.LastRun != run || feed.ScanInterval != 61 + i % 7) Fail("feed " + std::to_string(i) + " lost a change");
  }
  return {editorSeconds, serviceSeconds};
}

}  // namespace

int main(int argc, char** argv) {
  norvo::bench::TFeedCountOptions defaults;
  defaults.Rounds = 3;
  const norvo::bench::TFeedCountOptions options = norvo::bench::ReadFeedCountOptions(argc, argv, defaults);
  const std::vector<int>& counts = options.Counts;
  const int rounds = options.Rounds;
  const std::string temp = norvo::bench::MakeTemporaryFolder(options.Tmp, "norvo-merge-bench");
  if (temp.empty()) Fail("cannot make a temporary folder in " + options.Tmp);
  const std::string path = temp + "/NorvoConnector.xml";

  std::printf("saves after another writer changed every feed, %d rounds\n", rounds);
  std::printf("%8s %16s %8s %16s %8s\n", "feeds", "configurator", "growth", "service", "growth");
  double previousEditor = 0, previousService = 0;
  for (const int n : counts) {
    std::vector<double> editor, service;
    for (int r = 0; r < rounds; ++r) {
      const auto [e, s] = SaveOnce(path, n);
      editor.push_back(e);
      service.push_back(s);
    }
    const double e = Median(editor);
    const double s = Median(service);
    std::printf("%8d %14.4f s %8s %14.4f s %8s\n", n, e, GrowthText(e, previousEditor).c_str(), s,
                GrowthText(s, previousService).c_str());
    std::fflush(stdout);
    previousEditor = e;
    previousService = s;
  }
  std::error_code ec;
  fs::remove_all(temp, ec);
  return 0;
}
