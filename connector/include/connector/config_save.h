#pragma once
// Saving the configuration file that the service and the configurator share, so that neither
// loses what the other wrote in the meantime. Every save takes the advisory lock of the file
// (a lock file beside it), reads the file as it is now and writes only what this writer changed
// since it loaded; readers need no lock, since a save replaces the file in one rename.
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "connector/config_model.h"

namespace norvo {

// What a writer owns.
// Editor (the configurator): the settings it changed and the feeds it added, deleted or edited;
// every other setting and feed stays as the file has it now, and each feed's LastRun and
// RunImmediate stay as the file has them unless this writer changed them.
// RunState (the service): only LastRun and RunImmediate of the feeds it changed; everything
// else is kept as the file has it.
enum class TConfigWriter { Editor, RunState };

// The feeds of a configuration as its writer loaded (or last saved) them, kept by feed object.
class TLoadedFeeds {
 public:
  // Remembers a copy of every feed of AConfig (what was remembered before is forgotten).
  void Take(const TConfig& AConfig);
  // The feed as it was loaded; null for a feed added since.
  const TFeedConfig* Loaded(const TFeedConfig* AFeed) const;
  // The feed is deleted by this writer and about to be freed: its loaded copy stays (until the
  // next Take) as what the next save removes from the file.
  void Forget(const TFeedConfig* AFeed);
  // The loaded copies of the feeds this writer deleted since.
  const std::vector<std::unique_ptr<TFeedConfig>>& Deleted() const { return deleted_; }
  // The global settings as they were loaded (no feeds).
  const TConfig& Settings() const { return *settings_; }
  // Counts LastRun or RunImmediate of the feed as changed by this writer even when the value is
  // the loaded one (a user who sets a flag that the other writer has cleared meanwhile).
  void TouchRunState(const TFeedConfig* AFeed, bool ALastRun, bool ARunImmediate);
  bool LastRunTouched(const TFeedConfig* AFeed) const;
  bool RunImmediateTouched(const TFeedConfig* AFeed) const;

 private:
  struct Entry {
    std::unique_ptr<TFeedConfig> Feed;
    bool LastRunTouched = false;
    bool RunImmediateTouched = false;
  };
  std::map<const TFeedConfig*, Entry> feeds_;
  std::vector<std::unique_ptr<TFeedConfig>> deleted_;
  std::unique_ptr<TConfig> settings_ = std::make_unique<TConfig>();
};

// A feed or a global setting that this writer and another one have both changed since this
// writer loaded (or last wrote) the file, each in its own way.
struct TMergeConflict {
  // A setting: its attribute name in the file ("loglevel", "oracledelay", "sleep" for the sleep
  // window's two times...), with this writer's value and the file's, as text. Empty for a feed.
  std::string Setting;
  std::string MineValue;
  std::string TheirValue;
  // A feed: its description here (the loaded one when this writer deleted it) and in the file.
  std::string Feed;
  std::string TheirFeed;
  bool DeletedHere = false;   // this writer deleted the feed the other one changed
  bool DeletedThere = false;  // the other writer deleted the feed this one changed
  const void* Id = nullptr;   // which feed, for the merge
};
enum class TMergeChoice { Mine, Theirs, Cancel };
// Asked, outside the lock, for each conflict; without one this writer's version is kept.
using TMergeResolver = std::function<TMergeChoice(const TMergeConflict&)>;

struct TMergeOutcome {
  bool Written = false;  // false: a resolver chose Cancel and nothing was written
  // Feeds of the configuration that the save freed (the other writer deleted them); compare
  // only, never dereference.
  std::vector<const TFeedConfig*> Freed;
  // Feeds or settings of the other writer taken into the configuration.
  bool TookTheirs = false;
  // The Editor writer found the file unreadable and was not allowed to replace it: why it could
  // not be read (what the reader raised). Nothing was written.
  std::exception_ptr Unreadable;
  // RunState: feeds of the configuration (as it was before the save) whose run state changed but
  // which the file no longer holds (no feed has their identity: deleted, or given another feedid
  // by hand): their run state is not written (the caller says so). Compare only, never
  // dereference.
  std::vector<const TFeedConfig*> Missing;
};

// The lock file of a configuration file: its path followed by ".lock".
std::string ConfigLockPath(const std::string& AFilePath);

// Removes what saves of the configuration file AFilePath that died (a kill, a crash, a power cut)
// left beside it: the temporary files of the file itself, of its ".bak" and of its records of
// delivered rows, once unchanged for ten minutes; a save under way, of any program, keeps its own.
// Each program does this at its start. The number of files removed.
int RemoveStaleConfigTemporaries(const std::string& AFilePath);

// What loading the file gave the feeds it holds no identity of their own for.
struct TIdentityLoad {
  int Given = 0;           // feeds given an identity (0: the file has one for each)
  bool Written = false;    // the identities were written to the file
  std::string NotWritten;  // why they could not be (empty otherwise)
};

// Loads AFilePath into AConfig (LoadFromFile). Each feed the file holds no identity of its own for
// (no feedid, one of another form, one an earlier feed has) is given one once, by the first
// program that reads the file: under the lock it reads the file as it is then and, unless another
// program did so meanwhile, writes the identities into it, changing nothing else the file holds
// (WriteGivenIdentities); AConfig then holds the file as written. A feedid that two feeds of the
// file claim stays with the feed AConfig had under it before the load (KeepKnownIdentities),
// else with the first of them. A file that cannot be written (or with AWrite false) still loads,
// with the identities given for this load (the same in every program that reads the same file),
// and NotWritten says why. Raises what LoadFromFile raises; AConfig is then as it was.
TIdentityLoad LoadConfigGivingIdentities(const std::string& AFilePath, TConfig& AConfig, bool AWrite = true,
                                         int ALockTimeoutMs = 30000);

// Saves AConfig to AFilePath under the lock, merged with the file as it is now (see
// TConfigWriter). The Editor writer compares three versions of each feed and setting: as loaded
// (ALoaded), as this writer has it now, and as the file has it now; a feed or setting that both
// changed, each its own way, goes to AResolve. Feeds the other writer added stay where the file
// has them; feeds this writer added follow the feed they follow here. A feed of the file is a
// loaded feed when it has its identity (TFeedConfig::Identity), whatever either writer changed in
// it: edits of different feeds merge without a question, and a feed one writer deleted and the
// other changed is always asked about. The merge takes time in proportion to the feeds.
// A feed edited meanwhile keeps the editor's settings and takes the run's LastRun, unless the
// user set the LastRun or the edit changed what selects the feed's rows (SameRowSelection): then
// the LastRun the user saw stands. A feed of neither kind keeps this writer's values (Editor) or
// the file's (RunState). Afterwards AConfig holds what was written (the RunState writer's
// program-only values stay) and ALoaded remembers it. The RunState writer writes the file (and
// its backup) only when it changes a value the file holds.
// The Editor writer also removes the record of delivered rows of each feed whose LastRun the user
// set (its next run then sends everything it reads).
// Identities the file's feeds lack are given as LoadConfigGivingIdentities gives them (a feedid two
// feeds claim stays with the feed this writer loaded under it) and written with the save; the
// RunState writer that changes nothing else writes only them.
// A file that exists and cannot be read is replaced only by the Editor writer and only with
// AReplaceUnreadable (the user agreed, and the file was kept aside); otherwise the Editor writes
// nothing and says why in TMergeOutcome::Unreadable, and the RunState writer raises what the
// reader raised (EConfigError, or EInOutError for a file it may not open). Raises EInOutError
// when the lock cannot be taken within ALockTimeoutMs or the file cannot be written.
TMergeOutcome SaveConfigMerged(const std::string& AFilePath, TConfig& AConfig, TLoadedFeeds& ALoaded,
                               TConfigWriter AWriter, int ALockTimeoutMs = 30000,
                               const TMergeResolver& AResolve = TMergeResolver(), bool AReplaceUnreadable = false);

}  // namespace norvo
