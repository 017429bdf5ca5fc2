#include "connector/feed_value_checks.h"

#include <libxml/tree.h>

#include <algorithm>
#include <limits>
#include <string>

#include "connector/batch_file_name.h"
#include "foundation/ansi_codepage.h"
#include "foundation/endpoint_address.h"
#include "foundation/string_utils.h"
#include "transport/upload_part_name.h"

namespace norvo {

namespace {

// A value in double quotes; a long one cut, so a message box stays on the screen.
std::string Shown(const std::string& AValue) {
  const std::size_t length = Utf8Length(AValue);
  if (length <= 60) return Quoted(AValue);
  return Quoted(Utf8Left(AValue, 40) + "...") + " (" + std::to_string(length) + " characters)";
}

bool AllDigits(const std::string& AText) {
  return !AText.empty() && std::all_of(AText.begin(), AText.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The longest ending a run of the feed may put after a batch file's name.
std::string LongestEnding(const TFeedConfig& AFeed) {
  // A chunk number as large as a chunk count can grow.
  const std::string chunk = AFeed.ChunkExport ? "_2147483647" : "";
  // (The files of a run under way have shortened temporary names of their own; a zip archive's
  // ".zip" is never longer than an extension, and takes no chunk number.)
  return chunk + BatchFileExtension(AFeed.Format);
}

// The longest final name the feed's files may have: an FTP or SFTP server first gets the file
// under a temporary name a few bytes longer.
std::size_t MaxFinalNameBytes(const TFeedConfig& AFeed) {
  if (Trim(AFeed.FTPHost).empty()) return MaxBatchFileNameBytes;
  return MaxBatchFileNameBytes - (UploadPartName("x").size() - 1);
}

// An element name the batch file can hold: an XML name without a colon, and only letters of the
// code page the file is written in (a letter it lacks would change the name).
bool IsElementName(const std::string& AName) {
  return !AName.empty() && AName.find('\0') == std::string::npos &&
         xmlValidateNCName(reinterpret_cast<const xmlChar*>(AName.c_str()), 0) == 0 &&
         AnsiToUtf8(Utf8ToAnsi(AName)) == AName;
}

}  // namespace

std::string FTPServerProblem(const std::string& AHost) {
  if (AHost.empty()) return std::string();
  std::string host = AHost;
  std::string port;
  bool hasPort = false;
  if (AHost.front() == '[') {
    const std::size_t close = AHost.find(']');
    if (close != std::string::npos && close + 1 < AHost.size() && AHost[close + 1] == ':') {
      host = AHost.substr(0, close + 1);
      port = AHost.substr(close + 2);
      hasPort = true;
    }
  } else if (std::count(AHost.begin(), AHost.end(), ':') == 1) {
    // One colon: host and port. More are an IPv6 address without a port.
    const std::size_t colon = AHost.find(':');
    host = AHost.substr(0, colon);
    port = AHost.substr(colon + 1);
    hasPort = true;
  }
  // What follows the colon is taken for a port when it looks like a number ("99999", "-5").
  const bool numeric = AllDigits(port.size() > 1 && port.front() == '-' ? port.substr(1) : port) || port.empty();
  if (!IsHostNameOrAddress(host) || (hasPort && !numeric)) {
    return Shown(AHost) + " in \"FTP server\" is not a host name or IP address: a host name holds only the " +
           "letters A to Z, digits, \"-\", \"_\" and \".\" (ftp.example.com), an address is written as 192.0.2.10 or " +
           "2001:db8::1, and either may be followed by \":\" and a port ([2001:db8::1]:2121).";
  }
  if (hasPort && !(AllDigits(port) && port.size() <= 5 && std::stoi(port) >= 1 && std::stoi(port) <= 65535)) {
    return Shown(AHost) + " in \"FTP server\" names the port " + Shown(port) +
           ": a port is a whole number from 1 to 65535.";
  }
  return std::string();
}

std::string ChunkSizeProblem(long long AChunkSize) {
  if (AChunkSize >= 0 && AChunkSize <= std::numeric_limits<int>::max()) return std::string();
  return "\"Rows per chunk\" is " + std::to_string(AChunkSize) + ": the number of rows for each chunk file is from 0 to " +
         std::to_string(std::numeric_limits<int>::max()) + " (0 takes the usual " + std::to_string(DefaultChunkSize) +
         ").";
}

std::string ScanIntervalProblem(long long AMinutes) {
  if (AMinutes >= 0 && AMinutes <= MaxScanIntervalMinutes) return std::string();
  return "\"Interval, in minutes\" is " + std::to_string(AMinutes) + ": the minutes between runs are from 0 to " +
         std::to_string(MaxScanIntervalMinutes) + ".";
}

std::string LogLevelProblem(long long ALevel) {
  if (ALevel >= 0 && ALevel <= 9) return std::string();
  return "\"Logging level\" is " + std::to_string(ALevel) +
         ": the level is from 0 (errors only) to 9 (everything the programs log).";
}

std::string ConnectDelayProblem(long long ASeconds) {
  if (ASeconds >= 0 && ASeconds <= std::numeric_limits<int>::max()) return std::string();
  return "\"Data connect delay\" is " + std::to_string(ASeconds) +
         " seconds: the seconds to wait for the database are from 0 to " +
         std::to_string(std::numeric_limits<int>::max()) + ".";
}

bool WritesCustomTags(const TFeedConfig& AFeed) {
  return AFeed.Tablename == "Custom SQL" && (AFeed.Format == etXML || AFeed.Format == etXSLT);
}

std::string CustomTagProblem(const std::string& AField, const std::string& ATag) {
  const std::string rule = "a tag starts with a letter or \"_\" and holds only letters, digits, \"_\", \"-\" and \".\"";
  if (ATag.empty()) {
    return "\"" + AField + "\" is empty: a Custom SQL feed written as XML names its elements with it, and " + rule +
           " (for example Row and Rows).";
  }
  if (!IsElementName(ATag)) {
    return "\"" + AField + "\" " + Shown(ATag) + " is not an XML name: " + rule + " (no blanks).";
  }
  return std::string();
}

bool WritesVRGRequest(const TFeedConfig& AFeed) {
  return AFeed.VRGUpload && (SameText(AFeed.Tablename, "Inventory") || SameText(AFeed.Tablename, "Customer") ||
                             SameText(AFeed.Tablename, "Invoice"));
}

bool VRGAliasNamesElement(const TFeedConfig& AFeed, const std::string& AAttributeName) {
  // The attributes whose element the request names itself, or that it leaves out.
  const std::string fixed = SameText(AFeed.Tablename, "Inventory")
                                ? ".ALU.DIM UNIT.INVN PRICE.ACTIVE.SBSNO.TAX CODE.UPC."
                                : ".ACTIVE.SBSNO.";
  return fixed.find("." + UpperCase(AAttributeName) + ".") == std::string::npos;
}

std::string VRGAliasProblem(const std::string& AAttributeName, const std::string& AAlias) {
  if (AAlias.empty() || IsElementName(AAlias)) return std::string();
  return "The alias " + Shown(AAlias) + " of the attribute " + Quoted(AAttributeName) +
         " is not an XML name: a \"VRG\" feed names its elements with the aliases, and an alias starts with a letter "
         "or \"_\" and holds only letters, digits, \"_\", \"-\" and \".\" (no blanks).";
}

TFeedValueProblem VRGAliasesProblem(const TFeedConfig& AFeed) {
  if (!WritesVRGRequest(AFeed)) return {};
  for (int i = 0; i < AFeed.Attributes.Count(); ++i) {
    const TAttributeConfig& attribute = AFeed.Attributes[i];
    if (!VRGAliasNamesElement(AFeed, attribute.AttributeName)) continue;
    if (std::string text = VRGAliasProblem(attribute.AttributeName, attribute.AttributeAlias); !text.empty()) {
      return {TFeedField::AttributeAlias, std::string(), text, attribute.AttributeName};
    }
  }
  return {};
}

TFeedValueProblem BatchFileNameProblem(const TFeedConfig& AFeed, const std::string& AStoreKey,
                                       const std::string& AClientID) {
  const std::string ending = LongestEnding(AFeed);
  const std::size_t length = BatchFileNameLength(AFeed.FileNameSpec, AClientID, AFeed.Description) + ending.size();
  const std::size_t most = MaxFinalNameBytes(AFeed);
  if (length <= most) return {};
  std::string rule = "; a file name holds at most " + std::to_string(most) + " bytes";
  if (most < MaxBatchFileNameBytes) rule += " (the server first gets it under a name 6 bytes longer)";
  rule += ".";
  const std::string bytes = length > 4096 ? "over 4096" : std::to_string(length);
  // Blamed on the client ID when a short one would do.
  if (BatchFileNameLength(AFeed.FileNameSpec, "C", AFeed.Description) + ending.size() <= most) {
    return {TFeedField::ClientID, AStoreKey,
            "The client ID " + Shown(AClientID) + " of store " + AStoreKey + " makes batch file names of " + bytes +
                " bytes (\"Filename spec\" " + Shown(AFeed.FileNameSpec) + ", ending " + Quoted(ending) + ")" + rule};
  }
  return {TFeedField::FileNameSpec, AStoreKey,
          "\"Filename spec\" " + Shown(AFeed.FileNameSpec) + " makes batch file names of " + bytes +
              " bytes (with the description, the client ID and the ending " + Quoted(ending) + ")" + rule};
}

TFeedValueProblem StoreEntryProblem(const TFeedConfig& AFeed, const std::string& AStoreKey,
                                    const std::string& AClientID) {
  if (std::string text = FTPServerProblem(Trim(AFeed.FTPHost)); !text.empty())
    return {TFeedField::FTPServer, std::string(), text};
  if (WritesCustomTags(AFeed)) {
    if (std::string text = CustomTagProblem("Singular tag", AFeed.CustomSingularTag); !text.empty())
      return {TFeedField::SingularTag, std::string(), text};
    if (std::string text = CustomTagProblem("Plural tag", AFeed.CustomPluralTag); !text.empty())
      return {TFeedField::PluralTag, std::string(), text};
  }
  if (TFeedValueProblem problem = VRGAliasesProblem(AFeed)) return problem;
  return BatchFileNameProblem(AFeed, AStoreKey, AClientID);
}

TFeedValueProblem FeedValueProblem(const TFeedConfig& AFeed) {
  bool entries = false;
  for (int i = 0; i < AFeed.ClientIDs.Count(); ++i) {
    const std::string line = AFeed.ClientIDs[i];
    const std::size_t eq = line.find('=');
    if (eq == std::string::npos || eq + 1 == line.size()) continue;
    entries = true;
    if (TFeedValueProblem problem = StoreEntryProblem(AFeed, line.substr(0, eq), line.substr(eq + 1))) return problem;
  }
  // A feed without store entries yet: its endpoint and tags are checked all the same.
  return entries ? TFeedValueProblem{} : StoreEntryProblem(AFeed, std::string(), std::string());
}

}  // namespace norvo
