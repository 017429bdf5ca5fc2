#include "connector/config_save.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "config/atomic_file.h"
#include "config/delivered_rows.h"
#include "config/row_selection.h"
#include "connector/config_file.h"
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

bool SameApartFromRunState(const TFeedConfig& a, const TFeedConfig& b) {
  TFeedConfig copy;
  copy.Assign(a);
  copy.LastRun = b.LastRun;
  copy.RunImmediate = b.RunImmediate;
  return copy.SameSettings(b);
}

// The feed of the file that stands for each feed of AConfig (by index; null for a feed added since
// it was loaded, or one the other writer deleted). First the feeds whose every setting but the run
// state is the same; then a feed the other writer edited: the one left with the same description,
// else the one left at the same place. A feed paired wrongly by its place (an edit that also
// deleted feeds) takes nothing from the other: the merge asks for the same rows then.
struct TFeedPair {
  TFeedConfig* Theirs = nullptr;
  bool ByPlace = false;  // found only by its place in the list
};

std::vector<TFeedPair> PairFeeds(TConfig& onDisk, const TConfig& AConfig, const TLoadedFeeds& ALoaded) {
  const auto mineCount = static_cast<std::size_t>(AConfig.Feeds.Count());
  const auto diskCount = static_cast<std::size_t>(onDisk.Feeds.Count());
  std::vector<TFeedPair> pairs(mineCount);
  std::vector<bool> taken(diskCount, false);
  std::vector<const TFeedConfig*> loaded(mineCount, nullptr);
  for (std::size_t i = 0; i < mineCount; ++i) loaded[i] = ALoaded.Loaded(AConfig.Feeds.Items(static_cast<int>(i)));
  auto pair = [&](std::size_t i, std::size_t d, bool AByPlace = false) {
    pairs[i] = {onDisk.Feeds.Items(static_cast<int>(d)), AByPlace};
    taken[d] = true;
  };
  for (std::size_t i = 0; i < mineCount; ++i) {
    if (!loaded[i]) continue;
    for (std::size_t d = 0; d < diskCount; ++d) {
      if (!taken[d] && SameApartFromRunState(onDisk.Feeds[static_cast<int>(d)], *loaded[i])) {
        pair(i, d);
        break;
      }
    }
  }
  auto unpairedMine = [&](const std::string& ADescription) {
    int n = 0;
    for (std::size_t i = 0; i < mineCount; ++i)
      if (loaded[i] && !pairs[i].Theirs && loaded[i]->Description == ADescription) ++n;
    return n;
  };
  for (std::size_t i = 0; i < mineCount; ++i) {
    if (!loaded[i] || pairs[i].Theirs || unpairedMine(loaded[i]->Description) != 1) continue;
    std::size_t found = diskCount;
    int candidates = 0;
    for (std::size_t d = 0; d < diskCount; ++d) {
      if (!taken[d] && onDisk.Feeds[static_cast<int>(d)].Description == loaded[i]->Description) {
        found = d;
        ++candidates;
      }
    }
    if (candidates == 1) pair(i, found);
  }
  for (std::size_t i = 0; i < mineCount && i < diskCount; ++i) {
    if (loaded[i] && !pairs[i].Theirs && !taken[i]) pair(i, i, true);
  }
  return pairs;
}

}  // namespace

void TLoadedFeeds::Take(const TConfig& AConfig) {
  feeds_.clear();
  for (const auto& feed : AConfig.Feeds) {
    auto copy = std::make_unique<TFeedConfig>();
    copy->Assign(*feed);
    feeds_[feed.get()].Feed = std::move(copy);
  }
}

const TFeedConfig* TLoadedFeeds::Loaded(const TFeedConfig* AFeed) const {
  const auto it = feeds_.find(AFeed);
  return it == feeds_.end() ? nullptr : it->second.Feed.get();
}

void TLoadedFeeds::Forget(const TFeedConfig* AFeed) { feeds_.erase(AFeed); }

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

void SaveConfigMerged(const std::string& AFilePath, TConfig& AConfig, TLoadedFeeds& ALoaded, TConfigWriter AWriter,
                      int ALockTimeoutMs) {
  ConfigFileLock lock(AFilePath, ALockTimeoutMs);
  TConfig onDisk;
  bool readable = false;
  struct stat st {};
  if (::stat(AFilePath.c_str(), &st) == 0) {
    try {
      onDisk.LoadFromFile(AFilePath);
      readable = true;
    } catch (const std::exception& e) {
      if (AWriter == TConfigWriter::RunState) throw;
      LogMsg(1, "The configuration file on disk is not readable and is replaced: " + std::string(e.what()),
             LogTagWarning, kArea);
    }
  }
  // The records of delivered rows of the feeds whose last-run the user set: removed once the
  // new last-run is written, so the feed's next run sends again what it reads.
  std::vector<std::string> dropRecords;
  if (AWriter == TConfigWriter::Editor) {
    std::vector<std::string> identities;
    for (int i = 0; i < AConfig.Feeds.Count(); ++i) {
      const TFeedConfig* feed = AConfig.Feeds.Items(i);
      const TFeedConfig* loaded = ALoaded.Loaded(feed);
      if (loaded && (feed->LastRun != loaded->LastRun || ALoaded.LastRunTouched(feed))) {
        if (identities.empty()) identities = DeliveredRowsIdentities(AConfig);
        dropRecords.push_back(DeliveredRowsPathFor(AFilePath, identities[static_cast<std::size_t>(i)]));
      }
    }
  }
  // The RunState writer changed a value of the file: else the file stays as it is (an idle tick
  // writes neither the file nor its backup).
  bool runStateChanged = false;
  if (readable) {
    const std::vector<TFeedPair> pairs = PairFeeds(onDisk, AConfig, ALoaded);
    for (int i = 0; i < AConfig.Feeds.Count(); ++i) {
      TFeedConfig* feed = AConfig.Feeds.Items(i);
      const TFeedConfig* loaded = ALoaded.Loaded(feed);
      TFeedConfig* theirs = pairs[static_cast<std::size_t>(i)].Theirs;
      if (!loaded || !theirs) continue;
      const bool lastRunChanged = feed->LastRun != loaded->LastRun || ALoaded.LastRunTouched(feed);
      const bool runImmediateChanged =
          feed->RunImmediate != loaded->RunImmediate || ALoaded.RunImmediateTouched(feed);
      const bool sameRows = SameRowSelection(*theirs, *loaded);
      // A feed found only by its place may be another one (see PairFeeds): it takes a flag only
      // when it selects the same rows.
      const bool flagOwner = !pairs[static_cast<std::size_t>(i)].ByPlace || sameRows;
      if (AWriter == TConfigWriter::Editor) {
        // The service's last-run belongs to the rows as they were selected when it ran: after the
        // user's edit of what selects them, the last-run the user saw stands.
        const bool mineSameRows = SameRowSelection(*feed, *loaded);
        if (!lastRunChanged && sameRows && mineSameRows) feed->LastRun = theirs->LastRun;
        if (!runImmediateChanged && flagOwner) feed->RunImmediate = theirs->RunImmediate;
      } else {
        // A feed edited during its run takes the run's last-run, unless the user set the last-run
        // or changed what selects the feed's rows: then the file's value stands.
        if (lastRunChanged && sameRows && theirs->LastRun == loaded->LastRun) {
          runStateChanged = runStateChanged || theirs->LastRun != feed->LastRun;
          theirs->LastRun = feed->LastRun;
        }
        if (runImmediateChanged && flagOwner && theirs->RunImmediate == loaded->RunImmediate) {
          runStateChanged = runStateChanged || theirs->RunImmediate != feed->RunImmediate;
          theirs->RunImmediate = feed->RunImmediate;
        }
      }
    }
  }
  if (AWriter == TConfigWriter::RunState && readable) {
    if (runStateChanged) onDisk.SaveToFile(AFilePath);
    onDisk.CurrentFeedIndex = AConfig.CurrentFeedIndex;
    onDisk.LastConfigLoad = AConfig.LastConfigLoad;
    AConfig.Swap(onDisk);
  } else {
    AConfig.SaveToFile(AFilePath);
  }
  for (const std::string& record : dropRecords) {
    if (::unlink(record.c_str()) != 0 && errno != ENOENT) {
      LogMsg(0, "Cannot remove the record of delivered rows \"" + record + "\": " + std::strerror(errno), LogTagWarning,
             kArea);
    }
  }
  ALoaded.Take(AConfig);
}

}  // namespace norvo
