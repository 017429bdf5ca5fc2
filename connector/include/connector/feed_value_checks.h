#pragma once
// The values of a feed that the service can use, checked the same way by the configurator (when a
// feed is saved and before an endpoint test) and by the service (when a store entry of a feed
// runs). Each check gives an empty text for a usable value, else one sentence that names the
// field, the value and the rule.
#include <string>

#include "connector/config_model.h"

namespace norvo {

// The longest name a file can have in a folder, in bytes.
inline constexpr std::size_t MaxBatchFileNameBytes = 255;

// The fields of a feed these checks name.
enum class TFeedField { None, FTPServer, FileNameSpec, ClientID, SingularTag, PluralTag, AttributeAlias };

struct TFeedValueProblem {
  TFeedField Field = TFeedField::None;
  std::string StoreKey;  // the store entry's "sbs.store" for a client ID
  std::string Text;
  std::string Attribute = std::string();  // the attribute's name for its alias
  explicit operator bool() const { return Field != TFeedField::None; }
};

// "FTP server": empty (no FTP or SFTP transmission), or a host name or IP address, optionally
// followed by ":" and a port from 1 to 65535 (an IPv6 address then in brackets: "[::1]:2121").
std::string FTPServerProblem(const std::string& AHost);

// "Rows per chunk": from 0 (the service then writes 10000 rows a chunk) to the largest the file's
// number holds (2147483647).
std::string ChunkSizeProblem(long long AChunkSize);

// The largest interval the configurator takes, in minutes (694 days); the service's reader takes
// any whole number a file holds.
inline constexpr int MaxScanIntervalMinutes = 1000000;
// "Interval, in minutes": from 0 to MaxScanIntervalMinutes.
std::string ScanIntervalProblem(long long AMinutes);

// "Logging level": from 0 (errors only) to 9 (everything).
std::string LogLevelProblem(long long ALevel);

// "Data connect delay": seconds, from 0 to the largest the file's number holds (2147483647).
std::string ConnectDelayProblem(long long ASeconds);

// Whether the feed writes its Custom SQL rows as XML elements named by its singular and plural tags.
bool WritesCustomTags(const TFeedConfig& AFeed);

// A singular or plural tag ("Singular tag", "Plural tag" in AField): an XML name without a colon
// that the batch file's code page holds.
std::string CustomTagProblem(const std::string& AField, const std::string& ATag);

// Whether the feed writes its rows as a "VRG" request, whose elements its attributes' aliases name.
bool WritesVRGRequest(const TFeedConfig& AFeed);

// Whether a "VRG" request of the feed's dataset names an element by the alias of the attribute
// AAttributeName (a few attributes have fixed elements, or none).
bool VRGAliasNamesElement(const TFeedConfig& AFeed, const std::string& AAttributeName);

// The alias of the attribute AAttributeName of a feed that writes a "VRG" request: empty (no
// element), or an XML name without a colon that the batch file's code page holds.
std::string VRGAliasProblem(const std::string& AAttributeName, const std::string& AAlias);

// The first attribute of the feed whose alias names an element of its "VRG" request and is no
// XML name; none for a feed that writes no such request.
TFeedValueProblem VRGAliasesProblem(const TFeedConfig& AFeed);

// The names of the client ID's batch files: each, with the longest ending the feed's run may give
// it (chunk number, extension, zip, the XSLT step's temporary file), within MaxBatchFileNameBytes.
// The client ID is named when it is what makes the name too long, else the file-name pattern.
TFeedValueProblem BatchFileNameProblem(const TFeedConfig& AFeed, const std::string& AStoreKey,
                                       const std::string& AClientID);

// What the service checks before a store entry of the feed runs: the FTP server, the tags of a
// Custom SQL feed written as XML, the aliases of a "VRG" feed, and the batch file names of the
// entry's client ID.
TFeedValueProblem StoreEntryProblem(const TFeedConfig& AFeed, const std::string& AStoreKey,
                                    const std::string& AClientID);

// What the configurator checks before it saves a feed: the entries' checks for every store entry
// with a client ID (the chunk size is checked with the feed's Settings page).
TFeedValueProblem FeedValueProblem(const TFeedConfig& AFeed);

}  // namespace norvo
