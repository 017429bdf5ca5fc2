/*
 * Wraps libxml2 to load, query, build and save XML documents. Parse is the single entry point for
 * loading text or files. It parses with fixed options, throws EXMLParseError for malformed
 * documents and for any with entity declarations, and hands the tree to TXmlDocument, whose
 * deleter frees it. The readers take an element node and fall back to a caller's default when an
 * attribute or child element is missing, while the writers add attributes and children in place.
 * Escape and unescape helpers convert the five predefined XML entities.
 */
#include "foundation/xml_readers.h"

#include <libxml/parser.h>
#include <libxml/xmlerror.h>
#include <libxml/xmlsave.h>

#include "foundation/string_utils.h"

namespace norvo {

// Accepts null, so an empty TXmlDocument can be destroyed.
void XmlDocDeleter::operator()(xmlDoc* doc) const {
  if (doc) xmlFreeDoc(doc);
}

namespace {

// libxml2 sets up its globals once, before any thread parses.
struct XmlLibrary {
  XmlLibrary() { xmlInitParser(); }
} g_xml_library;

// No network, no DTD loading, no entity substitution, no huge documents.
constexpr int kParseOptions = XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING;

// Falls back to a generic message when libxml2 recorded no error. Otherwise it returns the trimmed
// message, with the line number when known.
std::string LastErrorText(xmlParserCtxt* ctxt) {
  const xmlError* err = ctxt ? xmlCtxtGetLastError(ctxt) : nullptr;
  if (!err || !err->message) return "the XML is not well-formed";
  std::string text = Trim(err->message);
  if (err->line > 0) text += " (line " + std::to_string(err->line) + ")";
  return text;
}

TXmlDocument Parse(const std::string& text, const char* fileName) {
  // The parser context is freed on every path, including the throws below.
  std::unique_ptr<xmlParserCtxt, void (*)(xmlParserCtxt*)> ctxt(xmlNewParserCtxt(), xmlFreeParserCtxt);
  if (!ctxt) throw EXMLParseError("cannot create an XML parser");
  xmlDoc* doc = nullptr;
  if (fileName)
    doc = xmlCtxtReadFile(ctxt.get(), fileName, nullptr, kParseOptions);
  else
    doc = xmlCtxtReadMemory(ctxt.get(), text.data(), static_cast<int>(text.size()), "noname.xml", nullptr,
                            kParseOptions);
  // A tree that is returned but marked as not well-formed by the context is freed and refused too.
  if (!doc || !ctxt->wellFormed) {
    if (doc) xmlFreeDoc(doc);
    std::string where = fileName ? std::string(" in ") + fileName : std::string();
    throw EXMLParseError("XML parse error" + where + ": " + LastErrorText(ctxt.get()));
  }
  // Entities declared in the document are never expanded: such a document is refused outright.
  if ((doc->intSubset && doc->intSubset->entities) || (doc->extSubset && doc->extSubset->entities)) {
    xmlFreeDoc(doc);
    throw EXMLParseError("XML parse error: entity declarations are not allowed");
  }
  // Ownership of doc passes to the returned TXmlDocument.
  return TXmlDocument(doc);
}

std::string ToString(const xmlChar* text) { return text ? std::string(reinterpret_cast<const char*>(text)) : ""; }

// The attribute's text when the element has it; nullptr-safe.
bool AttrText(const xmlNode* node, const std::string& name, std::string& value) {
  // Matches the first attribute whose name equals name exactly, ignoring namespaces, and joins the
  // attribute's text children into one string. An attribute that is present but empty still
  // returns true.
  if (!node || node->type != XML_ELEMENT_NODE) return false;
  for (const xmlAttr* a = node->properties; a; a = a->next) {
    if (a->name && name == reinterpret_cast<const char*>(a->name)) {
      xmlChar* v = xmlNodeListGetString(node->doc, a->children, 1);
      value = ToString(v);
      if (v) xmlFree(v);
      return true;
    }
  }
  return false;
}

std::string NodeText(const xmlNode* node) {
  // Returns the text of all descendants, concatenated. The libxml2 buffer is freed after copying.
  xmlChar* v = xmlNodeGetContent(node);
  std::string text = ToString(v);
  if (v) xmlFree(v);
  return text;
}

}  // namespace

TXmlDocument LoadXMLDocument(const std::string& Text) { return Parse(Text, nullptr); }

// The text stays empty; the non-null file name makes Parse read from the file.
TXmlDocument LoadXMLFile(const std::string& FileName) { return Parse(std::string(), FileName.c_str()); }

xmlNode* XMLRootElement(const TXmlDocument& Doc) { return Doc ? xmlDocGetRootElement(Doc.get()) : nullptr; }

std::string SaveXMLDocument(const TXmlDocument& Doc, bool Format) {
  if (!Doc) return {};
  xmlChar* mem = nullptr;
  int size = 0;
  // Output is encoded as UTF-8 and indented when Format is set.
  xmlDocDumpFormatMemoryEnc(Doc.get(), &mem, &size, "UTF-8", Format ? 1 : 0);
  std::string text = mem ? std::string(reinterpret_cast<const char*>(mem), static_cast<std::size_t>(size)) : "";
  if (mem) xmlFree(mem);
  return text;
}

// True when the first character is 1, T or Y in either case, or when the whole text is "-1". So
// "yes" is true, while "0" and "no" are false.
bool XMLTextToBoolean(const std::string& Text) {
  if (Text.empty()) return false;
  char first = Text[0];
  if (first >= 'a' && first <= 'z') first = static_cast<char>(first - 'a' + 'A');
  if (first == '1' || first == 'T' || first == 'Y') return true;
  return Text == "-1";
}

std::string GetXMLAttrString(const xmlNode* Node, const std::string& Name, const std::string& Default) {
  std::string value;
  return AttrText(Node, Name, value) ? value : Default;
}

int GetXMLAttrInteger(const xmlNode* Node, const std::string& Name, int Default) {
  std::string value;
  // A missing or empty attribute gives Default, but a non-empty value that does not parse throws
  // instead of falling back.
  if (!AttrText(Node, Name, value) || value.empty()) return Default;
  int result = 0;
  if (!TryStrToInt(value, result))
    throw EQXException("Invalid integer value found in " + Name + ": \"" + value + "\"");
  return result;
}

double GetXMLAttrFloat(const xmlNode* Node, const std::string& Name, double Default) {
  std::string value;
  if (!AttrText(Node, Name, value) || value.empty()) return Default;
  double result = 0;
  if (!TryStrToFloat(value, result))
    throw EQXException("Invalid Int64 value found in " + Name + ": \"" + value + "\"");
  return result;
}

bool GetXMLAttrBoolean(const xmlNode* Node, const std::string& Name, bool Default) {
  std::string value;
  if (!AttrText(Node, Name, value) || value.empty()) return Default;
  return XMLTextToBoolean(value);
}

// Searches direct children only and returns the first element with exactly that name.
xmlNode* FindXMLChild(const xmlNode* Node, const std::string& Name) {
  if (!Node) return nullptr;
  for (xmlNode* c = Node->children; c; c = c->next)
    if (c->type == XML_ELEMENT_NODE && c->name && Name == reinterpret_cast<const char*>(c->name)) return c;
  return nullptr;
}

std::string GetXMLChildString(const xmlNode* Node, const std::string& Name, const std::string& Default) {
  xmlNode* child = FindXMLChild(Node, Name);
  return child ? NodeText(child) : Default;
}

int GetXMLChildInteger(const xmlNode* Node, const std::string& Name, int Default) {
  xmlNode* child = FindXMLChild(Node, Name);
  if (!child) return Default;
  // Unlike the attribute reader, unparsable child text falls back to Default instead of throwing.
  return StrToIntDef(NodeText(child), Default);
}

bool GetXMLChildBoolean(const xmlNode* Node, const std::string& Name, bool Default) {
  xmlNode* child = FindXMLChild(Node, Name);
  if (!child) return Default;
  std::string text = NodeText(child);
  return text.empty() ? Default : XMLTextToBoolean(text);
}

void SetXMLAttr(xmlNode* Node, const std::string& Name, const std::string& Value) {
  if (!Node) return;
  // xmlSetProp replaces an existing attribute of that name or adds a new one.
  xmlSetProp(Node, reinterpret_cast<const xmlChar*>(Name.c_str()), reinterpret_cast<const xmlChar*>(Value.c_str()));
}

xmlNode* AddXMLChild(xmlNode* Parent, const std::string& Name, const std::string& Text) {
  if (!Parent) return nullptr;
  xmlNode* child = xmlNewChild(Parent, nullptr, reinterpret_cast<const xmlChar*>(Name.c_str()), nullptr);
  // The text is added as raw content, so characters such as & and < need no escaping by the
  // caller.
  if (child && !Text.empty()) xmlNodeAddContent(child, reinterpret_cast<const xmlChar*>(Text.c_str()));
  return child;
}

std::string XMLEscape(const std::string& S) {
  // '&' must be replaced first. Done last, the '&' in the "&lt;" produced for "<" would become
  // "&amp;lt;".
  std::string r = ReplaceAll(S, "&", "&amp;");
  r = ReplaceAll(r, "<", "&lt;");
  r = ReplaceAll(r, ">", "&gt;");
  r = ReplaceAll(r, "'", "&apos;");
  r = ReplaceAll(r, "\"", "&quot;");
  return r;
}

std::string XMLUnescape(const std::string& S) {
  // "&amp;" is decoded last, so "&amp;lt;" becomes the literal text "&lt;" rather than "<".
  std::string r = ReplaceAll(S, "&quot;", "\"");
  r = ReplaceAll(r, "&apos;", "'");
  r = ReplaceAll(r, "&gt;", ">");
  r = ReplaceAll(r, "&lt;", "<");
  r = ReplaceAll(r, "&amp;", "&");
  return r;
}

}  // namespace norvo
