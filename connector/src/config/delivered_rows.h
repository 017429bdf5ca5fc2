#pragma once
// The record of the rows a feed delivered, so that a run whose read overlaps the previous run's
// (LastRunOverlapSeconds), a retry of a run that delivered some store entries, or a run again
// after a crash before the last-run was saved, does not deliver the same row version again. A row
// version is the row as the feed exports it: the 128-bit hash of its text. For each store entry
// the record holds every version its last delivered run read (sent, or skipped as sent before);
// the next run skips a version the record holds (as many times as the record holds it) and sends
// every other one, so a row committed late, or changed since, still goes. The record of a store
// entry is replaced only after the entry's files were delivered, by an atomic rewrite of the
// feed's file beside the configuration (a crash at any moment leaves the old or the new record,
// each of them rows that were delivered). The versions stay whole until the run's new last-run is
// in the saved configuration: only a run that finds the feed at that last-run leaves out those its
// read cannot meet again. A file written for another last-run than the feed's (the user set it),
// for another feed, or damaged is dropped.
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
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

// The identity of a feed's record: what selects its rows (RowSelectionText), its description and
// endpoints, and its place among the feeds of its configuration that share all of these. It looks
// at every earlier feed: for many feeds, DeliveredRowsIdentities.
std::string DeliveredRowsIdentity(const TFeedConfig& AFeed);
// The identities of every feed of the configuration, in its order, in one pass.
std::vector<std::string> DeliveredRowsIdentities(const TConfig& AConfig);
// The record file of a feed of that identity: the configuration file's path, ".delivered-" and 16
// hexadecimal digits of the identity's hash.
std::string DeliveredRowsPathFor(const std::string& AConfigPath, const std::string& AIdentity);
std::string DeliveredRowsPath(const std::string& AConfigPath, const TFeedConfig& AFeed);
// Removes the record files beside the configuration that belong to none of its feeds (a feed
// deleted, or one whose rows or identity an edit changed), and the temporary files that record
// writes which died (a kill) left behind, once ten minutes unchanged: the writes of records do not
// look for them. Errors are logged.
void RemoveOrphanedDeliveredRows(const std::string& AConfigPath, const TConfig& AConfig);

class TDeliveredRows {
 public:
  TDeliveredRows(std::string AFilePath, std::string AIdentity);

  // Reads the record. A missing file gives an empty one; a damaged file, one of another feed or
  // one written for runs that did not start or end at ALastRun is removed and gives an empty one.
  // A record of the run that moved the feed to ALastRun (that last-run is saved) gives only the
  // versions a read from ALastRun meets again; one of a run that began there, all it holds.
  void Load(TDateTime ALastRun);
  // Removes the record file.
  void Drop();

  // Starts the rows of a store entry: what the record holds for it is what this read skips.
  void BeginEntry(const std::string& AEntry);
  // A row the read gives for the current entry, by its exported text: false when the record
  // holds it (delivered before: skip it). Either way it belongs to this read's record; AInWindow
  // says whether the next run reads it again once this one's last-run is saved (its modified time
  // lies in that run's overlap; true when the row's time is not known).
  bool Take(std::string_view ARowText, bool AInWindow = true);
  // The current entry's files were delivered: this read's versions, all of them, become the
  // entry's record, written at once for a run that began at ABaseLastRun and moves the feed to
  // ANewLastRun. Raises EInOutError when the file cannot be written.
  void CommitEntry(TDateTime ABaseLastRun, TDateTime ANewLastRun);

  long long SkippedInEntry() const { return FSkipped; }
  // The versions the record holds for a store entry.
  std::size_t EntryCount(const std::string& AEntry) const;

 private:
  std::string Serialize() const;
  bool Parse(const std::string& ABytes, TDateTime ALastRun);

  std::string FFilePath;
  TRowVersion FIdentity;
  // A store entry's versions: first those the next run reads again, then the others.
  struct TEntryVersions {
    std::vector<TRowVersion> Versions;
    std::size_t Window = 0;
  };
  std::map<std::string, TEntryVersions> FEntries;
  TDateTime FBase = 0, FNew = 0;
  // The current entry: its name, the versions to skip (what the record holds for it) with an
  // open-addressing index over them (a slot: 32 bits of the version, then its place + 1; 0 is an
  // empty slot) and a mark for each one skipped already, and this read's versions.
  std::string FEntry;
  const std::vector<TRowVersion>* FPrevious = nullptr;
  std::vector<std::uint64_t> FSlots;
  std::size_t FSlotMask = 0;
  std::vector<std::uint8_t> FUsed;
  std::vector<TRowVersion> FRead, FReadOutside;
  long long FSkipped = 0;
};

}  // namespace norvo
