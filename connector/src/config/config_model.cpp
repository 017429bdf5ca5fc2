/*
 * Builds the in-memory configuration: feed identities, lists of feed attributes, the settings of
 * each feed, and the TConfig that holds the feeds. A feed identity is 32 hexadecimal characters
 * made from 16 random bytes. Attribute names are ordered and searched with one case-insensitive
 * ASCII comparison, so FindByName finds names only after SortByName has ordered the list that way.
 * Each feed's FOwner points at the TConfig that holds it; AddFeed sets it and Swap resets it on
 * both sides. CurrentFeedIndex is a cursor shared by FirstEnabledFeed and NextEnabledFeed.
 */
#include "connector/config_model.h"

#include <sys/random.h>

#include <algorithm>
#include <cerrno>
#include <random>
#include <utility>
#include <vector>

#include "connector/config_file.h"
#include "foundation/date_time.h"
#include "foundation/logging.h"
#include "foundation/secret_mask.h"

namespace norvo {

// Every slot of every day is set to EmptySchedSlot, which IsEmptySchedSlot recognises and Log
// prints as 00:00.
TSchedDays EmptySchedDays() {
  TSchedDays days;
  for (auto& day : days) day.fill(EmptySchedSlot);
  return days;
}

// Reads 16 random bytes, looping because getrandom may return fewer bytes than asked or fail with
// EINTR; any other error fills the remaining bytes from std::random_device. Each byte becomes two
// lowercase hexadecimal digits, high nibble first, so the byte 0xA7 gives "a7" and the result is
// always 32 characters long.
std::string NewFeedIdentity() {
  unsigned char bytes[16];
  std::size_t got = 0;
  while (got < sizeof bytes) {
    const ssize_t n = getrandom(bytes + got, sizeof bytes - got, 0);
    if (n > 0) {
      got += static_cast<std::size_t>(n);
    } else if (n < 0 && errno != EINTR) {
      // No getrandom (an old kernel): the standard library's source of random numbers.
      std::random_device device;
      for (std::size_t i = got; i < sizeof bytes; ++i) bytes[i] = static_cast<unsigned char>(device());
      got = sizeof bytes;
    }
  }
  static const char kDigits[] = "0123456789abcdef";
  std::string text;
  text.reserve(32);
  for (const unsigned char b : bytes) {
    text += kDigits[b >> 4];
    text += kDigits[b & 15];
  }
  return text;
}

// Accepts uppercase digits as well, so a hand-written identity such as 32 uppercase hexadecimal
// characters passes, although NewFeedIdentity only produces lowercase.
bool IsFeedIdentity(const std::string& AText) {
  return AText.size() == 32 && AText.find_first_not_of("0123456789abcdefABCDEF") == std::string::npos;
}

// Only 'a' to 'z' are folded to uppercase; every other byte, including bytes above 127, is
// compared by its unsigned value. When one name is a prefix of the other, the shorter one sorts
// first: "id" against "ID2" is equal for two characters and then returns -1.
int CompareAttributeNames(const std::string& a, const std::string& b) {
  const auto up = [](unsigned char c) -> unsigned char { return (c >= 'a' && c <= 'z') ? c - ('a' - 'A') : c; };
  const std::size_t n = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < n; ++i) {
    const unsigned char ca = up(static_cast<unsigned char>(a[i]));
    const unsigned char cb = up(static_cast<unsigned char>(b[i]));
    if (ca != cb) return ca < cb ? -1 : 1;
  }
  if (a.size() == b.size()) return 0;
  return a.size() < b.size() ? -1 : 1;
}

// ---- TAttributeConfig ----

TAttributeConfig::TAttributeConfig(const std::string& AName, const std::string& AAlias, int AOrder)
    : AttributeName(AName), AttributeAlias(AAlias), AttributeOrder(AOrder) {}

// Makes a deep copy of the subresource list, so the copy never shares a list with its source.
TAttributeConfig::TAttributeConfig(const TAttributeConfig& other)
    : AttributeName(other.AttributeName),
      AttributeAlias(other.AttributeAlias),
      AttributeOrder(other.AttributeOrder),
      SubresourceAttributes(other.SubresourceAttributes
                                ? std::make_unique<TAttributeConfigList>(*other.SubresourceAttributes)
                                : nullptr) {}

// Builds the full copy before anything is moved into *this, so a copy that throws leaves *this
// unchanged.
TAttributeConfig& TAttributeConfig::operator=(const TAttributeConfig& other) {
  if (this != &other) {
    TAttributeConfig copy(other);
    *this = std::move(copy);
  }
  return *this;
}

TAttributeConfig::TAttributeConfig(TAttributeConfig&&) noexcept = default;
TAttributeConfig& TAttributeConfig::operator=(TAttributeConfig&&) noexcept = default;
TAttributeConfig::~TAttributeConfig() = default;

bool TAttributeConfig::operator==(const TAttributeConfig& other) const {
  if (AttributeName != other.AttributeName || AttributeAlias != other.AttributeAlias ||
      AttributeOrder != other.AttributeOrder)
    return false;
  // No list and an empty list are written alike, so they count as equal.
  const bool mine = SubresourceAttributes && !SubresourceAttributes->Empty();
  const bool theirs = other.SubresourceAttributes && !other.SubresourceAttributes->Empty();
  if (mine != theirs) return false;
  return !mine || *SubresourceAttributes == *other.SubresourceAttributes;
}

// ---- TAttributeConfigList ----

void TAttributeConfigList::SortByName() {
  // The sort is stable, so names that differ only in case keep their relative order.
  auto& items = Storage();
  std::stable_sort(items.begin(), items.end(), [](const Pointer& a, const Pointer& b) {
    return CompareAttributeNames(a->AttributeName, b->AttributeName) < 0;
  });
}

// Each item gets a text key, and the keys are sorted with CompareAttributeNames. The key is the
// order (999 when the order is 0) padded on the left with spaces to three characters, or cut to
// its first three characters if longer. A colon and the item's index follow. For example, order 7
// at index 2 gives "  7:2", order 0 at index 0 gives "999:0", and order 1234 gives "123:" followed
// by its index.
void TAttributeConfigList::SortByOrder() {
  auto& items = Storage();
  std::vector<std::pair<std::string, Pointer>> keyed;
  keyed.reserve(items.size());
  for (std::size_t i = 0; i < items.size(); ++i) {
    const int order = items[i]->AttributeOrder;
    std::string text = std::to_string(order == 0 ? 999 : order);
    if (text.size() < 3)
      text.insert(0, 3 - text.size(), ' ');
    else
      text.resize(3);
    keyed.emplace_back(text + ":" + std::to_string(i), std::move(items[i]));
  }
  std::stable_sort(keyed.begin(), keyed.end(),
                   [](const auto& a, const auto& b) { return CompareAttributeNames(a.first, b.first) < 0; });
  // The items are moved out into keyed and moved back here in sorted order, so the list keeps its
  // size.
  for (std::size_t i = 0; i < keyed.size(); ++i) items[i] = std::move(keyed[i].second);
}

// Binary search that depends on the list already being in CompareAttributeNames order, as
// SortByName leaves it. An item that compares greater than AName narrows the search to the lower
// half. Returns null when the list is empty or the name is absent.
TAttributeConfig* TAttributeConfigList::FindByName(const std::string& AName) const {
  int lo = 0;
  int hi = Count() - 1;
  while (lo <= hi) {
    const int mid = lo + (hi - lo) / 2;
    const TAttributeConfig* item = Items(mid);
    const int c = CompareAttributeNames(item->AttributeName, AName);
    if (c == 0) return const_cast<TAttributeConfig*>(item);
    if (c > 0)
      hi = mid - 1;
    else
      lo = mid + 1;
  }
  return nullptr;
}

// Compares items pair by pair in their current order, so two lists holding the same items in
// different orders are not equal.
bool TAttributeConfigList::operator==(const TAttributeConfigList& other) const {
  if (Count() != other.Count()) return false;
  for (int i = 0; i < Count(); ++i)
    if (!((*this)[i] == other[i])) return false;
  return true;
}

bool TCustomColumnAliasList::operator==(const TCustomColumnAliasList& other) const {
  if (Count() != other.Count()) return false;
  for (int i = 0; i < Count(); ++i)
    if (!((*this)[i] == other[i])) return false;
  return true;
}

// ---- TFeedConfig ----

TFeedConfig::TFeedConfig(TConfig* AOwner) : Identity(NewFeedIdentity()), FOwner(AOwner) { SetDefaults(); }

TFeedConfig::~TFeedConfig() = default;

// Enabled, ScanInterval, the FTP and REST fields, the custom tags and SQL, and Identity are not
// touched here. They keep whatever value they already have, and the constructor has just set
// Identity.
void TFeedConfig::SetDefaults() {
  Tablename.clear();
  Description.clear();
  XSLTFilename.clear();
  BreakFileOnDay = false;
  ZipFileBeforeTransmit = false;
  BreakFileOnSubsidiary = false;
  BreakFileOnStore = false;
  IncludeCSVHeaders = false;
  RunImmediate = false;
  ChunkExport = false;
  VRGUpload = false;
  ExcludeNullNodes = false;
  RenumTenderSeq = false;
  NotifyOnBeginEnd = false;
  NotifyOnFTPProblems = false;
  NotifyOnFTPSuccess = false;
  Filter = ftAll;
  Format = etCSV;
  XMLDataFormat = xtNodes;
  SchedType = stInterval;
  LastRun = 0;
  UnreadLastRun.clear();
  IdentityGiven = false;
  IdentityInFile.clear();
  ChunkSize = DefaultChunkSize;
  FileNameSpec = DefaultFileNameSpec;
  IntervalSeconds = DefaultIntervalSeconds;
  RemainingSeconds = 0;
  ClientIDs.Clear();
  Attributes.Clear();
  CustomColumns.Clear();
  Days = EmptySchedDays();
}

// Copies the identity and the run state (LastRun, RemainingSeconds, the identity flags) along with
// the settings. FOwner is not copied, so the target stays with its own TConfig.
void TFeedConfig::Assign(const TFeedConfig& s) {
  if (this == &s) return;
  Enabled = s.Enabled;
  Tablename = s.Tablename;
  BreakFileOnDay = s.BreakFileOnDay;
  ZipFileBeforeTransmit = s.ZipFileBeforeTransmit;
  Description = s.Description;
  Filter = s.Filter;
  BreakFileOnSubsidiary = s.BreakFileOnSubsidiary;
  BreakFileOnStore = s.BreakFileOnStore;
  SchedType = s.SchedType;
  ScanInterval = s.ScanInterval;
  Format = s.Format;
  IncludeCSVHeaders = s.IncludeCSVHeaders;
  RunImmediate = s.RunImmediate;
  XMLDataFormat = s.XMLDataFormat;
  XSLTFilename = s.XSLTFilename;
  Attributes = s.Attributes;
  ChunkExport = s.ChunkExport;
  ChunkSize = s.ChunkSize;
  FTPHost = s.FTPHost;
  FTPUsername = s.FTPUsername;
  FTPPassword = s.FTPPassword;
  FTPDirectory = s.FTPDirectory;
  SFTP = s.SFTP;
  RESTEndpoint = s.RESTEndpoint;
  VRGUpload = s.VRGUpload;
  ExcludeNullNodes = s.ExcludeNullNodes;
  RenumTenderSeq = s.RenumTenderSeq;
  NotifyOnBeginEnd = s.NotifyOnBeginEnd;
  NotifyOnFTPSuccess = s.NotifyOnFTPSuccess;
  NotifyOnFTPProblems = s.NotifyOnFTPProblems;
  LastRun = s.LastRun;
  UnreadLastRun = s.UnreadLastRun;
  CustomSingularTag = s.CustomSingularTag;
  CustomPluralTag = s.CustomPluralTag;
  CustomSQL = s.CustomSQL;
  CustomColumns = s.CustomColumns;
  FileNameSpec = s.FileNameSpec;
  Identity = s.Identity;
  IdentityGiven = s.IdentityGiven;
  IdentityInFile = s.IdentityInFile;
  IntervalSeconds = s.IntervalSeconds;
  RemainingSeconds = s.RemainingSeconds;
  ClientIDs = s.ClientIDs;
  Days = s.Days;
}

// With ARunState false, RunImmediate and LastRun are ignored. Identity, IdentityGiven,
// IdentityInFile, UnreadLastRun, IntervalSeconds and RemainingSeconds are never compared, so two
// feeds that differ only in these count as the same.
bool TFeedConfig::SameSettings(const TFeedConfig& o, bool ARunState) const {
  if (ARunState && (RunImmediate != o.RunImmediate || LastRun != o.LastRun)) return false;
  return Enabled == o.Enabled && Tablename == o.Tablename && BreakFileOnDay == o.BreakFileOnDay &&
         ZipFileBeforeTransmit == o.ZipFileBeforeTransmit && Description == o.Description && Filter == o.Filter &&
         BreakFileOnSubsidiary == o.BreakFileOnSubsidiary && BreakFileOnStore == o.BreakFileOnStore &&
         SchedType == o.SchedType && ScanInterval == o.ScanInterval && Format == o.Format &&
         IncludeCSVHeaders == o.IncludeCSVHeaders && XMLDataFormat == o.XMLDataFormat && XSLTFilename == o.XSLTFilename && Attributes == o.Attributes &&
         ChunkExport == o.ChunkExport && ChunkSize == o.ChunkSize && FTPHost == o.FTPHost &&
         FTPUsername == o.FTPUsername && FTPPassword == o.FTPPassword && FTPDirectory == o.FTPDirectory &&
         SFTP == o.SFTP && RESTEndpoint == o.RESTEndpoint && VRGUpload == o.VRGUpload &&
         ExcludeNullNodes == o.ExcludeNullNodes && RenumTenderSeq == o.RenumTenderSeq &&
         NotifyOnBeginEnd == o.NotifyOnBeginEnd && NotifyOnFTPSuccess == o.NotifyOnFTPSuccess &&
         NotifyOnFTPProblems == o.NotifyOnFTPProblems && CustomSingularTag == o.CustomSingularTag && CustomPluralTag == o.CustomPluralTag &&
         CustomSQL == o.CustomSQL && CustomColumns == o.CustomColumns && FileNameSpec == o.FileNameSpec &&
         ClientIDs == o.ClientIDs && Days == o.Days;
}

TAttributeConfig* TFeedConfig::AttributeByName(const std::string& AName) const {
  return Attributes.FindByName(AName);
}

// Writes one line per setting, with names indented by ten spaces and values aligned at column 50.
// The host and REST endpoint pass through MaskSecrets and the password through MaskPassword before
// they are logged.
void TFeedConfig::Log(TQXLogger& logger) const {
  const int level = 1;
  const int dots = 50;
  const std::string area;
  const std::string ind(10, ' ');
  auto text = [&](const std::string& name, const std::string& value) {
    logger.logvalue(level, ind + name, value, dots, LogTagInfo, area);
  };
  auto number = [&](const std::string& name, int value) {
    logger.logvalue(level, ind + name, value, dots, LogTagInfo, area);
  };
  auto flag = [&](const std::string& name, bool value) {
    logger.logvalue(level, ind + name, value, dots, LogTagInfo, area);
  };
  logger.log(level, ind + "Description: " + Description, LogTagInfo, area);
  text("Tablename", Tablename);
  flag("BreakFileOnDay", BreakFileOnDay);
  flag("BreakFileOnStore", BreakFileOnStore);
  flag("BreakFileOnSubsidiary", BreakFileOnSubsidiary);
  flag("ExcludeNullNodes", ExcludeNullNodes);
  flag("RenumTenderSeq", RenumTenderSeq);
  flag("NotifyOnBeginEnd", NotifyOnBeginEnd);
  flag("NotifyOnFTPProblems", NotifyOnFTPProblems);
  flag("NotifyOnFTPSuccess", NotifyOnFTPSuccess);
  text("FileNameSpec", FileNameSpec);
  number("Filter", static_cast<int>(Filter));
  number("Format", static_cast<int>(Format));
  flag("IncludeCSVHeaders", IncludeCSVHeaders);
  flag("RunImmediate", RunImmediate);
  number("ScanInterval", ScanInterval);
  number("SchedType", static_cast<int>(SchedType));
  number("XMLDataFormat", static_cast<int>(XMLDataFormat));
  text("XSLTFilename", XSLTFilename);
  flag("ZipFileBeforeTransmit", ZipFileBeforeTransmit);
  flag("ChunkExport", ChunkExport);
  number("FChunkSize", ChunkSize);
  text("FTPHost", MaskSecrets(FTPHost));
  text("FTPUsername", FTPUsername);
  text("FTPPassword", MaskPassword(FTPPassword));
  text("FTPDirectory", FTPDirectory);
  flag("SFTP", SFTP);
  text("RESTEndpoint", MaskSecrets(RESTEndpoint));
  flag("VRGUpload", VRGUpload);
  text("LastRun", FormatDateTime("mm/dd/yyyy hh:nn:ss", LastRun));
  logger.log(level, ind + "Client IDs:", LogTagInfo, area);
  for (int i = 0; i < ClientIDs.Count(); ++i)
    logger.logvalue(level, std::string(15, ' ') + std::to_string(i), ClientIDs[i], dots, LogTagInfo, area);
  logger.log(level, ind + "Days:", LogTagInfo, area);
  logger.log(level, std::string(15, ' ') + "SUN   MON   TUE   WED   THU   FRI   SAT", LogTagInfo, area);
  // The schedule is printed as a grid with one row per slot and one column per day, Sunday first.
  // Each cell is six characters wide to line up under the header above.
  for (int slot = 0; slot < SchedSlotCount; ++slot) {
    std::string line(15, ' ');
    for (int day = 0; day < SchedDayCount; ++day) {
      const TDateTime value = Days[static_cast<std::size_t>(day)][static_cast<std::size_t>(slot)];
      line += IsEmptySchedSlot(value) ? std::string("00:00 ") : FormatDateTime("hh:nn ", value);
    }
    logger.log(level, line, LogTagInfo, area);
  }
  logger.log(level, "", LogTagInfo, area);
}

// ---- TConfig ----

TConfig::TConfig() = default;

// Clearing the feeds here releases them while this TConfig, which their FOwner points to, still
// exists.
TConfig::~TConfig() { ClearFeeds(); }

// The new feed gets this config as its owner and a fresh random identity from its constructor.
TFeedConfig& TConfig::AddFeed() { return Feeds.Emplace(this); }

void TConfig::ClearFeeds() { Feeds.Clear(); }

// Resets the cursor so that the search starts at the first feed.
TFeedConfig* TConfig::FirstEnabledFeed() {
  CurrentFeedIndex = -1;
  return NextEnabledFeed();
}

TFeedConfig* TConfig::NextEnabledFeed() {
  // std::max keeps the start at 0 even if CurrentFeedIndex holds a value below -1. After the last
  // enabled feed has been returned, further calls keep returning null until FirstEnabledFeed
  // resets the cursor.
  for (int i = std::max(CurrentFeedIndex + 1, 0); i < Feeds.Count(); ++i) {
    if (Feeds[i].Enabled) {
      CurrentFeedIndex = i;
      return Feeds.Items(i);
    }
  }
  return nullptr;
}

int TConfig::EnabledFeedCount() const {
  int n = 0;
  for (const auto& feed : Feeds)
    if (feed->Enabled) ++n;
  return n;
}

// Feeds are compared by position, so the same feeds in a different order differ. LastConfigLoad,
// CurrentFeedIndex and FileForm are not compared.
bool TConfig::SameSettings(const TConfig& o) const {
  if (!(SleepBegin == o.SleepBegin && SleepEnd == o.SleepEnd && LastQueryDatetime == o.LastQueryDatetime &&
        DBHostName == o.DBHostName && OracleDelay == o.OracleDelay && Debug == o.Debug &&
        LogLevel == o.LogLevel && NotifyOnStartup == o.NotifyOnStartup &&
        RestartOnDatabaseIssues == o.RestartOnDatabaseIssues && Feeds.Count() == o.Feeds.Count()))
    return false;
  for (int i = 0; i < Feeds.Count(); ++i)
    if (!Feeds[i].SameSettings(o.Feeds[i])) return false;
  return true;
}

void TConfig::Log(TQXLogger& logger) const {
  const int level = 1;
  const int dots = 30;
  const std::string area;
  const std::string ind(5, ' ');
  logger.log(level, "CONFIG:", LogTagInfo, area);
  logger.logvalue(level, ind + "SleepBegin", FormatDateTime("hh:nn", SleepBegin), dots, LogTagInfo, area);
  logger.logvalue(level, ind + "SleepEnd", FormatDateTime("hh:nn", SleepEnd), dots, LogTagInfo, area);
  logger.logvalue(level, ind + "LastQueryDatetime", FormatDateTime("hh:nn", LastQueryDatetime), dots, LogTagInfo,
                  area);
  logger.logvalue(level, ind + "LogLevel", LogLevel, dots, LogTagInfo, area);
  logger.log(level, ind + "Feeds:", LogTagInfo, area);
  for (const auto& feed : Feeds) feed->Log(logger);
}

// Only the enabled-feed cursor and the load time are carried over; every setting and feed keeps
// its own value.
void TConfig::TakeRunningStateOf(const TConfig& o) {
  CurrentFeedIndex = o.CurrentFeedIndex;
  LastConfigLoad = o.LastConfigLoad;
}

void TConfig::Swap(TConfig& o) {
  if (this == &o) return;
  std::swap(CurrentFeedIndex, o.CurrentFeedIndex);
  std::swap(SleepBegin, o.SleepBegin);
  std::swap(SleepEnd, o.SleepEnd);
  std::swap(LastQueryDatetime, o.LastQueryDatetime);
  std::swap(LastConfigLoad, o.LastConfigLoad);
  std::swap(DBHostName, o.DBHostName);
  std::swap(OracleDelay, o.OracleDelay);
  std::swap(Debug, o.Debug);
  std::swap(LogLevel, o.LogLevel);
  std::swap(Feeds, o.Feeds);
  std::swap(NotifyOnStartup, o.NotifyOnStartup);
  std::swap(RestartOnDatabaseIssues, o.RestartOnDatabaseIssues);
  std::swap(FileForm, o.FileForm);
  for (auto& feed : Feeds) feed->FOwner = this;
  for (auto& feed : o.Feeds) feed->FOwner = &o;
}

}  // namespace norvo
