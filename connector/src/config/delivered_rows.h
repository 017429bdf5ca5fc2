#pragma once
// The record of the rows a feed delivered, so that a run whose read overlaps the previous run's
// (LastRunOverlapSeconds), a retry of a run that delivered some store entries, or a run again
// after a crash before the last-run was saved, does not deliver the same row version again. A row
// version is the row as the feed exports it: the 128-bit hash of its text. For each store entry
// and each endpoint of the feed (its FTP or SFTP server, its HTTP endpoint) the record holds every
// version the last run that delivered the entry to that endpoint read (sent, or skipped as sent
// before); the next run skips a version the record holds (as many times as the record holds it)
// and sends every other one, so a row committed late, or changed since, still goes. An endpoint
// that took the entry's files while another refused them keeps its own record: the retry sends
// to the one that refused what it lacks, and to the other only what it lacks. The record keeps the
// names of the files the endpoint took for the entry: a retry sends nothing to an endpoint that
// took the entry's files in the run it retries when nothing is new for it (TDeliveredGroup::Took),
// and leaves nothing out of a file that may replace one of them (BeginEntry's AKeepAll).
//
// A record belongs to one feed, by its identity (feedid) and what selects its rows (an edit of
// these drops it), and to one endpoint by the endpoint's whole address: the protocol, host and port,
// user and folder of its FTP or SFTP server, the URL of its HTTP endpoint (never a password). An
// edit of the description or the schedule keeps it; another account or server starts
// without one. Each store entry's record for an endpoint is a file of its own beside the
// configuration, written as the rows are read (the versions stream into a temporary file; only the
// current entry's previous record is held in memory) and put in place by an atomic rename once the
// entry's files were delivered: a crash at any moment leaves the old or the new record, each of them rows that
// were delivered, and a store entry's commit writes only that entry's versions. The versions stay
// whole until the run's new last-run is in the saved configuration: only a run that finds the
// feed's last-run in the file at that value leaves out those its read cannot meet again. A record
// written for another last-run than the one in the file (the user set it, also back to the value
// the run began at after the service saved the run's own), for another feed, or damaged is dropped.
// The records written before they were kept per feed and per account are taken over once by the
// feed they belonged to where that can be told (TakeOverEarlierDeliveredRows), else dropped.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "connector/config_model.h"
#include "foundation/date_time.h"

namespace norvo {

struct TRowVersion {
  std::uint64_t Low = 0;
  std::uint64_t High = 0;
  bool operator==(const TRowVersion&) const = default;
  bool operator<(const TRowVersion& o) const { return High != o.High ? High < o.High : Low < o.Low; }
};

// The version of a row: the hash of its exported text.
TRowVersion RowVersionOf(std::string_view AText);
// The checksum of a record file written in pieces: the checksum of the pieces before (zero before
// the first) with the next piece.
TRowVersion ChainedChecksum(TRowVersion ASum, std::string_view APiece);

// The identity of a feed's record: the feed's identity (feedid) and what selects its rows
// (RowSelectionText).
std::string DeliveredRowsIdentity(const TFeedConfig& AFeed);
// The start of the names of the record files of a feed of that identity: the configuration file's
// path, ".delivered-" and 16 hexadecimal digits of the identity's hash.
std::string DeliveredRowsPathFor(const std::string& AConfigPath, const std::string& AIdentity);
std::string DeliveredRowsPath(const std::string& AConfigPath, const TFeedConfig& AFeed);
// Every file the record of the feed may have now: one for each of its store entries and endpoints.
std::vector<std::string> DeliveredRowsFiles(const std::string& AConfigPath, const TFeedConfig& AFeed);
// Removes the record files beside the configuration that belong to none of its feeds' store entries
// and endpoints as they are now (a feed deleted; an edit of its rows, identity, store entries or an
// endpoint's address), and the temporary files that record writes which died (a kill) left behind,
// once ten minutes unchanged: the writes of records do not look for them. Errors are logged.
void RemoveOrphanedDeliveredRows(const std::string& AConfigPath, const TConfig& AConfig);

// The identities the records of the feeds had before they were kept per feed and per account: what
// selects the rows, the description, the FTP host and folder, the REST URL, SFTP and "VRG", and the
// place among the feeds alike in all of these. For the take-over below (and its tests).
std::vector<std::string> EarlierDeliveredRowsIdentities(const TConfig& AConfig);
// Takes over the record files written before records were kept per feed and per account (by an
// earlier version of the service), once, at the service's start: a file becomes the record of the
// feed and endpoint it belonged to where its old identity tells them: a feed alike in its old
// identity with no other feed of the configuration, and an endpoint whose whole address the old
// identity held (the HTTP endpoint's URL; an endpoint-less feed). The others are dropped with a
// line at level 0, and their rows go again: those of feeds alike (whose is whose cannot be told),
// those of an FTP or SFTP server (they do not say which user took the rows), and damaged ones. The
// last-runs the service saved for the feeds taken over (ASavedLastRuns, see below) follow them.
void TakeOverEarlierDeliveredRows(const std::string& AConfigPath, const TConfig& AConfig,
                                  std::unordered_map<std::string, TDateTime>& ASavedLastRuns);

// The last-runs this service saved for its feeds' runs, by the key of their record's identity
// (DeliveredRowsKey), kept beside the configuration in ".delivered-saved": a last-run set back by
// hand to the value a run began at is told from a run whose save did not happen, also across a
// restart. Reading gives what the file holds of that form (nothing when it is missing or cannot be
// read); writing replaces it atomically and raises EInOutError when it cannot.
std::string DeliveredRowsKey(const std::string& AIdentity);
std::unordered_map<std::string, TDateTime> ReadSavedLastRuns(const std::string& AConfigPath);
void WriteSavedLastRuns(const std::string& AConfigPath, const std::unordered_map<std::string, TDateTime>& ALastRuns);

// The endpoints of a feed, as its run tells them apart: "ftp" (its FTP or SFTP server) and "http"
// (its HTTP endpoint), those it has; a feed with neither has one, "".
inline constexpr const char* DeliveredToFileServer = "ftp";
inline constexpr const char* DeliveredToHTTP = "http";
std::vector<std::string> DeliveredRowsEndpoints(const TFeedConfig& AFeed);

// The file of one store entry's record for one endpoint, streamed as it is written.
class TDeliveredEntryWriter;

// Endpoints of a feed whose records of a store entry are alike: the entry's rows are exported once
// for all of them.
struct TDeliveredGroup {
  std::vector<std::string> Endpoints;
  // Their record of the entry, one this run can use, holds rows.
  bool HeldRows = false;
  // Their record is of the run this one retries (both read from the same last-run): they took the
  // entry's files then.
  bool Took = false;
  // The names of the files they took for the entry (NamesKnown false: the record does not say).
  bool NamesKnown = true;
  std::vector<std::string> Names;
};

class TDeliveredRows {
 public:
  // The record of the feed beside the configuration file, for the feed's endpoints.
  TDeliveredRows(const std::string& AConfigPath, const TFeedConfig& AFeed);
  // The record of files starting AFilePath, of the identity, for the endpoints (their addresses
  // parallel, each endpoint's own name when not given).
  TDeliveredRows(std::string AFilePath, std::string AIdentity, std::vector<std::string> AEndpoints = {std::string()},
                 std::vector<std::string> AAddresses = {});
  ~TDeliveredRows();
  TDeliveredRows(const TDeliveredRows&) = delete;
  TDeliveredRows& operator=(const TDeliveredRows&) = delete;

  // Prepares the reading of the record for a run of a feed whose last-run in the configuration
  // file is ALastRun; ASavedLastRun is the last-run the service itself last saved for the feed (0:
  // not known). A record of the run that moved the feed to ALastRun gives only the versions a read
  // from ALastRun meets again; one of a run that began there, all it holds, unless the service had
  // saved that run's own last-run (the user set the last-run back); any other is removed.
  void Load(TDateTime ALastRun, TDateTime ASavedLastRun = 0);
  // Removes the record of the store entries (every endpoint's).
  void Drop(const std::vector<std::string>& AEntries);

  // The endpoints in groups whose records of the store entry are alike (the same versions, of the
  // same run, the same names taken): each group's rows are exported once for all of its endpoints.
  std::vector<TDeliveredGroup> EntryGroups(const std::string& AEntry);
  // Starts the rows of a store entry for the endpoints (all of the feed's when none are given):
  // what their record holds for it is what this read skips (AKeepAll: nothing is skipped, the
  // record only tells which rows are new), and this read's versions stream into a new record of
  // each of them.
  void BeginEntry(const std::string& AEntry, const std::vector<std::string>& AEndpoints = {}, bool AKeepAll = false);
  // A row the read gives for the current entry, by its exported text: false when the record
  // holds it (delivered before: skip it). Either way it belongs to this read's record; AInWindow
  // says whether the next run reads it again once this one's last-run is saved (its modified time
  // lies in that run's overlap; true when the row's time is not known).
  bool Take(std::string_view ARowText, bool AInWindow = true);
  // The current entry's files were delivered to ATook (all the entry's endpoints when not given):
  // this read's versions become their record of the entry, put in place at once, for a run that
  // began at ABaseLastRun and moves the feed to ANewLastRun, with the names of the files they hold
  // for it (ANames; null: not known). A run that began elsewhere than the last-run in the file (the
  // file could not be read) keeps as well the versions of the record it replaces, and so does a
  // read whose files were kept back (AKeptBack: the endpoints still hold the files the record
  // tells of, rows this read no longer gives included). The others' new records are given up.
  // Raises EInOutError when a file cannot be written.
  void CommitEntry(TDateTime ABaseLastRun, TDateTime ANewLastRun);
  void CommitEntry(TDateTime ABaseLastRun, TDateTime ANewLastRun, const std::vector<std::string>& ATook,
                   const std::vector<std::string>* ANames = nullptr, bool AKeptBack = false);

  long long SkippedInEntry() const { return FSkipped; }
  // The rows of the current entry's read that its record did not hold.
  long long NewInEntry() const { return FNew; }
  // The versions the record holds for a store entry and an endpoint (the feed's first when not
  // given), as a run would read it now.
  std::size_t EntryCount(const std::string& AEntry, const std::string& AEndpoint) const;
  std::size_t EntryCount(const std::string& AEntry) const { return EntryCount(AEntry, FEndpoints.front()); }
  // The file of the record of a store entry for an endpoint.
  std::string EntryPath(const std::string& AEntry, const std::string& AEndpoint) const;

 private:
  // What the record of a store entry for an endpoint gives a run: its versions (AKeep; else their
  // count and a digest of them only), nothing when there is none it can use.
  struct TKept {
    std::vector<TRowVersion> Versions;
    std::uint64_t Count = 0;
    TRowVersion Digest;
    bool Found = false;
    // Of a run that began at the feed's last-run (this run retries it), and the files taken.
    bool Retry = false;
    bool NamesKnown = true;
    std::vector<std::string> Names;
  };
  TKept ReadEntry(const std::string& AEntry, const std::string& AEndpoint, bool ARemoveRejected, bool AKeep) const;
  // The key of the record of a store entry for an endpoint: the entry and the endpoint's address.
  std::string KeyOf(const std::string& AEntry, const std::string& AEndpoint) const;

  std::string FFilePath;
  TRowVersion FIdentity;
  std::vector<std::string> FEndpoints, FAddresses;
  TDateTime FLastRun = 0, FSavedLastRun = 0;
  // The current entry: its name and endpoints, the versions to skip (what the record holds for
  // it) with an open-addressing index over them (a slot: 32 bits of the version, then its place +
  // 1; 0 is an empty slot) and a mark for each one skipped already, and the new records.
  std::string FEntry;
  std::vector<std::string> FCurrent;
  std::vector<TRowVersion> FPrevious;
  std::vector<std::uint64_t> FSlots;
  std::size_t FSlotMask = 0;
  std::vector<std::uint8_t> FUsed;
  std::vector<std::unique_ptr<TDeliveredEntryWriter>> FWriters;
  bool FKeepAll = false;
  long long FSkipped = 0, FNew = 0;
};

}  // namespace norvo
