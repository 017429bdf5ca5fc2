#include "feeds/xslt_transform.h"

#include <fcntl.h>
#include <libxml/parser.h>
#include <libxml/xmlerror.h>
#include <libxslt/imports.h>
#include <libxslt/transform.h>
#include <libxslt/xsltInternals.h>
#include <libxslt/xsltutils.h>
#include <libexslt/exslt.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string_view>

#include "config/atomic_file.h"
#include "connector/config_file.h"
#include "connector/connector_common.h"
#include "feeds/stylesheet_access.h"
#include "foundation/ansi_codepage.h"
#include "foundation/no_follow.h"
#include "foundation/paths_and_flags.h"
#include "foundation/string_utils.h"

namespace norvo {

namespace {

// Error texts of libxml2 and libxslt for the transform that runs on this thread.
thread_local std::string* tErrors = nullptr;

// The error texts kept of one transform: the first ones say what went wrong, and a stylesheet that
// looks for a missing table on every row makes a warning per row.
constexpr std::size_t kErrorTextLimit = 16 * 1024;

void CollectGenericError(void* /*ctx*/, const char* fmt, ...) {
  if (tErrors == nullptr || tErrors->size() >= kErrorTextLimit) return;
  char buffer[1024];
  va_list args;
  va_start(args, fmt);
  vsnprintf(buffer, sizeof buffer, fmt, args);
  va_end(args);
  *tErrors += buffer;
}

void CollectStructuredError(void* /*ctx*/, const xmlError* error) {
  if (tErrors == nullptr || tErrors->size() >= kErrorTextLimit || error == nullptr || error->message == nullptr) return;
  *tErrors += error->message;
}

// Installs the collectors for the lifetime of one transform and puts back what was there before.
class ErrorCapture {
 public:
  ErrorCapture()
      : FOldGeneric(xmlGenericError),
        FOldGenericContext(xmlGenericErrorContext),
        FOldStructured(xmlStructuredError),
        FOldStructuredContext(xmlStructuredErrorContext),
        FOldXslt(xsltGenericError),
        FOldXsltContext(xsltGenericErrorContext) {
    tErrors = &FText;
    xmlSetGenericErrorFunc(nullptr, CollectGenericError);
    xmlSetStructuredErrorFunc(nullptr, reinterpret_cast<xmlStructuredErrorFunc>(CollectStructuredError));
    xsltSetGenericErrorFunc(nullptr, CollectGenericError);
  }
  ~ErrorCapture() {
    xmlSetStructuredErrorFunc(FOldStructuredContext, FOldStructured);
    xmlSetGenericErrorFunc(FOldGenericContext, FOldGeneric);
    xsltSetGenericErrorFunc(FOldXsltContext, FOldXslt);
    tErrors = nullptr;
  }
  ErrorCapture(const ErrorCapture&) = delete;
  ErrorCapture& operator=(const ErrorCapture&) = delete;
  std::string Text() const {
    std::string t = FText;
    while (!t.empty() && (t.back() == '\n' || t.back() == '\r' || t.back() == ' ')) t.pop_back();
    for (char& c : t) {
      if (c == '\n' || c == '\r') c = ' ';
    }
    return t;
  }

 private:
  std::string FText;
  xmlGenericErrorFunc FOldGeneric;
  void* FOldGenericContext;
  xmlStructuredErrorFunc FOldStructured;
  void* FOldStructuredContext;
  xmlGenericErrorFunc FOldXslt;
  void* FOldXsltContext;
};

std::string ReadStylesheet(const std::string& APath) {
  std::ifstream in(APath, std::ios::binary);
  if (!in) throw EInOutError("Unable to open \"" + APath + "\" for reading");
  std::ostringstream buffer;
  buffer << in.rdbuf();
  return buffer.str();
}

struct DocFree {
  void operator()(xmlDoc* d) const { xmlFreeDoc(d); }
};

// The batch file the step reads, in the shared Batch folder: opened once, only as a regular file
// of its own name (a link in its place is refused, never followed), and parsed from that
// descriptor as it is read (the file is in the ANSI code page and has no declaration that says
// so). Null when it is no XML; the parser's errors say why.
std::unique_ptr<xmlDoc, DocFree> ParseBatchFile(const std::string& APath, int AOptions) {
  TFileHandle file(OpenRegularFile(AT_FDCWD, APath, O_RDONLY));
  if (!file.Valid()) {
    const std::string reason = OpenFailureReason(APath, errno);
    throw EInOutError("Unable to open \"" + APath + "\" for reading: " + reason);
  }
  return std::unique_ptr<xmlDoc, DocFree>(xmlReadFd(file.Get(), APath.c_str(), AnsiCodePage().c_str(), AOptions));
}
struct XmlFree {
  void operator()(xmlChar* p) const { xmlFree(p); }
};
struct StyleFree {
  void operator()(xsltStylesheet* s) const { xsltFreeStylesheet(s); }
};
enum class TOutputMethod { Xml, Text, Html };

// The output method the stylesheet's xsl:output names; without one, HTML when the result is an
// HTML document (its root element is "html"), else XML.
TOutputMethod OutputMethod(xsltStylesheet* AStyle, xmlDoc* AResult) {
  const xmlChar* method = nullptr;
  const xmlChar* methodURI = nullptr;
  XSLT_GET_IMPORT_PTR(method, AStyle, method);
  XSLT_GET_IMPORT_PTR(methodURI, AStyle, methodURI);
  if (method == nullptr) return AResult->type == XML_HTML_DOCUMENT_NODE ? TOutputMethod::Html : TOutputMethod::Xml;
  if (methodURI != nullptr) return TOutputMethod::Xml;
  if (xmlStrEqual(method, BAD_CAST "text")) return TOutputMethod::Text;
  if (xmlStrEqual(method, BAD_CAST "html")) return TOutputMethod::Html;
  return TOutputMethod::Xml;  // "xml", "xhtml"
}

// The XML declaration of the ANSI code page (<?xml version="1.0" encoding="windows-1252"?>, the
// same as the XML batch files carry), with standalone when the stylesheet asks for it; empty when
// the code page is UTF-8, which XML readers take without one.
std::string CodePageDeclaration(int AStandalone) {
  std::string declaration = AnsiXmlDeclaration();
  if (declaration.empty() || AStandalone < 0) return declaration;
  declaration.insert(declaration.size() - 2, AStandalone == 1 ? " standalone=\"yes\"" : " standalone=\"no\"");
  return declaration;
}

}  // namespace

void TransformXSLTFile(const std::string& ASourceFilename, const std::string& ATargetFilename,
                       const std::string& AXSLTFilename) {
  // Stylesheets written for other engines often use the common EXSLT functions (node-set...).
  static const bool exsltReady = [] {
    exsltRegisterAll();
    return true;
  }();
  (void)exsltReady;
  ErrorCapture errors;
  const int parseOptions = XML_PARSE_NONET | XML_PARSE_NOWARNING;

  std::unique_ptr<xmlDoc, DocFree> doc = ParseBatchFile(ASourceFilename, parseOptions);
  if (!doc) throw EXSLTTransformError("Unable to load \"" + ASourceFilename + "\": " + errors.Text());

  // Reads, writes and the network of the stylesheet follow the rules of TStylesheetAccess from
  // here on; the configuration, the batch files and the host keys live in the service's folder.
  const std::string stylesheet = std::filesystem::absolute(AXSLTFilename).string();
  TStylesheetAccess access(stylesheet, ServiceConfigFolder());
  // A refused read fails the step with a message that names the file, whatever the engine made of it.
  auto raiseRefused = [&] {
    if (!access.Refused().empty()) {
      throw EXSLTTransformError("Transforming \"" + ASourceFilename + "\" with \"" + AXSLTFilename +
                                "\" failed: " + access.RefusalText());
    }
  };

  // The stylesheet itself is the one the configuration names, wherever it is (a link too); what it
  // reads in turn follows the rules.
  std::string styleText;
  try {
    styleText = ReadStylesheet(stylesheet);
  } catch (const std::exception& e) {
    throw EXSLTTransformError("Unable to load \"" + AXSLTFilename + "\": " + ExceptionMessage(e));
  }
  xmlDoc* styleDoc = xmlReadMemory(styleText.data(), static_cast<int>(styleText.size()), stylesheet.c_str(), nullptr,
                                   parseOptions);
  raiseRefused();
  if (styleDoc == nullptr) throw EXSLTTransformError("Unable to load \"" + AXSLTFilename + "\": " + errors.Text());
  std::unique_ptr<xsltStylesheet, StyleFree> style(xsltParseStylesheetDoc(styleDoc));
  if (!style) {
    xmlFreeDoc(styleDoc);
    raiseRefused();
    throw EXSLTTransformError("\"" + AXSLTFilename + "\" is not a valid stylesheet: " + errors.Text());
  }
  raiseRefused();
  // What the stylesheet's xsl:output asks for the declaration, read before it is replaced below.
  int omitDeclaration = -1;
  int standalone = -1;
  XSLT_GET_IMPORT_INT(omitDeclaration, style.get(), omitXmlDeclaration);
  XSLT_GET_IMPORT_INT(standalone, style.get(), standalone);
  // The result is text in our own hands: UTF-8 without declaration, converted to ANSI below.
  if (style->encoding != nullptr) xmlFree(style->encoding);
  style->encoding = xmlStrdup(BAD_CAST "UTF-8");
  style->omitXmlDeclaration = 1;

  xsltTransformContextPtr ctxt = xsltNewTransformContext(style.get(), doc.get());
  if (ctxt == nullptr) throw EXSLTTransformError("Unable to create the transform context: " + errors.Text());
  std::unique_ptr<xmlDoc, DocFree> result(xsltApplyStylesheetUser(style.get(), doc.get(), nullptr, nullptr, nullptr, ctxt));
  const bool failed = ctxt->state != XSLT_STATE_OK;
  xsltFreeTransformContext(ctxt);
  raiseRefused();
  if (!result || failed) {
    throw EXSLTTransformError("Transforming \"" + ASourceFilename + "\" with \"" + AXSLTFilename +
                              "\" failed: " + errors.Text());
  }

  // The stylesheet's input is no longer needed: it goes before the result is written out.
  doc.reset();

  const TOutputMethod method = OutputMethod(style.get(), result.get());
  // XML output in the code page says so, or no XML reader takes a value beyond ASCII; a
  // declaration the stylesheet omits stays omitted, as standard processors do. Text and HTML
  // output get no XML declaration, nor does a result without an element (text written without
  // method="text", often CSV).
  std::string bytes;
  if (method == TOutputMethod::Xml && xmlDocGetRootElement(result.get()) != nullptr && omitDeclaration != 1) {
    bytes = CodePageDeclaration(standalone);
    if (!bytes.empty()) bytes += "\n";
  }
  if (method == TOutputMethod::Html) {
    // HTML names its character set in a meta element of its head: libxml2 writes it in the code
    // page itself, so the meta element tells the truth (a character the code page lacks becomes
    // a character reference).
    xmlFree(style->encoding);
    style->encoding = xmlStrdup(BAD_CAST LowerCase(AnsiCodePage()).c_str());
  }
  xmlChar* text = nullptr;
  int length = 0;
  if (xsltSaveResultToString(&text, &length, result.get(), style.get()) != 0) {
    throw EXSLTTransformError("Unable to serialise the transform result: " + errors.Text());
  }
  result.reset();
  // The text is converted straight behind the declaration: a large output is held once as
  // serialised and once as written, never copied again.
  std::unique_ptr<xmlChar, XmlFree> serialised(text);
  const std::string_view output(text != nullptr ? reinterpret_cast<const char*>(text) : "",
                                text != nullptr ? static_cast<std::size_t>(length) : 0);
  if (method == TOutputMethod::Html) {
    bytes.append(output);
  } else {
    AppendUtf8ToAnsi(bytes, output);
  }
  serialised.reset();
  // Made fresh beside the target (never an existing file or a link), its mode set on the file
  // itself, flushed and renamed over the target.
  WriteFileAtomically(ATargetFilename, bytes, BatchFileMode, false);
}

}  // namespace norvo
