#include "connector/config_save.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>
#include <algorithm>
#include <map>
#include <memory>
#include <unordered_map>
#include <vector>

#include "config/atomic_file.h"
#include "config/delivered_rows.h"
#include "config/feed_identities.h"
#include "config/row_selection.h"
#include "connector/config_file.h"
#include "foundation/date_time.h"
#include "foundation/exception.h"
#include "foundation/log_routines.h"
#include "foundation/no_follow.h"
#include "foundation/string_utils.h"

namespace norvo {
namespace {

constexpr const char* kArea = "SaveConfigMerged";

// A save that has left its temporary file unchanged this long died; one under way holds it locked.
constexpr std::chrono::minutes kStaleSaveAge{10};

// Whether AName is the file's own name, its backup's or one of its records of delivered rows'.
bool KeptBesideConfig(const std::string& AConfigName, const std::string& AName) {
  if (AName.compare(0, AConfigName.size(), AConfigName) != 0) return false;
  const std::string rest = AName.substr(AConfigName.size());
  if (rest.empty() || rest == ".bak") return true;
  const std::string record = ".delivered-";
  return rest.size() == record.size() + 16 && rest.compare(0, record.size(), record) == 0 &&
         rest.find_first_not_of("0123456789abcdefABCDEF", record.size()) == std::string::npos;
}

// Holds the advisory lock of a configuration file while it exists.
class ConfigFileLock {
 public:
  ConfigFileLock(const std::string& configPath, int timeoutMs) {
    const std::string path = ConfigLockPath(configPath);
    bool created = false;
    // The folder is shared with the service's group: the lock file is opened only as a regular
    // file under its own name, and whatever else stands there (a link) is removed, not followed.
    for (int attempt = 0; attempt < 3 && fd_ < 0; ++attempt) {
      fd_ = OpenRegularFile(AT_FDCWD, path, O_RDWR);
      // A lock file of another user that this one may only read still serves for flock.
      if (fd_ < 0 && errno == EACCES) fd_ = OpenRegularFile(AT_FDCWD, path, O_RDONLY);
      if (fd_ >= 0) break;
      if (errno == ENOENT) {
        fd_ = CreateNewFile(AT_FDCWD, path, ConfigFileMode(configPath));  // the mode past the umask
        created = fd_ >= 0;
        if (fd_ < 0 && errno != EEXIST) break;
      } else if (errno == ELOOP || errno == EINVAL) {
        if (::unlink(path.c_str()) != 0 && errno != ENOENT) break;
      } else {
        break;
      }
    }
    if (fd_ < 0) throw EInOutError("Cannot open the lock file \"" + path + "\": " + std::strerror(errno));
    struct stat config {};
    if (created && ::lstat(configPath.c_str(), &config) == 0 && S_ISREG(config.st_mode)) {
      // The lock file belongs to whoever owns the configuration (a root-run editor must not
      // lock the service's user out).
      if (::fchown(fd_, config.st_uid, config.st_gid) != 0) {
        // Not permitted for an ordinary user: the file stays this user's.
      }
    }
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
      if (errno != EWOULDBLOCK && errno != EINTR) {
        const int err = errno;
        ::close(fd_);
        throw EInOutError("Cannot lock \"" + path + "\": " + std::strerror(err));
      }
      if (std::chrono::steady_clock::now() >= end) {
        ::close(fd_);
        throw EInOutError("The configuration file \"" + configPath + "\" is locked by another program");
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
  ~ConfigFileLock() { ::close(fd_); }
  ConfigFileLock(const ConfigFileLock&) = delete;
  ConfigFileLock& operator=(const ConfigFileLock&) = delete;

 private:
  int fd_ = -1;
};

bool SameApartFromRunState(const TFeedConfig& a, const TFeedConfig& b) { return a.SameSettings(b, false); }

// A feed as this writer loaded it: the feed of AConfig it became (null when this writer deleted
// it) and the feed of the file that is the same feed now (null for a feed the other writer deleted).
struct TBaseFeed {
  TFeedConfig* Mine = nullptr;
  const TFeedConfig* Base = nullptr;
  TFeedConfig* Theirs = nullptr;
};

// The loaded feeds: those of AConfig first, then those this writer deleted.
std::vector<TBaseFeed> BaseFeeds(TConfig& AConfig, const TLoadedFeeds& ALoaded, bool AWithDeleted) {
  std::vector<TBaseFeed> feeds;
  for (int i = 0; i < AConfig.Feeds.Count(); ++i) {
    TFeedConfig* feed = AConfig.Feeds.Items(i);
    if (const TFeedConfig* loaded = ALoaded.Loaded(feed)) feeds.push_back({feed, loaded});
  }
  if (AWithDeleted)
    for (const auto& deleted : ALoaded.Deleted()) feeds.push_back({nullptr, deleted.get()});
  return feeds;
}

// Finds the feed of the file that is each loaded feed: the one with its identity, whatever either
// writer changed in it (twins, a renamed feed, a deleted neighbour are never taken for another).
void PairFeeds(TConfig& onDisk, std::vector<TBaseFeed>& feeds) {
  std::unordered_map<std::string, TFeedConfig*> byIdentity;
  byIdentity.reserve(static_cast<std::size_t>(onDisk.Feeds.Count()));
  for (int d = 0; d < onDisk.Feeds.Count(); ++d) byIdentity.emplace(onDisk.Feeds[d].Identity, onDisk.Feeds.Items(d));
  for (TBaseFeed& feed : feeds) {
    const auto it = byIdentity.find(feed.Base->Identity);
    if (it == byIdentity.end()) continue;
    feed.Theirs = it->second;
    byIdentity.erase(it);
  }
}

// The feeds a writer knew under each identity: those it loaded (and deleted, for the editor).
TKnownFeeds KnownFeeds(const std::vector<TBaseFeed>& AFeeds) {
  TKnownFeeds known;
  for (const TBaseFeed& feed : AFeeds) known.emplace(feed.Base->Identity, feed.Base);
  return known;
}

// ---- the editor's three-way merge ----

std::string TimeText(TDateTime AValue) { return AValue == -1 ? std::string("none") : FormatDateTime("hh:nn", AValue); }

// A global setting of the file, compared and taken as one.
struct TSetting {
  const char* Name;  // the file's attribute name
  bool (*Same)(const TConfig&, const TConfig&);
  void (*Take)(TConfig&, const TConfig&);
  std::string (*Text)(const TConfig&);
};

#define NORVO_SETTING(NAME, FIELD, TEXT)                                                  \
  TSetting {                                                                              \
    NAME, [](const TConfig& a, const TConfig& b) { return a.FIELD == b.FIELD; },          \
        [](TConfig& to, const TConfig& from) { to.FIELD = from.FIELD; },                  \
        [](const TConfig& c) { return std::string(TEXT); }                                \
  }

const TSetting kSettings[] = {
    NORVO_SETTING("loglevel", LogLevel, std::to_string(c.LogLevel)),
    NORVO_SETTING("debug", Debug, c.Debug ? "True" : "False"),
    NORVO_SETTING("dbhostname", DBHostName, c.DBHostName),
    NORVO_SETTING("oracledelay", OracleDelay, std::to_string(c.OracleDelay)),
    // The sleep window's two times are one setting.
    TSetting{"sleep",
             [](const TConfig& a, const TConfig& b) { return a.SleepBegin == b.SleepBegin && a.SleepEnd == b.SleepEnd; },
             [](TConfig& to, const TConfig& from) {
               to.SleepBegin = from.SleepBegin;
               to.SleepEnd = from.SleepEnd;
             },
             [](const TConfig& c) { return TimeText(c.SleepBegin) + " - " + TimeText(c.SleepEnd); }},
    NORVO_SETTING("lastquerydatetime", LastQueryDatetime, FormatDateTime("mm/dd/yyyy hh:nn:ss", c.LastQueryDatetime)),
    NORVO_SETTING("notifyonstartup", NotifyOnStartup, c.NotifyOnStartup ? "True" : "False"),
    NORVO_SETTING("restartondatabaseissues", RestartOnDatabaseIssues, c.RestartOnDatabaseIssues ? "True" : "False"),
};
#undef NORVO_SETTING

// What the editor merges: the loaded feeds paired with the file's, and the choices made so far.
class TEditorMerge {
 public:
  TEditorMerge(TConfig& AConfig, TConfig& AOnDisk, const TLoadedFeeds& ALoaded,
               const std::map<const void*, TMergeChoice>& AChoices)
      : mine_(AConfig), disk_(AOnDisk), loaded_(ALoaded), choices_(AChoices) {
    feeds_ = BaseFeeds(AConfig, ALoaded, true);
    PairFeeds(AOnDisk, feeds_);
    for (const TBaseFeed& feed : feeds_)
      if (feed.Mine) byMine_[feed.Mine] = &feed;
  }

  // The conflicts no choice was made for yet.
  std::vector<TMergeConflict> OpenConflicts() const {
    std::vector<TMergeConflict> open;
    for (const TSetting& setting : kSettings) {
      if (!SettingConflict(setting) || choices_.count(&setting)) continue;
      TMergeConflict c;
      c.Setting = setting.Name;
      c.MineValue = setting.Text(mine_);
      c.TheirValue = setting.Text(disk_);
      c.Id = &setting;
      open.push_back(c);
    }
    for (const TBaseFeed& feed : feeds_) {
      if (!FeedConflict(feed) || choices_.count(feed.Base)) continue;
      TMergeConflict c;
      c.Feed = feed.Mine ? feed.Mine->Description : feed.Base->Description;
      c.TheirFeed = feed.Theirs ? feed.Theirs->Description : std::string();
      c.DeletedHere = !feed.Mine;
      c.DeletedThere = !feed.Theirs;
      c.Id = feed.Base;
      open.push_back(c);
    }
    return open;
  }

  // Makes AConfig what is written: the file as it is now with this writer's changes (and the
  // choices) over it. Returns the feeds it frees and whether anything of the other writer came in.
  TMergeOutcome Apply() {
    TMergeOutcome outcome;
    const TConfig& base = loaded_.Settings();
    for (const TSetting& setting : kSettings) {
      if (setting.Same(mine_, base) || (SettingConflict(setting) && Choice(&setting) == TMergeChoice::Theirs)) {
        if (!setting.Same(mine_, disk_)) outcome.TookTheirs = true;
        setting.Take(mine_, disk_);
      }
    }
    // Which feed object stands at each place of the file, and which of mine are kept.
    std::unordered_map<const TFeedConfig*, const TBaseFeed*> byTheirs;
    for (const TBaseFeed& feed : feeds_)
      if (feed.Theirs) byTheirs[feed.Theirs] = &feed;
    std::vector<TFeedConfig*> order;  // the feeds of the result; new ones are owned by added
    std::vector<std::unique_ptr<TFeedConfig>> added;
    std::unordered_map<const TFeedConfig*, bool> mineKept;
    auto takeTheirs = [&](const TFeedConfig& ATheirs) {
      added.push_back(std::make_unique<TFeedConfig>(&mine_));
      added.back()->Assign(ATheirs);
      order.push_back(added.back().get());
      outcome.TookTheirs = true;
    };
    for (int d = 0; d < disk_.Feeds.Count(); ++d) {
      const TFeedConfig* theirs = disk_.Feeds.Items(d);
      const auto it = byTheirs.find(theirs);
      if (it == byTheirs.end()) {
        takeTheirs(*theirs);  // added by the other writer
        continue;
      }
      const TBaseFeed& feed = *it->second;
      if (!feed.Mine) {
        // Deleted here: it goes, unless the other writer changed it and that is kept.
        if (FeedConflict(feed) && Choice(feed.Base) == TMergeChoice::Theirs) takeTheirs(*theirs);
        continue;
      }
      MergeFeed(feed, outcome);
      order.push_back(feed.Mine);
      mineKept[feed.Mine] = true;
    }
    // The feeds of this writer that the file does not have: added here, or deleted there and
    // kept; each follows the feed it follows here (the nearest one before it that is written).
    std::unordered_map<const TFeedConfig*, TFeedConfig*> following;  // each feed's one follower
    TFeedConfig* first = nullptr;  // one of mine that follows none
    const TFeedConfig* previous = nullptr;
    for (int i = 0; i < mine_.Feeds.Count(); ++i) {
      TFeedConfig* feed = mine_.Feeds.Items(i);
      if (mineKept.count(feed)) {
        previous = feed;
        continue;
      }
      const TBaseFeed* base = Find(feed);
      if (base && !(FeedConflict(*base) && Choice(base->Base) == TMergeChoice::Mine)) continue;  // deleted there
      (previous ? following[previous] : first) = feed;
      mineKept[feed] = true;
      previous = feed;
    }
    if (first || !following.empty()) {
      std::vector<TFeedConfig*> placed;
      placed.reserve(mineKept.size() + added.size());
      auto place = [&](TFeedConfig* AFeed) {
        for (; AFeed; AFeed = following.count(AFeed) ? following[AFeed] : nullptr) placed.push_back(AFeed);
      };
      place(first);
      for (TFeedConfig* feed : order) place(feed);
      order.swap(placed);
    }
    // The list takes the result's order; the feeds of mine left out are freed last, so that no
    // feed of the result can have the address of a freed one.
    std::vector<std::unique_ptr<TFeedConfig>> freed;
    std::unordered_map<const TFeedConfig*, std::unique_ptr<TFeedConfig>> owned;
    std::vector<std::unique_ptr<TFeedConfig>> all;
    all.reserve(static_cast<std::size_t>(mine_.Feeds.Count()));
    for (auto& feed : mine_.Feeds) all.push_back(std::move(feed));
    mine_.Feeds.Clear();
    for (auto& feed : all) {
      if (!mineKept.count(feed.get())) {
        outcome.Freed.push_back(feed.get());
        outcome.TookTheirs = true;
        freed.push_back(std::move(feed));
      } else {
        owned[feed.get()] = std::move(feed);
      }
    }
    for (auto& feed : added) owned[feed.get()] = std::move(feed);
    for (TFeedConfig* feed : order) mine_.Feeds.Add(std::move(owned[feed]));
    return outcome;
  }

 private:
  TMergeChoice Choice(const void* AId) const {
    const auto it = choices_.find(AId);
    return it == choices_.end() ? TMergeChoice::Mine : it->second;
  }
  const TBaseFeed* Find(const TFeedConfig* AMine) const {
    const auto it = byMine_.find(AMine);
    return it == byMine_.end() ? nullptr : it->second;
  }
  bool SettingConflict(const TSetting& ASetting) const {
    const TConfig& base = loaded_.Settings();
    return !ASetting.Same(mine_, base) && !ASetting.Same(disk_, base) && !ASetting.Same(mine_, disk_);
  }
  bool LastRunChanged(const TBaseFeed& AFeed) const {
    return AFeed.Mine->LastRun != AFeed.Base->LastRun || loaded_.LastRunTouched(AFeed.Mine);
  }
  bool RunImmediateChanged(const TBaseFeed& AFeed) const {
    return AFeed.Mine->RunImmediate != AFeed.Base->RunImmediate || loaded_.RunImmediateTouched(AFeed.Mine);
  }
  bool EditedHere(const TBaseFeed& AFeed) const {
    return AFeed.Mine && !SameApartFromRunState(*AFeed.Mine, *AFeed.Base);
  }
  bool EditedThere(const TBaseFeed& AFeed) const {
    return AFeed.Theirs && !SameApartFromRunState(*AFeed.Theirs, *AFeed.Base);
  }
  bool FeedConflict(const TBaseFeed& AFeed) const {
    if (!AFeed.Mine) return EditedThere(AFeed);  // deleted here, changed there
    if (!AFeed.Theirs)  // changed here (its run state too), deleted there
      return EditedHere(AFeed) || LastRunChanged(AFeed) || RunImmediateChanged(AFeed);
    return EditedHere(AFeed) && EditedThere(AFeed) && !SameApartFromRunState(*AFeed.Mine, *AFeed.Theirs);
  }

  // A feed both have: this writer's settings when it edited them (and kept them), else the
  // file's; the run state as the service merge has always taken it.
  void MergeFeed(const TBaseFeed& AFeed, TMergeOutcome& AOutcome) {
    TFeedConfig* feed = AFeed.Mine;
    const TFeedConfig* loaded = AFeed.Base;
    const TFeedConfig* theirs = AFeed.Theirs;
    const bool lastRunChanged = LastRunChanged(AFeed);
    const bool runImmediateChanged = RunImmediateChanged(AFeed);
    const bool mineWins = EditedHere(AFeed) && !(FeedConflict(AFeed) && Choice(loaded) == TMergeChoice::Theirs);
    if (!mineWins) {
      const TDateTime lastRun = feed->LastRun;
      const bool runImmediate = feed->RunImmediate;
      if (!SameApartFromRunState(*feed, *theirs)) AOutcome.TookTheirs = true;
      feed->Assign(*theirs);
      if (lastRunChanged) feed->LastRun = lastRun;
      if (runImmediateChanged) feed->RunImmediate = runImmediate;
      return;
    }
    const bool sameRows = SameRowSelection(*theirs, *loaded);
    // The service's last-run belongs to the rows as they were selected when it ran: after the
    // user's edit of what selects them, the last-run the user saw stands.
    const bool mineSameRows = SameRowSelection(*feed, *loaded);
    if (!lastRunChanged && sameRows && mineSameRows) feed->LastRun = theirs->LastRun;
    if (!runImmediateChanged) feed->RunImmediate = theirs->RunImmediate;
  }

  TConfig& mine_;
  TConfig& disk_;
  const TLoadedFeeds& loaded_;
  const std::map<const void*, TMergeChoice>& choices_;
  std::vector<TBaseFeed> feeds_;
  std::unordered_map<const TFeedConfig*, const TBaseFeed*> byMine_;
};

}  // namespace

void TLoadedFeeds::Take(const TConfig& AConfig) {
  feeds_.clear();
  deleted_.clear();
  for (const auto& feed : AConfig.Feeds) {
    auto copy = std::make_unique<TFeedConfig>();
    copy->Assign(*feed);
    feeds_[feed.get()].Feed = std::move(copy);
  }
  for (const TSetting& setting : kSettings) setting.Take(*settings_, AConfig);
}

const TFeedConfig* TLoadedFeeds::Loaded(const TFeedConfig* AFeed) const {
  const auto it = feeds_.find(AFeed);
  return it == feeds_.end() ? nullptr : it->second.Feed.get();
}

void TLoadedFeeds::Forget(const TFeedConfig* AFeed) {
  const auto it = feeds_.find(AFeed);
  if (it == feeds_.end()) return;
  deleted_.push_back(std::move(it->second.Feed));
  feeds_.erase(it);
}

void TLoadedFeeds::TouchRunState(const TFeedConfig* AFeed, bool ALastRun, bool ARunImmediate) {
  const auto it = feeds_.find(AFeed);
  if (it == feeds_.end()) return;
  it->second.LastRunTouched = it->second.LastRunTouched || ALastRun;
  it->second.RunImmediateTouched = it->second.RunImmediateTouched || ARunImmediate;
}

bool TLoadedFeeds::LastRunTouched(const TFeedConfig* AFeed) const {
  const auto it = feeds_.find(AFeed);
  return it != feeds_.end() && it->second.LastRunTouched;
}

bool TLoadedFeeds::RunImmediateTouched(const TFeedConfig* AFeed) const {
  const auto it = feeds_.find(AFeed);
  return it != feeds_.end() && it->second.RunImmediateTouched;
}

std::string ConfigLockPath(const std::string& AFilePath) { return AFilePath + ".lock"; }

int RemoveStaleConfigTemporaries(const std::string& AFilePath) {
  const auto slash = AFilePath.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : AFilePath.substr(0, slash);
  const std::string name = slash == std::string::npos ? AFilePath : AFilePath.substr(slash + 1);
  const int removed = RemoveStaleTempFiles(
      folder, [&name](const std::string& ATarget) { return KeptBesideConfig(name, ATarget); }, kStaleSaveAge);
  if (removed > 0) {
    LogMsg(1, std::to_string(removed) + " temporary files of earlier saves that did not finish were removed beside " +
                  Quoted(AFilePath),
           LogTagInfo, "RemoveStaleConfigTemporaries");
  }
  return removed;
}

TIdentityLoad LoadConfigGivingIdentities(const std::string& AFilePath, TConfig& AConfig, bool AWrite,
                                         int ALockTimeoutMs) {
  // The feeds AConfig holds from before: who keeps a feedid that two feeds of the file claim.
  TKnownFeeds known;
  for (const auto& feed : AConfig.Feeds) known.emplace(feed->Identity, feed.get());
  TConfig loaded;
  loaded.LoadFromFile(AFilePath);
  KeepKnownIdentities(loaded, known);
  TIdentityLoad result;
  result.Given = GivenIdentities(loaded);
  if (result.Given > 0 && AWrite) {
    try {
      // The file as it is now: another program may have written the identities, or changed it.
      ConfigFileLock lock(AFilePath, ALockTimeoutMs);
      TConfig onDisk;
      std::string bytes;
      onDisk.LoadFromFile(AFilePath, &bytes);
      KeepKnownIdentities(onDisk, known);
      if (GivenIdentities(onDisk) > 0) {
        WriteGivenIdentities(AFilePath, bytes, onDisk);
        result.Written = true;
      }
      loaded.Swap(onDisk);
    } catch (const std::exception& e) {
      result.NotWritten = ExceptionMessage(e);
      GivenIdentitiesNotWritten(AFilePath, loaded, result.NotWritten);
    }
  }
  loaded.TakeRunningStateOf(AConfig);
  AConfig.Swap(loaded);
  return result;
}

TMergeOutcome SaveConfigMerged(const std::string& AFilePath, TConfig& AConfig, TLoadedFeeds& ALoaded,
                               TConfigWriter AWriter, int ALockTimeoutMs, const TMergeResolver& AResolve,
                               bool AReplaceUnreadable) {
  // The choices of the conflicts found so far; each round asks only about new ones, without the
  // lock (the service may save meanwhile), and merges again with the file as it is then.
  std::map<const void*, TMergeChoice> choices;
  for (;;) {
    std::vector<TMergeConflict> open;
    TMergeOutcome outcome;
    {
      ConfigFileLock lock(AFilePath, ALockTimeoutMs);
      TConfig onDisk;
      std::string bytes;
      bool readable = false;
      struct stat st {};
      if (::stat(AFilePath.c_str(), &st) == 0) {
        try {
          onDisk.LoadFromFile(AFilePath, &bytes);
          KeepKnownIdentities(onDisk, KnownFeeds(BaseFeeds(AConfig, ALoaded, AWriter == TConfigWriter::Editor)));
          readable = true;
        } catch (const std::exception& e) {
          if (AWriter == TConfigWriter::RunState) throw;
          if (!AReplaceUnreadable) {
            // What the file holds now (a hand edit, another window's feeds) is replaced only once
            // the user agreed and it was kept aside.
            TMergeOutcome refused;
            refused.Unreadable = std::current_exception();
            return refused;
          }
          LogMsg(1, "The configuration file on disk is not readable and is replaced: " + std::string(e.what()),
                 LogTagWarning, kArea);
        }
      }
      // The records of delivered rows of the feeds whose last-run the user set: removed once the
      // new last-run is written, so the feed's next run sends again what it reads.
      std::vector<std::string> dropRecords;
      if (AWriter == TConfigWriter::Editor) {
        for (int i = 0; i < AConfig.Feeds.Count(); ++i) {
          const TFeedConfig* feed = AConfig.Feeds.Items(i);
          const TFeedConfig* loaded = ALoaded.Loaded(feed);
          if (loaded && (feed->LastRun != loaded->LastRun || ALoaded.LastRunTouched(feed))) {
            for (std::string& record : DeliveredRowsFiles(AFilePath, *feed)) dropRecords.push_back(std::move(record));
          }
        }
      }
      // The RunState writer changed a value of the file: else the file stays as it is (an idle
      // tick writes neither the file nor its backup).
      bool runStateChanged = false;
      if (AWriter == TConfigWriter::Editor && readable) {
        TEditorMerge merge(AConfig, onDisk, ALoaded, choices);
        open = merge.OpenConflicts();
        if (open.empty() || !AResolve) outcome = merge.Apply();
      } else if (readable) {
        std::vector<TBaseFeed> feeds = BaseFeeds(AConfig, ALoaded, false);
        PairFeeds(onDisk, feeds);
        for (const TBaseFeed& pair : feeds) {
          TFeedConfig* feed = pair.Mine;
          const TFeedConfig* loaded = pair.Base;
          TFeedConfig* theirs = pair.Theirs;
          const bool lastRunChanged = feed->LastRun != loaded->LastRun || ALoaded.LastRunTouched(feed);
          const bool runImmediateChanged =
              feed->RunImmediate != loaded->RunImmediate || ALoaded.RunImmediateTouched(feed);
          if (!theirs) {
            if (lastRunChanged || runImmediateChanged) outcome.Missing.push_back(feed);
            continue;
          }
          const bool sameRows = SameRowSelection(*theirs, *loaded);
          // A feed edited during its run takes the run's last-run, unless the user set the
          // last-run or changed what selects the feed's rows: then the file's value stands.
          if (lastRunChanged && sameRows && theirs->LastRun == loaded->LastRun) {
            runStateChanged = runStateChanged || theirs->LastRun != feed->LastRun;
            theirs->LastRun = feed->LastRun;
          }
          if (runImmediateChanged && theirs->RunImmediate == loaded->RunImmediate) {
            runStateChanged = runStateChanged || theirs->RunImmediate != feed->RunImmediate;
            theirs->RunImmediate = feed->RunImmediate;
          }
        }
      }
      if (open.empty() || !AResolve) {
        if (AWriter == TConfigWriter::RunState && readable) {
          if (runStateChanged) {
            onDisk.SaveToFile(AFilePath);
            GivenIdentitiesWritten(AFilePath, onDisk);
          } else if (GivenIdentities(onDisk) > 0) {
            WriteGivenIdentities(AFilePath, bytes, onDisk);
          }
          onDisk.TakeRunningStateOf(AConfig);
          AConfig.Swap(onDisk);
        } else {
          // The file keeps the form it has now (its encoding, byte-order mark, declaration).
          if (readable) AConfig.FileForm = onDisk.FileForm;
          AConfig.SaveToFile(AFilePath);
          GivenIdentitiesWritten(AFilePath, AConfig);
        }
        for (const std::string& record : dropRecords) {
          if (::unlink(record.c_str()) != 0 && errno != ENOENT) {
            LogMsg(0, "Cannot remove the record of delivered rows \"" + record + "\": " + std::strerror(errno),
                   LogTagWarning, kArea);
          }
        }
        ALoaded.Take(AConfig);
        outcome.Written = true;
        return outcome;
      }
    }
    for (const TMergeConflict& conflict : open) {
      const TMergeChoice choice = AResolve(conflict);
      if (choice == TMergeChoice::Cancel) return TMergeOutcome();
      choices[conflict.Id] = choice;
    }
  }
}

}  // namespace norvo
