#include "service/connector_logic.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <iostream>

#include "connector/config_save.h"
#include "connector/connector_common.h"
#include "config/delivered_rows.h"
#include "feeds/batch_folder.h"
#include "feeds/feed_factory.h"
#include "notify/feed_notifier.h"
#include "foundation/journal_stream.h"
#include "foundation/stop_request.h"
#include "foundation/date_time.h"
#include "foundation/log_routines.h"
#include "foundation/logging.h"
#include "foundation/paths_and_flags.h"
#include "foundation/registry.h"
#include "foundation/service_account.h"
#include "foundation/string_utils.h"
#include "foundation/system_info.h"
#include "foundation/version_info.h"
#include "retailpro/connector_sqls.h"

namespace norvo {

std::unique_ptr<TConfig> ServiceConfig;
bool DatabaseReady = false;

namespace {

std::string Format1(const std::string& ACaption, const std::string& AValue) {
  std::string text = ACaption;
  const auto pos = text.find("%s");
  if (pos != std::string::npos) text.replace(pos, 2, AValue);
  return text;
}

}  // namespace

std::string ShortProductVersion(const std::string& AProductVersion) {
  if (AProductVersion.size() <= 6) return AProductVersion;
  const auto first = AProductVersion.find('.');
  if (first == std::string::npos) return AProductVersion;
  const auto second = AProductVersion.find('.', first + 1);
  if (second == std::string::npos || second == AProductVersion.size() - 1) return AProductVersion;
  return AProductVersion.substr(0, second);
}

TdlgConnectorLogic::TdlgConnectorLogic() {
  BuildVersion = ProgramFileVersion();
  ProductVersionText = ShortProductVersion(ProgramProductVersion());
  FVersionCaption = Format1(FVersionCaption, ProductVersionText);
  FBuildCaption = Format1(FBuildCaption, BuildVersion);
  FEnabled = false;
  const std::int64_t interval = ReadSettingInteger(ProcessTimerIntervalSetting, DefaultProcessTimerMilliseconds);
  const bool usable = interval > 0 && interval <= MaxProcessTimerMilliseconds;
  FProcessTimerInterval = std::chrono::milliseconds(usable ? interval : DefaultProcessTimerMilliseconds);
  InitService();
  LogMsg(1, "Service started.", LogTagInfo, "");
}

TdlgConnectorLogic::~TdlgConnectorLogic() = default;

bool TdlgConnectorLogic::Closing() const { return ServiceClosing.load() || StopRequested(); }

void TdlgConnectorLogic::InitService() {
  const std::string area = "Connector.InitService";
  try {
    // The service's user in a terminal ("runuser -u norvo -- Norvo9Service console") works on the
    // installed service's folder, as the unit does: the program folder stays root's.
    if ((!ConsoleMode.load() || RunsAsServiceAccount()) && RegistryKeyExists(ServiceDirectoryKey)) {
      AppDir = RegistryReadString(ServiceDirectoryKey, "ServiceDirectory", "");
    }
    FConfigPath = PathCombine(AppDir, "NorvoConnector.xml");
    LogDir = ProgramLogDir();
    if (!ServiceConfig) {
      auto config = std::make_unique<TConfig>();
      config->LoadFromFile(FConfigPath);
      ServiceConfig = std::move(config);
    }
    if (!GlobalLoggingStarted()) {
      AppModuleName = "Norvo9Service";
      StartGlobalLogging(AppModuleName, false);
    }
    FrameworkLogger = GlobalLogger;
    if (GlobalLogger != nullptr) ServiceConfig->Log(*GlobalLogger);
  } catch (const std::exception& e) {
    LogExc(e, area, "");
    throw;
  }
  LogMsg(9, "END", LogTagExit, area);
}

void TdlgConnectorLogic::WaitForOracleToSettle() {
  const std::string area = "Connector.Enable";
  const long long settleMs = 1000LL * ReadSettingInteger(OracleSettleSecondsSetting, DefaultOracleSettleSeconds);
  const long long upMs = static_cast<long long>(TickCount64());
  if (upMs >= settleMs) return;
  const long long s = (settleMs - upMs) / 1000;
  LogMsg(1, "delaysecs = " + std::to_string(s), LogTagInfo, area);
  if (s > 0) {
    LogMsg(1, "Pausing " + std::to_string(s) + " seconds to allow Oracle to settle...", LogTagInfo, area);
    // The stop request ends the pause at once.
    WaitForStop(std::chrono::milliseconds(s * 1000));
    LogMsg(1, "Oracle pause completed, continuing.", LogTagInfo, area);
  }
}

bool TdlgConnectorLogic::InitDatabase() {
  const std::string area = "Connector.TNorvo9Connector.InitDatabase";
  LogEnter(1, area, "");
  try {
    FSession = GetSession();
    try {
      GetRProVersion(FSession, RProSchemaVersion, RProBuildVersion);
      GetSbsAndStoreNo(FSession, FSbsNo, FStoreNo);
      DoesLocalUPCExist(FSession);
    } catch (...) {
      FSession = nullptr;
      ReleaseSession();
      throw;
    }
    FSession = nullptr;
    ReleaseSession();
    FBatchPath = AppDir + "Batch/";
    std::filesystem::create_directories(FBatchPath);
  } catch (const std::exception& e) {
    LogExc(e, area, "");
    LogExit(1, area, "");
    return false;
  }
  LogExit(1, area, "");
  return true;
}

void TdlgConnectorLogic::Enable() {
  const std::string area = "Connector.Enable";
  std::string step;
  LogEnter(1, area, "");
  try {
    if (!StopRequested()) ServiceClosing = false;
    FProcessing = false;
    FBatchPath = AppDir + "Batch/";
    std::filesystem::create_directories(FBatchPath);
    RemoveStaleBatchTemporaries();
    RemoveStaleConfigTemporaries(FConfigPath);
    LogMsg(0, "Configuration: " + FConfigPath, LogTagInfo, area);
    LogMsg(0, "", LogTagInfo, area);
    ReloadConfig();
    TakeLastRunsInFile();
    FLastRunsSaved = ReadSavedLastRuns(FConfigPath);
    // Records of delivered rows an earlier version wrote become those of their feeds, or go.
    TakeOverEarlierDeliveredRows(FConfigPath, *ServiceConfig, FLastRunsSaved);
    if (!DatabaseReady) {
      step = "starting database connection";
      WaitForOracleToSettle();
      if (Closing()) {
        LogMsg(0, "Service is closing... aborting database connection...", LogTagWarning, area);
      } else {
        DatabaseReady = true;
        if (InitDatabase()) {
          LogMsg(1, "Database connection established", LogTagInfo, area);
        } else {
          LogMsg(0, "No database connection at start-up; every run tries again", LogTagWarning, area);
        }
      }
    }
    if (!Closing()) LogMsg(0, "ExeDir: " + AppDir, LogTagInfo, area);
    if (Closing()) {
      LogMsg(0, "Service is closing... aborting startup...", LogTagWarning, area);
    } else if (ServiceConfig->NotifyOnStartup) {
      step = "instantiating notifier";
      LogMsg(1, step, LogTagInfo, area);
      auto notifier = NewFeedNotifier();
      step = "sending start-up notification";
      LogMsg(1, step, LogTagInfo, area);
      notifier->Alert(InstallationClientID(), 1, "The Norvo service has restarted.", area);
      step = "freeing notifier";
      LogMsg(1, step, LogTagInfo, area);
    }
    if (Closing()) {
      LogMsg(0, "Service is closing... aborting startup...", LogTagWarning, area);
    } else {
      FProcessTimerOn = true;
      FIdleTimerOn = true;
      FEnabled = true;
      FPreviousLimit = Now();
    }
  } catch (const std::exception& e) {
    LogExc(e, area + " while " + step, "");
    try {
      NewFeedNotifier()->Exc(InstallationClientID(), e, "TdlgConnectorLogic.Enable");
    } catch (...) {
      // A notification that cannot be sent is logged by the notifier; the start's error is raised.
    }
    throw;
  }
  LogMsg(9, "END", LogTagExit, area);
}

void TdlgConnectorLogic::RemoveStaleBatchTemporaries() {
  try {
    TBatchFolder batch(FBatchPath);
    // At start no export of this service runs; the age spares what another run writes right now.
    const int removed = batch.RemoveStaleTemporaries(std::chrono::minutes(10));
    if (removed > 0) {
      LogMsg(1, std::to_string(removed) + " unfinished batch files of an earlier run were removed from " +
                    Quoted(FBatchPath),
             LogTagWarning, "Connector.Enable");
    }
  } catch (const std::exception& e) {
    // The folder's own fault is reported by the first export that writes there.
    LogMsg(1, "The batch folder could not be tidied: " + ExceptionMessage(e), LogTagWarning, "Connector.Enable");
  }
}

void TdlgConnectorLogic::FormActivate() {
  if (!FEnabled) WMLogicInit();
}

void TdlgConnectorLogic::WMLogicInit() {
  if (ConsoleMode.load()) std::cout << "Initializing..." << std::endl;
  if (!FEnabled) Enable();
}

void TdlgConnectorLogic::FormClose() { Disable(); }

std::string VersionDocumentAnswer(const std::string& ADocument) {
  if (!SameText(ADocument, "VERSION")) return "";
  return "V:" + ProductVersionText + ";" + BuildVersion;
}

void TdlgConnectorLogic::Disable() {
  DatabaseReady = false;
  ServiceClosing = true;
  FEnabled = false;
  WakeStopWaiters();
}

void TdlgConnectorLogic::ApplyLogLevel() {
  const int level = ServiceConfig->LogLevel;
  if (level >= 0) {
    FLogLevelReported.reset();
    SetGlobalLogLevel(level);
    return;
  }
  SetGlobalLogLevel(0);
  if (FLogLevelReported == level) return;
  FLogLevelReported = level;
  LogMsg(0,
         "The configuration's loglevel " + std::to_string(level) +
             " is out of range (below 0): the service logs at level 0 (errors and warnings)",
         LogTagWarning, "Connector.tmProcessTimer");
}

void TdlgConnectorLogic::tmProcessTimer() {
  const std::string area = "Connector.tmProcessTimer";
  std::string step = "disabling timer";
  LogMsg(9, "BEGIN", LogTagEnter, area);
  FProcessTimerOn = false;
  FIdleTimerOn = false;
  bool reloaded = true;
  const bool reloadFailedBefore = FReloadFailing;
  std::string reloadError;
  // The feeds as this tick found them: the end-of-tick save writes only the run state that the
  // tick changed, into the file as it is then (the configurator may have saved meanwhile).
  TLoadedFeeds loaded;
  try {
    ReloadConfig();
    loaded.Take(*ServiceConfig);
  } catch (const std::exception& e) {
    // The tick goes on with the configuration in memory, but does not write it back. A file that
    // stays unreadable is logged once, not at every tick.
    reloaded = false;
    reloadError = ExceptionMessage(e);
    if (!reloadFailedBefore) LogExc(e, area + " while reloading configuration", "");
  }
  if (reloaded) TakeLastRunsInFile();
  if (reloaded && reloadFailedBefore) {
    LogMsg(0, "The configuration " + Quoted(FConfigPath) + " is read again", LogTagInfo, area);
  }
  FReloadFailing = !reloaded;
  ApplyLogLevel();
  DebugMode = ServiceConfig->Debug;
  if (Closing()) {
    LogMsg(9, "END", LogTagExit, area);
    return;
  }
  FProcessing = true;
  try {
    LogMsg(1, "======Starting run========", LogTagInfo, area);
    LogMsg(1, "Version:  " + FVersionCaption, LogTagInfo, area);
    LogMsg(1, "Build:    " + FBuildCaption, LogTagInfo, area);
    LogMsg(1, "Loglevel: " + std::to_string(GetGlobalLogLevel()), LogTagInfo, "");
    step = "processing feeds";
    FCompletedRuns.clear();
    FFailedRuns.clear();
    FLastRunsToSave.clear();
    ProcessFeeds();
    if (reloaded) {
      std::string saveError;
      TMergeOutcome saved;
      try {
        saved = SaveConfigMerged(FConfigPath, *ServiceConfig, loaded, TConfigWriter::RunState);
      } catch (const std::exception& e) {
        saveError = ExceptionMessage(e);
      }
      if (saveError.empty()) {
        if (FSaveFailing) LogMsg(0, "The configuration " + Quoted(FConfigPath) + " is saved again", LogTagInfo, area);
        FSaveFailing = false;
        TakeLastRunsInFile();
        RunsOfMissingFeeds(saved.Missing);
        NoteLastRunsSaved();
        ForgetFailuresOfSavedRuns();
        // The records of delivered rows of feeds deleted or edited meanwhile go with them; not in a
        // tick whose runs the file no longer holds: what they delivered stays recorded.
        if (saved.Missing.empty()) RemoveOrphanedDeliveredRows(FConfigPath, *ServiceConfig);
      } else {
        // Each run it concerns says so in a line of its own; the failure itself is logged once,
        // not at every tick, until a save succeeds again.
        if (!FSaveFailing) {
          LogMsg(0,
                 "The configuration " + Quoted(FConfigPath) + " cannot be saved: " + saveError +
                     "; the runs that complete keep their last-run until it can (logged once until it is saved again)",
                 LogTagError, area);
        }
        FSaveFailing = true;
        LastRunsNotSaved(saveError);
      }
    } else {
      if (!reloadFailedBefore) {
        LogMsg(0, "The configuration could not be reloaded at the start of this run; it is not saved", LogTagWarning,
               area);
      }
      // The file keeps the old last-runs: once it reloads, these rows would go again at once.
      LastRunsNotSaved("the configuration could not be reloaded: " + reloadError);
    }
    LogMsg(1, "======Run completed=======", LogTagInfo, area);
    step = "setting timer interval";
  } catch (const std::exception& e) {
    FProcessTimerOn = true;
    FProcessing = false;
    LogExc(e, area + " while " + step, "");
    throw;
  }
  FProcessTimerOn = true;
  FProcessing = false;
  LogMsg(9, "END", LogTagExit, area);
}

void TdlgConnectorLogic::ProcessFeeds() {
  ProcessingStartTime = Now();
  EligibleFeeds = CollectDueFeeds(*ServiceConfig, ProcessingStartTime, FPreviousLimit, &FFailedAttempts);
  LogMsg(2, std::to_string(EligibleFeeds.size()) + " feeds found that are eligible for processing at this time",
         LogTagInfo, "ProcessFeeds");
  if (!EligibleFeeds.empty()) {
    FRecordKeys.clear();
    for (int i = 0; i < ServiceConfig->Feeds.Count(); ++i) {
      FRecordKeys.push_back(DeliveredRowsKey(DeliveredRowsIdentity(ServiceConfig->Feeds[i])));
    }
    // A file never read whole since the start leaves the last-runs in memory as they are.
    if (FLastRunsInFile.size() == FRecordKeys.size()) {
      for (int i = 0; i < ServiceConfig->Feeds.Count(); ++i) {
        FRecordLastRunsInFile[ServiceConfig->Feeds.Items(i)] = FLastRunsInFile[static_cast<std::size_t>(i)];
      }
    }
    FSession = GetSession();
    try {
      for (const TEligibleFeed& entry : EligibleFeeds) {
        if (Closing()) break;
        // A run-immediately flag is cleared only when its feed actually runs.
        if (entry.Reason == TDueReason::RunImmediate) entry.Feed->RunImmediate = false;
        ProcessFeed(entry.Feed);
        // A run cut short by a stop keeps its flag: the stores it skipped run at the next start.
        if (entry.Reason == TDueReason::RunImmediate && FFeedInterrupted) entry.Feed->RunImmediate = true;
      }
    } catch (...) {
      FSession = nullptr;
      ReleaseSession();
      EligibleFeeds.clear();
      FRecordLastRunsInFile.clear();
      throw;
    }
    FSession = nullptr;
    ReleaseSession();
  }
  EligibleFeeds.clear();
  FRecordLastRunsInFile.clear();
  // Slots up to this tick's look-ahead have had their run; a clock set back moves nothing back.
  const TDateTime limit = ProcessingStartTime + LookAheadDays;
  if (limit > FPreviousLimit) FPreviousLimit = limit;
}

void TdlgConnectorLogic::ProcessFeed(TFeedConfig* AFeedConfig) {
  LogEnter(2, "ProcessFeed", "");
  const std::string identity = FeedIdentity(*AFeedConfig);
  const TDateTime lastRunBefore = AFeedConfig->LastRun;
  bool completed = false;
  std::string recordKey;
  std::string why;  // of a run that raised nothing and did not complete
  FFeedInterrupted = false;
  try {
    std::unique_ptr<TFeedProcessor> processor = FeedFactory().GetProcessor(AFeedConfig);
    processor->SetOnStatus([this](const std::string& m, double p) { LogFeedStatus(m, p); });
    processor->SetConnection(FSession);
    processor->SetConfigPath(FConfigPath);
    recordKey = DeliveredRowsKey(DeliveredRowsIdentity(*AFeedConfig));
    const auto saved = FLastRunsSaved.find(recordKey);
    const auto inFile = FRecordLastRunsInFile.find(AFeedConfig);
    processor->SetLastRunsOnDisk(inFile == FRecordLastRunsInFile.end() ? AFeedConfig->LastRun : inFile->second,
                                 saved == FLastRunsSaved.end() ? TDateTime(0) : saved->second);
    processor->Execute();
    completed = processor->Completed();
    if (completed) FLastRunsToSave.emplace_back(recordKey, AFeedConfig->LastRun);
    why = processor->NotCompletedReason();
  } catch (const std::exception& e) {
    LogExc(e, "ProcessFeed", "");
    LogMsg(0, "Feed \"" + AFeedConfig->Description + "\" (" + AFeedConfig->Tablename + ") did not run: " +
                  ExceptionMessage(e),
           LogTagError, "ProcessFeed");
  }
  if (completed) {
    // Its failures are forgotten once its last-run is in the file (the end of the tick).
    FCompletedRuns.push_back({identity, AFeedConfig, lastRunBefore, recordKey,
                              "Feed \"" + AFeedConfig->Description + "\" (" + AFeedConfig->Tablename + ")",
                              AFeedConfig->Identity, AFeedConfig->LastRun, !AFeedConfig->IdentityGiven});
  } else if (Closing()) {
    FFeedInterrupted = true;
  } else {
    // A failed run leaves the feed's last run where it was; it is tried again after a back-off.
    // The back-off counts from the end of the failed attempt, however long it took.
    TFailedAttempt& failed = FFailedAttempts[identity];
    failed.At = Now();
    ++failed.Failures;
    FFailedRuns.push_back(identity);
    const std::string lastRun = FormatDateTime("mm/dd/yyyy hh:nn:ss", AFeedConfig->LastRun);
    if (!why.empty())
      LogMsg(0, "Feed \"" + AFeedConfig->Description + "\" (" + AFeedConfig->Tablename + ") did not complete: " + why,
             LogTagWarning, "ProcessFeed");
    if (AFeedConfig->SchedType == stTimes && !AFeedConfig->RunImmediate) {
      LogMsg(0, "Feed \"" + AFeedConfig->Description + "\": last run stays at " + lastRun +
                    "; the next attempt comes at its next scheduled time",
             LogTagWarning, "ProcessFeed");
    } else {
      LogMsg(0, "Feed \"" + AFeedConfig->Description + "\": last run stays at " + lastRun +
                    "; next attempt at " +
                    FormatDateTime("mm/dd/yyyy hh:nn:ss", NextAttemptAt(failed, AFeedConfig->ScanInterval)),
             LogTagWarning, "ProcessFeed");
    }
  }
  LogExit(2, "ProcessFeed", "");
}

void TdlgConnectorLogic::NoteLastRunsSaved() {
  if (FLastRunsToSave.empty()) return;
  for (const auto& [key, lastRun] : FLastRunsToSave) FLastRunsSaved[key] = lastRun;
  FLastRunsToSave.clear();
  // Only the feeds there are now are kept.
  std::unordered_map<std::string, TDateTime> kept;
  for (const std::string& key : FRecordKeys) {
    if (const auto it = FLastRunsSaved.find(key); it != FLastRunsSaved.end()) kept.insert(*it);
  }
  FLastRunsSaved.swap(kept);
  try {
    WriteSavedLastRuns(FConfigPath, FLastRunsSaved);
  } catch (const std::exception& e) {
    // Without it, a last-run set back by hand after a restart is taken as a retry of the run.
    LogMsg(0, "The last-runs the service saved cannot be noted beside the configuration: " + ExceptionMessage(e),
           LogTagWarning, "Connector.tmProcessTimer");
  }
}

void TdlgConnectorLogic::RunsOfMissingFeeds(const std::vector<const TFeedConfig*>& AMissing) {
  for (const TCompletedRun& run : FCompletedRuns) {
    if (std::find(AMissing.begin(), AMissing.end(), run.Feed) == AMissing.end()) continue;
    LogMsg(0,
           run.Name + ": the configuration file no longer holds a feed with its feedid \"" + run.FeedId + "\" (" +
               (run.FeedIdInFile ? "deleted, or its feedid changed during the run"
                                 : "the feedid could not be written to the file, which was changed during the run") +
               "), so its last-run " +
               FormatDateTime("mm/dd/yyyy hh:nn:ss", run.LastRun) +
               " is not saved; the rows the run delivered stay recorded and do not go again",
           LogTagWarning, "Connector.tmProcessTimer");
    // Not saved: a last-run noted as saved would count a run from the file's last-run as set back
    // by hand, and its record would be dropped.
    FLastRunsToSave.erase(std::remove_if(FLastRunsToSave.begin(), FLastRunsToSave.end(),
                                         [&run](const auto& AToSave) { return AToSave.first == run.RecordKey; }),
                          FLastRunsToSave.end());
  }
}

void TdlgConnectorLogic::ReloadConfig() {
  struct stat now {};
  const bool known = ::stat(FConfigPath.c_str(), &now) == 0;
  const struct stat& then = FIdentityWriteFailedOn;
  const bool unchanged = FIdentityWriteFailed && known && now.st_dev == then.st_dev && now.st_ino == then.st_ino &&
                         now.st_size == then.st_size && now.st_mtim.tv_sec == then.st_mtim.tv_sec &&
                         now.st_mtim.tv_nsec == then.st_mtim.tv_nsec;
  const TIdentityLoad identities = LoadConfigGivingIdentities(FConfigPath, *ServiceConfig, !unchanged);
  if (!identities.NotWritten.empty()) {
    FIdentityWriteFailed = known;
    FIdentityWriteFailedOn = now;
  } else if (!unchanged) {
    FIdentityWriteFailed = false;
  }
}

void TdlgConnectorLogic::TakeLastRunsInFile() {
  FLastRunsInFile.clear();
  FLastRunsInFile.reserve(static_cast<std::size_t>(ServiceConfig->Feeds.Count()));
  for (int i = 0; i < ServiceConfig->Feeds.Count(); ++i) FLastRunsInFile.push_back(ServiceConfig->Feeds[i].LastRun);
}

void TdlgConnectorLogic::ForgetFailuresOfSavedRuns() {
  for (const TCompletedRun& run : FCompletedRuns) FFailedAttempts.erase(run.Identity);
  FCompletedRuns.clear();
  // The file holds the run state of the feeds that ran in this tick: their flags say again when
  // they are due. A feed still backing off did not run: the file keeps its stale flags.
  for (const std::string& identity : FFailedRuns) {
    const auto it = FFailedAttempts.find(identity);
    if (it != FFailedAttempts.end()) it->second.LastRunNotSaved = false;
  }
  FFailedRuns.clear();
}

void TdlgConnectorLogic::LastRunsNotSaved(const std::string& AReason) {
  // The file keeps the old last-run: the rows of these runs would be read and sent again at every
  // tick. Each run counts as failed and its feed waits out the back-off before it runs again.
  // The attempt ends with the save that failed: the back-off counts from now.
  const TDateTime ended = Now();
  for (const TCompletedRun& run : FCompletedRuns) {
    TFailedAttempt& failed = FFailedAttempts[run.Identity];
    failed.At = ended;
    ++failed.Failures;
    failed.LastRunNotSaved = true;
    const TFeedConfig& feed = *run.Feed;
    const std::string line = "Feed \"" + feed.Description + "\" (" + feed.Tablename +
                             ") did not complete: the last-run could not be saved (" + AReason +
                             "); last run stays at " + FormatDateTime("mm/dd/yyyy hh:nn:ss", run.LastRunBefore) +
                             "; next attempt at " +
                             FormatDateTime("mm/dd/yyyy hh:nn:ss", NextAttemptAt(failed, feed.ScanInterval));
    LogMsg(0, line, LogTagError, "Connector.tmProcessTimer");
    if (ConsoleMode.load()) std::cout << FormatDateTime("hh:nn:ss", Now()) << "  " << line << std::endl;
  }
  FCompletedRuns.clear();
  // A failed run's cleared run-immediately flag did not reach the file either.
  for (const std::string& identity : FFailedRuns) FFailedAttempts[identity].LastRunNotSaved = true;
  FFailedRuns.clear();
}

void TdlgConnectorLogic::LogFeedStatus(const std::string& AMessage, double APercDone) {
  const std::string line = std::to_string(static_cast<long long>(std::llround(APercDone))) + "% - " + AMessage;
  LogMsg(5, line, LogTagInfo, "Status");
  // In a terminal the status lines are shown as they come, as the service's window shows them.
  // As a systemd service they go to the journal instead.
  if (ConsoleMode.load()) {
    std::cout << FormatDateTime("hh:nn:ss", Now()) << "  " << line << std::endl;
  } else if (JournalStreamConnected()) {
    WriteJournalLine(JournalPriorityInfo, line);
  }
}

void TdlgConnectorLogic::RunLoop() {
  while (!StopRequested()) {
    if (!FProcessTimerOn) {
      // The timer stays off for good once the connector is closing.
      WaitForStop(std::chrono::milliseconds(60000));
      continue;
    }
    if (WaitForStop(FProcessTimerInterval)) break;
    try {
      tmProcessTimer();
    } catch (...) {
      // Logged by the tick; the timer is on again and the next tick comes as usual.
    }
  }
}

}  // namespace norvo
