#include "feeds/feed_processor.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "connector/batch_file_name.h"
#include "connector/config_file.h"
#include "feeds/batch_folder.h"
#include "connector/connector_common.h"
#include "connector/feed_value_checks.h"
#include "notify/feed_notifier.h"
#include "foundation/stop_request.h"
#include "notify/support_notifier.h"
#include "foundation/log_routines.h"
#include "foundation/registry.h"
#include "retailpro/connector_sqls.h"
#include "foundation/logging.h"
#include "foundation/string_utils.h"

namespace norvo {

namespace {

bool ParseInt(const std::string& s, int& value) {
  if (s.empty()) return false;
  std::size_t pos = 0;
  try {
    const long v = std::stol(s, &pos, 10);
    if (pos != s.size() || v < INT32_MIN || v > INT32_MAX) return false;
    value = static_cast<int>(v);
    return true;
  } catch (...) {
    // Not a number, or out of range: the caller's "no".
    return false;
  }
}

// Delimited text of the attribute list as the business object takes it: names separated by
// commas, a name holding a blank, comma, double quote or control character enclosed in double
// quotes with inner double quotes doubled.
std::string AttributeListText(const std::vector<std::string>& ANames) {
  std::string text;
  for (std::size_t i = 0; i < ANames.size(); ++i) {
    if (i > 0) text += ",";
    const std::string& n = ANames[i];
    bool quote = false;
    for (char c : n) {
      if (c == ' ' || c == ',' || c == '"' || static_cast<unsigned char>(c) < 0x20) quote = true;
    }
    if (!quote) {
      text += n;
      continue;
    }
    text += '"';
    for (char c : n) {
      if (c == '"') text += '"';
      text += c;
    }
    text += '"';
  }
  return text;
}

// The parts of a store entry line "<subsidiary>.<store>=<client ID>": false for a line a run skips
// (empty, without a client ID, without a point in its name or with one in first place).
bool SplitStoreEntry(const std::string& ALine, std::string& AName, std::string& AClientID) {
  if (ALine.empty()) return false;
  const auto eq = ALine.find('=');
  AClientID = eq == std::string::npos ? std::string() : ALine.substr(eq + 1);
  if (AClientID.empty()) return false;
  AName = ALine.substr(0, eq);
  const auto point = AName.find('.');
  return point != std::string::npos && point != 0;
}

}  // namespace

TDateTime ReadFilterSince(TDateTime ALastRun) {
  const std::int64_t overlap = ReadSettingInteger(LastRunOverlapSecondsSetting, DefaultLastRunOverlapSeconds);
  if (overlap <= 0 || ALastRun <= 0) return ALastRun;
  const TDateTime since = ALastRun - static_cast<double>(overlap) / SecsPerDay;
  return since > 0 ? since : TDateTime(0);
}

TDateTime StoredLastRunFor(TDateTime ATakenAt) {
  const double seconds = std::floor(ATakenAt * SecsPerDay + 1e-6);
  return (seconds - 1.0) / SecsPerDay;
}

std::string FeedSettingsProblem(const TFeedConfig& AFeed) {
  auto outside = [](const char* AName, int AValue, int AMax) {
    return std::string("its ") + AName + " " + std::to_string(AValue) + " is not one of 0 to " + std::to_string(AMax);
  };
  if (AFeed.Format < etCSV || AFeed.Format > etXSLT) return outside("format", AFeed.Format, etXSLT);
  if (AFeed.SchedType < stInterval || AFeed.SchedType > stTimes) return outside("schedtype", AFeed.SchedType, stTimes);
  if (AFeed.Filter < ftAll || AFeed.Filter > ftByModifiedDatetime) {
    return outside("filter", AFeed.Filter, ftByModifiedDatetime);
  }
  if (AFeed.XMLDataFormat < xtNodes || AFeed.XMLDataFormat > xtAttributes) {
    return outside("xmldataformat", AFeed.XMLDataFormat, xtAttributes);
  }
  return std::string();
}

void RaiseWithFinalNames(const std::exception& AError, const TBatchFolder* AFolder) {
  const std::string message = ExceptionMessage(AError);
  const std::string shown = AFolder ? AFolder->WithFinalNames(message) : message;
  if (shown == message) throw;
  throw EBatchFileError(ExceptionClassName(AError), shown);
}

TFeedProcessor::TFeedProcessor(TFeedConfig* AFeedConfig) : FFeedConfig(AFeedConfig) {}

TDateTime TFeedProcessor::NextRunSince() const {
  // One second earlier than the next run's filter, for a time the database rounds.
  return ReadFilterSince(StoredLastRunFor(FNewLastRun)) - 1.0 / SecsPerDay;
}

std::string TFeedProcessor::TimeLiteral(TDateTime AValue) {
  int year, month, day, hour, minute, second, msec;
  DecodeDateTime(AValue, year, month, day, hour, minute, second, msec);
  char text[64];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", year, month, day, hour, minute, second);
  return std::string("to_date('") + text + "', 'YYYY-MM-DD HH24:MI:SS')";
}

TFeedProcessor::~TFeedProcessor() {
  if (FOutput >= 0) ::close(FOutput);
  DiscardBatchFiles();
}

void TFeedProcessor::DoStatus(const std::string& AMessage, double APercDone) {
  if (FOnStatus) FOnStatus(AMessage, APercDone);
}

void TFeedProcessor::ReportStart() {
  DoStatus("Starting processing of feed " + Quoted(FFeedConfig->Description) + " on resource " +
               Quoted(FFeedConfig->Tablename),
           0);
}

void TFeedProcessor::ReportStop() {
  DoStatus("Stopping processing of feed " + Quoted(FFeedConfig->Description) + " on resource " +
               Quoted(FFeedConfig->Tablename),
           FPercDone);
}

void TFeedProcessor::ReportError(const std::string& AMessage, const std::string& AArea) {
  try {
    auto notifier = NewFeedNotifier();
    notifier->Error(InstallationClientID(), AMessage, AArea);
  } catch (...) {
    // A notification that cannot be sent is logged by the notifier; the run goes on.
  }
  try {
    DoStatus(AMessage, FPercDone);
  } catch (...) {
    // A failing status callback must not hide the error being reported.
  }
}

void TFeedProcessor::Execute() {
  ReportStart();
  try {
    FStep = "initializing";
    ProcessFeed();
    FStep = "finalizing";
  } catch (const std::exception& e) {
    if (CausedByStop(e)) {
      // A read the stop cancelled: the run stopped, it did not fail.
      ReportStopped(true);
    } else {
      const std::string reason = ExceptionClassName(e) + " while " + FStep + ": " + ExceptionMessage(e);
      // The one line that says, at the level every log keeps, that this run did not complete.
      LogMsg(0,
             "Feed " + Quoted(FFeedConfig->Description) + " (" + FFeedConfig->Tablename + ") did not complete" +
                 (FStoreEntry.empty() ? std::string() : " at store entry " + Quoted(FStoreEntry)) + ": " + reason,
             LogTagError, "Execute");
      ReportError(reason, "Execute");
    }
  }
  ReportStop();
}

void TFeedProcessor::ProcessFeed() {
  TFeedConfig& feed = *FFeedConfig;
  FCompleted = false;
  FDeliveredFiles.clear();
  FRunLastRun = ReadFilterSince(feed.LastRun);
  const TDateTime baseLastRun = feed.LastRun;
  FNewLastRunTaken = false;
  FDelivered.reset();
  FStoreEntry.clear();
  FEntryIndex = 0;
  // A setting outside its range would write a format nobody asked for: the feed does not run.
  if (const std::string problem = FeedSettingsProblem(feed); !problem.empty()) {
    throw EConfigError("The feed cannot run: " + problem);
  }
  if (!FConfigPath.empty()) {
    FDelivered = std::make_unique<TDeliveredRows>(FConfigPath, feed);
    if (ReadsSinceLastRun()) {
      // The record is cut against the last-run the file holds, not one this service has in memory
      // only (a file it could not read meanwhile).
      FDelivered->Load(FLastRunOnDiskKnown ? FLastRunOnDisk : feed.LastRun, FLastRunSaved);
    } else {
      // A statement that reads the same rows every run sends them every run: no record is kept.
      std::vector<std::string> entries;
      for (int i = 0; i < feed.ClientIDs.Count(); ++i) entries.push_back(feed.ClientIDs[i]);
      FDelivered->Drop(entries);
      FDelivered.reset();
    }
  }
  feed.Attributes.SortByOrder();
  if (GetGlobalLogLevel() == 9) {
    LogMsg(9, "Attributes following sort by order:", LogTagInfo, "ProcessFeed");
    for (int i = 0; i < feed.Attributes.Count(); ++i) {
      const TAttributeConfig& a = feed.Attributes[i];
      LogMsg(9, "     " + std::to_string(i) + ". [" + std::to_string(a.AttributeOrder) + "] " + a.AttributeName +
                    " = " + Quoted(a.AttributeAlias),
             LogTagInfo, "ProcessFeed");
    }
  }
  std::unique_ptr<TSupportNotifier> notifier;
  bool datasetOpen = false;
  int entriesRun = 0;
  bool interrupted = false;
  try {
    const int count = feed.ClientIDs.Count();
    for (int i = 0; i < count; ++i) {
      FEntryIndex = i;
      if (ServiceClosing.load() || StopRequested()) {
        interrupted = true;
        break;
      }
      const std::string line = feed.ClientIDs[i];
      std::string name;
      if (!SplitStoreEntry(line, name, FClientID)) continue;
      const auto point = name.find('.');
      if (!ParseInt(name.substr(0, point), FSbsNo)) FSbsNo = -1;
      if (!ParseInt(name.substr(point + 1), FStoreNo)) FStoreNo = -1;
      FStoreEntry = line;
      FStep = "initializing";
      // A value the run cannot use (a file written elsewhere) fails the entry before anything is read.
      if (const TFeedValueProblem problem = StoreEntryProblem(feed, name, FClientID)) throw EConfigError(problem.Text);
      LogMsg(2, "Processing feed for subsidiary " + std::to_string(FSbsNo) + ", store " + std::to_string(FStoreNo),
             LogTagInfo, "ProcessFeed");
      if (!notifier) notifier = NewFeedNotifier();
      if (feed.NotifyOnBeginEnd) {
        notifier->Info(FClientID, 5, "Starting feed " + Quoted(feed.Description), "ProcessFeed");
      }
      // Endpoints whose records of the entry differ (one took the files a retry sends again to the
      // other) each get an export of their own; usually one export goes to all.
      const std::vector<TDeliveredGroup> groups =
          FDelivered ? FDelivered->EntryGroups(line) : std::vector<TDeliveredGroup>(1);
      for (const TDeliveredGroup& group : groups) {
        FStep = "exporting";
        datasetOpen = true;
        OpenDataset();
        FGeneratedFiles.clear();
        FExportNames.clear();
        // A retry's file under a name the endpoints took for the entry in the run it retries
        // replaces theirs: the record leaves nothing out of it, so it holds every row theirs held.
        if (FDelivered) FDelivered->BeginEntry(line, group.Endpoints, group.Took && ReplacesTakenFile(group));
        FSendTo = groups.size() > 1 ? group.Endpoints : std::vector<std::string>();
        FGroupTook = group.Took;
        FGroupHeldRows = group.HeldRows;
        FKeptBack = false;
        ExportData(notifier.get());
        const long long read = FDataset ? FDataset->RecNo() : 0;
        const long long skipped = FKeptBack ? read : FDelivered ? FDelivered->SkippedInEntry() : 0;
        if (skipped > 0) {
          DoStatus("Store entry " + Quoted(line) + ": " + std::to_string(skipped) +
                       " rows delivered by an earlier run were left out",
                   FPercDone);
        }
        if (FKeptBack) {
          // A retry: the endpoints took the entry's files in the run it retries, and nothing is
          // new for them. They get nothing (the files they hold stay as they are); their record
          // is this read's and what it held of those files, with their names.
          DoStatus("Store entry " + Quoted(line) + ": nothing is left to send to the " + EndpointsText(group) +
                       ", which took its files before",
                   FPercDone);
          CommitDelivered(baseLastRun, group.Endpoints, group.NamesKnown ? &group.Names : nullptr, true);
          FStep = "finalizing";
          datasetOpen = false;
          CloseDataset();
          continue;
        }
        DoStatus("Store entry " + Quoted(line) + ": " + std::to_string(read - skipped) + " rows exported to " +
                     std::to_string(FGeneratedFiles.size()) + " files",
                 FPercDone);
        const std::size_t deliveredBefore = FDeliveredFiles.size();
        FStep = "delivering";
        try {
          TransmitFiles(FClientID, FGeneratedFiles, feed, notifier.get());
        } catch (...) {
          // An endpoint that took every file of the entry before another refused keeps them.
          if (FDelivered) CommitDelivered(baseLastRun, TookEveryFile(group.Endpoints), &FExportNames);
          throw;
        }
        // Only now are the entry's rows at every endpoint: from here on they are not sent again.
        if (FDelivered) CommitDelivered(baseLastRun, group.Endpoints, &FExportNames);
        DoStatus("Store entry " + Quoted(line) + ": " + std::to_string(FDeliveredFiles.size() - deliveredBefore) +
                     " files delivered",
                 FPercDone);
        FStep = "finalizing";
        datasetOpen = false;
        CloseDataset();
      }
      FSendTo.clear();
      ++entriesRun;
      if (feed.NotifyOnBeginEnd) {
        notifier->Info(FClientID, 5, "Feed " + Quoted(feed.Description) + " completed.", "ProcessFeed");
      }
    }
  } catch (...) {
    if (datasetOpen) {
      try {
        CloseDataset();
      } catch (...) {
        // The run's own error is the one to raise.
      }
    }
    feed.Attributes.SortByName();
    throw;
  }
  feed.Attributes.SortByName();
  if (interrupted) {
    ReportStopped(false);
    return;
  }
  if (entriesRun == 0) {
    FNotCompletedReason = "it has no store entry with a client ID, so it exports and sends nothing (the client IDs "
                          "are set for each store on the configurator's Inventories page)";
  }
  // Every store entry has been exported and delivered: the run's rows are safe.
  if (entriesRun > 0 && FNewLastRunTaken) {
    // The record keeps every version this run read until its new last-run is in the saved
    // configuration: a crash before the save, or a save that fails, leaves the feed at its old
    // last-run, and its next run skips them all.
    feed.LastRun = StoredLastRunFor(FNewLastRun);
    FCompleted = true;
    LogMsg(2, "Feed " + Quoted(feed.Description) + " completed; last run set to " +
                  FormatDateTime("mm/dd/yyyy hh:nn:ss", feed.LastRun),
           LogTagInfo, "ProcessFeed");
  }
}

void TFeedProcessor::ReportStopped(bool AInEntry) {
  const TFeedConfig& feed = *FFeedConfig;
  std::vector<std::string> waiting;
  for (int i = FEntryIndex; i < feed.ClientIDs.Count(); ++i) {
    std::string name, clientID;
    if (SplitStoreEntry(feed.ClientIDs[i], name, clientID)) waiting.push_back(Quoted(feed.ClientIDs[i]));
  }
  if (waiting.empty()) return;
  std::string entries;
  for (const std::string& entry : waiting) entries += (entries.empty() ? "" : ", ") + entry;
  const std::string message =
      "Service is closing: feed " + Quoted(feed.Description) + " (" + feed.Tablename + ") stopped " +
      (AInEntry ? "while " + FStep : std::string("before")) + " store entry " + waiting.front() + "; store " +
      (waiting.size() == 1 ? "entry " + entries + " waits" : "entries " + entries + " wait") +
      " for the feed's next run, and its last-run stays as it was";
  // The one line, at the level every log keeps, of a stop that left store entries undone.
  LogMsg(0, message, LogTagWarning, "ProcessFeed");
  try {
    DoStatus(message, FPercDone);
  } catch (...) {
    // A failing status callback changes nothing of the stop.
  }
}

void TFeedProcessor::CommitDelivered(TDateTime ABaseLastRun, const std::vector<std::string>& ATook,
                                     const std::vector<std::string>* ANames, bool AKeptBack) {
  try {
    FDelivered->CommitEntry(ABaseLastRun, StoredLastRunFor(FNewLastRun), ATook, ANames, AKeptBack);
  } catch (const std::exception& e) {
    // The rows went out; the next run may send them once more, and loses none.
    LogMsg(0, "Feed " + Quoted(FFeedConfig->Description) + ": the record of the rows delivered for store entry " +
                  Quoted(FStoreEntry) + " was not written (" + ExceptionMessage(e) +
                  "); the next run may send them again",
           LogTagWarning, "ProcessFeed");
  }
}

bool TFeedProcessor::ReplacesTakenFile(const TDeliveredGroup& AGroup) const {
  // A record that does not say which names the endpoints took (one of before): any may be one of
  // them, unless the names hold the time, which never comes again.
  if (!AGroup.NamesKnown) return FFeedConfig->FileNameSpec.find("[TIME]") == std::string::npos;
  // Every file of the entry is named after the pattern now (a chunk's number, the ending or
  // ".zip" after it): a name that begins so may be one this export writes again.
  const std::string stem = BuildBatchFileName(FFeedConfig->FileNameSpec, FClientID, FFeedConfig->Description, Now());
  return std::any_of(AGroup.Names.begin(), AGroup.Names.end(),
                     [&stem](const std::string& AName) { return AName.compare(0, stem.size(), stem) == 0; });
}

bool TFeedProcessor::KeepsBack() const {
  // A read of no rows at all sends its empty file, unless the endpoints hold a file of rows.
  return FGroupTook && FDelivered->NewInEntry() == 0 && ((FDataset && FDataset->RecNo() > 0) || FGroupHeldRows);
}

std::string TFeedProcessor::EndpointsText(const TDeliveredGroup& AGroup) const {
  std::string text;
  for (const std::string& endpoint : AGroup.Endpoints) {
    if (!text.empty()) text += " and the ";
    text += endpoint == DeliveredToFileServer ? (FFeedConfig->SFTP ? "SFTP server" : "FTP server")
            : endpoint == DeliveredToHTTP     ? "HTTP endpoint"
                                              : "feed";
  }
  return text;
}

bool TFeedProcessor::SendsTo(const char* AEndpoint) const {
  return FSendTo.empty() || std::find(FSendTo.begin(), FSendTo.end(), AEndpoint) != FSendTo.end();
}

std::vector<std::string> TFeedProcessor::TookEveryFile(const std::vector<std::string>& AGroup) const {
  std::vector<std::string> took;
  for (const std::string& endpoint : AGroup) {
    const auto it = FFilesTaken.find(endpoint);
    // A feed without endpoints "takes" its files only when the whole delivery went through.
    if (!endpoint.empty() && it != FFilesTaken.end() && it->second == FFilesToSend) took.push_back(endpoint);
  }
  return took;
}

void TFeedProcessor::CloseDataset() {
  if (FDataset) {
    try {
      FDataset->Close();
    } catch (...) {
      FDataset.reset();
      throw;
    }
    FDataset.reset();
  }
}

void TFeedProcessor::OpenDataset() {
  const std::string area = "OpenDataset";
  std::string step;
  LogEnter(9, area, "");
  try {
    step = "instantiating dataset object";
    LogInfo(9, step, area);
    FDataset.reset();
    FDataset = std::make_unique<TNorvoDataset>();
    FDataset->SetCursorType(ctOpenForwardOnly);
    FDataset->SetCursorLocation(clUseServer);
    step = "assigning session to dataset object";
    LogInfo(9, step, area);
    FDataset->SetConnection(FConnection);
    // The time the run's new last-run comes from is taken before its first result set opens,
    // on the database's clock: the database stamps the rows' modified dates. (The SQL of a run with
    // a record of delivered rows asks about it.)
    step = "reading the database's time";
    LogInfo(9, step, area);
    FThisRun = GetDatabaseNow(FConnection);
    if (!FNewLastRunTaken) {
      FNewLastRun = FThisRun;
      FNewLastRunTaken = true;
    }
    step = "constructing SQL";
    LogInfo(9, step, area);
    FDataset->SetSQL(ConstructSQL());
    if (DebugMode.load()) LogMsg(9, "SQL: [" + FDataset->SQLText() + "]", LogTagInfo, area);
    step = "opening result set";
    LogInfo(9, step, area);
    FDataset->Open();
    LogMsg(9, "result set open.", LogTagInfo, area);
  } catch (const std::exception& e) {
    // A read the stop cancelled is no failure: Execute says what the stop left undone.
    if (!CausedByStop(e)) {
      ReportError(ExceptionClassName(e) + " while " + step + ": " + ExceptionMessage(e), area);
      if (FDataset) LogMsg(9, "SQL=[" + FDataset->SQLText() + "]", LogTagError, area);
    }
    throw;
  }
  LogExit(9, area, "");
}

std::string TFeedProcessor::ConstructSQL() {
  SetBOFilterList();
  AssembleAttributeUsedList(FAttributesUsed);
  FRESTBO->SetAttributeList(AttributeListText(FAttributesUsed));
  FRESTBO->SetSortList("");
  // With a record of delivered rows, the read says of each row whether the next run (once this
  // one completes) reads it again: its modified time lies after that run's filter time (a scalar
  // subquery, so the time is made once, not for every row).
  const std::string stamp = FDelivered ? RowStampColumn() : std::string();
  FRESTBO->SetTrailingColumn(stamp.empty() ? std::string()
                                           : "case when " + stamp + " > (select " + TimeLiteral(NextRunSince()) +
                                                 " from dual) then 1 else 0 end");
  std::string sql = FRESTBO->ConstructReadSQL(FAttributesUsed);
  FStampIndex = FRESTBO->TrailingColumn().empty() ? -1 : static_cast<int>(FAttributesUsed.size());
  return sql;
}

void TFeedProcessor::AssembleAttributeUsedList(std::vector<std::string>& AList) {
  AList.clear();
  LogMsg(7, "Assembling attribute list based on feed configuration:", LogTagInfo, "AssembleAttributeUsedList");
  for (int i = 0; i < FFeedConfig->Attributes.Count(); ++i) {
    const std::string& name = FFeedConfig->Attributes[i].AttributeName;
    LogMsg(7, "     " + std::to_string(i) + ". " + name, LogTagInfo, "AssembleAttributeUsedList");
    AList.push_back(name);
  }
}

void TFeedProcessor::ExportData(TSupportNotifier* ANotifier) {
  const std::string area = "ExportData";
  TFeedConfig& feed = *FFeedConfig;
  std::string step;
  LogEnter(9, area, "");
  try {
    step = "calculating output file extension";
    LogInfo(9, step, area);
    FExtension = BatchFileExtension(feed.Format);
    FChunkCount = 0;
    try {
      if (!feed.ChunkExport) {
        step = "opening output file";
        LogInfo(9, step, area);
        OpenBatchFile();
      }
      const int buildSize = feed.ChunkSize < 1 ? 10000 : feed.ChunkSize;
      auto exportProc = [this](TStringBuilder& b) { WriteToBatchfile(b); };
      // Rows an earlier run delivered are left out before the text is cut into chunks.
      TExportRowCheck rowCheck;
      if (FDelivered) {
        rowCheck = [this](std::string_view ARowText) {
          // Without the read's answer (no known time) the row is kept in the record.
          bool inWindow = true;
          if (FStampIndex >= 0 && FStampIndex < FDataset->FieldCount()) {
            try {
              inWindow = FDataset->Fields(FStampIndex).AsLargeInt() != 0;
            } catch (const std::exception&) {
              // Not a number: kept.
            }
          }
          if (FDelivered->Take(ARowText, inWindow)) return true;
          RowDropped();
          return false;
        };
      }
      if (feed.VRGUpload || feed.Tablename == "Custom SQL") {
        step = "calling EventDrivenExport";
        LogInfo(9, step, area);
        FRESTBO->EventDrivenExport(
            *FDataset, FAttributesUsed, [this](TStringBuilder& b) { StartCollection(b); },
            [this](TStringBuilder& b, bool c) { StartRow(b, c); },
            [this](TStringBuilder& b, int col, TNorvoDataset& ds, const std::string& tag) {
              ProcessField(b, col, ds, tag);
            },
            [this](TStringBuilder& b) { EndRow(b); }, [this](TStringBuilder& b) { EndCollection(b); }, exportProc,
            buildSize, feed.ChunkExport, rowCheck);
      } else {
        step = "calling ExportResults";
        LogInfo(9, step, area);
        FRESTBO->ExportResults(*FDataset, FAttributesUsed, exportProc, buildSize, feed.ChunkExport, rowCheck);
      }
      if (!feed.ChunkExport) {
        step = "closing output file";
        LogInfo(9, step, area);
        CloseBatchFile();
        if (!feed.XSLTFilename.empty() && FBatchFileEmpty) {
          // No rows: the empty file is no document to transform, and goes out empty as it is.
          LogMsg(2, "No rows exported; " + Quoted(FBatchFilename) + " is sent empty, without the stylesheet step",
                 LogTagInfo, area);
        } else if (!feed.XSLTFilename.empty()) {
          step = "calling TransformData";
          LogInfo(9, step, area);
          TransformData(FBatchTempname, FBatchTempname, feed.XSLTFilename);
        }
        step = "adding file name to list of generated files";
        LogInfo(9, step, area);
        FGeneratedFiles.push_back(FBatchFilename);
      }
      // The export is whole: only now do its files take their names in "Batch". One that is not
      // sent (KeepsBack) leaves there the files the endpoints took.
      FKeptBack = KeepsBack();
      if (FKeptBack) {
        DiscardBatchFiles();
        FGeneratedFiles.clear();
      } else {
        step = "naming the batch files";
        LogInfo(9, step, area);
        PublishBatchFiles();
      }
    } catch (...) {
      try {
        CloseBatchFile();
      } catch (...) {
        // The export's own error is the one to report.
      }
      // A failed or stopped export leaves nothing in "Batch": its temporaries go (the error
      // names their files by the names they were written for).
      const std::unique_ptr<TBatchFolder> folder = std::move(FBatchFolder);  // discards when it goes
      try {
        throw;
      } catch (const std::exception& e) {
        RaiseWithFinalNames(e, folder.get());
      }
    }
  } catch (const std::exception& e) {
    if (CausedByStop(e)) {
      // A read the stop cancelled is no failure: Execute says what the stop left undone.
      LogMsg(9, "Stopped while " + step + ": " + ExceptionMessage(e), LogTagInfo, area);
      throw;
    }
    LogExc(e, area + " while " + step, "");
    try {
      if (ANotifier != nullptr) ANotifier->Exc(InstallationClientID(), e, area);
    } catch (...) {
      // A notification that cannot be sent is logged by the notifier; the export's error is raised.
    }
    throw;
  }
  LogExit(9, area, "");
}

std::string TFeedProcessor::AttributeAliasForColumn(int AColNumber) const {
  if (AColNumber < 0 || static_cast<std::size_t>(AColNumber) >= FAttributesUsed.size()) return std::string();
  const std::string& name = FAttributesUsed[static_cast<std::size_t>(AColNumber)];
  int occurrence = 0;
  for (int i = 0; i < AColNumber; ++i) {
    if (SameText(FAttributesUsed[static_cast<std::size_t>(i)], name)) ++occurrence;
  }
  const TAttributeConfigList& attributes = FFeedConfig->Attributes;
  for (int i = 0; i < attributes.Count(); ++i) {
    if (SameText(attributes[i].AttributeName, name) && occurrence-- == 0) return attributes[i].AttributeAlias;
  }
  return std::string();
}

// ---- export callbacks: the business object's own tags ----

void TFeedProcessor::StartCollection(TStringBuilder& ABuilder) {
  if (VRGRequest()) {
    ABuilder.Append("<REQUEST>\r\n  <" + FVRGCollectionTag + ">\r\n");
  } else {
    ABuilder.Append(FRESTBO->CollectionStartTag());
  }
}

void TFeedProcessor::StartRow(TStringBuilder& ABuilder, bool AContinuationNeeded) {
  if (VRGRequest()) {
    ABuilder.Append("    <" + FVRGRowTag + ">");
  } else {
    ABuilder.Append(FRESTBO->RowStartTag(AContinuationNeeded));
  }
}

void TFeedProcessor::ProcessField(TStringBuilder& ABuilder, int AColNumber, TNorvoDataset& ADataset,
                                  const std::string& /*ATagName*/) {
  const std::string value = FRESTBO->GetFieldValue(ADataset, AColNumber);
  if (FFeedConfig->ExcludeNullNodes && value.empty()) return;
  const std::string& name = FAttributesUsed.at(static_cast<std::size_t>(AColNumber));
  ABuilder.Append(FRESTBO->StartColumnTag(AColNumber, name, false));
  ABuilder.Append(FRESTBO->EscapedValue(value));
  ABuilder.Append(FRESTBO->EndColumnTag(AColNumber, name, false));
  if (FRESTBO->BreakOnAttribute()) ABuilder.Append("\r\n");
}

void TFeedProcessor::EndRow(TStringBuilder& ABuilder) {
  if (VRGRequest()) {
    ABuilder.Append("</" + FVRGRowTag + ">\r\n");
  } else {
    ABuilder.Append(FRESTBO->RowEndTag());
  }
}

void TFeedProcessor::EndCollection(TStringBuilder& ABuilder) {
  if (VRGRequest()) {
    ABuilder.Append("  </" + FVRGCollectionTag + ">\r\n</REQUEST>");
  } else {
    ABuilder.Append(FRESTBO->CollectionEndTag());
  }
}

std::string TFeedProcessor::VRGFieldValue(const std::string& ATagName, int AColNumber, TNorvoDataset& ADataset) const {
  if (ATagName == "RETURNABLE") return "Y";
  if (ATagName == "QTYUOMID") return "EA";
  return FRESTBO->GetFieldValue(ADataset, AColNumber);
}

}  // namespace norvo
