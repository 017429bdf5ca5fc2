#include "config/feed_identities.h"

#include <sstream>
#include <unordered_map>
#include <vector>

#include "config/atomic_file.h"
#include "config/row_selection.h"
#include "connector/config_file.h"
#include "foundation/log_routines.h"
#include "foundation/logging.h"
#include "foundation/string_utils.h"

namespace norvo {
namespace {

constexpr const char* kArea = "GiveFeedIdentities";

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Where an attribute of a start tag stands in the text: its name, and its value inside the quotes.
struct TAttributeAt {
  std::size_t NameBegin = 0;
  std::size_t NameEnd = 0;
  std::size_t ValueBegin = 0;
  std::size_t ValueEnd = 0;
};

// An item of the feeds element as the text holds it: a start tag (a feed) or anything else the
// reader takes for a feed (text, a CDATA section).
struct TItemAt {
  bool Element = false;
  std::size_t NameEnd = 0;   // after the element's name
  std::size_t TagClose = 0;  // where its "/>" or ">" begins
  std::vector<TAttributeAt> Attributes;
};

// Reads the start tag at AAt ("<" and a name): its name, attributes and end. False when it is not
// one of the form a well-formed file has.
bool ReadStartTag(const std::string& s, std::size_t AAt, std::string& AName, TItemAt& ATag, bool& AEmpty,
                  std::size_t& ANext) {
  const std::size_t n = s.size();
  std::size_t p = AAt + 1;
  while (p < n && !IsBlank(s[p]) && s[p] != '/' && s[p] != '>') ++p;
  if (p == AAt + 1) return false;
  AName = s.substr(AAt + 1, p - AAt - 1);
  ATag.NameEnd = p;
  for (;;) {
    while (p < n && IsBlank(s[p])) ++p;
    if (p >= n) return false;
    if (s[p] == '>' || (s[p] == '/' && p + 1 < n && s[p + 1] == '>')) {
      ATag.TagClose = p;
      AEmpty = s[p] == '/';
      ANext = p + (AEmpty ? 2 : 1);
      return true;
    }
    TAttributeAt attribute;
    attribute.NameBegin = p;
    while (p < n && !IsBlank(s[p]) && s[p] != '=' && s[p] != '>' && s[p] != '/') ++p;
    attribute.NameEnd = p;
    while (p < n && IsBlank(s[p])) ++p;
    if (attribute.NameEnd == attribute.NameBegin || p >= n || s[p] != '=') return false;
    ++p;
    while (p < n && IsBlank(s[p])) ++p;
    if (p >= n || (s[p] != '"' && s[p] != '\'')) return false;
    const std::size_t close = s.find(s[p], p + 1);
    if (close == std::string::npos) return false;
    attribute.ValueBegin = p + 1;
    attribute.ValueEnd = close;
    ATag.Attributes.push_back(attribute);
    p = close + 1;
  }
}

// The items of the feeds element of the configuration text, in the order the reader takes them
// for feeds: the children of the first "feeds" element of the root, apart from blank text,
// comments and processing instructions. The markup is ASCII in every encoding the file may have
// (the ANSI code page, UTF-8), so the bytes are read as they are. Nothing for a text this scan
// does not follow.
std::optional<std::vector<TItemAt>> FeedItemsAt(const std::string& s) {
  const std::size_t n = s.size();
  std::size_t i = s.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
  int depth = 0;  // elements open
  bool rootSeen = false, feedsSeen = false, feedsOpen = false;
  std::vector<TItemAt> items;
  auto inFeeds = [&] { return feedsOpen && depth == 2; };
  std::size_t textBegin = i;
  while (i < n) {
    if (s[i] != '<') {
      ++i;
      continue;
    }
    if (inFeeds()) {
      for (std::size_t t = textBegin; t < i; ++t) {
        if (!IsBlank(s[t])) {
          items.emplace_back();  // text the reader takes for a feed
          break;
        }
      }
    }
    auto skipTo = [&](const char* AEnd, std::size_t AFrom) {
      const std::size_t end = s.find(AEnd, AFrom);
      return end == std::string::npos ? end : end + std::char_traits<char>::length(AEnd);
    };
    if (s.compare(i, 4, "<!--") == 0) {
      i = skipTo("-->", i + 4);
    } else if (s.compare(i, 9, "<![CDATA[") == 0) {
      if (inFeeds()) items.emplace_back();
      i = skipTo("]]>", i + 9);
    } else if (s.compare(i, 2, "<?") == 0) {
      i = skipTo("?>", i + 2);
    } else if (s.compare(i, 2, "<!") == 0) {
      return std::nullopt;  // a document type declaration, which may declare what the text means
    } else if (s.compare(i, 2, "</") == 0) {
      i = skipTo(">", i + 2);
      --depth;
      if (feedsOpen && depth == 1) feedsOpen = false;
    } else {
      std::string name;
      TItemAt tag;
      bool empty = false;
      std::size_t next = 0;
      if (!ReadStartTag(s, i, name, tag, empty, next)) return std::nullopt;
      if (inFeeds()) {
        tag.Element = true;
        items.push_back(std::move(tag));
      } else if (depth == 0) {
        if (rootSeen) return std::nullopt;
        rootSeen = true;
      } else if (depth == 1 && !feedsSeen && name == "feeds") {
        feedsSeen = true;
        feedsOpen = !empty;
      }
      if (!empty) ++depth;
      i = next;
    }
    if (i == std::string::npos || depth < 0) return std::nullopt;
    textBegin = i;
  }
  return items;
}

// The text to put where an attribute is added after the tag's last one: on a line of its own
// with that one's indentation when the tag ends on a line after it, else after a blank.
std::string AddedAttributeText(const std::string& s, const TItemAt& ATag, std::size_t AAt, const std::string& AText) {
  const std::string gap = s.substr(AAt, ATag.TagClose - AAt);
  if (ATag.Attributes.empty() || gap.find('\n') == std::string::npos) return " " + AText;
  const std::size_t begin = ATag.Attributes.back().NameBegin;
  const std::size_t lineStart = s.rfind('\n', begin) + 1;  // npos + 1: the text's start
  std::string indent = s.substr(lineStart, begin - lineStart);
  if (indent.find_first_not_of(" \t\r\n") != std::string::npos) indent = "      ";
  return (gap.find("\r\n") != std::string::npos ? "\r\n" : "\n") + indent + AText;
}

// Whether ACheck, read back from an edited text, is AConfig with the identities it was given.
bool SameWithIdentities(const TConfig& ACheck, const TConfig& AConfig) {
  if (!ACheck.SameSettings(AConfig)) return false;
  for (int i = 0; i < AConfig.Feeds.Count(); ++i)
    if (ACheck.Feeds[i].IdentityGiven || ACheck.Feeds[i].Identity != AConfig.Feeds[i].Identity) return false;
  return true;
}

// A line for each feed whose feedid was of another form or another feed's (its value cut), and
// one for those without.
void LogGiven(const TConfig& AConfig) {
  int without = 0;
  for (int i = 0; i < AConfig.Feeds.Count(); ++i) {
    const TFeedConfig& feed = AConfig.Feeds[i];
    if (!feed.IdentityGiven) continue;
    if (feed.IdentityInFile.empty()) {
      ++without;
      continue;
    }
    LogMsg(1,
           "Feed " + std::to_string(i + 1) + " (\"" + feed.Description + "\"): feedid \"" + feed.IdentityInFile +
               "\" " +
               (IsFeedIdentity(feed.IdentityInFile) ? "is another feed's of the file as well, which keeps it"
                                                    : "is not 32 hexadecimal digits") +
               "; this feed is given feedid \"" + feed.Identity + "\"",
           LogTagWarning, kArea);
  }
  if (without > 0) LogMsg(1, std::to_string(without) + " feeds have no feedid; each is given one", LogTagInfo, kArea);
}

}  // namespace

void KeepKnownIdentities(TConfig& AConfig, const TKnownFeeds& AKnown) {
  // The feeds that claim the identity of each feed that holds one, the holder first.
  std::unordered_map<std::string, TFeedConfig*> holders;
  std::unordered_map<std::string, std::vector<TFeedConfig*>> claims;
  std::vector<std::string> claimed;  // in the file's order
  for (int i = 0; i < AConfig.Feeds.Count(); ++i) {
    TFeedConfig& feed = AConfig.Feeds[i];
    if (!feed.IdentityGiven) {
      holders.emplace(feed.Identity, &feed);
      continue;
    }
    const auto holder = holders.find(feed.IdentityInFile);
    if (!IsFeedIdentity(feed.IdentityInFile) || holder == holders.end()) continue;
    std::vector<TFeedConfig*>& group = claims[feed.IdentityInFile];
    if (group.empty()) {
      group.push_back(holder->second);
      claimed.push_back(feed.IdentityInFile);
    }
    group.push_back(&feed);
  }
  for (const std::string& identity : claimed) {
    const auto it = AKnown.find(identity);
    if (it == AKnown.end()) continue;
    const TFeedConfig* known = it->second;
    const std::vector<TFeedConfig*>& group = claims[identity];
    TFeedConfig* keeps = nullptr;
    for (TFeedConfig* feed : group)
      if (!keeps && feed->SameSettings(*known, false)) keeps = feed;
    for (TFeedConfig* feed : group)
      if (!keeps && SameRowSelection(*feed, *known)) keeps = feed;
    TFeedConfig* holder = group.front();
    if (!keeps || keeps == holder) continue;
    std::swap(holder->Identity, keeps->Identity);
    holder->IdentityGiven = true;
    holder->IdentityInFile = identity;
    keeps->IdentityGiven = false;
    keeps->IdentityInFile.clear();
  }
}

int GivenIdentities(const TConfig& AConfig) {
  int given = 0;
  for (const auto& feed : AConfig.Feeds) given += feed->IdentityGiven ? 1 : 0;
  return given;
}

std::optional<std::string> WithGivenIdentities(const std::string& ABytes, const TConfig& AConfig) {
  const auto items = FeedItemsAt(ABytes);
  if (!items || items->size() != static_cast<std::size_t>(AConfig.Feeds.Count())) return std::nullopt;
  // The edits, from the text's end to its start so that each leaves the places of the others.
  struct TEdit {
    std::size_t At, Length;
    std::string Text;
  };
  std::vector<TEdit> edits;
  for (int i = AConfig.Feeds.Count() - 1; i >= 0; --i) {
    const TFeedConfig& feed = AConfig.Feeds[i];
    if (!feed.IdentityGiven) continue;
    const TItemAt& item = (*items)[static_cast<std::size_t>(i)];
    if (!item.Element) return std::nullopt;
    const TAttributeAt* existing = nullptr;
    for (const TAttributeAt& attribute : item.Attributes)
      if (ABytes.compare(attribute.NameBegin, attribute.NameEnd - attribute.NameBegin, "feedid") == 0 &&
          attribute.NameEnd - attribute.NameBegin == 6)
        existing = &attribute;
    if (existing) {
      edits.push_back({existing->ValueBegin, existing->ValueEnd - existing->ValueBegin, feed.Identity});
    } else {
      const std::size_t at = item.Attributes.empty() ? item.NameEnd : item.Attributes.back().ValueEnd + 1;
      edits.push_back({at, 0, AddedAttributeText(ABytes, item, at, "feedid=\"" + feed.Identity + "\"")});
    }
  }
  std::string text = ABytes;
  for (const TEdit& edit : edits) text.replace(edit.At, edit.Length, edit.Text);
  return text;
}

void WriteGivenIdentities(const std::string& AFilePath, const std::string& ABytes, TConfig& AConfig) {
  bool edited = false;
  if (const auto text = WithGivenIdentities(ABytes, AConfig)) {
    TConfig check;
    try {
      std::istringstream in(*text);
      check.LoadFromStream(in);
      edited = SameWithIdentities(check, AConfig);
    } catch (const std::exception&) {
      // Not read back as it should: the whole file is written instead.
    }
    if (edited) WriteFileAtomically(AFilePath, *text, ConfigFileMode(AFilePath), true);
  }
  if (!edited) AConfig.SaveToFile(AFilePath);
  GivenIdentitiesWritten(AFilePath, AConfig);
}

void GivenIdentitiesWritten(const std::string& AFilePath, TConfig& AConfig) {
  if (GivenIdentities(AConfig) == 0) return;
  LogGiven(AConfig);
  LogMsg(1, "The feedid given to feeds is written to " + Quoted(AFilePath), LogTagInfo, kArea);
  for (auto& feed : AConfig.Feeds) {
    feed->IdentityGiven = false;
    feed->IdentityInFile.clear();
  }
}

void GivenIdentitiesNotWritten(const std::string& AFilePath, const TConfig& AConfig, const std::string& AWhy) {
  LogGiven(AConfig);
  LogMsg(0,
         "The feedid given to feeds cannot be written to " + Quoted(AFilePath) + ": " + AWhy +
             "; until it is, a feed of the file edited by hand is taken for a new one",
         LogTagWarning, kArea);
}

}  // namespace norvo
