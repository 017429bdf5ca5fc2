// The XML readers and escaping: any text as a document, every attribute of its first elements
// through the typed readers (a value that does not convert raises the reader's own error, nothing
// else), every child through the child readers; and the escaping:
// - XMLUnescape(XMLEscape(x)) == x for any text;
// - an escaped text holds none of the five special characters except the "&" of its references;
// - a text set as an attribute value and written out reads back as it was.
#include <libxml/tree.h>

#include <string>

#include "foundation/exception.h"
#include "foundation/xml_readers.h"
#include "fuzz_support.h"

using namespace norvo;
using norvo::fuzz::Check;
using norvo::fuzz::Shown;

namespace {

// Valid UTF-8 of characters XML 1.0 allows in a document (tab, line feed, carriage return and
// everything from the blank on, no surrogates, no U+FFFE and U+FFFF).
bool IsXmlText(const std::string& AText) {
  for (std::size_t i = 0; i < AText.size();) {
    const unsigned char c = static_cast<unsigned char>(AText[i]);
    unsigned cp;
    int len;
    if (c < 0x80) {
      cp = c, len = 1;
    } else if ((c & 0xE0) == 0xC0) {
      cp = c & 0x1F, len = 2;
    } else if ((c & 0xF0) == 0xE0) {
      cp = c & 0x0F, len = 3;
    } else if ((c & 0xF8) == 0xF0) {
      cp = c & 0x07, len = 4;
    } else {
      return false;
    }
    if (i + static_cast<std::size_t>(len) > AText.size()) return false;
    for (int k = 1; k < len; ++k) {
      const unsigned char cc = static_cast<unsigned char>(AText[i + static_cast<std::size_t>(k)]);
      if ((cc & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (cc & 0x3F);
    }
    const unsigned minimum[] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < minimum[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF) || cp == 0xFFFE || cp == 0xFFFF)
      return false;
    if (cp < 0x20 && cp != '\t' && cp != '\n' && cp != '\r') return false;
    i += static_cast<std::size_t>(len);
  }
  return true;
}

void ReadElement(const xmlNode* AElement) {
  for (const xmlAttr* a = AElement->properties; a; a = a->next) {
    const std::string name = reinterpret_cast<const char*>(a->name);
    (void)GetXMLAttrString(AElement, name, "d");
    try {
      (void)GetXMLAttrInteger(AElement, name, 7);
    } catch (const EQXException&) {
    }
    try {
      (void)GetXMLAttrFloat(AElement, name, 7.5);
    } catch (const EQXException&) {
    }
    try {
      (void)GetXMLAttrBoolean(AElement, name, true);
    } catch (const EQXException&) {
    }
  }
  for (const xmlNode* child = AElement->children; child; child = child->next) {
    if (child->type != XML_ELEMENT_NODE) continue;
    const std::string name = reinterpret_cast<const char*>(child->name);
    Check(FindXMLChild(AElement, name) != nullptr, "a child element is not found by its name");
    (void)GetXMLChildString(AElement, name, "d");
    (void)GetXMLChildInteger(AElement, name, 7);
    (void)GetXMLChildBoolean(AElement, name, true);
  }
}

void FuzzDocument(const std::string& AText) {
  TXmlDocument doc;
  try {
    doc = LoadXMLDocument(AText);
  } catch (const EXMLParseError&) {
    return;
  }
  const xmlNode* root = XMLRootElement(doc);
  if (!root) return;
  int seen = 0;
  // The root and its descendants in document order, the first 200 elements.
  const xmlNode* node = root;
  while (node && seen < 200) {
    if (node->type == XML_ELEMENT_NODE) {
      ReadElement(node);
      ++seen;
    }
    if (node->children && node->type == XML_ELEMENT_NODE) {
      node = node->children;
      continue;
    }
    while (node && node != root && !node->next) node = node->parent;
    if (!node || node == root) break;
    node = node->next;
  }
  (void)SaveXMLDocument(doc, true);
}

void FuzzEscaping(const std::string& AText) {
  const std::string escaped = XMLEscape(AText);
  Check(XMLUnescape(escaped) == AText, "XMLUnescape(XMLEscape(x)) differs from x = \"" + Shown(AText) + "\"");
  Check(escaped.find_first_of("<>\"'") == std::string::npos, "an escaped text holds a special character");
  for (std::size_t amp = escaped.find('&'); amp != std::string::npos; amp = escaped.find('&', amp + 1)) {
    const std::string rest = escaped.substr(amp, 6);
    Check(rest.rfind("&amp;", 0) == 0 || rest.rfind("&lt;", 0) == 0 || rest.rfind("&gt;", 0) == 0 ||
              rest.rfind("&quot;", 0) == 0 || rest.rfind("&apos;", 0) == 0,
          "an \"&\" of an escaped text starts no reference");
  }

  if (!IsXmlText(AText)) return;
  // Through a document: set, written out, parsed, read.
  TXmlDocument doc(xmlNewDoc(BAD_CAST "1.0"));
  xmlNode* root = xmlNewDocNode(doc.get(), nullptr, BAD_CAST "config", nullptr);
  xmlDocSetRootElement(doc.get(), root);
  SetXMLAttr(root, "value", AText);
  AddXMLChild(root, "child", AText);
  const std::string written = SaveXMLDocument(doc, false);
  TXmlDocument again = LoadXMLDocument(written);
  const xmlNode* r = XMLRootElement(again);
  Check(GetXMLAttrString(r, "value", "absent") == AText,
        "an attribute value does not read back: \"" + Shown(AText) + "\" written as " + Shown(written));
  const std::string child = GetXMLChildString(r, "child", "absent");
  Check(child == AText, "a child's text does not read back: \"" + Shown(AText) + "\" as \"" + Shown(child) + "\"");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* AData, size_t ASize) {
  const std::string text = norvo::fuzz::InputText(AData, ASize);
  FuzzDocument(text);
  FuzzEscaping(text);
  return 0;
}
