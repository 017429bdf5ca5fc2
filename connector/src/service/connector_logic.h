#pragma once
// The object that carries the connector's life: it settles the program folder and the
// configuration path, starts the log, loads the configuration, and on Enable waits for the
// machine to settle, checks the database, sends the start-up notification and switches the
// process timer on. Every tick of the timer reloads the configuration, runs the due feeds on one
// shared database session and writes the configuration back. Everything runs on the thread
// that created it (the service thread); there are no worker threads on this road.

#include <sys/stat.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "connector/config_file.h"
#include "connector/config_model.h"
#include "connector/service_host.h"
#include "service/due_feeds.h"
#include "foundation/date_time.h"

namespace norvo {

class TNorvoConnection;

// The service's one configuration object (created by the first connector logic object).
extern std::unique_ptr<TConfig> ServiceConfig;
// The start-up database check ran (reset by Disable).
extern bool DatabaseReady;

// The registry keys that installation writes (the service name is in connector/service_host.h).
inline constexpr const char* ServiceDisplayName = "Norvo Service for Retail Pro 9";
inline constexpr const char* ServiceDescription = "Norvo connector service for Retail Pro 9.";
inline constexpr const char* ServiceDescriptionKey = "SYSTEM\\CurrentControlSet\\Services\\Norvo9Connector";

// Our own setting (registry layer, settings key): how long after boot the database needs
// before the service uses it, in seconds; 180 when absent.
inline constexpr const char* OracleSettleSecondsSetting = "OracleSettleSeconds";
inline constexpr int DefaultOracleSettleSeconds = 180;

// Our own setting (registry layer, settings key): the tick interval, the time from the end of one
// tick to the start of the next, in milliseconds; 5000 when absent or outside 1 to 3600000.
inline constexpr const char* ProcessTimerIntervalSetting = "ProcessTimerMilliseconds";
inline constexpr int DefaultProcessTimerMilliseconds = 5000;
inline constexpr std::int64_t MaxProcessTimerMilliseconds = 3600000;

class TdlgConnectorLogic {
 public:
  // The form's creation: version texts, then InitService (raises when the configuration
  // cannot be loaded), then "Service started.".
  TdlgConnectorLogic();
  ~TdlgConnectorLogic();
  TdlgConnectorLogic(const TdlgConnectorLogic&) = delete;
  TdlgConnectorLogic& operator=(const TdlgConnectorLogic&) = delete;

  // Folder, configuration path, logging and configuration.
  void InitService();
  // Starts the connector; raises on failure (after logging and notifying it).
  void Enable();
  // Marks the connector as closing: a tick that starts after this runs no feeds.
  void Disable();
  // The start-up database check; logs its failure and goes on. False when it failed.
  bool InitDatabase();
  // Waits until the machine has been up for the settle time; ends at once on the stop request.
  void WaitForOracleToSettle();

  // Console mode: the terminal is the program's window. Its activation starts the connector
  // (WMLogicInit) while it is not enabled; WMLogicInit shows "Initializing..." there and runs
  // Enable unless it has run (its error passes on); closing it disables the connector.
  void FormActivate();
  void WMLogicInit();
  void FormClose();
  // Marks the connector as aborted; nothing asks for it or reads the mark.
  void StopEvent() { FAbort = true; }
  bool Aborted() const { return FAbort; }

  // One tick (the handler of the process timer).
  void tmProcessTimer();
  void ProcessFeeds();
  void ProcessFeed(TFeedConfig* AFeedConfig);
  void LogFeedStatus(const std::string& AMessage, double APercDone);

  // The timer loop: a tick one tick interval after the previous one ended while the timer is on,
  // until the stop request. An error in a tick is logged and never ends the loop.
  void RunLoop();
  // The tick interval, read from the settings when the connector is created.
  std::chrono::milliseconds ProcessTimerInterval() const { return FProcessTimerInterval; }

  bool Enabled() const { return FEnabled; }
  bool ProcessTimerOn() const { return FProcessTimerOn; }
  bool Processing() const { return FProcessing; }
  const std::string& ConfigPath() const { return FConfigPath; }
  const std::string& VersionCaption() const { return FVersionCaption; }
  const std::string& BuildCaption() const { return FBuildCaption; }
  int SbsNo() const { return FSbsNo; }
  int StoreNo() const { return FStoreNo; }

 private:
  bool Closing() const;

  int FSbsNo = 0;
  int FStoreNo = 0;
  std::string FBatchPath;
  bool FProcessing = false;
  bool FAbort = false;
  bool FEnabled = false;
  bool FProcessTimerOn = false;
  bool FIdleTimerOn = false;
  std::string FConfigPath;
  std::string FVersionCaption = "Version: %s";
  std::string FBuildCaption = "Build: %s";
  TDateTime ProcessingStartTime = 0;
  // The look-ahead limit of the last tick that ran its due feeds: weekday slots after it are due.
  TDateTime FPreviousLimit = 0;
  std::vector<TEligibleFeed> EligibleFeeds;
  // The feeds' last-runs as the configuration file held them when it was last read or saved, in
  // the order of its feeds: a tick that cannot read the file runs its feeds from the last-runs in
  // memory, and their records of delivered rows are still cut only against these.
  std::vector<TDateTime> FLastRunsInFile;
  std::unordered_map<const TFeedConfig*, TDateTime> FRecordLastRunsInFile;
  void TakeLastRunsInFile();
  // By the key of a feed's record (DeliveredRowsKey): the last-run this service saved for it after
  // a run (kept in a file beside the configuration), and those of this tick's completed runs, which
  // its save is to write; the keys of all feeds of the tick.
  std::unordered_map<std::string, TDateTime> FLastRunsSaved;
  std::vector<std::pair<std::string, TDateTime>> FLastRunsToSave;
  std::vector<std::string> FRecordKeys;
  // The tick's save wrote the last-runs of its completed runs: they are noted.
  void NoteLastRunsSaved();
  // Feeds whose last run failed (or whose last-run could not be saved), with the end of that attempt.
  TFailedAttempts FFailedAttempts;
  // The runs of this tick that completed; their last-run reaches the file with the tick's save.
  // Feed is compared only once the save has read the file again (it may be freed then); what its
  // lines name is kept here.
  struct TCompletedRun {
    std::string Identity;
    const TFeedConfig* Feed;
    TDateTime LastRunBefore;
    std::string RecordKey;  // of its record of delivered rows; empty without one
    std::string Name;       // "Feed "<description>" (<dataset>)"
    std::string FeedId;     // its feedid
    TDateTime LastRun = 0;  // the run's
    bool FeedIdInFile = true;  // the file held the feedid (else it could not be written there)
  };
  std::vector<TCompletedRun> FCompletedRuns;
  // The identities of the feeds whose run failed in this tick.
  std::vector<std::string> FFailedRuns;
  // The tick's save succeeded: the failures of its completed runs are forgotten.
  void ForgetFailuresOfSavedRuns();
  // The tick's save found no feed of the file with the identity of these runs' feeds (AMissing,
  // compared only): their last-runs were not saved. Each says so; their records of delivered rows
  // stay (the caller leaves the orphaned records until the next tick), as the rows that went.
  void RunsOfMissingFeeds(const std::vector<const TFeedConfig*>& AMissing);
  // Reloads the configuration, giving the feeds the file holds no identity of their own for one,
  // written to the file once (LoadConfigGivingIdentities). A write that failed is not tried again
  // until the file changes: FIdentityWriteFailedOn is the file as it was then.
  void ReloadConfig();
  bool FIdentityWriteFailed = false;
  struct stat FIdentityWriteFailedOn {};
  // The tick's save failed, or the tick could not reload the configuration and saves nothing:
  // each completed run counts as failed (logged and shown), and its feed waits out the retry back-off.
  void LastRunsNotSaved(const std::string& AReason);
  // Removes the unfinished batch files (temporaries) that a run which died left in "Batch".
  void RemoveStaleBatchTemporaries();
  // The configuration could not be saved, or reloaded, at the last tick that tried: the failure
  // is logged once, and once more when it is over.
  bool FSaveFailing = false;
  bool FReloadFailing = false;
  // The file's log level below 0 that was reported (the service logs at 0 then); reported once,
  // and again when the file holds another.
  std::optional<int> FLogLevelReported;
  // Sets the process logger to the level the configuration names, never below 0 (errors and
  // warnings are always logged).
  void ApplyLogLevel();
  // The last feed run was cut short by the stop request.
  bool FFeedInterrupted = false;
  TNorvoConnection* FSession = nullptr;
  std::chrono::milliseconds FProcessTimerInterval{DefaultProcessTimerMilliseconds};
};

// The answer to a request for the document ADocument (the path after its leading "/") of the
// version server the connector declares but never starts: "V:" + ProductVersionText + ";" +
// BuildVersion for VERSION in any letter case, empty for any other document.
std::string VersionDocumentAnswer(const std::string& ADocument);

// ProductVersionText from a product version: cut before its second "." when the text is longer
// than six characters and that "." is not its last character ("2.2.8.70" gives "2.2").
std::string ShortProductVersion(const std::string& AProductVersion);

}  // namespace norvo
