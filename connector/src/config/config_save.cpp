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

#include "connector/config_file.h"
#include "foundation/exception.h"
#include "foundation/log_routines.h"

namespace norvo {
namespace {

constexpr const char* kArea = "SaveConfigMerged";

// Holds the advisory lock of a configuration file while it exists.
class ConfigFileLock {
 public:
  ConfigFileLock(const std::string& configPath, int timeoutMs) {
    const std::string path = ConfigLockPath(configPath);
    bool created = false;
    fd_ = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    if (fd_ < 0 && errno == ENOENT) {
      fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
      created = fd_ >= 0;
      if (created) ::fchmod(fd_, ConfigFileMode(configPath));  // past the umask
      if (fd_ < 0 && errno == EEXIST) fd_ = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    }
    // A lock file of another user that this one may only read still serves for flock.
    if (fd_ < 0 && errno == EACCES) fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd_ < 0) throw EInOutError("Cannot open the lock file \"" + path + "\": " + std::strerror(errno));
    struct stat config {};
    if (created && ::stat(configPath.c_str(), &config) == 0) {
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

// The feed of the file that stands for the loaded feed, not taken by another one yet.
TFeedConfig* Counterpart(TConfig& onDisk, const TFeedConfig& loaded, std::vector<bool>& taken) {
  for (int i = 0; i < onDisk.Feeds.Count(); ++i) {
    if (taken[static_cast<std::size_t>(i)]) continue;
    if (SameApartFromRunState(onDisk.Feeds[i], loaded)) {
      taken[static_cast<std::size_t>(i)] = true;
      return onDisk.Feeds.Items(i);
    }
  }
  return nullptr;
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
  if (readable) {
    std::vector<bool> taken(static_cast<std::size_t>(onDisk.Feeds.Count()), false);
    for (auto& feed : AConfig.Feeds) {
      const TFeedConfig* loaded = ALoaded.Loaded(feed.get());
      if (!loaded) continue;
      TFeedConfig* theirs = Counterpart(onDisk, *loaded, taken);
      if (!theirs) continue;
      const bool lastRunChanged = feed->LastRun != loaded->LastRun || ALoaded.LastRunTouched(feed.get());
      const bool runImmediateChanged =
          feed->RunImmediate != loaded->RunImmediate || ALoaded.RunImmediateTouched(feed.get());
      if (AWriter == TConfigWriter::Editor) {
        if (!lastRunChanged) feed->LastRun = theirs->LastRun;
        if (!runImmediateChanged) feed->RunImmediate = theirs->RunImmediate;
      } else {
        if (lastRunChanged) theirs->LastRun = feed->LastRun;
        if (runImmediateChanged) theirs->RunImmediate = feed->RunImmediate;
      }
    }
  }
  if (AWriter == TConfigWriter::RunState && readable) {
    onDisk.SaveToFile(AFilePath);
    onDisk.CurrentFeedIndex = AConfig.CurrentFeedIndex;
    onDisk.LastConfigLoad = AConfig.LastConfigLoad;
    AConfig.Swap(onDisk);
  } else {
    AConfig.SaveToFile(AFilePath);
  }
  ALoaded.Take(AConfig);
}

}  // namespace norvo
