// What one tick of the service costs as the configuration grows: for each number of feeds, a
// configuration of that many one-store inventory feeds on a small demo database, run by the
// service's own connector logic (the tick: reload, due feeds, runs, end-of-tick save, records of
// delivered rows) in a program folder of its own
//  - an idle tick: no feed is due (each ran a minute ago; their interval is an hour),
//  - a busy tick: every feed is flagged to run at once (each reads its rows since its last run,
//    none, writes its empty batch file and its record of delivered rows; no endpoint).
//
//   tick_cost_bench [--feeds 250,500,1000,2000,4000] [--rounds N] [--tmp FOLDER]
//
// Everything is written in a temporary folder under --tmp (default /dev/shm, memory). It prints,
// for each number of feeds, the median time of an idle tick over the rounds and of a busy tick, and
// how each grows from the previous number of feeds (about 2 for a cost that grows with the number
// of feeds when the number doubles, about 4 for one that grows with its square).

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "bench_support.h"
#include "connector/config_model.h"
#include "connector/connector_common.h"
#include "feeds/feed_factory.h"
#include "foundation/date_time.h"
#include "foundation/paths_and_flags.h"
#include "foundation/registry.h"
#include "retailpro/database_settings.h"
#include "service/connector_logic.h"

namespace {

namespace fs = std::filesystem;
using norvo::bench::GrowthText;
using norvo::bench::Median;
using norvo::bench::SecondsOf;

[[noreturn]] void Fail(const std::string& message) {
  std::fprintf(stderr, "tick_cost_bench: %s\n", message.c_str());
  std::exit(1);
}

// A configuration of AFeeds one-store inventory feeds, each with a batch file name of its own.
void WriteConfiguration(const std::string& APath, int AFeeds, bool ARunNow) {
  norvo::TConfig config;
  config.LogLevel = 0;
  const norvo::TDateTime minuteAgo = norvo::Now() - 60.0 / 86400.0;
  for (int i = 0; i < AFeeds; ++i) {
    norvo::TFeedConfig& feed = config.AddFeed();
    feed.Enabled = true;
    feed.Tablename = "Inventory";
    feed.Description = "Stock " + std::to_string(i);
    feed.Format = norvo::etCSV;
    feed.Filter = norvo::ftByModifiedDatetime;
    feed.Attributes.Add("Item Sid", "", 1);
    feed.Attributes.Add("ALU", "", 2);
    feed.ClientIDs.Add("1.1=C" + std::to_string(i));
    feed.FileNameSpec = "[CLIENTID]";
    feed.ScanInterval = 60;
    feed.LastRun = minuteAgo;
    feed.RunImmediate = ARunNow;
  }
  config.SaveToFile(APath);
}

}  // namespace

int main(int argc, char** argv) {
  norvo::bench::TFeedCountOptions defaults;
  defaults.Rounds = 5;
  const norvo::bench::TFeedCountOptions options = norvo::bench::ReadFeedCountOptions(argc, argv, defaults);
  const std::vector<int>& counts = options.Counts;
  const int rounds = options.Rounds;
  const std::string temp = norvo::bench::MakeTemporaryFolder(options.Tmp, "norvo-tick-bench");
  if (temp.empty()) Fail("cannot make a temporary folder in " + options.Tmp);
  setenv("NORVO_REGISTRY_ROOT", (temp + "/registry").c_str(), 1);
  setenv("PROGRAMDATA", (temp + "/programdata").c_str(), 1);
  const std::string db = temp + "/RetailPro9.db";
  {
    norvo::TDemoDatabaseOptions options;
    options.Items = 30;
    norvo::CreateDemoDatabase(db, options);
  }
  norvo::RegistryWriteString(norvo::SettingsKey, norvo::kSettingDatabaseDriver, "SQLite");
  norvo::RegistryWriteString(norvo::SettingsKey, norvo::kSettingDatabaseFile, db);
  norvo::RegistryWriteInteger(norvo::SettingsKey, norvo::OracleSettleSecondsSetting, 0);
  norvo::RegisterFeedProcessors();
  norvo::ConsoleMode = false;

  std::printf("ticks of the service's connector logic, one-store inventory feeds, %d idle rounds\n", rounds);
  std::printf("%8s %14s %8s %14s %8s\n", "feeds", "idle tick", "growth", "busy tick", "growth");
  double previousIdle = 0, previousBusy = 0;
  for (const int n : counts) {
    const std::string app = temp + "/app" + std::to_string(n) + "/";
    fs::create_directories(app + "Batch");
    norvo::AppDir = app;
    const std::string configPath = app + "NorvoConnector.xml";
    WriteConfiguration(configPath, n, false);
    norvo::ServiceConfig.reset();
    norvo::DatabaseReady = false;
    double idle = 0, busy = 0;
    {
      norvo::TdlgConnectorLogic logic;
      logic.Enable();
      if (!logic.Enabled()) Fail("the connector did not start");
      logic.tmProcessTimer();  // the first tick reads what the start left cold
      std::vector<double> idleTicks;
      for (int r = 0; r < rounds; ++r) idleTicks.push_back(SecondsOf([&] { logic.tmProcessTimer(); }));
      idle = Median(idleTicks);
      WriteConfiguration(configPath, n, true);
      busy = SecondsOf([&] { logic.tmProcessTimer(); });
      norvo::TConfig saved;
      saved.LoadFromFile(configPath);
      for (int i = 0; i < saved.Feeds.Count(); ++i) {
        if (saved.Feeds[i].RunImmediate) Fail("feed " + std::to_string(i) + " did not run in the busy tick");
      }
      logic.Disable();
    }
    std::printf("%8d %12.4f s %8s %12.4f s %8s\n", n, idle, GrowthText(idle, previousIdle).c_str(), busy,
                GrowthText(busy, previousBusy).c_str());
    std::fflush(stdout);
    previousIdle = idle;
    previousBusy = busy;
  }
  std::error_code ec;
  fs::remove_all(temp, ec);
  return 0;
}
