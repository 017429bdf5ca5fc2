#include "connector/config_save.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/file.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "config/atomic_file.h"
#include "config/delivered_rows.h"
#include "config/feed_identities.h"
#include "connector/config_file.h"
#include "foundation/date_time.h"
#include "foundation/exception.h"
#include "foundation/service_account.h"
#include "testsupport/config_without_ids.h"
#include "testsupport/as_user.h"
#include "testsupport/temp_dir.h"

namespace norvo {
namespace {

using testing::TempDir;

const TDateTime kLoadedRun = EncodeDateTime(2024, 1, 2, 3, 4, 5, 0);
const TDateTime kServiceRun = EncodeDateTime(2024, 1, 2, 9, 0, 0, 0);
const TDateTime kUserRun = EncodeDateTime(2023, 6, 1, 0, 0, 0, 0);

class ConfigSaveTest : public ::testing::Test {
 protected:
  void SetUp() override {
    path_ = dir_.file("NorvoConnector.xml");
    TConfig config;
    config.LogLevel = 3;
    for (const char* name : {"A", "B", "C"}) {
      TFeedConfig& f = config.AddFeed();
      f.Description = name;
      f.Tablename = "Inventory";
      f.LastRun = kLoadedRun;
    }
    config.SaveToFile(path_);
  }
  std::unique_ptr<TConfig> Load() const {
    auto config = std::make_unique<TConfig>();
    config->LoadFromFile(path_);
    return config;
  }
  // Adds two feeds alike in every setting, "Daily".
  static void AddTwins(TConfig& AConfig) {
    for (int i = 0; i < 2; ++i) {
      TFeedConfig& f = AConfig.AddFeed();
      f.Description = "Daily";
      f.Tablename = "Inventory";
      f.LastRun = kLoadedRun;
    }
  }
  // Another writer changes the file: fn edits what it loaded and it is written as is.
  template <typename Fn>
  void OtherWriter(Fn fn) {
    auto config = Load();
    fn(*config);
    config->SaveToFile(path_);
  }

  TempDir dir_;
  std::string path_;
};

TEST_F(ConfigSaveTest, EditorKeepsTheServicesRunStateOfFeedsItDidNotTouch) {
  auto mine = Load();
  TLoadedFeeds loaded;
  loaded.Take(*mine);
  OtherWriter([](TConfig& c) {  // the service ran A and B and cleared C's request
    c.Feeds[0].LastRun = kServiceRun;
    c.Feeds[1].LastRun = kServiceRun;
    c.Feeds[2].RunImmediate = true;
  });
  mine->Feeds[0].Description = "A renamed";      // a setting: the editor's
  mine->Feeds[1].LastRun = kUserRun;              // the user moved B's last run himself
  mine->LogLevel = 7;
  SaveConfigMerged(path_, *mine, loaded, TConfigWriter::Editor);

  auto saved = Load();
  EXPECT_EQ(saved->LogLevel, 7);
  EXPECT_EQ(saved->Feeds[0].Description, "A renamed");
  EXPECT_EQ(saved->Feeds[0].LastRun, kServiceRun);
  EXPECT_EQ(saved->Feeds[1].LastRun, kUserRun);
  EXPECT_TRUE(saved->Feeds[2].RunImmediate);
  // The editor's copy now holds what was written and is the base of the next save.
  EXPECT_EQ(mine->Feeds[0].LastRun, kServiceRun);
  ASSERT_NE(loaded.Loaded(mine->Feeds.Items(2)), nullptr);
  EXPECT_TRUE(loaded.Loaded(mine->Feeds.Items(2))->RunImmediate);
}

TEST_F(ConfigSaveTest, RunStateWriterKeepsEverythingTheEditorSavedDuringTheRun) {
  auto service = Load();
  TLoadedFeeds loaded;
  loaded.Take(*service);
  OtherWriter([](TConfig& c) {  // the editor saves while the run goes on
    c.LogLevel = 5;
    c.Feeds[1].Description = "B edited";
    c.Feeds[2].RunImmediate = true;
    c.AddFeed().Description = "D";
  });
  service->Feeds[0].LastRun = kServiceRun;  // the run of A and B
  service->Feeds[1].LastRun = kServiceRun;
  service->CurrentFeedIndex = 2;
  SaveConfigMerged(path_, *service, loaded, TConfigWriter::RunState);

  auto saved = Load();
  EXPECT_EQ(saved->LogLevel, 5);
  ASSERT_EQ(saved->Feeds.Count(), 4);
  EXPECT_EQ(saved->Feeds[0].LastRun, kServiceRun);
  // B was renamed under the service (and D added): found by its identity, it keeps the editor's
  // settings and, since the edit did not change which rows it selects, the run's last-run.
  EXPECT_EQ(saved->Feeds[1].Description, "B edited");
  EXPECT_EQ(saved->Feeds[1].LastRun, kServiceRun);
  EXPECT_TRUE(saved->Feeds[2].RunImmediate);
  EXPECT_EQ(saved->Feeds[3].Description, "D");
  EXPECT_EQ(service->Feeds.Count(), 4);
  EXPECT_EQ(service->CurrentFeedIndex, 2);
}

// An edit saved while the feed runs, and which last-run the feed keeps.
struct RunEditCase {
  const char* Name;
  void (*Edit)(TFeedConfig&);
  bool TakesTheRunsLastRun;  // else the last-run the user saw (or set) stands
};

const RunEditCase kRunEdits[] = {
    {"notify switch", [](TFeedConfig& f) { f.NotifyOnFTPSuccess = true; }, true},
    {"description and interval", [](TFeedConfig& f) { f.Description += " renamed"; f.ScanInterval = 9; }, true},
    {"endpoint and format", [](TFeedConfig& f) { f.RESTEndpoint = "http://127.0.0.1:9/x"; f.Format = etXML; }, true},
    {"attributes", [](TFeedConfig& f) { f.Attributes.Add("ALU", "", 1); }, true},
    {"dataset", [](TFeedConfig& f) { f.Tablename = "Customer"; }, false},
    {"filter", [](TFeedConfig& f) { f.Filter = ftByModifiedDatetime; }, false},
    {"custom SQL", [](TFeedConfig& f) { f.CustomSQL = "select 1 from dual"; }, false},
    {"store entries", [](TFeedConfig& f) { f.ClientIDs.Add("2.1=C21"); }, false},
    {"client id", [](TFeedConfig& f) { f.ClientIDs.SetDelimitedText("1.1=OTHER"); }, false},
    {"last-run set", [](TFeedConfig& f) { f.LastRun = kUserRun; }, false},
    {"last-run set and notify switch", [](TFeedConfig& f) { f.LastRun = kUserRun; f.NotifyOnBeginEnd = true; }, false},
};

TEST_F(ConfigSaveTest, AFeedEditedDuringItsRunTakesTheRunsLastRunUnlessItsRowsOrLastRunChanged) {
  for (const RunEditCase& c : kRunEdits) {
    SCOPED_TRACE(c.Name);
    SetUp();
    OtherWriter([](TConfig& cfg) { cfg.Feeds[1].ClientIDs.SetDelimitedText("1.1=C11"); });
    // The service's end-of-run save after an editor's save during the run.
    {
      auto service = Load();
      TLoadedFeeds loaded;
      loaded.Take(*service);
      OtherWriter([&](TConfig& cfg) { c.Edit(cfg.Feeds[1]); });
      const auto edited = Load();
      service->Feeds[0].LastRun = kServiceRun;
      service->Feeds[1].LastRun = kServiceRun;
      SaveConfigMerged(path_, *service, loaded, TConfigWriter::RunState);
      auto saved = Load();
      TFeedConfig expected;
      expected.Assign(edited->Feeds[1]);
      if (c.TakesTheRunsLastRun) expected.LastRun = kServiceRun;
      EXPECT_TRUE(saved->Feeds[1].SameSettings(expected)) << "the editor's settings are kept";
      EXPECT_EQ(saved->Feeds[1].LastRun, c.TakesTheRunsLastRun ? kServiceRun : edited->Feeds[1].LastRun);
      EXPECT_EQ(saved->Feeds[0].LastRun, kServiceRun);
    }
    // The editor's save after the service's end-of-run save, the user's edit made on what the
    // editor loaded before the run.
    SetUp();
    OtherWriter([](TConfig& cfg) { cfg.Feeds[1].ClientIDs.SetDelimitedText("1.1=C11"); });
    {
      auto mine = Load();
      TLoadedFeeds loaded;
      loaded.Take(*mine);
      OtherWriter([](TConfig& cfg) {
        cfg.Feeds[0].LastRun = kServiceRun;
        cfg.Feeds[1].LastRun = kServiceRun;
      });
      c.Edit(mine->Feeds[1]);
      const TDateTime seen = mine->Feeds[1].LastRun;
      SaveConfigMerged(path_, *mine, loaded, TConfigWriter::Editor);
      auto saved = Load();
      EXPECT_EQ(saved->Feeds[1].LastRun, c.TakesTheRunsLastRun ? kServiceRun : seen);
      EXPECT_EQ(saved->Feeds[0].LastRun, kServiceRun);
    }
  }
}

TEST_F(ConfigSaveTest, AnEditedFeedIsFoundWhenTheEditorAlsoDeletedAFeed) {
  auto service = Load();
  TLoadedFeeds loaded;
  loaded.Take(*service);
  OtherWriter([](TConfig& c) {
    c.Feeds.Delete(0);
    c.Feeds[0].NotifyOnFTPSuccess = true;  // B, now first
    c.Feeds[1].ScanInterval = 30;          // C
  });
  for (int i = 0; i < 3; ++i) service->Feeds[i].LastRun = kServiceRun + i;
  SaveConfigMerged(path_, *service, loaded, TConfigWriter::RunState);
  auto saved = Load();
  ASSERT_EQ(saved->Feeds.Count(), 2);
  EXPECT_EQ(saved->Feeds[0].Description, "B");
  EXPECT_TRUE(saved->Feeds[0].NotifyOnFTPSuccess);
  EXPECT_EQ(saved->Feeds[0].LastRun, kServiceRun + 1);
  EXPECT_EQ(saved->Feeds[1].ScanInterval, 30);
  EXPECT_EQ(saved->Feeds[1].LastRun, kServiceRun + 2);
}

TEST_F(ConfigSaveTest, DeletedAndAddedFeedsOfTheEditorStayAsItWantsThem) {
  auto mine = Load();
  TLoadedFeeds loaded;
  loaded.Take(*mine);
  OtherWriter([](TConfig& c) { c.Feeds[2].LastRun = kServiceRun; });
  loaded.Forget(mine->Feeds.Items(0));
  mine->Feeds.Delete(0);
  TFeedConfig& added = mine->AddFeed();
  added.Description = "A";  // same settings as the deleted A: a new feed still takes nothing
  added.Tablename = "Inventory";
  SaveConfigMerged(path_, *mine, loaded, TConfigWriter::Editor);
  auto saved = Load();
  ASSERT_EQ(saved->Feeds.Count(), 3);
  EXPECT_EQ(saved->Feeds[0].Description, "B");
  EXPECT_EQ(saved->Feeds[1].LastRun, kServiceRun);
  EXPECT_EQ(saved->Feeds[2].LastRun, 0);
}

TEST_F(ConfigSaveTest, TheEditorWritesOnlyWhatItChangedOverTheFileAsItIsNow) {
  auto mine = Load();
  TLoadedFeeds loaded;
  loaded.Take(*mine);
  OtherWriter([](TConfig& c) {  // another window saved meanwhile
    c.Feeds[1].ScanInterval = 30;
    c.Feeds.Delete(2);
    c.AddFeed().Description = "D";
    c.LogLevel = 5;
  });
  mine->Feeds[0].Description = "A edited";
  mine->AddFeed().Description = "E";
  const TFeedConfig* c = mine->Feeds.Items(2);
  mine->DBHostName = "dbhost";
  int asked = 0;
  const TMergeOutcome outcome = SaveConfigMerged(path_, *mine, loaded, TConfigWriter::Editor, 30000,
                                                 [&](const TMergeConflict&) {
                                                   ++asked;
                                                   return TMergeChoice::Mine;
                                                 });
  EXPECT_EQ(asked, 0);
  EXPECT_TRUE(outcome.Written);
  EXPECT_TRUE(outcome.TookTheirs);
  ASSERT_EQ(outcome.Freed.size(), 1u);
  EXPECT_EQ(outcome.Freed[0], c);  // C, deleted there and not changed here
  auto saved = Load();
  std::vector<std::string> names;
  for (const auto& feed : saved->Feeds) names.push_back(feed->Description);
  EXPECT_EQ(names, (std::vector<std::string>{"A edited", "B", "E", "D"}));
  EXPECT_EQ(saved->Feeds[1].ScanInterval, 30);
  EXPECT_EQ(saved->LogLevel, 5);
  EXPECT_EQ(saved->DBHostName, "dbhost");
  // The window's configuration is what was written, and the base of the next save.
  EXPECT_TRUE(mine->SameSettings(*saved));
  EXPECT_TRUE(loaded.Deleted().empty());
}

// The file keeps the form it has when it is saved, not the one it had when the editor read it: a
// file made UTF-8 meanwhile (by hand, or by a value the code page cannot hold) stays UTF-8.
TEST_F(ConfigSaveTest, TheEditorWritesTheFileInTheEncodingItHasNow) {
  auto mine = Load();
  TLoadedFeeds loaded;
  loaded.Take(*mine);
  const std::string bom = "\xEF\xBB\xBF";
  const std::string ansi = ReadWholeFile(path_);
  std::ofstream(path_, std::ios::binary | std::ios::trunc) << bom + ansi;
  mine->Feeds[0].Description = "Caf\xC3\xA9";
  EXPECT_TRUE(SaveConfigMerged(path_, *mine, loaded, TConfigWriter::Editor).Written);
  const std::string saved = ReadWholeFile(path_);
  EXPECT_EQ(saved.substr(0, bom.size() + 8), bom + "<config ");
  EXPECT_NE(saved.find("description=\"Caf\xC3\xA9\""), std::string::npos);
}

// Both writers changed the same feed or setting, each its own way: the writer is asked, naming it.
struct ConflictCase {
  const char* Name;
  void (*Theirs)(TConfig&);
  void (*Mine)(TConfig&, TLoadedFeeds&);
  TMergeConflict Expected;
  std::vector<std::string> FeedsIfMine, FeedsIfTheirs;
  int LogLevelIfMine, LogLevelIfTheirs;
};

TMergeConflict FeedConflict(const char* AFeed, const char* ATheirFeed, bool AHere, bool AThere) {
  TMergeConflict c;
  c.Feed = AFeed;
  c.TheirFeed = ATheirFeed;
  c.DeletedHere = AHere;
  c.DeletedThere = AThere;
  return c;
}

TMergeConflict SettingConflict(const char* ASetting, const char* AMine, const char* ATheirs) {
  TMergeConflict c;
  c.Setting = ASetting;
  c.MineValue = AMine;
  c.TheirValue = ATheirs;
  return c;
}

const ConflictCase kConflicts[] = {
    {"both edited B",
     [](TConfig& c) { c.Feeds[1].ScanInterval = 30; },
     [](TConfig& c, TLoadedFeeds&) { c.Feeds[1].Description = "B here"; },
     FeedConflict("B here", "B", false, false),
     {"A", "B here", "C"},
     {"A", "B", "C"},
     3,
     3},
    {"renamed there, edited here",
     [](TConfig& c) { c.Feeds[1].Description = "B there"; },
     [](TConfig& c, TLoadedFeeds&) { c.Feeds[1].ScanInterval = 9; },
     FeedConflict("B", "B there", false, false),
     {"A", "B", "C"},
     {"A", "B there", "C"},
     3,
     3},
    {"deleted here, edited there",
     [](TConfig& c) { c.Feeds[1].ScanInterval = 30; },
     [](TConfig& c, TLoadedFeeds& l) {
       l.Forget(c.Feeds.Items(1));
       c.Feeds.Delete(1);
     },
     FeedConflict("B", "B", true, false),
     {"A", "C"},
     {"A", "B", "C"},
     3,
     3},
    {"edited here, deleted there",
     [](TConfig& c) { c.Feeds.Delete(1); },
     [](TConfig& c, TLoadedFeeds&) { c.Feeds[1].Description = "B here"; },
     FeedConflict("B here", "", false, true),
     {"A", "B here", "C"},
     {"A", "C"},
     3,
     3},
    {"log level",
     [](TConfig& c) { c.LogLevel = 4; },
     [](TConfig& c, TLoadedFeeds&) { c.LogLevel = 7; },
     SettingConflict("loglevel", "7", "4"),
     {"A", "B", "C"},
     {"A", "B", "C"},
     7,
     4},
};

TEST_F(ConfigSaveTest, AFeedOrSettingBothWritersChangedIsAskedAbout) {
  for (const ConflictCase& c : kConflicts) {
    for (const TMergeChoice choice : {TMergeChoice::Mine, TMergeChoice::Theirs, TMergeChoice::Cancel}) {
      SCOPED_TRACE(std::string(c.Name) + (choice == TMergeChoice::Mine     ? ": mine"
                                          : choice == TMergeChoice::Theirs ? ": theirs"
                                                                           : ": cancel"));
      SetUp();
      auto mine = Load();
      TLoadedFeeds loaded;
      loaded.Take(*mine);
      OtherWriter(c.Theirs);
      const std::string theirs = ReadWholeFile(path_);
      c.Mine(*mine, loaded);
      std::vector<TMergeConflict> asked;
      const TMergeOutcome outcome =
          SaveConfigMerged(path_, *mine, loaded, TConfigWriter::Editor, 30000, [&](const TMergeConflict& conflict) {
            asked.push_back(conflict);
            return choice;
          });
      ASSERT_EQ(asked.size(), 1u);
      EXPECT_EQ(asked[0].Setting, c.Expected.Setting);
      EXPECT_EQ(asked[0].MineValue, c.Expected.MineValue);
      EXPECT_EQ(asked[0].TheirValue, c.Expected.TheirValue);
      EXPECT_EQ(asked[0].Feed, c.Expected.Feed);
      EXPECT_EQ(asked[0].TheirFeed, c.Expected.TheirFeed);
      EXPECT_EQ(asked[0].DeletedHere, c.Expected.DeletedHere);
      EXPECT_EQ(asked[0].DeletedThere, c.Expected.DeletedThere);
      if (choice == TMergeChoice::Cancel) {
        EXPECT_FALSE(outcome.Written);
        EXPECT_EQ(ReadWholeFile(path_), theirs);
        continue;
      }
      EXPECT_TRUE(outcome.Written);
      auto saved = Load();
      std::vector<std::string> names;
      for (const auto& feed : saved->Feeds) names.push_back(feed->Description);
      EXPECT_EQ(names, choice == TMergeChoice::Mine ? c.FeedsIfMine : c.FeedsIfTheirs);
      EXPECT_EQ(saved->LogLevel, choice == TMergeChoice::Mine ? c.LogLevelIfMine : c.LogLevelIfTheirs);
      if (std::string(c.Name) == "both edited B") {
        EXPECT_EQ(saved->Feeds[1].ScanInterval, choice == TMergeChoice::Mine ? 0 : 30);
      }
    }
  }
  // The same change on both sides is no question.
  SetUp();
  auto mine = Load();
  TLoadedFeeds loaded;
  loaded.Take(*mine);
  OtherWriter([](TConfig& c) { c.Feeds[0].ScanInterval = 15; c.LogLevel = 6; });
  mine->Feeds[0].ScanInterval = 15;
  mine->LogLevel = 6;
  int asked = 0;
  SaveConfigMerged(path_, *mine, loaded, TConfigWriter::Editor, 30000, [&](const TMergeConflict&) {
    ++asked;
    return TMergeChoice::Theirs;
  });
  EXPECT_EQ(asked, 0);
  EXPECT_EQ(Load()->Feeds[0].ScanInterval, 15);
}

// Two windows on one file, each with its own edit of look-alike feeds; they save one after the
// other, the second answering each question with its own version. The feeds are told apart by
// who they are: edits of different feeds merge without a question, and a feed one deleted and
// the other changed is always asked about.
struct LookAlikeCase {
  const char* Name;
  std::vector<std::pair<std::string, int>> Start;  // inventory feeds: description and interval
  void (*B)(TConfig&, TLoadedFeeds&);
  void (*A)(TConfig&, TLoadedFeeds&);
  int Questions;  // asked of the one that saves second
  std::vector<std::string> IfBSavesLast, IfASavesLast;  // the file afterwards, as FeedSummary gives it
};

void DeleteFeed(TConfig& AConfig, TLoadedFeeds& ALoaded, int AIndex) {
  ALoaded.Forget(AConfig.Feeds.Items(AIndex));
  AConfig.Feeds.Delete(AIndex);
}

std::string FeedSummary(const TFeedConfig& AFeed) {
  return AFeed.Description + "/" + std::to_string(AFeed.ScanInterval) + "/" + std::to_string(AFeed.ChunkSize) + "/" +
         AFeed.FTPPassword;
}

const LookAlikeCase kLookAlikes[] = {
    {"twins P, P, Q: B edits the first P, A deletes the second",
     {{"P", 60}, {"P", 60}, {"Q", 60}},
     [](TConfig& c, TLoadedFeeds&) { c.Feeds[0].ScanInterval = 15; },
     [](TConfig& c, TLoadedFeeds& l) { DeleteFeed(c, l, 1); },
     0,
     {"P/15/10000/pw", "Q/60/10000/pw"},
     {"P/15/10000/pw", "Q/60/10000/pw"}},
    {"twins P, P: B edits the first, A edits the second",
     {{"P", 60}, {"P", 60}},
     [](TConfig& c, TLoadedFeeds&) { c.Feeds[0].ScanInterval = 15; },
     [](TConfig& c, TLoadedFeeds&) { c.Feeds[1].ScanInterval = 25; },
     0,
     {"P/15/10000/pw", "P/25/10000/pw"},
     {"P/15/10000/pw", "P/25/10000/pw"}},
    {"B renames X to Y and changes it, A deletes X",
     {{"X", 60}, {"Z", 60}},
     [](TConfig& c, TLoadedFeeds&) {
       c.Feeds[0].Description = "Y";
       c.Feeds[0].ScanInterval = 15;
     },
     [](TConfig& c, TLoadedFeeds& l) { DeleteFeed(c, l, 0); },
     1,
     {"Y/15/10000/pw", "Z/60/10000/pw"},
     {"Z/60/10000/pw"}},
    {"Daily(10), Daily(20): B sets both to 30, A edits the second's chunk size",
     {{"Daily", 10}, {"Daily", 20}},
     [](TConfig& c, TLoadedFeeds&) { c.Feeds[0].ScanInterval = c.Feeds[1].ScanInterval = 30; },
     [](TConfig& c, TLoadedFeeds&) { c.Feeds[1].ChunkSize = 500; },
     1,
     {"Daily/30/10000/pw", "Daily/30/10000/pw"},
     {"Daily/30/10000/pw", "Daily/20/500/pw"}},
    {"Daily, Daily: B changes both passwords, A deletes the second",
     {{"Daily", 60}, {"Daily", 60}},
     [](TConfig& c, TLoadedFeeds&) { c.Feeds[0].FTPPassword = c.Feeds[1].FTPPassword = "new"; },
     [](TConfig& c, TLoadedFeeds& l) { DeleteFeed(c, l, 1); },
     1,
     {"Daily/60/10000/new", "Daily/60/10000/new"},
     {"Daily/60/10000/new"}},
};

TEST_F(ConfigSaveTest, LookAlikeFeedsAreToldApartByWhoTheyAre) {
  for (const LookAlikeCase& c : kLookAlikes) {
    for (const bool bLast : {true, false}) {
      SCOPED_TRACE(std::string(c.Name) + (bLast ? ", B saves last" : ", A saves last"));
      TConfig start;
      for (const auto& [description, interval] : c.Start) {
        TFeedConfig& f = start.AddFeed();
        f.Description = description;
        f.Tablename = "Inventory";
        f.ScanInterval = interval;
        f.FTPPassword = "pw";
      }
      start.SaveToFile(path_);
      auto a = Load();
      auto b = Load();
      TLoadedFeeds loadedA, loadedB;
      loadedA.Take(*a);
      loadedB.Take(*b);
      c.A(*a, loadedA);
      c.B(*b, loadedB);
      int asked = 0;
      const TMergeResolver resolve = [&](const TMergeConflict&) {
        ++asked;
        return TMergeChoice::Mine;
      };
      SaveConfigMerged(path_, bLast ? *a : *b, bLast ? loadedA : loadedB, TConfigWriter::Editor, 30000, resolve);
      ASSERT_EQ(asked, 0) << "the first save has nothing to ask";
      SaveConfigMerged(path_, bLast ? *b : *a, bLast ? loadedB : loadedA, TConfigWriter::Editor, 30000, resolve);
      EXPECT_EQ(asked, c.Questions);
      auto saved = Load();
      std::vector<std::string> feeds;
      for (const auto& feed : saved->Feeds) {
        feeds.push_back(FeedSummary(*feed));
        // Each feed written is one of the start, under its identity.
        int found = 0;
        for (const auto& begun : start.Feeds) found += begun->Identity == feed->Identity ? 1 : 0;
        EXPECT_EQ(found, 1) << feed->Description;
      }
      EXPECT_EQ(feeds, bLast ? c.IfBSavesLast : c.IfASavesLast);
    }
  }
}

// The service ran one of two twins while a window deleted the other: the run's last-run goes to
// the feed that ran.
TEST_F(ConfigSaveTest, TheServiceSavesTheRunOfTheTwinThatRan) {
  TConfig start;
  AddTwins(start);
  start.SaveToFile(path_);
  auto service = Load();
  TLoadedFeeds loaded;
  loaded.Take(*service);
  OtherWriter([](TConfig& c) { c.Feeds.Delete(0); });
  service->Feeds[1].LastRun = kServiceRun;
  SaveConfigMerged(path_, *service, loaded, TConfigWriter::RunState);
  auto saved = Load();
  ASSERT_EQ(saved->Feeds.Count(), 1);
  EXPECT_EQ(saved->Feeds[0].Identity, start.Feeds[1].Identity);
  EXPECT_EQ(saved->Feeds[0].LastRun, kServiceRun);
  // What the service holds afterwards is the file, with the identities it has.
  ASSERT_EQ(service->Feeds.Count(), 1);
  EXPECT_EQ(service->Feeds[0].Identity, start.Feeds[1].Identity);
}

// A file written without identities (an older one, or by hand): the service and a window read it
// alike, so the window's save and the service's save after it still tell its twins apart, and
// the identities the window wrote are the ones the service has.
TEST_F(ConfigSaveTest, AFileWithoutIdentitiesIsMergedAsOneWithThem) {
  TConfig start;
  AddTwins(start);
  const std::string text = testing::WithoutFeedIds(start.SaveToXML());
  ASSERT_EQ(text.find("feedid"), std::string::npos);
  std::ofstream(path_, std::ios::binary | std::ios::trunc) << text;
  auto service = Load();
  TLoadedFeeds serviceLoaded;
  serviceLoaded.Take(*service);
  auto mine = Load();
  TLoadedFeeds loaded;
  loaded.Take(*mine);
  loaded.Forget(mine->Feeds.Items(0));  // the window deletes the first twin and edits the second
  mine->Feeds.Delete(0);
  mine->Feeds[0].ScanInterval = 30;
  int asked = 0;
  SaveConfigMerged(path_, *mine, loaded, TConfigWriter::Editor, 30000, [&](const TMergeConflict&) {
    ++asked;
    return TMergeChoice::Mine;
  });
  EXPECT_EQ(asked, 0);
  service->Feeds[0].LastRun = kServiceRun;  // the service ran both meanwhile
  service->Feeds[1].LastRun = kServiceRun + 1;
  SaveConfigMerged(path_, *service, serviceLoaded, TConfigWriter::RunState);
  auto saved = Load();
  ASSERT_EQ(saved->Feeds.Count(), 1);
  EXPECT_EQ(saved->Feeds[0].ScanInterval, 30);
  EXPECT_EQ(saved->Feeds[0].LastRun, kServiceRun + 1);
  EXPECT_NE(ReadWholeFile(path_).find("feedid=\"" + service->Feeds[0].Identity + "\""), std::string::npos);
}

// A copy of a feed's block pasted above it in a text editor (the same feedid, another store entry)
// while the service runs the feed, or while a window edits it: the save finds the feed it loaded,
// not the copy, and the copy is given a feedid of its own.
TEST_F(ConfigSaveTest, AFeedIdThatAPastedCopyRepeatsStaysWithTheFeedTheWriterLoaded) {
  for (const TConfigWriter writer : {TConfigWriter::RunState, TConfigWriter::Editor}) {
    const bool service = writer == TConfigWriter::RunState;
    SCOPED_TRACE(service ? "service" : "editor");
    SetUp();
    auto mine = Load();
    TLoadedFeeds loaded;
    loaded.Take(*mine);
    const std::string identity = mine->Feeds[1].Identity;
    std::string text = ReadWholeFile(path_);
    const std::size_t blockB = text.find("    <feed ", text.find("description=\"A\""));
    std::string copy = text.substr(blockB, text.find("    <feed ", blockB + 1) - blockB);
    copy.replace(copy.find("clientids=\"\""), 12, "clientids=\"1.2=C2\"");
    text.insert(blockB, copy);
    std::ofstream(path_, std::ios::binary | std::ios::trunc) << text;
    if (service) {
      mine->Feeds[1].LastRun = kServiceRun;
    } else {
      mine->Feeds[1].ScanInterval = 15;
    }
    int asked = 0;
    const TMergeOutcome outcome = SaveConfigMerged(path_, *mine, loaded, writer, 30000, [&](const TMergeConflict&) {
      ++asked;
      return TMergeChoice::Cancel;
    });
    EXPECT_EQ(asked, 0);
    EXPECT_TRUE(outcome.Missing.empty());
    auto saved = Load();
    ASSERT_EQ(saved->Feeds.Count(), 4);
    const TFeedConfig& pasted = saved->Feeds[1];
    const TFeedConfig& original = saved->Feeds[2];
    EXPECT_EQ(pasted.ClientIDs.DelimitedText(), "1.2=C2");
    EXPECT_NE(pasted.Identity, identity);
    EXPECT_EQ(pasted.LastRun, kLoadedRun);
    EXPECT_EQ(pasted.ScanInterval, 0);
    EXPECT_EQ(original.Identity, identity);
    EXPECT_EQ(original.ClientIDs.DelimitedText(), "");
    EXPECT_EQ(original.LastRun, service ? kServiceRun : kLoadedRun);
    EXPECT_EQ(original.ScanInterval, service ? 0 : 15);
    EXPECT_EQ(GivenIdentities(*saved), 0);
  }
}

// The service's save that finds no feed of the file with the identity of a feed that ran (deleted
// meanwhile) writes nothing and names it.
TEST_F(ConfigSaveTest, TheServicesSaveNamesTheRunsWhoseFeedTheFileNoLongerHolds) {
  auto service = Load();
  TLoadedFeeds loaded;
  loaded.Take(*service);
  OtherWriter([](TConfig& c) { c.Feeds.Delete(1); });
  const std::string before = ReadWholeFile(path_);
  const TFeedConfig* ran = service->Feeds.Items(1);
  service->Feeds[1].LastRun = kServiceRun;
  const TMergeOutcome outcome = SaveConfigMerged(path_, *service, loaded, TConfigWriter::RunState);
  EXPECT_EQ(outcome.Missing, std::vector<const TFeedConfig*>{ran});
  EXPECT_EQ(ReadWholeFile(path_), before);
  EXPECT_EQ(service->Feeds.Count(), 2);
}

TEST_F(ConfigSaveTest, TheEditorDropsTheRecordOfDeliveredRowsOfAFeedWhoseLastRunTheUserSet) {
  OtherWriter([](TConfig& c) {
    for (int i = 0; i < c.Feeds.Count(); ++i) c.Feeds[i].ClientIDs.SetDelimitedText("1.1=C1");
  });
  auto mine = Load();
  TLoadedFeeds loaded;
  loaded.Take(*mine);
  // The record file of each feed's store entry.
  auto recordOf = [this](const TFeedConfig& f) { return DeliveredRowsFiles(path_, f).at(0); };
  for (int i = 0; i < 3; ++i) std::ofstream(recordOf(mine->Feeds[i])) << "record";
  mine->Feeds[0].LastRun = kUserRun;
  loaded.TouchRunState(mine->Feeds.Items(1), true, false);  // set to the value it had
  mine->Feeds[2].NotifyOnFTPSuccess = true;                 // another edit: the record stays
  SaveConfigMerged(path_, *mine, loaded, TConfigWriter::Editor);
  EXPECT_FALSE(std::filesystem::exists(recordOf(mine->Feeds[0])));
  EXPECT_FALSE(std::filesystem::exists(recordOf(mine->Feeds[1])));
  EXPECT_TRUE(std::filesystem::exists(recordOf(mine->Feeds[2])));
  EXPECT_EQ(Load()->Feeds[0].LastRun, kUserRun);
}

// A file that became unreadable after it was loaded (a hand edit with a typo) is replaced only by
// the editor, and only when told to (its user agreed): else nothing is written and the editor
// learns why.
TEST_F(ConfigSaveTest, UnreadableFileIsReplacedOnlyByTheEditorAndOnlyWhenAllowed) {
  auto mine = Load();
  TLoadedFeeds loaded;
  loaded.Take(*mine);
  std::ofstream(path_ + ".bak", std::ios::trunc) << "an earlier save";
  std::ofstream(path_, std::ios::trunc) << "<config><feeds>";
  EXPECT_THROW(SaveConfigMerged(path_, *mine, loaded, TConfigWriter::RunState), EConfigError);
  EXPECT_EQ(ReadWholeFile(path_), "<config><feeds>");
  const TMergeOutcome refused = SaveConfigMerged(path_, *mine, loaded, TConfigWriter::Editor);
  EXPECT_FALSE(refused.Written);
  ASSERT_TRUE(refused.Unreadable);
  EXPECT_THROW(std::rethrow_exception(refused.Unreadable), EConfigSyntaxError);
  EXPECT_EQ(ReadWholeFile(path_), "<config><feeds>");
  EXPECT_EQ(ReadWholeFile(path_ + ".bak"), "an earlier save");
  const TMergeOutcome written = SaveConfigMerged(path_, *mine, loaded, TConfigWriter::Editor, 30000, {}, true);
  EXPECT_TRUE(written.Written);
  EXPECT_FALSE(written.Unreadable);
  EXPECT_EQ(Load()->Feeds.Count(), 3);
  EXPECT_EQ(ReadWholeFile(path_ + ".bak"), "<config><feeds>");
}

TEST_F(ConfigSaveTest, SaveWaitsForTheLockAndGivesUpWhenItStaysTaken) {
  const int fd = ::open(ConfigLockPath(path_).c_str(), O_RDWR | O_CREAT, 0600);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::flock(fd, LOCK_EX), 0);
  auto mine = Load();
  TLoadedFeeds loaded;
  loaded.Take(*mine);
  mine->LogLevel = 8;
  EXPECT_THROW(SaveConfigMerged(path_, *mine, loaded, TConfigWriter::Editor, 200), EInOutError);
  EXPECT_EQ(Load()->LogLevel, 3);
  ::close(fd);
  SaveConfigMerged(path_, *mine, loaded, TConfigWriter::Editor, 200);
  EXPECT_EQ(Load()->LogLevel, 8);
}

TEST_F(ConfigSaveTest, SaveKeepsTheOwnerAndGroupOfTheFileItReplaces) {
  if (::geteuid() != 0) GTEST_SKIP() << "giving a file to another user needs root";
  ASSERT_EQ(::chown(path_.c_str(), 65534, 65534), 0);
  auto mine = Load();
  TLoadedFeeds loaded;
  loaded.Take(*mine);
  ::unlink(ConfigLockPath(path_).c_str());
  SaveConfigMerged(path_, *mine, loaded, TConfigWriter::Editor);
  for (const std::string& p : {path_, ConfigLockPath(path_)}) {
    struct stat st {};
    ASSERT_EQ(::stat(p.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, 65534u) << p;
    EXPECT_EQ(st.st_gid, 65534u) << p;
  }
}

// The configuration's folder is the service's: what its user plants there does not steer a save
// by root (the configurator run as root). The configuration swapped for a link to a file of
// root's is not copied into the backup, which the group may read; a dangling link as the lock
// file creates nothing where it points and does not stop the save.
TEST_F(ConfigSaveTest, RootSavesThroughNoLinkTheServiceUserPlanted) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root and a second system user";
  EnsureServiceAccount();
  const uid_t uid = ::getpwnam(ServiceAccountName)->pw_uid;
  const gid_t gid = *ServiceGroupId();
  TempDir outside;
  const std::string secret = outside.file("shadow");
  const std::string created = outside.file("created-by-the-lock");
  std::ofstream(secret) << "root:$6$secret:19000:0:99999:7:::\n";
  ASSERT_EQ(::chmod(secret.c_str(), 0600), 0);
  ASSERT_EQ(::chown(dir_.path().c_str(), uid, gid), 0);
  ASSERT_EQ(::chmod(dir_.path().c_str(), 02770), 0);
  ::unlink(ConfigLockPath(path_).c_str());
  ::unlink((path_ + ".bak").c_str());
  const std::string lock = ConfigLockPath(path_);
  ASSERT_TRUE(testing::RunAsUser(uid, gid, [&] {
    return ::unlink(path_.c_str()) == 0 && ::symlink(secret.c_str(), path_.c_str()) == 0 &&
           ::symlink(created.c_str(), lock.c_str()) == 0;
  }));

  TConfig mine;
  mine.LogLevel = 7;
  TLoadedFeeds loaded;
  loaded.Take(mine);
  // Root does not read through the link: the file is unreadable, written over once allowed.
  EXPECT_TRUE(SaveConfigMerged(path_, mine, loaded, TConfigWriter::Editor).Unreadable);
  SaveConfigMerged(path_, mine, loaded, TConfigWriter::Editor, 30000, {}, true);

  EXPECT_EQ(Load()->LogLevel, 7);
  struct stat st {};
  ASSERT_EQ(::lstat(path_.c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode)) << "the configuration is a file of its own again";
  EXPECT_NE(::lstat((path_ + ".bak").c_str(), &st), 0) << "a link is no configuration to back up: "
                                                        << ReadWholeFile(path_ + ".bak");
  EXPECT_NE(::lstat(created.c_str(), &st), 0) << "created through the lock file's link";
  ASSERT_EQ(::lstat(lock.c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode)) << "a lock file of its own replaced the link";
  ASSERT_EQ(::stat(secret.c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, 0u);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
}

// A save of another process, killed (SIGKILL) at the moment the hook names: what a kill -9 at that
// moment leaves beside the file.
void SaveKilledAt(const std::string& APath, TAtomicWriteStage AStage, bool AWithBackup) {
  static TAtomicWriteStage s_stage;
  s_stage = AStage;
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    SetAtomicWriteHook([](TAtomicWriteStage at, const std::string&) {
      if (at == s_stage) ::raise(SIGKILL);
    });
    try {
      WriteFileAtomically(APath, "<config loglevel=\"1\"><feeds/></config>", 0600, AWithBackup);
    } catch (...) {
      ::_exit(1);
    }
    ::_exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << APath;
}

void SetModifiedSecondsAgo(const std::string& APath, int ASeconds) {
  const timespec now{::time(nullptr) - ASeconds, 0};
  const timespec times[2] = {now, now};
  ASSERT_EQ(::utimensat(AT_FDCWD, APath.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << APath;
}

std::vector<std::string> TempNames(const std::string& AFolder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(AFolder)) {
    const std::string name = entry.path().filename().string();
    if (name.find(".tmp-") != std::string::npos) names.push_back(name);
  }
  std::sort(names.begin(), names.end());
  return names;
}

// Saves killed while they wrote the file, its backup or a record of delivered rows leave their
// temporaries; the sweep at a program's start removes those unchanged for ten minutes, and leaves
// a younger one, the temporaries of other files and the save another process has under way.
TEST_F(ConfigSaveTest, TheStartSweepRemovesTheTemporariesOfKilledSavesOnly) {
  const std::string record = path_ + ".delivered-0123456789abcdef";
  SaveKilledAt(path_, TAtomicWriteStage::TempFileWritten, true);
  SaveKilledAt(path_, TAtomicWriteStage::BackupTempFileWritten, true);
  SaveKilledAt(record, TAtomicWriteStage::TempFileWritten, false);
  const std::vector<std::string> killed = TempNames(dir_.path());
  ASSERT_EQ(killed.size(), 4u) << "the file's twice, its backup's and the record's";
  for (const std::string& name : killed) SetModifiedSecondsAgo(dir_.file(name), 11 * 60);
  // Not the sweep's: a temporary of a save that died only now, and those of other files.
  SaveKilledAt(path_, TAtomicWriteStage::TempFileWritten, true);
  std::vector<std::string> kept;
  for (const std::string& name : TempNames(dir_.path()))
    if (std::find(killed.begin(), killed.end(), name) == killed.end()) kept.push_back(name);
  ASSERT_EQ(kept.size(), 1u);
  for (const std::string other : {"Other.xml.tmp-Ab12Cd", "NorvoConnector.xml.old.tmp-Ab12Cd",
                                  "NorvoConnector.xml.delivered-xyz.tmp-Ab12Cd", "NorvoConnector.xml.tmp-Ab12"}) {
    std::ofstream(dir_.file(other)) << "x";
    SetModifiedSecondsAgo(dir_.file(other), 24 * 60 * 60);
    kept.push_back(other);
  }

  // Another process's save, stopped just after it wrote its temporary file (as old as the killed ones).
  int ready[2], go[2];
  ASSERT_EQ(::pipe(ready), 0);
  ASSERT_EQ(::pipe(go), 0);
  static int s_ready, s_go;
  s_ready = ready[1];
  s_go = go[0];
  const pid_t saver = ::fork();
  ASSERT_GE(saver, 0);
  if (saver == 0) {
    SetAtomicWriteHook([](TAtomicWriteStage at, const std::string&) {
      if (at != TAtomicWriteStage::TempFileWritten) return;
      char c = 'r';
      if (::write(s_ready, &c, 1) != 1 || ::read(s_go, &c, 1) != 1) ::_exit(3);
    });
    try {
      WriteFileAtomically(path_, "<config loglevel=\"5\"><feeds/></config>", 0600, true);
    } catch (...) {
      ::_exit(1);
    }
    ::_exit(0);
  }
  char c = 0;
  ASSERT_EQ(::read(ready[0], &c, 1), 1);
  std::string underWay;
  for (const std::string& name : TempNames(dir_.path()))
    if (std::find(killed.begin(), killed.end(), name) == killed.end() &&
        std::find(kept.begin(), kept.end(), name) == kept.end())
      underWay = name;
  ASSERT_FALSE(underWay.empty());
  SetModifiedSecondsAgo(dir_.file(underWay), 11 * 60);
  kept.push_back(underWay);

  EXPECT_EQ(RemoveStaleConfigTemporaries(path_), 4);
  std::sort(kept.begin(), kept.end());
  EXPECT_EQ(TempNames(dir_.path()), kept);

  // The save under way finishes as if nothing happened.
  ASSERT_EQ(::write(go[1], &c, 1), 1);
  int status = 0;
  ASSERT_EQ(::waitpid(saver, &status, 0), saver);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  for (int fd : {ready[0], ready[1], go[0], go[1]}) ::close(fd);
  EXPECT_EQ(Load()->LogLevel, 5);
}

}  // namespace
}  // namespace norvo
