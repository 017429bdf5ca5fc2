#pragma once
// The identities (feedid) the reader gives the feeds of a file that holds none of their own for
// them, and how they reach the file: once, by the first program that reads it, as an edit of the
// file's own text that changes nothing else it holds.
#include <optional>
#include <string>
#include <unordered_map>

#include "connector/config_model.h"

namespace norvo {

// The feeds a program knew, by identity, before it read the file again.
using TKnownFeeds = std::unordered_map<std::string, const TFeedConfig*>;

// A feedid that two feeds of AConfig (as read) claim stays with the feed the program knew under
// it: of the feeds that claim it, the first whose settings (apart from the run state) are the
// known feed's, else the first that selects its rows (SameRowSelection), else the first of the
// file, which the reader gave it; the others keep the identities the reader gave them.
void KeepKnownIdentities(TConfig& AConfig, const TKnownFeeds& AKnown);

// The feeds of AConfig that the reader gave an identity (TFeedConfig::IdentityGiven).
int GivenIdentities(const TConfig& AConfig);

// The bytes of a configuration file, AConfig read from them, with the feedid of each feed the
// reader gave one written into its element: a feedid that stood there has its value replaced,
// else the attribute follows the element's last one (on a line of its own where the attributes
// stand on lines of their own). Nothing else of the text changes, comments and the encoding
// included. Nothing when the text is not one this edit can follow (a document type
// declaration, an item of the feeds element that is no element).
std::optional<std::string> WithGivenIdentities(const std::string& ABytes, const TConfig& AConfig);

// Writes the identities the reader gave the feeds of AConfig, read from ABytes, to the file:
// as WithGivenIdentities edits its text when the edited text reads back as AConfig with those
// identities, else as a save writes the whole file; then as GivenIdentitiesWritten. Raises
// EInOutError when it cannot be written.
void WriteGivenIdentities(const std::string& AFilePath, const std::string& ABytes, TConfig& AConfig);

// The identities the reader gave the feeds of AConfig are in the file AFilePath now (a save wrote
// it): logs what was given (a line for each feed whose feedid was of another form or another
// feed's, its value cut) and clears the feeds' marks (IdentityGiven).
void GivenIdentitiesWritten(const std::string& AFilePath, TConfig& AConfig);

// Logs what the reader gave the feeds of the file AFilePath, and why it could not be written there.
void GivenIdentitiesNotWritten(const std::string& AFilePath, const TConfig& AConfig, const std::string& AWhy);

}  // namespace norvo
