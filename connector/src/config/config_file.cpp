#include "connector/config_file.h"

#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xmlerror.h>

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <istream>
#include <limits>
#include <iterator>
#include <memory>
#include <ostream>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "config/atomic_file.h"
#include "config/delivered_rows.h"
#include "foundation/ansi_codepage.h"
#include "foundation/date_time.h"
#include "foundation/log_routines.h"
#include "foundation/logging.h"
#include "foundation/paths_and_flags.h"
#include "foundation/registry.h"
#include "foundation/service_account.h"
#include "foundation/string_utils.h"
#include "foundation/xml_readers.h"

namespace norvo {
namespace {

constexpr const char* kCRLF = "\r\n";
constexpr const char* kLastRunFormat = "mm/dd/yyyy hh:nn:ss";
constexpr const char* kLoadArea = "TConfig.LoadFromXML";

// ---- writing ----

std::string FixedDecimals(double value, int decimals) {
  std::string text = FloatToStrF(value, decimals);
  // A value that rounds to zero is written without a sign.
  if (!text.empty() && text[0] == '-' && text.find_first_not_of("-0.") == std::string::npos) text.erase(0, 1);
  return text;
}

void WriteAttr(std::string& out, int indent, const char* name, const std::string& value) {
  out.append(static_cast<std::size_t>(indent), ' ');
  out += name;
  out += "=\"";
  out += XMLEscape(value);
  out += '"';
  out += kCRLF;
}

std::string BoolText(bool b) { return b ? "True" : "False"; }

std::string DayText(const std::array<TDateTime, SchedSlotCount>& slots) {
  std::string text;
  for (TDateTime slot : slots) {
    if (slot == EmptySchedSlot) continue;
    text += FixedDecimals(slot, 9);
    text += ';';
  }
  return text;
}

void WriteAttributeList(std::string& out, const TAttributeConfigList& list, int indent) {
  const std::string pad(static_cast<std::size_t>(indent), ' ');
  for (const auto& attr : list) {
    std::string head = "<attribute name=\"" + XMLEscape(attr->AttributeName) + "\" alias=\"" +
                       XMLEscape(attr->AttributeAlias) + "\" order=\"" + std::to_string(attr->AttributeOrder) + "\"";
    if (!attr->SubresourceAttributes || attr->SubresourceAttributes->Empty()) {
      out += pad + head + " />" + kCRLF;
      continue;
    }
    out += pad + head + ">" + kCRLF;
    out += pad + "  <subresource>" + kCRLF;
    out += pad + "    <attributes>" + kCRLF;
    WriteAttributeList(out, *attr->SubresourceAttributes, indent + 6);
    out += pad + "    </attributes>" + kCRLF;
    out += pad + "  </subresource>" + kCRLF;
    out += pad + "</attribute>" + kCRLF;
  }
}

void WriteFeed(std::string& out, const TFeedConfig& f) {
  out += "    <feed ";
  out += kCRLF;
  const int in = 6;
  WriteAttr(out, in, "enabled", BoolText(f.Enabled));
  WriteAttr(out, in, "tablename", f.Tablename);
  WriteAttr(out, in, "breakfileonday", BoolText(f.BreakFileOnDay));
  WriteAttr(out, in, "zipfilebeforetransmit", BoolText(f.ZipFileBeforeTransmit));
  WriteAttr(out, in, "description", f.Description);
  WriteAttr(out, in, "filter", std::to_string(static_cast<int>(f.Filter)));
  WriteAttr(out, in, "breakfileonsubsidiary", BoolText(f.BreakFileOnSubsidiary));
  WriteAttr(out, in, "breakfileonstore", BoolText(f.BreakFileOnStore));
  WriteAttr(out, in, "schedtype", std::to_string(static_cast<int>(f.SchedType)));
  WriteAttr(out, in, "scaninterval", std::to_string(f.ScanInterval));
  WriteAttr(out, in, "format", std::to_string(static_cast<int>(f.Format)));
  WriteAttr(out, in, "includecsvheaders", BoolText(f.IncludeCSVHeaders));
  WriteAttr(out, in, "runimmediate", BoolText(f.RunImmediate));
  WriteAttr(out, in, "xmldataformat", std::to_string(static_cast<int>(f.XMLDataFormat)));
  WriteAttr(out, in, "xsltfilename", f.XSLTFilename);
  WriteAttr(out, in, "clientids", f.ClientIDs.DelimitedText());
  WriteAttr(out, in, "chunkexport", BoolText(f.ChunkExport));
  WriteAttr(out, in, "chunksize", std::to_string(f.ChunkSize));
  WriteAttr(out, in, "ftphost", f.FTPHost);
  WriteAttr(out, in, "ftpusername", f.FTPUsername);
  WriteAttr(out, in, "ftppassword", f.FTPPassword);
  WriteAttr(out, in, "ftpdirectory", f.FTPDirectory);
  WriteAttr(out, in, "sftp", BoolText(f.SFTP));
  WriteAttr(out, in, "restendpoint", f.RESTEndpoint);
  WriteAttr(out, in, "lastrun", FormatDateTime(kLastRunFormat, f.LastRun));
  WriteAttr(out, in, "vrgupload", BoolText(f.VRGUpload));
  WriteAttr(out, in, "excludenullnodes", BoolText(f.ExcludeNullNodes));
  WriteAttr(out, in, "renumtenderseq", BoolText(f.RenumTenderSeq));
  WriteAttr(out, in, "notifyonbeginend", BoolText(f.NotifyOnBeginEnd));
  WriteAttr(out, in, "notifyonftpproblems", BoolText(f.NotifyOnFTPProblems));
  WriteAttr(out, in, "notifyonftpsuccess", BoolText(f.NotifyOnFTPSuccess));
  WriteAttr(out, in, "filenamespec", f.FileNameSpec);
  WriteAttr(out, in, "customsql", f.CustomSQL);
  WriteAttr(out, in, "customsingulartag", f.CustomSingularTag);
  WriteAttr(out, in, "custompluraltag", f.CustomPluralTag);
  WriteAttr(out, in, "feedid", f.Identity);
  out += "      >";
  out += kCRLF;

  out += "      <days ";
  out += kCRLF;
  for (int d = 0; d < SchedDayCount; ++d) {
    const std::string name = "day" + std::to_string(d);
    WriteAttr(out, 8, name.c_str(), DayText(f.Days[static_cast<std::size_t>(d)]));
  }
  out += "        />";
  out += kCRLF;

  out += "      <attributes>";
  out += kCRLF;
  WriteAttributeList(out, f.Attributes, 8);
  out += "      </attributes>";
  out += kCRLF;

  out += "      <customcolumns>";
  out += kCRLF;
  for (const auto& col : f.CustomColumns) {
    out += "        <customcolumn name=\"" + XMLEscape(col->ColumnName) + "\" alias=\"" + XMLEscape(col->Alias) +
           "\"  />" + kCRLF;
  }
  out += "      </customcolumns>";
  out += kCRLF;
  out += "    </feed>";
  out += kCRLF;
}

// ---- reading ----

bool IsBlankText(const xmlNode* node) {
  if (node->type != XML_TEXT_NODE) return false;
  if (!node->content) return true;
  for (const xmlChar* p = node->content; *p; ++p)
    if (*p != ' ' && *p != '\t' && *p != '\r' && *p != '\n') return false;
  return true;
}

// Comments and processing instructions stand between items; they are never items themselves.
bool IsMarkupOnly(const xmlNode* node) { return node->type == XML_COMMENT_NODE || node->type == XML_PI_NODE; }

// The child nodes that stand for one item each: every node but blank text between elements,
// comments and processing instructions.
template <typename Fn>
void ForEachItemNode(const xmlNode* parent, Fn fn) {
  if (!parent) return;
  for (const xmlNode* child = parent->children; child; child = child->next)
    if (!IsBlankText(child) && !IsMarkupOnly(child)) fn(child);
}

// What a number of the file is read in: the feed (by position and description) or the root.
std::string Where(const xmlNode* feedNode, int AFeedNumber) {
  if (feedNode == nullptr) return "the config element";
  return "feed " + std::to_string(AFeedNumber) + " (\"" + GetXMLAttrString(feedNode, "description", "") + "\")";
}

// Typed readers that name the element and the attribute of a value that is not a number.
template <typename T>
T ReadNumeric(const xmlNode* node, const char* name, T def, const std::string& where,
              bool (*parse)(std::string_view, T&), const char* kind) {
  const std::string value = GetXMLAttrString(node, name, "");
  if (value.empty()) return def;
  T result{};
  if (!parse(Trim(value), result)) {
    throw EConfigError(where + ": attribute " + name + " holds \"" + value + "\", which is not " + kind);
  }
  return result;
}

int ReadInteger(const xmlNode* node, const char* name, int def, const std::string& where) {
  return ReadNumeric<int>(node, name, def, where, &TryStrToInt, "a whole number");
}

double ReadNumber(const xmlNode* node, const char* name, double def, const std::string& where) {
  return ReadNumeric<double>(node, name, def, where, &TryStrToFloat, "a number");
}

// A number that stands for a date and time (or a time of day): one outside the dates the program
// can represent is refused like a value that is no number.
void CheckDateTimeNumber(double value, const std::string& text, const std::string& where, const std::string& name) {
  if (!IsRepresentableDateTime(value))
    throw EConfigError(where + ": attribute " + name + " holds \"" + text +
                       "\", which is outside the dates the program can represent");
}

// The file keeps times as fractions of a day with six (or nine) decimals, a hair off the time
// that was written (06:30 is "0.270833", 06:29:59.97): a time is read to the nearest second.
double ToNearestSecond(double value) { return std::round(value * SecsPerDay) / SecsPerDay; }

// A time of day (the sleep window's, a weekday slot's) is read to the nearest second of its own
// day: "0.999995" (23:59:59.6) stays 23:59:59 and never becomes midnight, which would be the start
// of that day. The sign stays: -1 is still -1 (no window, an empty slot), and a negative time is
// the time of day its fraction counts from midnight (-0.25 is 06:00), as it is shown and scheduled.
double TimeOfDayToNearestSecond(double value) {
  const double whole = std::trunc(value);
  const double seconds = std::min(std::round(std::fabs(value - whole) * SecsPerDay), SecsPerDay - 1);
  return whole + std::copysign(seconds / SecsPerDay, value);
}

double ReadDateTimeNumber(const xmlNode* node, const char* name, double def, const std::string& where) {
  const double value = ReadNumber(node, name, def, where);
  CheckDateTimeNumber(value, GetXMLAttrString(node, name, ""), where, name);
  return ToNearestSecond(value);
}

void ReadAttributeList(const xmlNode* attributesElement, TAttributeConfigList& list, const std::string& where) {
  ForEachItemNode(attributesElement, [&](const xmlNode* node) {
    const std::string name = GetXMLAttrString(node, "name", "");
    TAttributeConfig& attr = list.Add(name, GetXMLAttrString(node, "alias", ""),
                                      ReadInteger(node, "order", 0, where + ", attribute \"" + name + "\""));
    if (const xmlNode* sub = FindXMLChild(node, "subresource")) {
      attr.SubresourceAttributes = std::make_unique<TAttributeConfigList>();
      ReadAttributeList(FindXMLChild(sub, "attributes"), *attr.SubresourceAttributes, where);
    }
  });
}

void ReadDays(const xmlNode* feedNode, TSchedDays& days, const std::string& where) {
  const xmlNode* daysNode = FindXMLChild(feedNode, "days");
  for (int d = 0; d < SchedDayCount; ++d) {
    const std::string name = "day" + std::to_string(d);
    const std::string value = GetXMLAttrString(daysNode, name, "");
    std::string text = Trim(value);
    auto& slots = days[static_cast<std::size_t>(d)];
    for (int slot = 0; slot < SchedSlotCount && !text.empty(); ++slot) {
      const auto semi = text.find(';');
      const std::string part = semi == std::string::npos ? text : text.substr(0, semi);
      text = semi == std::string::npos ? std::string() : Trim(text.substr(semi + 1));
      // A time that is no number is refused as every number of the file is: it was never a
      // midnight slot.
      double time = 0;
      if (!TryStrToFloat(part, time)) {
        const std::string problem = Trim(part).empty()
                                        ? "holds \"" + value + "\", whose time " + std::to_string(slot + 1) + " is empty"
                                        : "holds \"" + part + "\", which is not a number";
        throw EConfigError(where + ", days: attribute " + name + " " + problem);
      }
      CheckDateTimeNumber(time, part, where + ", days", name);
      slots[static_cast<std::size_t>(slot)] = TimeOfDayToNearestSecond(time);
    }
  }
}

void ReadFeed(const xmlNode* node, TFeedConfig& f, int AFeedNumber) {
  const std::string where = Where(node, AFeedNumber);
  f.Enabled = GetXMLAttrBoolean(node, "enabled", false);
  f.Tablename = GetXMLAttrString(node, "tablename", "");
  f.BreakFileOnDay = GetXMLAttrBoolean(node, "breakfileonday", false);
  f.ZipFileBeforeTransmit = GetXMLAttrBoolean(node, "zipfilebeforetransmit", false);
  f.Description = GetXMLAttrString(node, "description", "");
  f.Filter = static_cast<TFilterType>(ReadInteger(node, "filter", 0, where));
  f.BreakFileOnSubsidiary = GetXMLAttrBoolean(node, "breakfileonsubsidiary", false);
  f.BreakFileOnStore = GetXMLAttrBoolean(node, "breakfileonstore", false);
  f.SchedType = static_cast<TSchedType>(ReadInteger(node, "schedtype", 0, where));
  f.ScanInterval = ReadInteger(node, "scaninterval", 0, where);
  f.Format = static_cast<TExportFormatType>(ReadInteger(node, "format", 0, where));
  f.IncludeCSVHeaders = GetXMLAttrBoolean(node, "includecsvheaders", false);
  f.RunImmediate = GetXMLAttrBoolean(node, "runimmediate", false);
  f.XMLDataFormat = static_cast<TXMLDataFormatType>(ReadInteger(node, "xmldataformat", 0, where));
  f.XSLTFilename = GetXMLAttrString(node, "xsltfilename", "");
  f.ClientIDs.SetDelimitedText(GetXMLAttrString(node, "clientids", ""));
  f.ChunkExport = GetXMLAttrBoolean(node, "chunkexport", false);
  f.ChunkSize = ReadInteger(node, "chunksize", 0, where);
  f.FTPHost = GetXMLAttrString(node, "ftphost", "");
  f.FTPUsername = GetXMLAttrString(node, "ftpusername", "");
  f.FTPPassword = GetXMLAttrString(node, "ftppassword", "");
  f.FTPDirectory = GetXMLAttrString(node, "ftpdirectory", "");
  f.SFTP = GetXMLAttrBoolean(node, "sftp", false);
  f.RESTEndpoint = XMLUnescape(GetXMLAttrString(node, "restendpoint", ""));

  const std::string lastRun = GetXMLAttrString(node, "lastrun", FormatDateTime(kLastRunFormat, 0));
  TDateTime parsed = 0;
  if (TryStrToDateTime(lastRun, parsed)) {
    f.LastRun = parsed;
  } else {
    f.LastRun = 0;
    f.UnreadLastRun = lastRun;
    LogMsg(0,
           "Feed \"" + GetXMLAttrString(node, "description", "") + "\": lastrun value \"" + lastRun +
               "\" is not a date and time (" + kLastRunFormat + "); the feed starts from " +
               FormatDateTime(kLastRunFormat, 0),
           LogTagWarning, kLoadArea);
  }

  f.VRGUpload = GetXMLAttrBoolean(node, "vrgupload", false);
  f.ExcludeNullNodes = GetXMLAttrBoolean(node, "excludenullnodes", false);
  f.RenumTenderSeq = GetXMLAttrBoolean(node, "renumtenderseq", false);
  f.NotifyOnBeginEnd = GetXMLAttrBoolean(node, "notifyonbeginend", false);
  f.NotifyOnFTPProblems = GetXMLAttrBoolean(node, "notifyonftpproblems", false);
  f.NotifyOnFTPSuccess = GetXMLAttrBoolean(node, "notifyonftpsuccess", false);
  f.FileNameSpec = GetXMLAttrString(node, "filenamespec", DefaultFileNameSpec);
  f.CustomSQL = NormalizeLineEndsToCRLF(XMLUnescape(GetXMLAttrString(node, "customsql", "")));
  f.CustomSingularTag = GetXMLAttrString(node, "customsingulartag", "");
  f.CustomPluralTag = GetXMLAttrString(node, "custompluraltag", "");
  // Checked with the others of the file once all are read (GiveFeedIdentities).
  f.Identity = GetXMLAttrString(node, "feedid", "");

  ReadDays(node, f.Days, where);
  ReadAttributeList(FindXMLChild(node, "attributes"), f.Attributes, where);
  ForEachItemNode(FindXMLChild(node, "customcolumns"), [&](const xmlNode* col) {
    f.CustomColumns.Add(GetXMLAttrString(col, "name", ""), GetXMLAttrString(col, "alias", ""));
  });
}

// Gives each feed read its identity: the one the file holds, else (a file written without them,
// by hand or by an earlier version; a value of another form; the second feed of a file with the
// same one, a feed copied in a text editor) one made from what the feed holds apart from its run
// state and from how many feeds before it hold the same. Every program that reads the same file
// so gives such a feed the same identity; the feed is marked as given one, for the program that
// writes it to the file (LoadConfigGivingIdentities) to say so.
void GiveFeedIdentities(TConfig& AConfig) {
  std::unordered_set<std::string> taken;
  std::vector<TFeedConfig*> without;
  for (int i = 0; i < AConfig.Feeds.Count(); ++i) {
    TFeedConfig& feed = AConfig.Feeds[i];
    const std::string value = LowerCase(feed.Identity);
    if (IsFeedIdentity(value) && taken.insert(value).second) {
      feed.Identity = value;
      continue;
    }
    // A value of any length may stand there: only its start is kept, for the log line.
    feed.IdentityGiven = true;
    feed.IdentityInFile = IsFeedIdentity(value) ? value : OneLineExcerpt(feed.Identity, 64);
    without.push_back(&feed);
  }
  std::unordered_map<std::string, int> seen;
  for (TFeedConfig* feed : without) {
    TFeedConfig content;
    content.Assign(*feed);
    content.Identity.clear();
    content.LastRun = 0;
    content.RunImmediate = false;
    std::string text;
    WriteFeed(text, content);
    int& count = seen[text];
    std::string identity;
    do {
      const TRowVersion hash = RowVersionOf(text + "#" + std::to_string(count++));
      identity.clear();
      for (const std::uint64_t half : {hash.High, hash.Low})
        for (int shift = 60; shift >= 0; shift -= 4) identity += "0123456789abcdef"[(half >> shift) & 15];
    } while (!taken.insert(identity).second);
    feed->Identity = identity;
  }
}

TDateTime ReadSleepTime(const xmlNode* root, const char* name) {
  const std::string where = Where(nullptr, 0);
  const double value = ReadNumber(root, name, 0.0, where);
  CheckDateTimeNumber(value, GetXMLAttrString(root, name, ""), where, name);
  return value > 999999 ? -1.0 : TimeOfDayToNearestSecond(value);
}

// The first error the reader met in a text that is not well-formed: where it stopped and what it
// expected there. (The reader goes on after the first error, and its last one is a consequence
// far from the fault: "Extra content at the end of the document" on the file's last line.)
struct TFirstXmlError {
  bool Found = false;
  int Code = 0;
  int Line = 0;
  int Column = 0;
  std::string Message;
};

#if LIBXML_VERSION >= 21200
void KeepFirstXmlError(void* AContext, const xmlError* AError) {
#else
void KeepFirstXmlError(void* AContext, xmlError* AError) {
#endif
  auto* ctxt = static_cast<xmlParserCtxt*>(AContext);
  auto* first = ctxt ? static_cast<TFirstXmlError*>(ctxt->_private) : nullptr;
  if (!first || first->Found || !AError || AError->level < XML_ERR_ERROR) return;
  first->Found = true;
  first->Code = AError->code;
  first->Line = AError->line;
  first->Column = AError->int2;
  first->Message = AError->message ? Trim(AError->message) : std::string();
}

// What the reader expected where it stopped, in the words of this file's format.
std::string ExpectedThere(int ACode) {
  switch (ACode) {
    case XML_ERR_GT_REQUIRED: return "the end of a tag (\">\" or \"/>\")";
    case XML_ERR_ATTRIBUTE_WITHOUT_VALUE: return "=\"...\" after a setting's name";
    case XML_ERR_ATTRIBUTE_NOT_STARTED: return "a value in double quotes after \"=\"";
    case XML_ERR_ATTRIBUTE_NOT_FINISHED:
    case XML_ERR_LITERAL_NOT_FINISHED: return "the closing quote of a value";
    case XML_ERR_LT_IN_ATTRIBUTE: return "\"&lt;\" in place of a \"<\" inside a value";
    case XML_ERR_SPACE_REQUIRED:
      return "a blank before the next setting, or the end of the tag (a double quote inside a value is written "
             "&quot;)";
    case XML_ERR_ATTRIBUTE_REDEFINED: return "each setting once in a tag";
    case XML_ERR_TAG_NAME_MISMATCH:
    case XML_ERR_TAG_NOT_FINISHED: return "the end tag of the element opened before";
    case XML_ERR_NAME_REQUIRED: return "an element's name after \"<\"";
    case XML_ERR_UNDECLARED_ENTITY:
    case XML_ERR_ENTITYREF_SEMICOL_MISSING: return "\"&amp;\" in place of a \"&\" inside a value";
    case XML_ERR_DOCUMENT_EMPTY: return "the <config> element";
    case XML_ERR_DOCUMENT_END: return "nothing after the end of the <config> element";
    default: return std::string();
  }
}

// The text of a line (1-based) of AText, its blanks trimmed and cut to a length a message holds.
std::string LineText(const std::string& AText, int ALine) {
  std::size_t start = 0;
  for (int line = 1; line < ALine && start != std::string::npos; ++line) {
    start = AText.find('\n', start);
    if (start != std::string::npos) ++start;
  }
  if (start == std::string::npos || start >= AText.size()) return std::string();
  const std::size_t end = AText.find('\n', start);
  std::string text = Trim(AText.substr(start, end == std::string::npos ? std::string::npos : end - start));
  if (text.size() > 120) text = text.substr(0, 117) + "...";
  return text;
}

struct XmlDocFree {
  void operator()(xmlDoc* doc) const { xmlFreeDoc(doc); }
};
struct XmlCtxtFree {
  void operator()(xmlParserCtxt* ctxt) const { xmlFreeParserCtxt(ctxt); }
};

// Why a text is not well-formed: the reader's first error, with its line in the text as given
// (before the line ends inside values are protected).
EConfigSyntaxError SyntaxErrorOf(const std::string& AUtf8Text) {
  std::unique_ptr<xmlParserCtxt, XmlCtxtFree> ctxt(xmlNewParserCtxt());
  TFirstXmlError first;
  if (ctxt) {
    ctxt->_private = &first;
    ctxt->sax->serror = &KeepFirstXmlError;
    const int options = XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING | XML_PARSE_IGNORE_ENC;
    std::unique_ptr<xmlDoc, XmlDocFree> doc(xmlCtxtReadMemory(
        ctxt.get(), AUtf8Text.data(), static_cast<int>(AUtf8Text.size()), "config.xml", "UTF-8", options));
  }
  if (!first.Found) return EConfigSyntaxError("The configuration is not well-formed XML", 0);
  std::string text = "The configuration is not well-formed XML: the reader stopped at line " +
                     std::to_string(first.Line) + (first.Column > 0 ? ", column " + std::to_string(first.Column) : "");
  const std::string line = LineText(AUtf8Text, first.Line);
  if (!line.empty()) text += " (" + line + ")";
  text += ": " + (first.Message.empty() ? std::string("error ") + std::to_string(first.Code) : first.Message);
  const std::string expected = ExpectedThere(first.Code);
  if (!expected.empty()) text += "; there it expected " + expected;
  return EConfigSyntaxError(text, first.Line);
}

constexpr const char* kByteOrderMark = "\xEF\xBB\xBF";

bool IsUtf8Name(const std::string& ACharset) { return SameText(ACharset, "UTF-8") || SameText(ACharset, "UTF8"); }

// The XML declaration that the bytes begin with at AFrom (after blanks), as it stands: from
// "<?xml" to "?>"; empty when there is none.
std::string XmlDeclarationOf(const std::string& ABytes, std::size_t AFrom) {
  std::size_t i = AFrom;
  while (i < ABytes.size() && (ABytes[i] == ' ' || ABytes[i] == '\t' || ABytes[i] == '\r' || ABytes[i] == '\n')) ++i;
  if (ABytes.compare(i, 5, "<?xml") != 0 || i + 5 >= ABytes.size()) return std::string();
  const char after = ABytes[i + 5];
  if (after != ' ' && after != '\t' && after != '\r' && after != '\n') return std::string();  // <?xml-stylesheet
  const auto end = ABytes.find("?>", i);
  if (end == std::string::npos) return std::string();
  return ABytes.substr(i, end + 2 - i);
}

// Where the value of the encoding that an XML declaration names stands: first and past-the-last
// position; npos when it names none.
std::pair<std::size_t, std::size_t> DeclaredEncodingAt(const std::string& ADeclaration) {
  constexpr auto none = std::make_pair(std::string::npos, std::string::npos);
  const auto at = ADeclaration.find("encoding");
  if (at == std::string::npos) return none;
  std::size_t p = at + 8;
  while (p < ADeclaration.size() && (ADeclaration[p] == ' ' || ADeclaration[p] == '=' || ADeclaration[p] == '\t')) ++p;
  if (p >= ADeclaration.size() || (ADeclaration[p] != '"' && ADeclaration[p] != '\'')) return none;
  const auto close = ADeclaration.find(ADeclaration[p], p + 1);
  if (close == std::string::npos || close == p + 1) return none;
  return {p + 1, close};
}

}  // namespace

EConfigSyntaxError::EConfigSyntaxError(const std::string& AMessage, int ALine) : EConfigError(AMessage), Line(ALine) {}

// ---- helpers ----

std::string ConfigBytesToUtf8(const std::string& ABytes, TConfigFileForm* AForm) {
  TConfigFileForm form;
  // A byte-order mark: UTF-8, whatever else the file says.
  form.ByteOrderMark = ABytes.compare(0, 3, kByteOrderMark) == 0;
  form.Declaration = XmlDeclarationOf(ABytes, form.ByteOrderMark ? 3 : 0);
  if (form.ByteOrderMark) {
    form.Charset = "UTF-8";
  } else {
    const auto [first, last] = DeclaredEncodingAt(form.Declaration);
    if (first != std::string::npos) form.Charset = form.Declaration.substr(first, last - first);
  }
  if (AForm) *AForm = form;
  if (form.ByteOrderMark) return ABytes.substr(3);
  if (IsUtf8Name(form.Charset)) return ABytes;
  return CharsetToUtf8Lossless(ABytes, form.Charset.empty() ? AnsiCodePage() : form.Charset);
}

std::string ConfigTextToBytes(const std::string& AUtf8Text, const TConfigFileForm& AForm) {
  const auto withDeclaration = [&AUtf8Text](const std::string& ADeclaration) {
    return ADeclaration.empty() ? AUtf8Text : ADeclaration + kCRLF + AUtf8Text;
  };
  if (!AForm.ByteOrderMark) {
    const std::string charset = AForm.Charset.empty() ? AnsiCodePage() : AForm.Charset;
    const std::string text = withDeclaration(AForm.Declaration);
    // Only bytes that read as the text again: a charset that writes markup otherwise than ASCII
    // does (UTF-7 writes "<" as "+ADw-") would hide its own declaration.
    if (auto bytes = Utf8ToCharsetLossless(text, charset); bytes && ConfigBytesToUtf8(*bytes) == text) return *bytes;
  }
  // UTF-8 holds every character; its byte-order mark tells both programs so, whatever a
  // declaration said before.
  std::string declaration = AForm.Declaration;
  const auto [first, last] = DeclaredEncodingAt(declaration);
  if (first != std::string::npos) declaration.replace(first, last - first, "UTF-8");
  // (A text that is no UTF-8 has its broken bytes replaced: the file must stay readable.)
  return kByteOrderMark + CharsetToUtf8(withDeclaration(declaration), "UTF-8");
}

std::string ProtectAttributeWhitespace(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  const std::size_t n = text.size();
  std::size_t i = 0;
  auto copyThrough = [&](const char* terminator) {
    const auto end = text.find(terminator, i);
    const std::size_t stop = end == std::string::npos ? n : end + std::char_traits<char>::length(terminator);
    out.append(text, i, stop - i);
    i = stop;
  };
  while (i < n) {
    if (text[i] != '<') {
      out += text[i++];
      continue;
    }
    if (text.compare(i, 4, "<!--") == 0) {
      copyThrough("-->");
    } else if (text.compare(i, 9, "<![CDATA[") == 0) {
      copyThrough("]]>");
    } else if (text.compare(i, 2, "<?") == 0) {
      copyThrough("?>");
    } else {
      // A tag: protect the whitespace inside its quoted values up to its closing ">".
      char quote = 0;
      while (i < n) {
        const char c = text[i++];
        if (quote) {
          if (c == quote)
            quote = 0;
          else if (c == '\r') {
            out += "&#13;";
            continue;
          } else if (c == '\n') {
            out += "&#10;";
            continue;
          } else if (c == '\t') {
            out += "&#9;";
            continue;
          }
        } else if (c == '"' || c == '\'') {
          quote = c;
        } else if (c == '>') {
          out += c;
          break;
        }
        out += c;
      }
    }
  }
  return out;
}

std::string NormalizeLineEndsToCRLF(const std::string& text) {
  std::string out;
  out.reserve(text.size() + 16);
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\r') {
      out += kCRLF;
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else if (c == '\n') {
      out += kCRLF;
    } else {
      out += c;
    }
  }
  return out;
}

std::string ServiceConfigFolder() {
  const std::string folder = RegistryReadString(ServiceDirectoryKey, "ServiceDirectory", "");
  return folder.empty() ? AppDir : AddTrailingBackslash(folder);
}

mode_t ConfigFileMode(const std::string& AFilePath) {
  const auto group = ServiceGroupId();
  std::string folder = AFilePath.substr(0, AFilePath.find_last_of('/') + 1);
  if (folder.empty()) folder = ".";
  struct stat st {};
  return group && ::stat(folder.c_str(), &st) == 0 && st.st_gid == *group ? 0660 : 0600;
}

// ---- TConfig: the file ----

std::string TConfig::SaveToXML() const {
  std::string out;
  out.reserve(4096 + 4096 * static_cast<std::size_t>(Feeds.Count()));
  out += "<config ";
  out += kCRLF;
  WriteAttr(out, 2, "sleepbegin", FixedDecimals(SleepBegin, 6));
  WriteAttr(out, 2, "sleepend", FixedDecimals(SleepEnd, 6));
  WriteAttr(out, 2, "lastquerydatetime", FixedDecimals(LastQueryDatetime, 6));
  WriteAttr(out, 2, "dbhostname", DBHostName);
  WriteAttr(out, 2, "oracledelay", std::to_string(OracleDelay));
  WriteAttr(out, 2, "notifyonstartup", BoolText(NotifyOnStartup));
  WriteAttr(out, 2, "restartondatabaseissues", BoolText(RestartOnDatabaseIssues));
  WriteAttr(out, 2, "debug", BoolText(Debug));
  WriteAttr(out, 2, "loglevel", std::to_string(LogLevel));
  out += "  >";
  out += kCRLF;
  out += "  <feeds>";
  out += kCRLF;
  for (const auto& feed : Feeds) WriteFeed(out, *feed);
  out += "  </feeds>";
  out += kCRLF;
  out += "</config>";
  return out;
}

void TConfig::SaveToStream(std::ostream& AStream) const {
  const std::string bytes = ConfigTextToBytes(SaveToXML(), FileForm);
  AStream.seekp(0);
  AStream.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!AStream) throw EInOutError("Cannot write the configuration to the stream");
}

void TConfig::SaveToFile(const std::string& AFilePath) const {
  WriteFileAtomically(AFilePath, ConfigTextToBytes(SaveToXML(), FileForm), ConfigFileMode(AFilePath), true);
}

void TConfig::LoadFromFile(const std::string& AFilePath, std::string* ABytes) {
  const std::string bytes = ReadWholeFile(AFilePath);
  TConfigFileForm form;
  try {
    LoadFromText(ConfigBytesToUtf8(bytes, &form));
    FileForm = form;
  } catch (const EConfigSyntaxError& e) {
    throw EConfigSyntaxError("Configuration file \"" + AFilePath + "\": " + e.Message(), e.Line);
  } catch (const EConfigError& e) {
    throw EConfigError("Configuration file \"" + AFilePath + "\": " + e.Message());
  }
  if (ABytes) *ABytes = bytes;
}

void TConfig::LoadFromStream(std::istream& AStream) {
  AStream.clear();
  AStream.seekg(0);
  std::string bytes((std::istreambuf_iterator<char>(AStream)), std::istreambuf_iterator<char>());
  TConfigFileForm form;
  LoadFromText(ConfigBytesToUtf8(bytes, &form));
  FileForm = form;
}

void TConfig::LoadFromText(const std::string& AUtf8Text) {
  const std::string text = ProtectAttributeWhitespace(AUtf8Text);
  if (text.size() > static_cast<std::size_t>(std::numeric_limits<int>::max()))
    throw EConfigError("The configuration text is too large");
  std::unique_ptr<xmlParserCtxt, XmlCtxtFree> ctxt(xmlNewParserCtxt());
  if (!ctxt) throw EConfigError("Cannot create an XML parser");
  // No network, no DTD loading, no entity expansion; the text is UTF-8 whatever a
  // declaration in it says.
  const int options = XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING | XML_PARSE_IGNORE_ENC;
  std::unique_ptr<xmlDoc, XmlDocFree> doc(xmlCtxtReadMemory(ctxt.get(), text.data(), static_cast<int>(text.size()),
                                                            "config.xml", "UTF-8", options));
  if (!doc) throw SyntaxErrorOf(AUtf8Text);
  LoadFromXML(doc.get());
}

void TConfig::LoadFromXML(_xmlDoc* AXMLDoc) {
  TConfig loaded;
  loaded.ReadFromXML(AXMLDoc);
  loaded.TakeRunningStateOf(*this);
  loaded.FileForm = FileForm;
  Swap(loaded);
}

void TConfig::ReadFromXML(_xmlDoc* AXMLDoc) {
  if (!AXMLDoc || !AXMLDoc->children) throw EConfigError("The configuration document is empty");
  // The first node of the document is the root, whatever it is.
  // (comments and processing instructions before it are skipped).
  const xmlNode* root = AXMLDoc->children;
  while (root && (IsMarkupOnly(root) || root->type == XML_DTD_NODE)) root = root->next;
  if (!root) throw EConfigError("The configuration document has no root element");
  const std::string where = Where(nullptr, 0);
  SleepBegin = ReadSleepTime(root, "sleepbegin");
  SleepEnd = ReadSleepTime(root, "sleepend");
  LastQueryDatetime = ReadDateTimeNumber(root, "lastquerydatetime", 0.0, where);
  DBHostName = GetXMLAttrString(root, "dbhostname", "");
  OracleDelay = ReadInteger(root, "oracledelay", 120, where);
  Debug = GetXMLAttrBoolean(root, "debug", false);
  LogLevel = ReadInteger(root, "loglevel", 9, where);
  NotifyOnStartup = GetXMLAttrBoolean(root, "notifyonstartup", false);
  RestartOnDatabaseIssues = GetXMLAttrBoolean(root, "restartondatabaseissues", false);

  ClearFeeds();
  const xmlNode* feeds = FindXMLChild(root, "feeds");
  if (!feeds) throw EConfigError("The configuration has no feeds element");
  int number = 0;
  ForEachItemNode(feeds, [&](const xmlNode* node) { ReadFeed(node, AddFeed(), ++number); });
  GiveFeedIdentities(*this);
}

}  // namespace norvo
