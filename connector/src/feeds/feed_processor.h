#pragma once
// The run of one feed: for every store entry the business object builds the read SQL, the result
// set opens on the shared session, the rows stream into batch files (chunked, through XSLT and
// zipped when asked), and the files go to the feed's FTP or SFTP server and HTTP endpoint.
//
// No row is lost: every store entry filters on the last-run time the feed had when the run
// began, and the feed's new last-run time (taken just before the run's first result set opens)
// is stored only when every store entry has been exported and delivered to every endpoint the
// feed names. A delivery that did not happen fails its store entry, and so the run.

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "connector/batch_file_name.h"
#include "connector/config_model.h"
#include "config/delivered_rows.h"
#include "foundation/date_time.h"
#include "foundation/exception.h"
#include "retailpro/norvo_connection.h"
#include "retailpro/oracle_rest_bo.h"
#include "retailpro/row_export.h"

namespace norvo {

class TSupportNotifier;
class TBatchFolder;

// The error of a step on a batch file told with the file's final name in place of its temporary
// name: the class name and the text of the error it stands for.
class EBatchFileError : public Exception {
 public:
  EBatchFileError(std::string AClassName, std::string AMessage)
      : Exception(std::move(AMessage)), FClassName(std::move(AClassName)) {}
  std::string ClassName() const override { return FClassName; }

 private:
  std::string FClassName;
};

// Raises the error being handled again; when its text names a temporary of AFolder, as an
// EBatchFileError with the final names. Called only inside a catch block.
[[noreturn]] void RaiseWithFinalNames(const std::exception& AError, const TBatchFolder* AFolder);

// Status callback of a run: a message and the percentage done.
using TFeedProcessorStatus = std::function<void(const std::string& AMessage, double APercDone)>;

class TFeedProcessor {
 public:
  explicit TFeedProcessor(TFeedConfig* AFeedConfig);
  virtual ~TFeedProcessor();
  TFeedProcessor(const TFeedProcessor&) = delete;
  TFeedProcessor& operator=(const TFeedProcessor&) = delete;

  TFeedConfig* FeedConfig() const { return FFeedConfig; }
  const TFeedProcessorStatus& OnStatus() const { return FOnStatus; }
  void SetOnStatus(TFeedProcessorStatus AValue) { FOnStatus = std::move(AValue); }
  TNorvoConnection* Connection() const { return FConnection; }
  void SetConnection(TNorvoConnection* AValue) { FConnection = AValue; }
  // The configuration file of the feed: the record of the rows the feed delivered lives beside it,
  // and a run skips the rows it holds (see delivered_rows.h). Empty (the default): no record, every
  // row read is sent.
  void SetConfigPath(const std::string& AValue) { FConfigPath = AValue; }
  // The feed's last-run as the configuration file holds it (the file's last read or save, when it
  // could not be read since) and as this service last saved it (0: not known): the record of
  // delivered rows is cut against these. Not set: the feed's LastRun, and not known.
  void SetLastRunsOnDisk(TDateTime AInFile, TDateTime ASaved) {
    FLastRunOnDisk = AInFile;
    FLastRunOnDiskKnown = true;
    FLastRunSaved = ASaved;
  }
  // The database's time taken just before the current store entry's result set was opened.
  TDateTime ThisRun() const { return FThisRun; }

  // Runs the feed over all its store entries. Raises nothing: failures are reported through
  // the support notifier and the status callback.
  void Execute();

  // After Execute: every store entry was exported and delivered, and the feed's LastRun moved.
  bool Completed() const { return FCompleted; }
  // Why a run that raised nothing did not complete ("" when it completed, was stopped or raised).
  const std::string& NotCompletedReason() const { return FNotCompletedReason; }
  // The batch files (or zip archives) delivered by this run, in order.
  const std::vector<std::string>& DeliveredFiles() const { return FDeliveredFiles; }

 protected:
  virtual void CloseDataset();
  virtual void ExportData(TSupportNotifier* ANotifier);
  virtual void OpenDataset();
  virtual void OpenBatchFile();
  virtual void ProcessFeed();
  // Gives the business object the filter of the current store entry.
  virtual void SetBOFilterList() = 0;
  // Export callbacks (base: the business object's own tags, or the "VRG" request wrapping when the
  // processor names its elements and the feed uploads to "VRG").
  virtual void StartCollection(TStringBuilder& ABuilder);
  virtual void StartRow(TStringBuilder& ABuilder, bool AContinuationNeeded);
  virtual void ProcessField(TStringBuilder& ABuilder, int AColNumber, TNorvoDataset& ADataset,
                            const std::string& ATagName);
  virtual void EndRow(TStringBuilder& ABuilder);
  virtual void EndCollection(TStringBuilder& ABuilder);
  // A row written by the callbacks above was dropped from the output (delivered by an earlier
  // run): a processor whose row callbacks keep state across rows puts it back.
  virtual void RowDropped() {}
  // The SQL expression of the rows' modified time in the processor's read (the time its filter
  // asks about); empty when the read has none. With a record of delivered rows the read selects it
  // as well, so once the run's last-run is saved the record keeps only the rows the next run reads again.
  virtual std::string RowStampColumn() const { return std::string(); }
  // The read asks for the rows modified since the feed's last run (less the overlap); a read that
  // does not (a statement that reads the same rows every run) keeps no record of delivered rows.
  virtual bool ReadsSinceLastRun() const { return true; }
  // The filter time of the next run, should this one complete (one second of margin).
  TDateTime NextRunSince() const;
  // An SQL expression of the date and time (to the second) that the database compares with dates.
  static std::string TimeLiteral(TDateTime AValue);
  virtual std::string ConstructSQL();

  void AssembleAttributeUsedList(std::vector<std::string>& AList);
  // The path in "Batch" (without AEnding) named by the feed's pattern now. When the pattern holds
  // "[TIME]" and the path with AEnding exists, the name of the next second once the clock has
  // reached it, so two feeds of one store in the same second never share a file.
  std::string BatchPathBuiltNow(const std::string& AClientID, const std::string& AEnding);
  // The export procedure: writes the text of one hand-over into the batch file.
  void WriteToBatchfile(TStringBuilder& ABuilder);
  // Writes the bytes whole into the open batch file.
  void WriteBatchBytes(std::string_view ABytes);
  void CloseBatchFile();
  // The store entry's batch files take their final names (its export is whole), or its
  // temporaries are removed (a failed or stopped export).
  void PublishBatchFiles();
  void DiscardBatchFiles();
  void TransformData(const std::string& ASourceFilename, const std::string& ATargetFilename,
                     const std::string& AXSLTFilename);
  void TransformVRGData(const std::string& ASourceFilename, const std::string& ATargetFilename);
  void TransmitFiles(const std::string& AClientID, const std::vector<std::string>& AList, TFeedConfig& AFeedConfig,
                     TSupportNotifier* ANotifier);
  // Whether the current export goes to the endpoint (DeliveredToFileServer, DeliveredToHTTP).
  bool SendsTo(const char* AEndpoint) const;
  void TransmitFTP(const std::string& AFilename, TFeedConfig& AFeedConfig, TSupportNotifier* ANotifier);
  void TransmitREST(const std::string& AFilename, TFeedConfig& AFeedConfig, TSupportNotifier* ANotifier);
  void ReportStart();
  void ReportStop();
  void ReportError(const std::string& AMessage, const std::string& AArea);
  void DoStatus(const std::string& AMessage, double APercDone);

  // The alias of the feed attribute that column AColNumber of the result set reads. Columns are
  // paired with the feed's attributes by name (the n-th column of a name with the n-th attribute
  // of that name), so an attribute the business object leaves out never shifts an alias onto
  // another column. Empty when the column has no attribute.
  std::string AttributeAliasForColumn(int AColNumber) const;

  // The time the filters of every store entry use: the feed's LastRun when the run began, less the
  // overlap (ReadFilterSince).
  TDateTime RunLastRun() const { return FRunLastRun; }

  // True when the feed uploads to "VRG" and this processor writes a "VRG" request.
  bool VRGRequest() const { return FFeedConfig->VRGUpload && !FVRGRowTag.empty(); }
  // The value a "VRG" request writes for column AColNumber: fixed for RETURNABLE ("Y") and
  // QTYUOMID ("EA"), the column's value otherwise.
  std::string VRGFieldValue(const std::string& ATagName, int AColNumber, TNorvoDataset& ADataset) const;

  TFeedConfig* FFeedConfig;
  TFeedProcessorStatus FOnStatus;
  TNorvoConnection* FConnection = nullptr;
  std::unique_ptr<TNorvoDataset> FDataset;
  double FPercDone = 0;
  std::string FClientID;
  int FSbsNo = 0;
  int FStoreNo = 0;
  std::unique_ptr<TOracleRESTBO> FRESTBO;
  int FOutput = -1;  // descriptor of the open batch file; -1 when none
  bool FBatchFileEmpty = true;  // nothing written yet to the open batch file
  std::vector<std::string> FAttributesUsed;
  std::string FBatchFilenameOnly;
  std::string FBatchFilename;
  // The temporary file FBatchFilename is written under until the store entry's export is whole.
  std::string FBatchTempname;
  std::unique_ptr<TBatchFolder> FBatchFolder;
  int FChunkCount = 0;
  std::vector<std::string> FGeneratedFiles;
  TDateTime FThisRun = 0;
  std::string FExtension;
  // The elements of a "VRG" request: <REQUEST><FVRGCollectionTag><FVRGRowTag>...; empty
  // when the processor writes none.
  std::string FVRGCollectionTag;
  std::string FVRGRowTag;

 private:
  TDateTime FRunLastRun = 0;
  std::string FConfigPath;
  // The record of delivered rows while a run uses one.
  std::unique_ptr<TDeliveredRows> FDelivered;
  TDateTime FLastRunOnDisk = 0, FLastRunSaved = 0;
  bool FLastRunOnDiskKnown = false;
  // The endpoints the current export goes to (empty: all of the feed's), the files it sends to
  // each, and how many of them each one took.
  std::vector<std::string> FSendTo;
  int FFilesToSend = 0;
  std::map<std::string, int> FFilesTaken;
  // The current entry's files went to ATook, who hold the files of those names (null: not known):
  // this read becomes their record (a failure to write it is logged). AKeptBack: none went, and
  // the record keeps as well the rows of the files they hold that this read no longer gives.
  void CommitDelivered(TDateTime ABaseLastRun, const std::vector<std::string>& ATook,
                       const std::vector<std::string>* ANames, bool AKeptBack = false);
  // The names of the files the current export sent (without their folder).
  std::vector<std::string> FExportNames;
  // Whether the endpoints the current export is for took the entry's files in the run it retries,
  // and whether their record of it holds rows (TDeliveredGroup); whether it is not sent to them
  // (KeepsBack).
  bool FGroupTook = false, FGroupHeldRows = false;
  bool FKeptBack = false;
  // Whether a file of the current export may have a name the group's endpoints took for the entry
  // before (and so replace theirs).
  bool ReplacesTakenFile(const TDeliveredGroup& AGroup) const;
  // The current export is a retry's for endpoints that took the entry's files in the run it
  // retries, and nothing is new for them: it is not sent.
  bool KeepsBack() const;
  // The group's endpoints as a status line names them ("FTP server and the HTTP endpoint").
  std::string EndpointsText(const TDeliveredGroup& AGroup) const;
  // The endpoints of the group that took every file of the current export.
  std::vector<std::string> TookEveryFile(const std::vector<std::string>& AGroup) const;
  // The column of the current read that says (1 or 0) whether the row's modified time lies after
  // NextRunSince (RowStampColumn); -1: none.
  int FStampIndex = -1;
  // The store entry (its line of the feed's client identifiers) being run, and its index.
  std::string FStoreEntry;
  int FEntryIndex = 0;
  // Says that the stop came while the store entry at FEntryIndex ran (AInEntry) or before it, and
  // which store entries wait for the feed's next run.
  void ReportStopped(bool AInEntry);
  // The step of the run under way, as a failure names it ("exporting", "delivering").
  std::string FStep;
  TDateTime FNewLastRun = 0;
  bool FNewLastRunTaken = false;
  bool FCompleted = false;
  std::string FNotCompletedReason;
  std::vector<std::string> FDeliveredFiles;
};

// Why a feed cannot run as configured (an enumeration outside its range: format, schedule type,
// filter, XML data format); empty when it can.
std::string FeedSettingsProblem(const TFeedConfig& AFeed);

// Our own setting (registry layer, settings key): how many seconds before the stored last-run
// time the read filter starts, so that a row stamped before a read but committed after it is
// read by the next run. 120 when absent; 0 filters on the last-run time itself. The record of
// delivered rows keeps a run from sending again what an earlier run sent.
inline constexpr const char* LastRunOverlapSecondsSetting = "LastRunOverlapSeconds";
inline constexpr int DefaultLastRunOverlapSeconds = 120;
// The time the read filter of a run asks for rows modified after, for a feed whose last run is
// ALastRun: ALastRun less the overlap (never before 0; a feed that never ran keeps 0).
TDateTime ReadFilterSince(TDateTime ALastRun);

// The new last-run time to store for a run whose first result set opened at ATakenAt: the whole
// second before it. The file keeps whole seconds and the filter asks for rows modified after the
// stored time, so a row stamped in the same second as the opening is exported again rather
// than lost.
TDateTime StoredLastRunFor(TDateTime ATakenAt);

}  // namespace norvo
