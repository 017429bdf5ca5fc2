#pragma once
// The connector's configuration in memory: the global settings of the service and
// its feeds, each with its dataset, attributes, stores, output options, schedule,
// endpoints and notification switches. The service and the configurator share it;
// the file form is in config_file.h.
#include <array>
#include <iosfwd>
#include <memory>
#include <string>

#include "connector/delimited_string_list.h"
#include "connector/object_list.h"
#include "foundation/date_time.h"

struct _xmlDoc;

namespace norvo {

class TQXLogger;
class TConfig;

// Enumerations, stored in the file by their ordinal number. The reader stores the
// number it finds without a range check, so code that switches on them must
// expect other values.
enum TFilterType : int { ftAll = 0, ftByModifiedDatetime = 1 };
enum TSchedType : int { stInterval = 0, stTimes = 1 };
enum TExportFormatType : int { etCSV = 0, etXML = 1, etJSON = 2, etXSLT = 3 };
enum TXMLDataFormatType : int { xtNodes = 0, xtAttributes = 1 };

// Weekday time table: 7 weekdays (0 = Sunday ... 6 = Saturday) by 10 slots.
// A slot holds a time of day (only the fraction of the day counts); -1 is empty.
inline constexpr int SchedDayCount = 7;
inline constexpr int SchedSlotCount = 10;
inline constexpr TDateTime EmptySchedSlot = -1.0;
// A slot at or below -1 is empty: the service schedules only slots above -1.
inline constexpr bool IsEmptySchedSlot(TDateTime AValue) { return AValue <= EmptySchedSlot; }
using TSchedDays = std::array<std::array<TDateTime, SchedSlotCount>, SchedDayCount>;
TSchedDays EmptySchedDays();

// The default batch-file name pattern of a feed.
inline constexpr const char* DefaultFileNameSpec = "[CLIENTID]_[DATE]_[TIME]";
inline constexpr int DefaultChunkSize = 10000;
inline constexpr int DefaultIntervalSeconds = 360000;

// A new feed identity: 128 random bits as 32 lower-case hexadecimal digits.
std::string NewFeedIdentity();
// Whether AText has the form of a feed identity (32 hexadecimal digits, either case).
bool IsFeedIdentity(const std::string& AText);

// The one comparison of attribute names, for sorting and for the binary search:
// ordinal, with the letters a to z taken as upper case. <0, 0, >0.
int CompareAttributeNames(const std::string& a, const std::string& b);

class TAttributeConfigList;

// One exported attribute of a feed.
class TAttributeConfig {
 public:
  TAttributeConfig(const std::string& AName = std::string(), const std::string& AAlias = std::string(),
                   int AOrder = 0);
  TAttributeConfig(const TAttributeConfig& other);
  TAttributeConfig& operator=(const TAttributeConfig& other);
  TAttributeConfig(TAttributeConfig&&) noexcept;
  TAttributeConfig& operator=(TAttributeConfig&&) noexcept;
  ~TAttributeConfig();

  std::string AttributeName;   // as the dataset's business object knows it
  std::string AttributeAlias;  // output name instead of the attribute name; empty: none
  int AttributeOrder = 0;      // output position; 0: not set (sorts last)
  // Nested attributes of a sub-resource (for example the addresses of a customer);
  // null when the attribute has none.
  std::unique_ptr<TAttributeConfigList> SubresourceAttributes;

  bool operator==(const TAttributeConfig& other) const;
};

// The attributes of a feed (or of a sub-resource), owning its items.
class TAttributeConfigList : public TObjectList<TAttributeConfig> {
 public:
  TAttributeConfig& Add(const std::string& AName, const std::string& AAlias, int AOrder) {
    return Emplace(AName, AAlias, AOrder);
  }
  using TObjectList<TAttributeConfig>::Add;

  // Sorts by attribute name with CompareAttributeNames; equal names keep their order.
  void SortByName();
  // Sorts by configured order: the key of the attribute at position i is its order
  // (999 when 0) as text, padded on the left with blanks to three characters or cut
  // to its first three, then ":" and i; the keys are compared as texts. Attributes
  // without an order so come last, in list order.
  void SortByOrder();
  // Binary search over a list sorted with SortByName; null when absent.
  TAttributeConfig* FindByName(const std::string& AName) const;

  bool operator==(const TAttributeConfigList& other) const;
};

// A column alias of a Custom SQL feed.
class TCustomColumnAlias {
 public:
  TCustomColumnAlias(const std::string& AName = std::string(), const std::string& AAlias = std::string())
      : ColumnName(AName), Alias(AAlias) {}
  std::string ColumnName;  // the column name as the query returns it
  std::string Alias;
  bool operator==(const TCustomColumnAlias& other) const = default;
};

class TCustomColumnAliasList : public TObjectList<TCustomColumnAlias> {
 public:
  TCustomColumnAlias& Add(const std::string& AName, const std::string& AAlias) { return Emplace(AName, AAlias); }
  using TObjectList<TCustomColumnAlias>::Add;
  bool operator==(const TCustomColumnAliasList& other) const;
};

// One feed. Its owner is the configuration that holds it (null for a free feed).
class TFeedConfig {
 public:
  explicit TFeedConfig(TConfig* AOwner = nullptr);
  TFeedConfig(const TFeedConfig&) = delete;
  TFeedConfig& operator=(const TFeedConfig&) = delete;
  ~TFeedConfig();

  TConfig* Owner() const { return FOwner; }

  // Copies every setting of source and its identity (not the owner). A copy that is to be a feed
  // of its own takes a new identity (NewFeedIdentity) afterwards.
  void Assign(const TFeedConfig& source);

  // The attribute whose name equals AName without regard to case, or null.
  // The attribute list must have been sorted by name first (Attributes.SortByName()).
  TAttributeConfig* AttributeByName(const std::string& AName) const;

  // Writes every setting to the logger (passwords masked).
  void Log(TQXLogger& logger) const;

  // Every stored setting equal (owner, identity and the model-only fields not compared); without
  // ARunState, LastRun and RunImmediate are not compared either.
  bool SameSettings(const TFeedConfig& other, bool ARunState = true) const;

  // Who the feed is, whatever it looks like: 32 lower-case hexadecimal digits, random for a new
  // feed, kept in the file (feedid) and never edited. Two programs that save one file pair their
  // feeds by it.
  std::string Identity;
  // Model only: the file does not hold the feed's identity yet. It held none of the feed's own (no
  // feedid, one of another form, or one another feed of the file holds), so the reader gave it
  // Identity; IdentityInFile is what the file held (cut for a log line; "" for none). The first
  // program that reads the file writes such identities into it (LoadConfigGivingIdentities), and
  // a save that writes them clears the mark.
  bool IdentityGiven = false;
  std::string IdentityInFile;

  bool Enabled = false;
  std::string Tablename;  // dataset: "Customer", "Inventory", "Invoice", "Custom SQL"...
  bool BreakFileOnDay = false;
  bool ZipFileBeforeTransmit = false;
  std::string Description;
  TFilterType Filter = ftAll;
  bool BreakFileOnSubsidiary = false;
  bool BreakFileOnStore = false;
  TSchedType SchedType = stInterval;
  int ScanInterval = 0;  // minutes between runs for stInterval
  TExportFormatType Format = etCSV;
  bool IncludeCSVHeaders = false;
  bool RunImmediate = false;
  TXMLDataFormatType XMLDataFormat = xtNodes;
  std::string XSLTFilename;
  TAttributeConfigList Attributes;
  bool ChunkExport = false;
  int ChunkSize = DefaultChunkSize;
  std::string FTPHost;  // empty: no FTP or SFTP transmission
  std::string FTPUsername;
  std::string FTPPassword;  // stored in clear in the file; never logged
  std::string FTPDirectory;
  bool SFTP = false;
  std::string RESTEndpoint;
  bool VRGUpload = false;
  bool ExcludeNullNodes = false;
  bool RenumTenderSeq = false;
  bool NotifyOnBeginEnd = false;
  bool NotifyOnFTPSuccess = false;
  bool NotifyOnFTPProblems = false;
  TDateTime LastRun = 0;  // last successful run; rows modified after it go next
  // Model only: the file's lastrun text when the reader could not take it as a date and time
  // (LastRun is then 0); empty otherwise. A save writes LastRun.
  std::string UnreadLastRun;
  std::string CustomSingularTag;
  std::string CustomPluralTag;
  std::string CustomSQL;  // lines separated by CR LF
  TCustomColumnAliasList CustomColumns;
  std::string FileNameSpec = DefaultFileNameSpec;
  int IntervalSeconds = DefaultIntervalSeconds;  // model only: not stored, not used
  int RemainingSeconds = 0;                      // model only: not stored, not used
  // One entry per exported store: subsidiary number "." store number "=" client id.
  TDelimitedStringList ClientIDs{';', '"'};
  TSchedDays Days = EmptySchedDays();

 private:
  friend class TConfig;
  void SetDefaults();
  TConfig* FOwner;
};

// How the bytes of the configuration file hold its text, as the file was read: a save writes the
// file the same way while its charset holds every value (config_file.h).
struct TConfigFileForm {
  // The charset the text is in: empty for the ANSI code page (a file with neither byte-order
  // mark nor declared encoding, as the programs have always written it), else "UTF-8" after a
  // byte-order mark or the encoding its XML declaration names.
  std::string Charset;
  bool ByteOrderMark = false;
  // The XML declaration the file begins with, as it stands; empty when it has none.
  std::string Declaration;
};

// The configuration root.
class TConfig {
 public:
  TConfig();
  TConfig(const TConfig&) = delete;
  TConfig& operator=(const TConfig&) = delete;
  ~TConfig();

  int CurrentFeedIndex = 0;          // cursor of FirstEnabledFeed / NextEnabledFeed
  TDateTime SleepBegin = 0;          // sleep window of interval feeds (time of day); -1: none
  TDateTime SleepEnd = 0;
  TDateTime LastQueryDatetime = 0;   // stored and logged only
  TDateTime LastConfigLoad = 0;      // not stored
  std::string DBHostName;
  int OracleDelay = 0;               // the file reader supplies 120 when absent
  bool Debug = false;                // feed runs log their generated SQL
  int LogLevel = 0;                  // the file reader supplies 9 when absent
  TObjectList<TFeedConfig> Feeds;    // in file order; owned
  bool NotifyOnStartup = false;
  bool RestartOnDatabaseIssues = false;
  // Not stored: how the file this configuration was read from holds its text (a configuration
  // read from no file is written as a new file is).
  TConfigFileForm FileForm;

  // Creates a feed with the defaults, owned by this configuration, at the end of Feeds.
  TFeedConfig& AddFeed();
  // Frees every feed, from the last to the first.
  void ClearFeeds();

  // Walk the enabled feeds in list order; null when there is none (further).
  TFeedConfig* FirstEnabledFeed();
  TFeedConfig* NextEnabledFeed();
  int EnabledFeedCount() const;

  // The file (config_file.cpp). A load reads into a fresh configuration and takes it
  // over only when the whole file was read: on any failure it raises and this
  // configuration stays as it was.
  // ABytes, when given, receives the bytes the configuration was read from.
  void LoadFromFile(const std::string& AFilePath, std::string* ABytes = nullptr);
  void LoadFromStream(std::istream& AStream);  // the bytes of a file
  void LoadFromText(const std::string& AUtf8Text);
  void LoadFromXML(_xmlDoc* AXMLDoc);
  // Saving writes a temporary file beside the target, flushes it to disk, keeps the
  // previous file's bytes as AFilePath + ".bak" and renames the new file into place;
  // both files get mode 0600.
  void SaveToFile(const std::string& AFilePath) const;
  void SaveToStream(std::ostream& AStream) const;  // the bytes of the file, in its FileForm
  std::string SaveToXML() const;                   // the file text (UTF-8)

  // Writes the global settings and every feed to the logger (passwords masked).
  void Log(TQXLogger& logger) const;

  // Every stored setting and every feed equal.
  bool SameSettings(const TConfig& other) const;

  // Exchanges the whole content with other (feeds change owner).
  void Swap(TConfig& other);
  // Takes from other what only the running program keeps, not the file: the cursor of
  // FirstEnabledFeed / NextEnabledFeed and the time of the last load.
  void TakeRunningStateOf(const TConfig& other);

 private:
  void ReadFromXML(_xmlDoc* AXMLDoc);
};

}  // namespace norvo
