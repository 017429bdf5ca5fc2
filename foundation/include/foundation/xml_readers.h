#pragma once
// Typed readers of XML attributes and child elements with defaults, escaping of the five XML
// special characters, and safe parsing of XML documents (libxml2 with network access, DTD
// loading and entity expansion off).
#include <libxml/tree.h>

#include <memory>
#include <string>

#include "foundation/exception.h"

namespace norvo {

struct XmlDocDeleter {
  void operator()(xmlDoc* doc) const;
};
using TXmlDocument = std::unique_ptr<xmlDoc, XmlDocDeleter>;

// A document that is not well-formed XML; the message carries libxml2's text.
class EXMLParseError : public Exception {
 public:
  using Exception::Exception;
  std::string ClassName() const override { return "EXMLParseError"; }
};

// Parse a text (UTF-8 unless its declaration says otherwise) or a file. Raise EXMLParseError.
TXmlDocument LoadXMLDocument(const std::string& Text);
TXmlDocument LoadXMLFile(const std::string& FileName);
// The root element, nullptr for an empty document.
xmlNode* XMLRootElement(const TXmlDocument& Doc);
// The document as text (UTF-8, with declaration), indented when Format is set.
std::string SaveXMLDocument(const TXmlDocument& Doc, bool Format = true);

// ---- attribute readers ----
// A value is absent when the node is nullptr, is not an element or has no attribute of that name
// (names match exactly, case included); an absent value gives Default. The integer, float and
// Boolean readers give Default for an attribute whose value is the empty text as well; the text
// reader gives the empty text. A value that does not convert raises EQXException with:
//   integer: Invalid integer value found in <name>: "<text>"
//   float:   Invalid Int64 value found in <name>: "<text>"   (the wording the system has always used)
//   Boolean: Invalid Boolean value found in <name>: "<text>"
// Numbers are read without regard to the machine's locale; a float accepts "." or ",".
std::string GetXMLAttrString(const xmlNode* Node, const std::string& Name, const std::string& Default);
int GetXMLAttrInteger(const xmlNode* Node, const std::string& Name, int Default);
double GetXMLAttrFloat(const xmlNode* Node, const std::string& Name, double Default);
bool GetXMLAttrBoolean(const xmlNode* Node, const std::string& Name, bool Default);

// True for a text whose first character, upper-cased, is "1", "T" or "Y", or which is "-1".
bool XMLTextToBoolean(const std::string& Text);

// ---- child-element readers (no exceptions: a value that does not convert gives Default) ----

// The first direct child element named Name, nullptr when there is none.
xmlNode* FindXMLChild(const xmlNode* Node, const std::string& Name);
// All text inside the child (sub-elements' text included), or Default without the child.
std::string GetXMLChildString(const xmlNode* Node, const std::string& Name, const std::string& Default);
int GetXMLChildInteger(const xmlNode* Node, const std::string& Name, int Default);
// Default also when the child's text is empty.
bool GetXMLChildBoolean(const xmlNode* Node, const std::string& Name, bool Default);

// ---- small writers, for those building documents ----

// Sets (or replaces) an attribute.
void SetXMLAttr(xmlNode* Node, const std::string& Name, const std::string& Value);
// Appends a child element, with text content when Text is not empty.
xmlNode* AddXMLChild(xmlNode* Parent, const std::string& Name, const std::string& Text = "");

// ---- escaping ----

// "&" first, then "<", ">", "'" and the double quote.
std::string XMLEscape(const std::string& S);
// "&quot;", "&apos;", "&gt;", "&lt;", then "&amp;"; one level, case-sensitive, nothing else.
std::string XMLUnescape(const std::string& S);

}  // namespace norvo
