#include "connector/config_file.h"

#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xmlerror.h>

#include <istream>
#include <limits>
#include <iterator>
#include <memory>
#include <ostream>

#include "config/atomic_file.h"
#include "foundation/ansi_codepage.h"
#include "foundation/date_time.h"
#include "foundation/log_routines.h"
#include "foundation/logging.h"
#include "foundation/paths_and_flags.h"
#include "foundation/registry.h"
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

// The child nodes that stand for one item each: every node but blank text between elements.
template <typename Fn>
void ForEachItemNode(const xmlNode* parent, Fn fn) {
  if (!parent) return;
  for (const xmlNode* child = parent->children; child; child = child->next)
    if (!IsBlankText(child)) fn(child);
}

void ReadAttributeList(const xmlNode* attributesElement, TAttributeConfigList& list) {
  ForEachItemNode(attributesElement, [&](const xmlNode* node) {
    TAttributeConfig& attr = list.Add(GetXMLAttrString(node, "name", ""), GetXMLAttrString(node, "alias", ""),
                                      GetXMLAttrInteger(node, "order", 0));
    if (const xmlNode* sub = FindXMLChild(node, "subresource")) {
      attr.SubresourceAttributes = std::make_unique<TAttributeConfigList>();
      ReadAttributeList(FindXMLChild(sub, "attributes"), *attr.SubresourceAttributes);
    }
  });
}

void ReadDays(const xmlNode* feedNode, TSchedDays& days) {
  const xmlNode* daysNode = FindXMLChild(feedNode, "days");
  for (int d = 0; d < SchedDayCount; ++d) {
    std::string text = GetXMLAttrString(daysNode, "day" + std::to_string(d), "");
    auto& slots = days[static_cast<std::size_t>(d)];
    for (int slot = 0; slot < SchedSlotCount && !text.empty(); ++slot) {
      const auto semi = text.find(';');
      const std::string part = semi == std::string::npos ? text : text.substr(0, semi);
      text = semi == std::string::npos ? std::string() : Trim(text.substr(semi + 1));
      slots[static_cast<std::size_t>(slot)] = StrToFloatDef(part, 0.0);
    }
  }
}

void ReadFeed(const xmlNode* node, TFeedConfig& f) {
  f.Enabled = GetXMLAttrBoolean(node, "enabled", false);
  f.Tablename = GetXMLAttrString(node, "tablename", "");
  f.BreakFileOnDay = GetXMLAttrBoolean(node, "breakfileonday", false);
  f.ZipFileBeforeTransmit = GetXMLAttrBoolean(node, "zipfilebeforetransmit", false);
  f.Description = GetXMLAttrString(node, "description", "");
  f.Filter = static_cast<TFilterType>(GetXMLAttrInteger(node, "filter", 0));
  f.BreakFileOnSubsidiary = GetXMLAttrBoolean(node, "breakfileonsubsidiary", false);
  f.BreakFileOnStore = GetXMLAttrBoolean(node, "breakfileonstore", false);
  f.SchedType = static_cast<TSchedType>(GetXMLAttrInteger(node, "schedtype", 0));
  f.ScanInterval = GetXMLAttrInteger(node, "scaninterval", 0);
  f.Format = static_cast<TExportFormatType>(GetXMLAttrInteger(node, "format", 0));
  f.IncludeCSVHeaders = GetXMLAttrBoolean(node, "includecsvheaders", false);
  f.RunImmediate = GetXMLAttrBoolean(node, "runimmediate", false);
  f.XMLDataFormat = static_cast<TXMLDataFormatType>(GetXMLAttrInteger(node, "xmldataformat", 0));
  f.XSLTFilename = GetXMLAttrString(node, "xsltfilename", "");
  f.ClientIDs.SetDelimitedText(GetXMLAttrString(node, "clientids", ""));
  f.ChunkExport = GetXMLAttrBoolean(node, "chunkexport", false);
  f.ChunkSize = GetXMLAttrInteger(node, "chunksize", 0);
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

  ReadDays(node, f.Days);
  ReadAttributeList(FindXMLChild(node, "attributes"), f.Attributes);
  ForEachItemNode(FindXMLChild(node, "customcolumns"), [&](const xmlNode* col) {
    f.CustomColumns.Add(GetXMLAttrString(col, "name", ""), GetXMLAttrString(col, "alias", ""));
  });
}

TDateTime ReadSleepTime(const xmlNode* root, const char* name) {
  const double value = GetXMLAttrFloat(root, name, 0.0);
  return value > 999999 ? -1.0 : value;
}

struct XmlDocFree {
  void operator()(xmlDoc* doc) const { xmlFreeDoc(doc); }
};
struct XmlCtxtFree {
  void operator()(xmlParserCtxt* ctxt) const { xmlFreeParserCtxt(ctxt); }
};

}  // namespace

// ---- helpers ----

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

std::string MaskPassword(const std::string& password) { return password.empty() ? std::string() : "********"; }

std::string MaskUrlPassword(const std::string& url) {
  const auto scheme = url.find("://");
  if (scheme == std::string::npos) return url;
  const std::size_t authority = scheme + 3;
  const auto slash = url.find_first_of("/?#", authority);
  const std::size_t end = slash == std::string::npos ? url.size() : slash;
  const auto at = url.rfind('@', end == 0 ? 0 : end - 1);
  if (at == std::string::npos || at < authority) return url;
  const auto colon = url.find(':', authority);
  if (colon == std::string::npos || colon > at) return url;
  return url.substr(0, colon + 1) + "********" + url.substr(at);
}

std::string ServiceConfigFolder() {
  const std::string folder = RegistryReadString(ServiceDirectoryKey, "ServiceDirectory", "");
  return folder.empty() ? AppDir : AddTrailingBackslash(folder);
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
  const std::string bytes = Utf8ToAnsi(SaveToXML());
  AStream.seekp(0);
  AStream.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!AStream) throw EInOutError("Cannot write the configuration to the stream");
}

void TConfig::SaveToFile(const std::string& AFilePath) const {
  WriteFileAtomically(AFilePath, Utf8ToAnsi(SaveToXML()), ConfigFileMode, true);
}

void TConfig::LoadFromFile(const std::string& AFilePath) {
  const std::string bytes = ReadWholeFile(AFilePath);
  try {
    LoadFromText(AnsiToUtf8(bytes));
  } catch (const EConfigError& e) {
    throw EConfigError("Configuration file \"" + AFilePath + "\": " + e.Message());
  }
}

void TConfig::LoadFromStream(std::istream& AStream) {
  AStream.clear();
  AStream.seekg(0);
  std::string bytes((std::istreambuf_iterator<char>(AStream)), std::istreambuf_iterator<char>());
  LoadFromText(AnsiToUtf8(bytes));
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
  if (!doc) {
    const xmlError* err = xmlCtxtGetLastError(ctxt.get());
    std::string reason = err && err->message ? Trim(err->message) : "unknown error";
    if (err && err->line > 0) reason += " (line " + std::to_string(err->line) + ")";
    throw EConfigError("The configuration is not well-formed XML: " + reason);
  }
  LoadFromXML(doc.get());
}

void TConfig::LoadFromXML(_xmlDoc* AXMLDoc) {
  TConfig loaded;
  loaded.ReadFromXML(AXMLDoc);
  // What only the running program keeps stays as it was.
  loaded.CurrentFeedIndex = CurrentFeedIndex;
  loaded.LastConfigLoad = LastConfigLoad;
  Swap(loaded);
}

void TConfig::ReadFromXML(_xmlDoc* AXMLDoc) {
  if (!AXMLDoc || !AXMLDoc->children) throw EConfigError("The configuration document is empty");
  // The first node of the document is the root, whatever it is.
  const xmlNode* root = AXMLDoc->children;
  SleepBegin = ReadSleepTime(root, "sleepbegin");
  SleepEnd = ReadSleepTime(root, "sleepend");
  LastQueryDatetime = GetXMLAttrFloat(root, "lastquerydatetime", 0.0);
  DBHostName = GetXMLAttrString(root, "dbhostname", "");
  OracleDelay = GetXMLAttrInteger(root, "oracledelay", 120);
  Debug = GetXMLAttrBoolean(root, "debug", false);
  LogLevel = GetXMLAttrInteger(root, "loglevel", 9);
  NotifyOnStartup = GetXMLAttrBoolean(root, "notifyonstartup", false);
  RestartOnDatabaseIssues = GetXMLAttrBoolean(root, "restartondatabaseissues", false);

  ClearFeeds();
  const xmlNode* feeds = FindXMLChild(root, "feeds");
  if (!feeds) throw EConfigError("The configuration has no feeds element");
  ForEachItemNode(feeds, [&](const xmlNode* node) { ReadFeed(node, AddFeed()); });
}

}  // namespace norvo
